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
        {"sign-in, filled", false, false, Mode::signIn, "a", "b", "", FormState::signIn, "Sign in", false},
        {"sign-in, busy", false, true, Mode::signIn, "a", "b", "", FormState::signIn, "Sign in", true},
        {"sign-in, spaces for e-mail", false, false, Mode::signIn, " \t", "b", "", FormState::signIn, "Sign in", true},
        {"create account, no password", false, false, Mode::signUp, "a", "", "", FormState::createAccount,
         "Create account", true},
        {"create account ignores the confirmation", false, false, Mode::signUp, "a", "b", "", FormState::createAccount,
         "Create account", false},
        {"recovery beats the mode", true, false, Mode::signUp, "", "new", "other", FormState::passwordUpdate,
         "Update password", false},
        {"recovery, spaces in the confirmation", true, false, Mode::signIn, "a", "new", "  ", FormState::passwordUpdate,
         "Update password", true},
        {"recovery, spaces in the new password", true, false, Mode::signIn, "a", "\n", "x", FormState::passwordUpdate,
         "Update password", true},
        {"recovery, busy", true, true, Mode::signIn, "", "x", "x", FormState::passwordUpdate, "Update password", true},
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
