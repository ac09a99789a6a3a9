/*
 * Implements the feedback form's rules as plain state changes, with no widgets involved.
 * beginSubmission checks canSubmitFeedback, clears the last error, sets the in-flight flag and
 * captures a Submission. finishSubmission clears that flag and either marks the form submitted
 * with an emptied message or stores the failure text. Each successful beginSubmission needs one
 * matching finishSubmission, because until then isSubmittingFeedback stays set and
 * canSubmitFeedback stays false. The static helpers supply the category texts, symbol names,
 * version label and the bilingual strings.
 */
#include "mainwindow/FeedbackForm.h"

#include "account/FeedbackSubmissionClient.h"
#include "core/BundleInfo.h"

// The typed e-mail starts as the signed-in address, or empty when no one is signed in.
FeedbackForm::FeedbackForm(const std::optional<QString> &signedInEmail)
    : feedbackEmailInput(signedInEmail.value_or(QString()))
{
}

bool FeedbackForm::canSubmitFeedback(bool isFormAddressUsable) const
{
    // The blank check uses trimmed text, so a message of only spaces or newlines still counts as
    // empty.
    return isFormAddressUsable && !feedbackMessageInput.trimmed().isEmpty() && !isSubmittingFeedback;
}

std::optional<QString> FeedbackForm::feedbackContactEmail(const std::optional<QString> &signedInEmail) const
{
    // A typed e-mail of only whitespace falls back to the account: typed "  " with signed-in " a@b
    // " gives "a@b".
    if (const QString typed = feedbackEmailInput.trimmed(); !typed.isEmpty()) {
        return typed;
    }
    if (const QString account = signedInEmail.value_or(QString()).trimmed(); !account.isEmpty()) {
        return account;
    }
    return std::nullopt;
}

std::optional<FeedbackForm::Submission> FeedbackForm::beginSubmission(bool isFormAddressUsable,
    const std::optional<QString> &signedInEmail, AssistantLanguageOption language, const QString &appVersion,
    Tab currentTab)
{
    // A refused press changes nothing, so a second Send while one is in flight is ignored.
    if (!canSubmitFeedback(isFormAddressUsable)) {
        return std::nullopt;
    }
    // The old error is cleared first, so its notice hides while the new attempt is sending.
    feedbackSubmissionError.reset();
    isSubmittingFeedback = true;
    // The message is sent trimmed, and the contact e-mail and the signed-in e-mail go separately.
    // The language code is "en" for english and "es" for every other option.
    return Submission { rawValue(selectedFeedbackCategory), feedbackMessageInput.trimmed(),
        feedbackContactEmail(signedInEmail), signedInEmail,
        language == AssistantLanguageOption::english ? QStringLiteral("en") : QStringLiteral("es"), appVersion,
        rawValue(currentTab) };
}

void FeedbackForm::finishSubmission(bool sent, AssistantLanguageOption language)
{
    isSubmittingFeedback = false;
    if (sent) {
        hasSubmittedFeedback = true;
        feedbackSubmissionError.reset();
        feedbackMessageInput.clear();
    } else {
        // Only the error is set here; the message and the typed e-mail are kept for a retry.
        feedbackSubmissionError = submissionFailure.in(language);
    }
}

void FeedbackForm::startAnotherFeedback()
{
    hasSubmittedFeedback = false;
    feedbackSubmissionError.reset();
    feedbackMessageInput.clear();
}

QString FeedbackForm::appVersionLabel(const QVariant &shortVersionString)
{
    // Only a QString value counts: a number or an invalid QVariant (key absent) gives "—".
    if (shortVersionString.typeId() != QMetaType::QString) {
        return QStringLiteral("—");
    }
    return QStringLiteral("v") + shortVersionString.toString();
}

QString FeedbackForm::appVersionLabel()
{
    return appVersionLabel(BundleInfo::main().objectForInfoDictionaryKey(QStringLiteral("CFBundleShortVersionString")));
}

bool FeedbackForm::isFormAddressUsable()
{
    return FeedbackSubmissionClient::configuredFormURL().has_value();
}

LocalizedText FeedbackForm::categoryLabel(Category category)
{
    switch (category) {
    case Category::bug:
        return { QStringLiteral("Bug"), QStringLiteral("Bug") };
    case Category::idea:
        return { QStringLiteral("Idea"), QStringLiteral("Idea") };
    case Category::question:
        return { QStringLiteral("Question"), QStringLiteral("Pregunta") };
    }
    // Reached only for a value outside the three cases; it gives an empty text.
    return {};
}

QString FeedbackForm::categorySymbol(Category category)
{
    switch (category) {
    case Category::bug:
        return QStringLiteral("ladybug");
    case Category::idea:
        return QStringLiteral("lightbulb");
    case Category::question:
        return QStringLiteral("questionmark.circle");
    }
    return {};
}

LocalizedText FeedbackForm::contextNotice(const QString &appVersionLabel)
{
    return { QStringLiteral("We'll also send ") + appVersionLabel
            + QStringLiteral(" and the current app section for context."),
        QStringLiteral("También enviaremos ") + appVersionLabel
            + QStringLiteral(" y la sección actual de la app para contexto.") };
}
