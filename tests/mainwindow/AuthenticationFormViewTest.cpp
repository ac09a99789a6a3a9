/*
 * Exercises the authentication form on the main window in two ways. AuthenticationFormViewTest
 * swaps the account operations for coroutines that only record their name and arguments. This
 * checks which call each button or Return key makes, the blank rule, mode and language switching,
 * and keyboard focus. AuthenticationFormServiceTest drives the same form over the real manager and
 * the loopback service to cover the Google wait, error display, the busy state and password
 * recovery. Both read the window through the fixture's find, field, text, shown and click helpers,
 * by object name.
 */
#include "MainWindowServiceFixture.h"
#include "design/DSSpinner.h"
#include "mainwindow/HomeTabView.h"
#include "mainwindow/NoticeRow.h"

#include <QApplication>
#include <QUuid>

namespace {

// The form over a signed-out account whose operations are recorded instead of run.
class AuthenticationFormViewTest : public MainWindowFixture
{
protected:
    // The base SetUp runs first, so the window and auth manager exist before the recording actions
    // are put in and the manager is started.
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        AuthenticationFormView::Actions actions;
        // Every recording action goes through this coroutine. The call is appended only when the
        // task body starts, not when the action returns the task.
        const auto record = [this](QString call) -> QCoro::Task<void> {
            calls.append(call);
            co_return;
        };
        // Arguments are wrapped in brackets, so leading and trailing spaces stay visible in the
        // recorded string.
        actions.signIn = [record](QString email, QString password) {
            return record(QStringLiteral("signIn[%1][%2]").arg(email, password));
        };
        actions.signUp = [record](QString email, QString password) {
            return record(QStringLiteral("signUp[%1][%2]").arg(email, password));
        };
        actions.sendPasswordReset = [record](QString email) {
            return record(QStringLiteral("sendPasswordReset[%1]").arg(email));
        };
        actions.updatePassword = [record](QString password, QString confirmation) {
            return record(QStringLiteral("updatePassword[%1][%2]").arg(password, confirmation));
        };
        actions.signOut = [record] {
            return record(QStringLiteral("signOut"));
        };
        actions.signInWithGoogle = [record] {
            return record(QStringLiteral("signInWithGoogle"));
        };
        // Cancelling is a plain function rather than a task, so it records at once, with no
        // event-loop pass.
        actions.cancelGoogleAuthentication = [this] {
            calls.append(QStringLiteral("cancelGoogleAuthentication"));
        };
        authActions = actions;
        auth().start();
    }

    // Lets the posted starts of the form's tasks run.
    QStringList takeCalls()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        // std::exchange returns the calls and empties the list, so each check sees only the calls
        // made since the last take.
        return std::exchange(calls, {});
    }

    // Focus and keyboard checks rely on the window being active, so the test stops here if it
    // never becomes active.
    void showActive()
    {
        view().show();
        QApplication::setActiveWindow(&view());
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view()));
    }

    // Return as the keyboard sends it to the window: shortcuts first, then the focused input.
    void pressReturn() { QTest::keyClick(view().windowHandle(), Qt::Key_Return); }

    // Looks up a button by object name within the whole window.
    QAbstractButton *button(const QString &name) { return find<QAbstractButton>(name); }

    QStringList calls;
};

} // namespace

// The recorded calls show that the form passes e-mail and password exactly as typed, with spaces
// and capitals kept.
TEST_F(AuthenticationFormViewTest, EachActionCallsItsOperationWithTheInputsAsTyped)
{
    field(QStringLiteral("auth.email"))->setText(QStringLiteral("  Ada@Example.test "));
    field(QStringLiteral("auth.password"))->setText(QStringLiteral(" correct horse "));
    click(QStringLiteral("auth.primary"));
    EXPECT_EQ(takeCalls(), QStringList { QStringLiteral("signIn[  Ada@Example.test ][ correct horse ]") });

    // The reset's address is taken at click time: changing the field before the posted task starts
    // does not change the recorded argument.
    click(QStringLiteral("auth.forgotPassword"));
    field(QStringLiteral("auth.email"))->setText(QStringLiteral("later"));
    EXPECT_EQ(takeCalls(), QStringList { QStringLiteral("sendPasswordReset[  Ada@Example.test ]") })
        << "the address at the moment of the click";

    click(QStringLiteral("auth.google"));
    EXPECT_EQ(takeCalls(), QStringList { QStringLiteral("signInWithGoogle") });

    // Switching to sign-up hides "Forgot password?". The sign-up call then takes the e-mail now in
    // the field, "later", and the password still there.
    click(QStringLiteral("auth.modeToggle"));
    EXPECT_FALSE(shown(QStringLiteral("auth.forgotPassword")));
    click(QStringLiteral("auth.primary"));
    EXPECT_EQ(takeCalls(), QStringList { QStringLiteral("signUp[later][ correct horse ]") });

    // "Cancel and return to sign in" with no recovery pending does nothing.
    view().homeTab()->authenticationForm()->cancelPasswordRecovery();
    EXPECT_TRUE(takeCalls().isEmpty());
}

// Return is checked in each focus position. In the e-mail input it only moves focus, in the
// password input it submits once, and with no input focused it acts as the primary button.
TEST_F(AuthenticationFormViewTest, EveryReturnSubmitsExactlyOnce)
{
    showActive();
    ASSERT_EQ(QApplication::focusWidget(), field(QStringLiteral("auth.email"))) << "the e-mail input takes the focus";

    // Return in the e-mail input moves to the password input and submits nothing.
    QTest::keyClicks(field(QStringLiteral("auth.email")), QStringLiteral("ada@example.test"));
    // The e-mail input's Return is handled before any submit, so nothing is recorded.
    pressReturn();
    EXPECT_TRUE(takeCalls().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), field(QStringLiteral("auth.password")));

    // Return in the password input: one submit, also with a blank field (the manager answers that).
    pressReturn();
    EXPECT_EQ(takeCalls(), QStringList { QStringLiteral("signIn[ada@example.test][]") });
    QTest::keyClicks(field(QStringLiteral("auth.password")), QStringLiteral("secret"));
    pressReturn();
    EXPECT_EQ(takeCalls().size(), 1);
    // A held key repeats; that is still one Return.
    QTest::keyPress(view().windowHandle(), Qt::Key_Return);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(field(QStringLiteral("auth.password")), &repeat);
    QTest::keyRelease(view().windowHandle(), Qt::Key_Return);
    EXPECT_EQ(takeCalls().size(), 1);

    // With no input focused, Return is the primary button's, and only while it is enabled.
    field(QStringLiteral("auth.password"))->clearFocus();
    view().setFocus();
    pressReturn();
    EXPECT_EQ(takeCalls(), QStringList { QStringLiteral("signIn[ada@example.test][secret]") });
    // An empty password makes the button disabled under the blank rule, so the same Return now
    // records nothing.
    field(QStringLiteral("auth.password"))->clear();
    view().setFocus();
    pressReturn();
    EXPECT_TRUE(takeCalls().isEmpty());
}

// The primary button's enabled state follows the model's rule: both fields must hold something
// other than whitespace.
TEST_F(AuthenticationFormViewTest, PrimaryButtonFollowsTheBlankRule)
{
    struct Row {
        const char *name;
        const char *email;
        const char *password;
        bool enabled;
    };
    const Row rows[] = {
        { "empty", "", "", false },
        { "spaces only in the e-mail", "   ", "secret", false },
        { "newline password", "ada@example.test", "\n", false },
        { "both present, any shape", "x", "1", true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        field(QStringLiteral("auth.email"))->setText(QString::fromUtf8(row.email));
        field(QStringLiteral("auth.password"))->setText(QString::fromUtf8(row.password));
        // The text is set directly with no typing, so the button must update from the text change
        // alone.
        EXPECT_EQ(button(QStringLiteral("auth.primary"))->isEnabled(), row.enabled);
    }
}

// An error comes from the manager itself, via a sign-in with empty inputs. The mode switch must
// then clear that error both on screen and in the manager, keep the typed inputs and move focus to
// the e-mail.
TEST_F(AuthenticationFormViewTest, SwitchingModeClearsMessagesKeepsInputsAndFocusesTheEmail)
{
    showActive();
    field(QStringLiteral("auth.email"))->setText(QStringLiteral("ada@example.test"));
    field(QStringLiteral("auth.password"))->setText(QStringLiteral("secret"));
    field(QStringLiteral("auth.password"))->setFocus();
    // An error published by the manager shows in the error style.
    QCoro::waitFor(auth().signIn(QString(), QString()));
    auto *notice = find<NoticeRow>(QStringLiteral("auth.notice"));
    EXPECT_TRUE(notice->isVisibleTo(&view()));
    EXPECT_TRUE(notice->isError());

    // After the switch, the subtitle, button title and prompt all show the create-account texts.
    click(QStringLiteral("auth.modeToggle"));
    EXPECT_EQ(text(QStringLiteral("auth.subtitle")), QStringLiteral("Create your account to get started."));
    EXPECT_EQ(text(QStringLiteral("label"), button(QStringLiteral("auth.primary"))), QStringLiteral("Create account"));
    EXPECT_EQ(text(QStringLiteral("auth.modePrompt")), QStringLiteral("Already have an account?"));
    // The error is cleared in the manager as well as hidden in the view.
    EXPECT_EQ(auth().lastErrorMessage(), std::nullopt);
    EXPECT_FALSE(notice->isVisibleTo(&view()));
    EXPECT_EQ(field(QStringLiteral("auth.email"))->text(), QStringLiteral("ada@example.test"));
    EXPECT_EQ(field(QStringLiteral("auth.password"))->text(), QStringLiteral("secret"));
    EXPECT_EQ(QApplication::focusWidget(), field(QStringLiteral("auth.email")));

    // The language link names the other language and switches every text of the form.
    EXPECT_EQ(text(QStringLiteral("label"), button(QStringLiteral("auth.language"))), QStringLiteral("Español"));
    // One click flips the language. The link then names English, and subtitle, placeholder and
    // Google button all change to Spanish.
    click(QStringLiteral("auth.language"));
    EXPECT_EQ(text(QStringLiteral("label"), button(QStringLiteral("auth.language"))), QStringLiteral("English"));
    EXPECT_EQ(text(QStringLiteral("auth.subtitle")), QStringLiteral("Crea tu cuenta para empezar."));
    EXPECT_EQ(field(QStringLiteral("auth.email"))->placeholderText(), QStringLiteral("Correo electrónico"));
    EXPECT_EQ(
        text(QStringLiteral("label"), button(QStringLiteral("auth.google"))), QStringLiteral("Continuar con Google"));
}

// The window is minimised and restored while the password input has focus. Focus must come back to
// that input, so text typed after restoring goes there and not to the e-mail.
TEST_F(AuthenticationFormViewTest, RestoringTheWindowKeepsTheFieldTheUserWasIn)
{
    showActive();
    ASSERT_EQ(QApplication::focusWidget(), field(QStringLiteral("auth.email"))) << "the form came on screen";
    field(QStringLiteral("auth.email"))->setText(QStringLiteral("ada@example.test"));
    field(QStringLiteral("auth.password"))->setFocus();

    // Minimised and restored, as the window manager does it: the password input still takes what is pasted.
    view().setWindowState(Qt::WindowMinimized);
    view().setWindowState(Qt::WindowNoState);
    QApplication::setActiveWindow(&view());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view()));
    EXPECT_EQ(QApplication::focusWidget(), field(QStringLiteral("auth.password")));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("pasted secret"));
    EXPECT_EQ(field(QStringLiteral("auth.password"))->text(), QStringLiteral("pasted secret"));
    EXPECT_EQ(field(QStringLiteral("auth.email"))->text(), QStringLiteral("ada@example.test"));
}

namespace {

// The form over the real auth manager talking to the loopback hosted-auth service.
class AuthenticationFormServiceTest : public MainWindowServiceFixture
{
};

} // namespace

// Runs once ending the Google wait by Cancel and once by advancing the test scheduler ten minutes
// past the time limit. Both must restore the form without re-showing the earlier error or signing
// in.
TEST_F(AuthenticationFormServiceTest, GoogleWaitsWithCancelAndCancelOrTheTimeLimitGiveTheButtonBack)
{
    for (const bool byTimeLimit : { false, true }) {
        SCOPED_TRACE(byTimeLimit ? "time limit" : "cancel");
        // An earlier failure's text goes when the sign-in starts and does not come back when it ends.
        field(QStringLiteral("auth.email"))->setText(email);
        field(QStringLiteral("auth.password"))->setText(QStringLiteral("wrong"));
        click(QStringLiteral("auth.primary"));
        ASSERT_TRUE(QTest::qWaitFor([this] { return shown(QStringLiteral("auth.notice")); }, 10000));

        click(QStringLiteral("auth.google"));
        ASSERT_TRUE(QTest::qWaitFor([this] { return shown(QStringLiteral("auth.googleWaiting")); }, 10000));
        EXPECT_EQ(text(QStringLiteral("label"), find<QAbstractButton>(QStringLiteral("auth.googleCancel"))),
            QStringLiteral("Cancel"));
        EXPECT_FALSE(find<QAbstractButton>(QStringLiteral("auth.google"))->isEnabled());
        // Starting the Google sign-in hid the earlier error.
        EXPECT_FALSE(shown(QStringLiteral("auth.notice")));
        if (byTimeLimit) {
            scheduler.advance(std::chrono::minutes(10));
        } else {
            click(QStringLiteral("auth.googleCancel"));
        }
        // The form is back: the waiting row gone and the button to start again enabled.
        EXPECT_TRUE(QTest::qWaitFor(
            [this] {
                return !shown(QStringLiteral("auth.googleWaiting"))
                    && find<QAbstractButton>(QStringLiteral("auth.google"))->isEnabled();
            },
            10000));
        EXPECT_FALSE(shown(QStringLiteral("auth.notice")));
        EXPECT_FALSE(auth().isSignedIn());
    }
    // One browser start per pass: two passes, two starts.
    EXPECT_EQ(browser->started.size(), 2);
}

// A page floods the callback address while Google waits, or the user refuses at Google: the sign-in still takes
// its callback, but the form says one thing, the error, and "Continue with Google" is free to start again, which
// brings the wait back alone. Read as a person reads the window: the texts on screen.
TEST_F(AuthenticationFormServiceTest, AnErrorWhileGoogleWaitsIsTheFormsOneMessageAndContinueWithGoogleAgrees)
{
    // Each row pairs a way of failing the Google wait with a language, so both messages are
    // checked in English and in Spanish.
    struct Row {
        const char *name;
        bool flood; // else a refusal
        bool spanish;
    };
    const Row rows[] = {
        { "a flood of forged links", true, false },
        { "a flood of forged links, in Spanish", true, true },
        { "a refusal at Google", false, false },
        { "a refusal at Google, in Spanish", false, true },
    };
    // The window must be shown so that isVisible in the helper below reports labels as visible.
    view().show();
    // Collects the texts of the form's visible, non-empty labels: what a person would read.
    const auto onScreen = [this] {
        QStringList texts;
        for (const QLabel *label : view().homeTab()->authenticationForm()->findChildren<QLabel *>()) {
            if (label->isVisible() && !label->text().isEmpty()) {
                texts.append(label->text());
            }
        }
        return texts;
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The language link reads "English" exactly when the form is in Spanish. The click comes
        // only when the current language differs from the row's, so rows can run in any order.
        if (row.spanish
            != (text(QStringLiteral("label"), find<QAbstractButton>(QStringLiteral("auth.language")))
                == QStringLiteral("English"))) {
            click(QStringLiteral("auth.language"));
        }
        const LocalizedText &toldText
            = row.flood ? AuthManager::tooManyLinksMessage : AuthManager::googleDidNotFinishMessage;
        const QString told = row.spanish ? toldText.spanish : toldText.english;
        const QString waiting = row.spanish ? AuthenticationFormModel::googleWaiting.spanish
                                            : AuthenticationFormModel::googleWaiting.english;
        auto *google = find<QAbstractButton>(QStringLiteral("auth.google"));

        click(QStringLiteral("auth.google"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return onScreen().contains(waiting); }, 10000));
        EXPECT_FALSE(google->isEnabled());
        if (row.flood) {
            // Two more forged callbacks than the per-flow limit, so the limit is passed no matter
            // how the manager counts the boundary.
            for (int i = 0; i < AuthManager::maximumExchangesPerFlowPerMinute + 2; ++i) {
                QCoro::waitFor(auth().routeIncomingURL(QUrl(QStringLiteral("pemo://auth-callback?code=")
                    + QUuid::createUuid().toString(QUuid::WithoutBraces))));
            }
        } else {
            // A callback marked as the Google flow that carries an access_denied error, as a
            // refusal at Google would send.
            QCoro::waitFor(
                auth().routeIncomingURL(QUrl(QStringLiteral("pemo://auth-callback?flow=google&error=access_denied"))));
        }
        // The error must not end the wait: the manager still waits for the real callback while the
        // form shows the error.
        ASSERT_TRUE(auth().isAwaitingGoogleSignIn()) << "the sign-in still takes its callback";
        EXPECT_TRUE(onScreen().contains(told)) << onScreen().join(u'|').toStdString();
        EXPECT_FALSE(onScreen().contains(waiting)) << "one message at a time";
        EXPECT_FALSE(shown(QStringLiteral("auth.googleWaiting")));
        EXPECT_TRUE(find<NoticeRow>(QStringLiteral("auth.notice"))->isError());
        // The error ends the busy look, so Google can be started again even though the manager is
        // still waiting.
        EXPECT_TRUE(google->isEnabled()) << "the error says to try again";

        // Trying again: the wait alone, the error gone.
        click(QStringLiteral("auth.google"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return onScreen().contains(waiting); }, 10000));
        EXPECT_FALSE(onScreen().contains(told));
        EXPECT_FALSE(google->isEnabled());
        click(QStringLiteral("auth.googleCancel"));
        // Cancel ends the wait, leaving the next row with a form that is not waiting.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !auth().isAwaitingGoogleSignIn() && google->isEnabled(); }, 10000));
    }
    // Four rows with two browser starts each make eight.
    EXPECT_EQ(browser->started.size(), 8);
}

// The e-mail starts with a space to show that the field keeps it as typed after sign-in, while the
// password is emptied.
TEST_F(AuthenticationFormServiceTest, SignInShowsTheBusyStateThenLeavesTheFormWithThePasswordCleared)
{
    field(QStringLiteral("auth.email"))->setText(QStringLiteral(" ") + email);
    field(QStringLiteral("auth.password"))->setText(password);

    // What the form shows at the moment the request starts.
    struct Busy {
        bool spinner = false, title = true, primary = true, google = true, forgot = true, email = false,
             modeLink = false;
    };
    std::optional<Busy> busy;
    // Takes a snapshot the first time the manager reports a request in progress, which is the
    // moment the form must already look busy.
    QObject::connect(&auth(), &AuthManager::isPerformingAuthenticationRequestChanged, &view(), [&] {
        if (auth().isPerformingAuthenticationRequest() && !busy) {
            auto *primary = find<QAbstractButton>(QStringLiteral("auth.primary"));
            // Spinner in place of the title, primary, Google and "Forgot password?" disabled; the
            // e-mail input and mode link stay enabled.
            busy = Busy { primary->findChild<DSSpinner *>()->isVisibleTo(primary),
                primary->findChild<QLabel *>(QStringLiteral("label"))->isVisibleTo(primary), primary->isEnabled(),
                find<QAbstractButton>(QStringLiteral("auth.google"))->isEnabled(),
                find<QAbstractButton>(QStringLiteral("auth.forgotPassword"))->isEnabled(),
                field(QStringLiteral("auth.email"))->isEnabled(),
                find<QAbstractButton>(QStringLiteral("auth.modeToggle"))->isEnabled() };
        }
    });
    click(QStringLiteral("auth.primary"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return busy.has_value(); }, 10000));
    EXPECT_TRUE(busy->spinner);
    EXPECT_FALSE(busy->title);
    EXPECT_FALSE(busy->primary);
    EXPECT_FALSE(busy->google);
    EXPECT_FALSE(busy->forgot);
    EXPECT_TRUE(busy->email);
    EXPECT_TRUE(busy->modeLink);

    ASSERT_TRUE(settle());
    EXPECT_TRUE(auth().isSignedIn());
    // Exactly one token request shows that the click signed in once.
    EXPECT_EQ(server.requests(QStringLiteral("/auth/v1/token")).size(), 1);
    EXPECT_TRUE(field(QStringLiteral("auth.password"))->text().isEmpty()) << "no password is kept after sign-in";
    EXPECT_EQ(field(QStringLiteral("auth.email"))->text(), QStringLiteral(" ") + email);
    // Once signed in, the home tab no longer shows the account card holding the form.
    EXPECT_FALSE(shown(QStringLiteral("home.accountCard")));

    // Signed out again, the form comes back without the old password.
    QCoro::waitFor(auth().signOut());
    EXPECT_TRUE(shown(QStringLiteral("home.accountCard")));
    EXPECT_TRUE(field(QStringLiteral("auth.password"))->text().isEmpty());
}

// Goes through a password reset with the service: the reset notice, then the reset link, which
// puts the form into password update with the account's session. A mismatched update comes back as
// the manager's error, and Cancel signs out back to sign-in.
TEST_F(AuthenticationFormServiceTest, RecoveryEntersTheUpdateFormAndCancelReturnsToSignIn)
{
    view().show();
    QApplication::setActiveWindow(&view());
    field(QStringLiteral("auth.email"))->setText(email);
    click(QStringLiteral("auth.forgotPassword"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !server.recoveryRequests().isEmpty(); }, 10000));
    ASSERT_TRUE(settle());
    EXPECT_EQ(find<NoticeRow>(QStringLiteral("auth.notice"))->message(),
        QStringLiteral("If an account exists for this email, check your inbox for a reset link."));

    // The reset link comes back: recovery with the account's session.
    field(QStringLiteral("auth.email"))->setText(QStringLiteral("typo@example.test"));
    field(QStringLiteral("auth.password"))->setText(QStringLiteral("stale"));
    // The code is issued for the challenge of the last recovery request, so the manager takes it
    // as the answer to that reset.
    const QString code = server.issueAuthCode(email, server.recoveryRequests().last().codeChallenge);
    QCoro::waitFor(auth().handleIncomingURL(QUrl(QStringLiteral("pemo://auth-callback?code=") + code)));
    ASSERT_TRUE(auth().isAwaitingPasswordResetCompletion());
    EXPECT_TRUE(shown(QStringLiteral("home.accountCard")));
    EXPECT_EQ(text(QStringLiteral("home.headline")), QStringLiteral("Let's reset your password."));
    EXPECT_EQ(text(QStringLiteral("auth.subtitle")),
        QStringLiteral("Choose a new password to finish recovering your account."));
    EXPECT_EQ(find<NoticeRow>(QStringLiteral("auth.recoveryNotice"))->message(),
        QStringLiteral("You're updating the password for ") + email + u'.');
    EXPECT_EQ(field(QStringLiteral("auth.email"))->text(), email);
    EXPECT_TRUE(field(QStringLiteral("auth.password"))->text().isEmpty());
    EXPECT_EQ(field(QStringLiteral("auth.password"))->placeholderText(), QStringLiteral("New password"));
    EXPECT_TRUE(shown(QStringLiteral("auth.passwordConfirmation")));
    EXPECT_FALSE(shown(QStringLiteral("auth.google")));
    EXPECT_FALSE(shown(QStringLiteral("auth.email")));
    EXPECT_EQ(QApplication::focusWidget(), field(QStringLiteral("auth.password")));

    // Two different passwords enable the button; the manager answers. A token refresh meanwhile keeps what is typed.
    field(QStringLiteral("auth.password"))->setText(QStringLiteral("new one"));
    field(QStringLiteral("auth.passwordConfirmation"))->setText(QStringLiteral("other"));
    // Moves the test clock an hour ahead and asks for a token to force a refresh while in
    // recovery. The typed passwords must survive it.
    scheduler.advance(std::chrono::hours(1));
    ASSERT_TRUE(QCoro::waitFor(auth().accessToken()).has_value());
    EXPECT_EQ(field(QStringLiteral("auth.password"))->text(), QStringLiteral("new one"));
    ASSERT_TRUE(find<QAbstractButton>(QStringLiteral("auth.primary"))->isEnabled());
    // The button is enabled because neither input is blank. Comparing the two is left to the
    // manager, whose error then shows in the notice.
    click(QStringLiteral("auth.primary"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return auth().lastErrorMessage().has_value(); }, 10000));
    EXPECT_EQ(find<NoticeRow>(QStringLiteral("auth.notice"))->message(), QStringLiteral("Passwords do not match."));

    // Cancel signs out: back to sign-in, the password inputs emptied, the e-mail kept and focused.
    click(QStringLiteral("auth.cancelRecovery"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !auth().isAwaitingPasswordResetCompletion(); }, 10000));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(auth().isSignedIn());
    EXPECT_EQ(text(QStringLiteral("auth.subtitle")), QStringLiteral("Choose how you'd like to sign in."));
    EXPECT_TRUE(field(QStringLiteral("auth.password"))->text().isEmpty());
    EXPECT_TRUE(field(QStringLiteral("auth.passwordConfirmation"))->text().isEmpty());
    EXPECT_EQ(field(QStringLiteral("auth.email"))->text(), email);
    EXPECT_EQ(QApplication::focusWidget(), field(QStringLiteral("auth.email")));
}

// A matching new password sent from the update form changes it at the service, ends recovery
// signed in, hides the account card and leaves the form in sign-in mode.
TEST_F(AuthenticationFormServiceTest, AnUpdatedPasswordEndsRecoverySignedIn)
{
    QCoro::waitFor(auth().sendPasswordReset(email));
    const QString code = server.issueAuthCode(email, server.recoveryRequests().last().codeChallenge);
    QCoro::waitFor(auth().handleIncomingURL(QUrl(QStringLiteral("pemo://auth-callback?code=") + code)));
    ASSERT_TRUE(shown(QStringLiteral("auth.passwordConfirmation")));
    // Onboarding is marked complete before the update is sent.
    UserDefaults::standard().setBoolean(MainWindowReadiness::hasCompletedRedesignOnboardingKey, true);
    field(QStringLiteral("auth.password"))->setText(QStringLiteral("brand new"));
    field(QStringLiteral("auth.passwordConfirmation"))->setText(QStringLiteral("brand new"));
    click(QStringLiteral("auth.primary"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !auth().isAwaitingPasswordResetCompletion(); }, 10000));
    ASSERT_TRUE(settle());
    // The service now holds the new password for the account.
    EXPECT_EQ(server.passwordOf(email), QStringLiteral("brand new"));
    EXPECT_TRUE(auth().isSignedIn());
    EXPECT_FALSE(shown(QStringLiteral("home.accountCard")));
    EXPECT_TRUE(field(QStringLiteral("auth.password"))->text().isEmpty());
    // After recovery, the form is back in sign-in mode.
    EXPECT_EQ(view().homeTab()->authenticationForm()->mode(), AuthenticationFormModel::Mode::signIn);
}
