/*
 * Table-driven checks of the form model alone: each row sets the model's public fields on a fresh
 * instance, then reads back the derived values. The first test covers the form state, the primary
 * button title and whether submit is disabled, plus a few fixed Spanish texts. The second covers
 * which single message the form shows and whether the entry actions are enabled. The rows show
 * that recovery overrides the mode and that text of only whitespace counts as blank. They also
 * show that a busy request disables submit and that an error hides an informational notice.
 */
#include "mainwindow/AuthenticationFormModel.h"

#include <gtest/gtest.h>

using Mode = AuthenticationFormModel::Mode;
using FormState = AuthenticationFormModel::FormState;

// Recovery decides the state before the mode does, and the submit rule depends on the state:
// sign-in and create-account need a non-blank e-mail and password, while password update needs a
// non-blank password and confirmation.
TEST(AuthenticationFormModelTest, FormStateTitlesAndTheSubmitRule)
{
    // One scenario: the inputs set on the model, then the state, English title and disabled flag
    // it must produce.
    struct Row {
        const char *name;
        bool recovery;
        bool busy;
        Mode mode;
        const char *email;
        const char *password;
        const char *confirmation;
        FormState state;
        const char *title;
        bool disabled;
    };
    // "create account ignores the confirmation" is enabled with an empty confirmation, and
    // "recovery beats the mode" is enabled with an empty e-mail and mismatched passwords, so the
    // rule checks only blankness.
    const Row rows[] = {
        { .name = "sign-in, filled",
            .recovery = false,
            .busy = false,
            .mode = Mode::signIn,
            .email = "a",
            .password = "b",
            .confirmation = "",
            .state = FormState::signIn,
            .title = "Sign in",
            .disabled = false },
        { .name = "sign-in, busy",
            .recovery = false,
            .busy = true,
            .mode = Mode::signIn,
            .email = "a",
            .password = "b",
            .confirmation = "",
            .state = FormState::signIn,
            .title = "Sign in",
            .disabled = true },
        { .name = "sign-in, spaces for e-mail",
            .recovery = false,
            .busy = false,
            .mode = Mode::signIn,
            .email = " \t",
            .password = "b",
            .confirmation = "",
            .state = FormState::signIn,
            .title = "Sign in",
            .disabled = true },
        { .name = "create account, no password",
            .recovery = false,
            .busy = false,
            .mode = Mode::signUp,
            .email = "a",
            .password = "",
            .confirmation = "",
            .state = FormState::createAccount,
            .title = "Create account",
            .disabled = true },
        { .name = "create account ignores the confirmation",
            .recovery = false,
            .busy = false,
            .mode = Mode::signUp,
            .email = "a",
            .password = "b",
            .confirmation = "",
            .state = FormState::createAccount,
            .title = "Create account",
            .disabled = false },
        { .name = "recovery beats the mode",
            .recovery = true,
            .busy = false,
            .mode = Mode::signUp,
            .email = "",
            .password = "new",
            .confirmation = "other",
            .state = FormState::passwordUpdate,
            .title = "Update password",
            .disabled = false },
        { .name = "recovery, spaces in the confirmation",
            .recovery = true,
            .busy = false,
            .mode = Mode::signIn,
            .email = "a",
            .password = "new",
            .confirmation = "  ",
            .state = FormState::passwordUpdate,
            .title = "Update password",
            .disabled = true },
        { .name = "recovery, spaces in the new password",
            .recovery = true,
            .busy = false,
            .mode = Mode::signIn,
            .email = "a",
            .password = "\n",
            .confirmation = "x",
            .state = FormState::passwordUpdate,
            .title = "Update password",
            .disabled = true },
        { .name = "recovery, busy",
            .recovery = true,
            .busy = true,
            .mode = Mode::signIn,
            .email = "",
            .password = "x",
            .confirmation = "x",
            .state = FormState::passwordUpdate,
            .title = "Update password",
            .disabled = true },
    };
    // SCOPED_TRACE tags any failure with the row's name, so a failing row can be told apart in the
    // loop.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new model per row keeps one row's fields from leaking into the next.
        AuthenticationFormModel model;
        model.isAwaitingPasswordResetCompletion = row.recovery;
        model.isPerformingAuthenticationRequest = row.busy;
        model.mode = row.mode;
        model.email = QString::fromUtf8(row.email);
        model.password = QString::fromUtf8(row.password);
        model.passwordConfirmation = QString::fromUtf8(row.confirmation);
        EXPECT_EQ(model.formState(), row.state);
        EXPECT_EQ(model.primaryButtonTitle().english, QString::fromUtf8(row.title));
        EXPECT_EQ(model.isSubmitDisabled(), row.disabled);
    }

    // A default-constructed model is in sign-in mode and not recovering, so its title is the
    // sign-in title, here in Spanish.
    AuthenticationFormModel model;
    EXPECT_EQ(model.primaryButtonTitle().spanish, QStringLiteral("Entrar"));
    // modeLink names the mode the link switches to: in sign-up mode it offers sign-in.
    EXPECT_EQ(AuthenticationFormModel::modeLink(Mode::signUp).spanish, QStringLiteral("Iniciar sesión"));
    EXPECT_EQ(AuthenticationFormModel::recoveryNotice(QStringLiteral("a@b.c")).spanish,
        QStringLiteral("Vas a actualizar la contraseña de a@b.c."));
    // The language link always names the other language, in that language's own words.
    EXPECT_EQ(AuthenticationFormModel::languageLink(AssistantLanguageOption::english), QStringLiteral("Español"));
    EXPECT_EQ(AuthenticationFormModel::languageLink(AssistantLanguageOption::latinAmericanSpanish),
        QStringLiteral("English"));
}

// Priority shown by the rows: an error beats everything else, and the Google wait shows only while
// a request is busy and not in recovery. A notice shows when nothing else does. In every row,
// entry actions are enabled exactly when no request is busy.
TEST(AuthenticationFormModelTest, TheFormTellsOneThingAtATimeAndItsButtonsAgree)
{
    using Message = AuthenticationFormModel::Message;
    struct Row {
        const char *name;
        bool recovery;
        bool busy;
        bool google; // a browser sign-in waits for its callback
        const char *error;
        const char *notice;
        // The one message expected on screen for this row.
        Message message;
        bool entryActions; // "Continue with Google" and "Forgot password?"
    };
    const Row rows[] = {
        { "nothing to say", false, false, false, nullptr, nullptr, Message::none, true },
        { "a request in flight", false, true, false, nullptr, nullptr, Message::none, false },
        { "Google waits on the user", false, true, true, nullptr, nullptr, Message::googleWaiting, false },
        { "Google waits, a notice from before", false, true, true, nullptr, "Account created.", Message::googleWaiting,
            false },
        { "Google waits, an error freed the form", false, false, true, "Too many sign-in links arrived at once.",
            nullptr, Message::error, true },
        { "Google waits, its refusal cleared by a mode switch", false, false, true, nullptr, nullptr, Message::none,
            true },
        { "Google waits, another request told its notice", false, false, true, nullptr, "Account created.",
            Message::information, true },
        { "an error hides a notice", false, false, false, "Passwords do not match.", "Account created.", Message::error,
            true },
        { "a notice", false, false, false, nullptr, "Account created.", Message::information, true },
        { "the password-update form has no Google wait", true, true, true, nullptr, nullptr, Message::none, false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        AuthenticationFormModel model;
        model.isAwaitingPasswordResetCompletion = row.recovery;
        model.isPerformingAuthenticationRequest = row.busy;
        model.isAwaitingGoogleSignIn = row.google;
        // A null pointer in the row leaves the message field at its default.
        if (row.error) {
            model.errorMessage = QString::fromUtf8(row.error);
        }
        if (row.notice) {
            model.informationalMessage = QString::fromUtf8(row.notice);
        }
        // With the Google flag still set but the request no longer busy, the model falls back to
        // the error, the notice or nothing.
        EXPECT_EQ(model.message(), row.message);
        EXPECT_EQ(model.areEntryActionsEnabled(), row.entryActions);
    }
}
