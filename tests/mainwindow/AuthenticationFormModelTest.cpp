#include "mainwindow/AuthenticationFormModel.h"

#include <gtest/gtest.h>

using Mode = AuthenticationFormModel::Mode;
using FormState = AuthenticationFormModel::FormState;

TEST(AuthenticationFormModelTest, FormStateTitlesAndTheSubmitRule)
{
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
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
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

    AuthenticationFormModel model;
    EXPECT_EQ(model.primaryButtonTitle().spanish, QStringLiteral("Entrar"));
    EXPECT_EQ(AuthenticationFormModel::modeLink(Mode::signUp).spanish, QStringLiteral("Iniciar sesión"));
    EXPECT_EQ(AuthenticationFormModel::recoveryNotice(QStringLiteral("a@b.c")).spanish,
        QStringLiteral("Vas a actualizar la contraseña de a@b.c."));
    EXPECT_EQ(AuthenticationFormModel::languageLink(AssistantLanguageOption::english), QStringLiteral("Español"));
    EXPECT_EQ(AuthenticationFormModel::languageLink(AssistantLanguageOption::latinAmericanSpanish),
        QStringLiteral("English"));
}
