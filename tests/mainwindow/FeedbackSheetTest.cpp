/*
 * Tests the main window's feedback sheet end to end against a loopback form server, sending
 * through a real QNetworkAccessManager while the fixture's scheduler runs the sheet's own delays
 * on virtual time. SetUp points the info plist at the server's form URL with version 1.4.2, fixes
 * the wall clock so submittedAt is predictable, and installs the sheet factory before any view
 * exists. Each test reaches the ready home tab, opens the sheet from home, settings or the view,
 * and drives it through its named child widgets. The server can hold requests to keep a submission
 * in flight, or answer with a chosen status and body, and the tests check both the sheet's state
 * and the JSON bodies received.
 */
#include "mainwindow/FeedbackSheet.h"

#include "MainWindowFixture.h"
#include "design/DSPlainButton.h"
#include "design/DSSpinner.h"
#include "mainwindow/FeedbackMessageEditor.h"
#include "mainwindow/HomeTabView.h"
#include "mainwindow/NoticeRow.h"
#include "support/FakeFeedbackFormServer.h"
#include "support/LogCapture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSignalSpy>

using namespace std::chrono_literals;

namespace {

const QString account = QStringLiteral("ada@example.test");

// The main window's feedback sheet against the loopback form service, on virtual time for its own delays.
class FeedbackSheetTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // The server must be listening before formUrl() is read into the plist.
        ASSERT_TRUE(server.start());
        configureForm(server.formUrl().toString());
        // The 890 ms is dropped in the submitted timestamp, which the first test expects as
        // 05:06:07Z.
        scheduler.setWallClockOrigin(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 890), Qt::UTC));
        slots = MainWindowSlots::standard();
        // The sheet gets the fixture's scheduler and this network manager, so its delays run on
        // virtual time and its requests reach the fake server.
        slots->feedbackSheet = FeedbackSheet::factory(&scheduler, &network);
    }

    void TearDown() override
    {
        // Nothing may be left in flight for the network and the server to cut short as they go.
        server.releaseHeld();
        // m_view is null when a test never built the view or already closed it.
        const auto *open = m_view ? qobject_cast<FeedbackSheet *>(m_view->feedbackSheet()) : nullptr;
        // qWaitFor runs the real event loop, up to 20 s, until no sheet is open or its form is no
        // longer sending.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !open || !open->form().isSubmittingFeedback; }, 20000));
        closeView();
    }

    // A nullopt URL leaves FeedbackFormURL out entirely, and an invalid version QVariant leaves
    // CFBundleShortVersionString out, which the label shows as "—".
    void configureForm(const std::optional<QString> &formURL, const QVariant &version = QStringLiteral("1.4.2"))
    {
        QVariantMap info { { QStringLiteral("SupabaseURL"), QStringLiteral("https://auth.example.test") },
            { QStringLiteral("SupabaseAnonKey"), QStringLiteral("anon-key") } };
        if (formURL) {
            info.insert(QStringLiteral("FeedbackFormURL"), *formURL);
        }
        if (version.isValid()) {
            info.insert(QStringLiteral("CFBundleShortVersionString"), version);
        }
        environment.setInfoPlist(info);
    }

    // Signed in, past the intake, the permissions and the start: the home tab shows its feedback card.
    void reachReadyHome()
    {
        auth().start();
        signIn();
        view().setHasCompletedRedesignOnboarding(true);
        companion().grantAllPermissions();
        companion().manager().startOnboarding();
        view().show();
        // Each step must have taken effect before "home.ready" is shown; otherwise the feedback
        // card is not there to click.
        ASSERT_TRUE(shown(QStringLiteral("home.ready")));
    }

    FeedbackSheet *sheet() { return qobject_cast<FeedbackSheet *>(view().feedbackSheet()); }
    QWidget *inSheet(const QString &name) { return sheet()->findChild<QWidget *>(name); }
    // Visibility is judged relative to the sheet, so a child counts as shown only if the sheet
    // would show it.
    bool shownInSheet(const QString &name) { return inSheet(name) && inSheet(name)->isVisibleTo(sheet()); }
    QString notice(const QString &name) { return sheet()->findChild<NoticeRow *>(name)->message(); }
    QString buttonText(const QString &name) { return sheet()->findChild<DSPlainButton *>(name)->textLabel()->text(); }
    FeedbackMessageEditor *message()
    {
        return sheet()->findChild<FeedbackMessageEditor *>(QStringLiteral("feedback.message"));
    }
    QLineEdit *email() { return sheet()->findChild<QLineEdit *>(QStringLiteral("feedback.email")); }
    // A hidden or missing button fails the test instead of being clicked, since click() would fire
    // on a hidden button too.
    void press(const QString &name)
    {
        auto *button = sheet()->findChild<QAbstractButton *>(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        ASSERT_TRUE(button->isVisibleTo(sheet())) << name.toStdString();
        button->click();
    }
    bool sendEnabled() { return sheet()->findChild<QAbstractButton *>(QStringLiteral("feedback.send"))->isEnabled(); }

    // The form as its fields show it, after an opening.
    void expectFreshForm(const QString &expectedEmail)
    {
        EXPECT_EQ(sheet()->form().selectedFeedbackCategory, FeedbackForm::Category::idea);
        EXPECT_EQ(email()->text(), expectedEmail);
        EXPECT_TRUE(message()->toPlainText().isEmpty());
        EXPECT_TRUE(shownInSheet(QStringLiteral("feedback.form")));
        EXPECT_FALSE(shownInSheet(QStringLiteral("feedback.error")));
        EXPECT_FALSE(sendEnabled());
    }

    FakeFeedbackFormServer server;
    QNetworkAccessManager network;
};

// QJsonObject::keys() comes back sorted, so the order as sent is recovered from where each "key":
// first appears in the raw bytes. For {"b":1,"a":2}, "b" is found at 1 and "a" at 7, giving b, a.
QStringList membersInOrder(const QByteArray &json)
{
    QList<std::pair<qsizetype, QString>> positions;
    for (const QString &key : QJsonDocument::fromJson(json).object().keys()) {
        positions.append({ json.indexOf('"' + key.toUtf8() + "\":"), key });
    }
    // Pairs sort by position first, so keys follow their byte offsets.
    std::sort(positions.begin(), positions.end());
    QStringList keys;
    for (const auto &position : positions) {
        keys.append(position.second);
    }
    return keys;
}

} // namespace

TEST_F(FeedbackSheetTest, FromHomeASubmissionHeldInFlightEndsInTheThankYouView)
{
    reachReadyHome();
    EXPECT_EQ(text(QStringLiteral("feedback.cardLabel")), QStringLiteral("Got feedback?"));
    click(QStringLiteral("home.feedbackCard"));
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheet()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet()->width(), FeedbackSheet::sheetWidth);
    expectFreshForm(account);
    EXPECT_FALSE(shownInSheet(QStringLiteral("feedback.notConfigured")));
    EXPECT_EQ(notice(QStringLiteral("feedback.contextNotice")),
        QStringLiteral("We'll also send v1.4.2 and the current app section for context."));
    // The sheet moves focus to the message after a delay, which only passes once virtual time is
    // advanced.
    scheduler.advance(100ms);
    EXPECT_EQ(sheet()->focusWidget(), message()) << "the message takes the keyboard once the sheet is up";

    // A bug, a message with blank lines around it, and the e-mail emptied: the account's goes with it.
    press(QStringLiteral("feedback.category.bug"));
    message()->setPlainText(QStringLiteral("\n  It froze while I was talking.  \n"));
    email()->clear();
    // Holding keeps the request unanswered so the in-flight state of the sheet can be checked.
    server.holdRequests();
    press(QStringLiteral("feedback.send"));
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_TRUE(sheet()->form().isSubmittingFeedback);
    EXPECT_TRUE(sheet()->findChild<DSSpinner *>()->isVisibleTo(sheet()));
    EXPECT_FALSE(sendEnabled());
    EXPECT_TRUE(sheet()->findChild<QAbstractButton *>(QStringLiteral("feedback.cancel"))->isEnabled());

    // The body carries source, submittedAt and _email after the seven Submission fields, in this
    // exact order.
    const QByteArray body = server.receivedBodies().first();
    EXPECT_EQ(membersInOrder(body),
        (QStringList { "category", "message", "email", "signedInEmail", "assistantLanguageCode", "appVersion",
            "currentTab", "source", "submittedAt", "_email" }));
    const QJsonObject sent = QJsonDocument::fromJson(body).object();
    EXPECT_EQ(sent.value("category").toString(), QStringLiteral("bug"));
    EXPECT_EQ(sent.value("message").toString(), QStringLiteral("It froze while I was talking."));
    // The e-mail field was emptied, so both members hold the account.
    EXPECT_EQ(sent.value("email").toString(), account);
    EXPECT_EQ(sent.value("signedInEmail").toString(), account);
    EXPECT_EQ(sent.value("assistantLanguageCode").toString(), QStringLiteral("en"));
    EXPECT_EQ(sent.value("appVersion").toString(), QStringLiteral("v1.4.2"));
    EXPECT_EQ(sent.value("currentTab").toString(), QStringLiteral("home"));
    EXPECT_EQ(sent.value("submittedAt").toString(), QStringLiteral("2026-03-04T05:06:07Z"));

    // The user may go on choosing while it is out; the answer brings the thank-you view.
    press(QStringLiteral("feedback.category.question"));
    server.releaseHeld();
    ASSERT_TRUE(QTest::qWaitFor([this] { return shownInSheet(QStringLiteral("feedback.thanks")); }, 20000));
    EXPECT_FALSE(shownInSheet(QStringLiteral("feedback.form")));
    EXPECT_EQ(sheet()->findChild<QLabel *>(QStringLiteral("feedback.thanksTitle"))->text(), QStringLiteral("Thanks"));
    EXPECT_TRUE(message()->toPlainText().isEmpty());

    // Send another: the same category and e-mail, an empty message with the keyboard.
    press(QStringLiteral("feedback.sendAnother"));
    EXPECT_TRUE(shownInSheet(QStringLiteral("feedback.form")));
    EXPECT_EQ(sheet()->form().selectedFeedbackCategory, FeedbackForm::Category::question);
    // The e-mail field was emptied before the first send and startAnotherFeedback keeps it that
    // way.
    EXPECT_TRUE(email()->text().isEmpty());
    EXPECT_EQ(sheet()->focusWidget(), message());

    // A second one goes at once; Done closes the sheet and the next opening starts over.
    message()->setPlainText(QStringLiteral("And the voice was too quiet."));
    press(QStringLiteral("feedback.send"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return shownInSheet(QStringLiteral("feedback.thanks")); }, 20000));
    EXPECT_EQ(server.receivedBodies().size(), 2);
    press(QStringLiteral("feedback.done"));
    // Done closes the sheet, and the next opening builds a fresh form.
    EXPECT_FALSE(view().showFeedbackSheet());
    click(QStringLiteral("home.feedbackCard"));
    ASSERT_NE(sheet(), nullptr);
    expectFreshForm(account);
}

TEST_F(FeedbackSheetTest, FromSettingsAFailureShowsTheFixedTextAndOnlyTheLogSaysWhy)
{
    reachReadyHome();
    // The settings tab's support row opens the same sheet.
    click(QStringLiteral("sidebar.settings"));
    click(QStringLiteral("support.sendFeedback"));
    ASSERT_NE(sheet(), nullptr);
    expectFreshForm(account);
    email()->setText(QStringLiteral("  me@home.test "));
    message()->setPlainText(QStringLiteral("Where do I change the voice?"));
    press(QStringLiteral("feedback.category.question"));

    LogCapture log;
    // The 422 body's padding is trimmed in the log, "  Email looks wrong\n\n" becoming "Email
    // looks wrong", while the user only sees the fixed text.
    server.answer(422, "  Email looks wrong\n\n");
    press(QStringLiteral("feedback.send"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return shownInSheet(QStringLiteral("feedback.error")); }, 20000));
    EXPECT_EQ(notice(QStringLiteral("feedback.error")),
        QStringLiteral("I couldn't send your message right now. Please try again in a moment."));
    EXPECT_TRUE(log.contains(QStringLiteral("Feedback submission failed (422): Email looks wrong")))
        << log.lines().join(u'\n').toStdString();
    const QJsonObject sent = server.lastSubmission();
    EXPECT_EQ(sent.value("currentTab").toString(), QStringLiteral("settings"));
    EXPECT_EQ(sent.value("email").toString(), QStringLiteral("me@home.test"));
    EXPECT_EQ(sent.value("signedInEmail").toString(), account);
    EXPECT_EQ(sent.value("category").toString(), QStringLiteral("question"));
    // Everything typed stays for a retry.
    EXPECT_EQ(message()->toPlainText(), QStringLiteral("Where do I change the voice?"));
    EXPECT_EQ(email()->text(), QStringLiteral("  me@home.test "));
    EXPECT_TRUE(sendEnabled());

    // In Spanish the sheet redraws, but the failure keeps the language it arrived in.
    companion().manager().setAssistantLanguage(AssistantLanguageOption::latinAmericanSpanish);
    EXPECT_EQ(sheet()->findChild<QLabel *>(QStringLiteral("feedback.title"))->text(), QStringLiteral("Cuéntanos"));
    EXPECT_EQ(buttonText(QStringLiteral("feedback.send")), QStringLiteral("Enviar"));
    EXPECT_EQ(buttonText(QStringLiteral("feedback.cancel")), QStringLiteral("Cancelar"));
    EXPECT_EQ(buttonText(QStringLiteral("feedback.category.question")), QStringLiteral("Pregunta"));
    EXPECT_EQ(message()->placeholderText(), QStringLiteral("Cuéntanos qué pasó o qué te gustaría ver..."));
    EXPECT_EQ(email()->placeholderText(), QStringLiteral("Tu email (opcional)"));
    EXPECT_EQ(notice(QStringLiteral("feedback.contextNotice")),
        QStringLiteral("También enviaremos v1.4.2 y la sección actual de la app para contexto."));
    EXPECT_EQ(notice(QStringLiteral("feedback.error")),
        QStringLiteral("I couldn't send your message right now. Please try again in a moment."));

    // An empty 500 fails the same way; then the service takes it.
    server.answer(500);
    press(QStringLiteral("feedback.send"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !sheet()->form().isSubmittingFeedback; }, 20000));
    // This failure arrived after the switch, so its text is in Spanish.
    EXPECT_EQ(notice(QStringLiteral("feedback.error")),
        QStringLiteral("No pude enviar tu mensaje ahora mismo. Inténtalo otra vez en un momento."));
    EXPECT_TRUE(log.contains(QStringLiteral("Feedback submission failed with status 500.")));
    server.answer(204);
    press(QStringLiteral("feedback.send"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return shownInSheet(QStringLiteral("feedback.thanks")); }, 20000));
    EXPECT_EQ(sheet()->findChild<QLabel *>(QStringLiteral("feedback.thanksTitle"))->text(), QStringLiteral("Gracias"));
    EXPECT_EQ(buttonText(QStringLiteral("feedback.done")), QStringLiteral("Listo"));
    EXPECT_EQ(buttonText(QStringLiteral("feedback.sendAnother")), QStringLiteral("Enviar otro"));
    EXPECT_EQ(server.receivedBodies().size(), 3);
    EXPECT_EQ(server.lastSubmission().value("assistantLanguageCode").toString(), QStringLiteral("es"));
}

TEST_F(FeedbackSheetTest, WithoutAUsableFormAddressSendStaysDisabledAndNothingIsSent)
{
    reachReadyHome();
    // Missing, blank, plain http off this machine, a non-http scheme, a host with a space and a
    // bare word all count as unusable.
    const std::optional<QString> addresses[] = {
        std::nullopt,
        QStringLiteral("   "),
        QStringLiteral("http://forms.example.test/f/pemo"), // plain http off this machine
        QStringLiteral("ftp://forms.example.test/f/pemo"),
        QStringLiteral("https://exa mple.test/f"),
        QStringLiteral("pemo-feedback"),
    };
    for (const std::optional<QString> &address : addresses) {
        // The version is left out too, so the context notice shows "—".
        configureForm(address, QVariant());
        view().openFeedbackSheet();
        ASSERT_NE(sheet(), nullptr);
        message()->setPlainText(QStringLiteral("It froze."));
        EXPECT_FALSE(sendEnabled()) << address.value_or("none").toStdString();
        EXPECT_TRUE(shownInSheet(QStringLiteral("feedback.notConfigured")));
        EXPECT_EQ(notice(QStringLiteral("feedback.notConfigured")),
            QStringLiteral("The feedback form isn't configured in this build yet."));
        EXPECT_EQ(notice(QStringLiteral("feedback.contextNotice")),
            QStringLiteral("We'll also send — and the current app section for context."));
        // Calling submitFeedback directly gets past the disabled button, and still no submission
        // starts.
        sheet()->submitFeedback();
        EXPECT_FALSE(sheet()->form().isSubmittingFeedback);
        press(QStringLiteral("feedback.cancel"));
        EXPECT_FALSE(view().showFeedbackSheet());
    }
    // Any scheduled work runs before checking that no request ever reached the server.
    scheduler.runPending();
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(FeedbackSheetTest, ReturnInTheEmailFieldNeitherSendsNorClosesTheSheet)
{
    reachReadyHome();
    view().openFeedbackSheet();
    ASSERT_NE(sheet(), nullptr);
    message()->setPlainText(QStringLiteral("It froze."));
    ASSERT_TRUE(sendEnabled());
    email()->setFocus();
    // Neither Return nor keypad Enter in the e-mail field may send or close.
    QTest::keyClick(email(), Qt::Key_Return);
    QTest::keyClick(email(), Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(sheet(), Qt::Key_Return); // nothing focused: the sheet has no default button
    scheduler.runPending();
    EXPECT_TRUE(view().showFeedbackSheet());
    EXPECT_TRUE(sheet()->isVisible());
    EXPECT_FALSE(sheet()->form().isSubmittingFeedback);
    EXPECT_TRUE(server.requests().isEmpty());
    // Return in the message starts a new line.
    QTest::keyClick(message(), Qt::Key_Return);
    // The editor takes Return as text, so the message gains exactly one newline.
    EXPECT_EQ(message()->toPlainText().count(u'\n'), 1);
}

TEST_F(FeedbackSheetTest, ClosingTheSheetOrTheWindowWhileSendingIsSafe)
{
    reachReadyHome();
    LogCapture log;
    server.holdRequests();
    view().openFeedbackSheet();
    message()->setPlainText(QStringLiteral("first"));
    press(QStringLiteral("feedback.send"));
    ASSERT_TRUE(server.waitForRequests(1));

    // Cancel stays available while sending; the next opening is a new form that the late answer leaves alone.
    press(QStringLiteral("feedback.cancel"));
    EXPECT_FALSE(view().showFeedbackSheet());
    // The closed sheet is removed only through the scheduler, so the next opening gets a new one.
    scheduler.runPending(); // the closed sheet goes away
    view().openFeedbackSheet();
    expectFreshForm(account);
    message()->setPlainText(QStringLiteral("second, being typed"));
    // The spy on the network's finished signal shows when the late answer for the closed sheet has
    // arrived.
    QSignalSpy answered(&network, &QNetworkAccessManager::finished);
    server.releaseHeld();
    ASSERT_TRUE(answered.wait(20000));
    // Any deferred handling of that answer runs before checking that the new form kept its state.
    scheduler.runPending();
    EXPECT_TRUE(shownInSheet(QStringLiteral("feedback.form")));
    EXPECT_EQ(message()->toPlainText(), QStringLiteral("second, being typed"));

    // The window goes away with a submission out; its failure arrives later and is only logged.
    server.holdRequests();
    press(QStringLiteral("feedback.send"));
    ASSERT_TRUE(server.waitForRequests(2));
    // The view closes with the second request held; its 500 then comes back after the sheet is
    // gone.
    closeView();
    server.answer(500);
    server.releaseHeld();
    // A "feedback not sent" log line is the only trace of a failure that arrives after the window
    // is gone.
    EXPECT_TRUE(QTest::qWaitFor(
        [&log] {
            return log.contains(QStringLiteral("feedback not sent: Feedback submission failed with status 500."));
        },
        20000))
        << log.lines().join(u'\n').toStdString();
}
