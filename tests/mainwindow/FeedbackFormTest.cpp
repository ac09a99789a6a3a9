/*
 * Tests FeedbackForm as plain state, with no widgets: the Send gate, the choice of contact e-mail,
 * the defaults of an opened form, the submit cycle and the version label. Each test builds a form,
 * sets its public fields directly, calls one method and compares the result. The cycle test shows
 * the order the form needs: beginSubmission returns a Submission and sets isSubmittingFeedback,
 * and finishSubmission clears that flag, so a second beginSubmission in between is refused.
 */
#include "mainwindow/FeedbackForm.h"

#include <gtest/gtest.h>

namespace {

using Category = FeedbackForm::Category;
using Tab = FeedbackForm::Tab;

// Used both as the signed-in address handed to the form and as the expected fallback contact
// e-mail.
const std::optional<QString> account = QStringLiteral("ada@example.test");

} // namespace

TEST(FeedbackFormTest, SendNeedsAUsableAddressAMessageThatIsNotBlankAndNothingInFlight)
{
    struct Case {
        bool usable;
        QString message;
        bool submitting;
        bool expected;
    };
    // The message is judged after trimming, so "  x  " still counts, while spaces, a newline, a
    // tab and an em space (U+2003) together count as blank.
    const Case cases[] = {
        { .usable = true, .message = QStringLiteral("It froze."), .submitting = false, .expected = true },
        { .usable = true, .message = QStringLiteral("  x  "), .submitting = false, .expected = true },
        { .usable = false, .message = QStringLiteral("It froze."), .submitting = false, .expected = false },
        { .usable = true, .message = QString(), .submitting = false, .expected = false },
        // Hides the placeholder, yet nothing to send.
        { .usable = true, .message = QStringLiteral(" \n\t \u2003"), .submitting = false, .expected = false },
        { .usable = true, .message = QStringLiteral("It froze."), .submitting = true, .expected = false },
    };
    for (const Case &c : cases) {
        FeedbackForm form;
        form.feedbackMessageInput = c.message;
        form.isSubmittingFeedback = c.submitting;
        // Streaming the message names the failing row, since the loop runs every case in one test.
        EXPECT_EQ(form.canSubmitFeedback(c.usable), c.expected) << c.message.toStdString();
    }
}

TEST(FeedbackFormTest, TheContactEmailIsTheTypedOneTrimmedElseTheAccountsElseNone)
{
    struct Case {
        QString typed;
        std::optional<QString> signedIn;
        std::optional<QString> expected;
    };
    // A typed address is trimmed but its form is never checked; a blank one falls back to the
    // account, and an account of only spaces gives no contact at all.
    const Case cases[] = {
        { QStringLiteral("  me@home.test \n"), account, QStringLiteral("me@home.test") },
        { QStringLiteral("not an address"), account, QStringLiteral("not an address") }, // its form is not checked
        { QString(), account, account },
        { QStringLiteral("   "), account, account },
        { QString(), std::nullopt, std::nullopt },
        { QString(), QStringLiteral("  "), std::nullopt },
    };
    for (const Case &c : cases) {
        FeedbackForm form;
        form.feedbackEmailInput = c.typed;
        EXPECT_EQ(form.feedbackContactEmail(c.signedIn), c.expected) << c.typed.toStdString();
    }
}

TEST(FeedbackFormTest, AnOpenedFormStartsWithAnIdeaAndTheSignedInEmail)
{
    // Opening with an account copies it into the e-mail field, and opening without one leaves the
    // field empty.
    const FeedbackForm signedIn(account);
    EXPECT_EQ(signedIn.selectedFeedbackCategory, Category::idea);
    EXPECT_EQ(signedIn.feedbackEmailInput, *account);
    EXPECT_TRUE(signedIn.feedbackMessageInput.isEmpty());
    EXPECT_FALSE(signedIn.isSubmittingFeedback || signedIn.hasSubmittedFeedback);
    EXPECT_FALSE(signedIn.feedbackSubmissionError.has_value());
    EXPECT_TRUE(FeedbackForm(std::nullopt).feedbackEmailInput.isEmpty());
}

TEST(FeedbackFormTest, SendCapturesEveryValueOnceAndAResultMovesTheForm)
{
    FeedbackForm form(account);
    form.selectedFeedbackCategory = Category::question;
    form.feedbackMessageInput = QStringLiteral("\n  Where is the buddy?  \n");
    form.feedbackEmailInput.clear();
    form.feedbackSubmissionError = QStringLiteral("an earlier failure");

    // A false first argument refuses Send, returns nullopt and leaves even the old error in place.
    EXPECT_FALSE(
        form.beginSubmission(false, account, AssistantLanguageOption::english, QStringLiteral("v1.2"), Tab::home));
    EXPECT_TRUE(form.feedbackSubmissionError.has_value()) << "a refused Send changes nothing";

    // The field is cleared, so the Submission's email falls back to the account; the message is
    // trimmed, latinAmericanSpanish becomes "es", Tab::settings becomes "settings", and the old
    // error is cleared.
    const std::optional<FeedbackForm::Submission> sent = form.beginSubmission(
        true, account, AssistantLanguageOption::latinAmericanSpanish, QStringLiteral("v1.2"), Tab::settings);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(*sent,
        (FeedbackForm::Submission { QStringLiteral("question"), QStringLiteral("Where is the buddy?"), account, account,
            QStringLiteral("es"), QStringLiteral("v1.2"), QStringLiteral("settings") }));
    EXPECT_TRUE(form.isSubmittingFeedback);
    EXPECT_FALSE(form.feedbackSubmissionError.has_value());
    // While isSubmittingFeedback is set, a further beginSubmission is refused even when everything
    // else allows it.
    EXPECT_FALSE(
        form.beginSubmission(true, account, AssistantLanguageOption::english, QStringLiteral("v1.2"), Tab::home))
        << "one at a time from one form";

    // A failure keeps everything typed; its text stays in the language of that moment.
    form.finishSubmission(false, AssistantLanguageOption::latinAmericanSpanish);
    // The error text comes from the language passed to finishSubmission, not from the one in
    // effect when the request was sent.
    EXPECT_FALSE(form.isSubmittingFeedback);
    EXPECT_EQ(form.feedbackSubmissionError,
        QStringLiteral("No pude enviar tu mensaje ahora mismo. Inténtalo otra vez en un momento."));
    EXPECT_EQ(form.feedbackMessageInput, QStringLiteral("\n  Where is the buddy?  \n"));
    EXPECT_EQ(form.selectedFeedbackCategory, Category::question);

    // A retry, in English and signed out, and its success: the thank-you view, the message gone, the rest kept.
    form.feedbackEmailInput = QStringLiteral(" me@home.test ");
    const std::optional<FeedbackForm::Submission> retry
        = form.beginSubmission(true, std::nullopt, AssistantLanguageOption::english, QStringLiteral("—"), Tab::home);
    ASSERT_TRUE(retry.has_value());
    EXPECT_EQ(retry->email, QStringLiteral("me@home.test"));
    EXPECT_EQ(retry->signedInEmail, std::nullopt);
    EXPECT_EQ(retry->assistantLanguageCode, QStringLiteral("en"));
    EXPECT_EQ(retry->appVersion, QStringLiteral("—"));
    EXPECT_EQ(retry->currentTab, QStringLiteral("home"));
    // Success clears the message, sets hasSubmittedFeedback and leaves no error.
    form.finishSubmission(true, AssistantLanguageOption::english);
    EXPECT_TRUE(form.hasSubmittedFeedback);
    EXPECT_FALSE(form.isSubmittingFeedback);
    EXPECT_FALSE(form.feedbackSubmissionError.has_value());
    EXPECT_TRUE(form.feedbackMessageInput.isEmpty());

    // startAnotherFeedback only leaves the thank-you state: the category and the untrimmed e-mail
    // field are kept.
    form.startAnotherFeedback();
    EXPECT_FALSE(form.hasSubmittedFeedback);
    EXPECT_EQ(form.selectedFeedbackCategory, Category::question);
    EXPECT_EQ(form.feedbackEmailInput, QStringLiteral(" me@home.test "));
}

TEST(FeedbackFormTest, TheVersionLabelTakesTheBundleStringAsItStands)
{
    // Any string gets a "v" prefix as it stands, even empty or padded; an invalid or non-string
    // QVariant gives "—".
    EXPECT_EQ(FeedbackForm::appVersionLabel(QVariant(QStringLiteral("1.4.2"))), QStringLiteral("v1.4.2"));
    EXPECT_EQ(FeedbackForm::appVersionLabel(QVariant(QString())), QStringLiteral("v"));
    EXPECT_EQ(FeedbackForm::appVersionLabel(QVariant(QStringLiteral(" 2.0 "))), QStringLiteral("v 2.0 "));
    EXPECT_EQ(FeedbackForm::appVersionLabel(QVariant()), QStringLiteral("—"));
    EXPECT_EQ(FeedbackForm::appVersionLabel(QVariant(qlonglong(3))), QStringLiteral("—"));
    // The context notice puts the label into its sentence unchanged, "—" included.
    EXPECT_EQ(FeedbackForm::contextNotice(QStringLiteral("—")).in(AssistantLanguageOption::english),
        QStringLiteral("We'll also send — and the current app section for context."));
}
