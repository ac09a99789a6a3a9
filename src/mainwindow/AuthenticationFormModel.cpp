/*
 * Derives everything the account form decides from one flat snapshot of its inputs and the auth
 * state, with no widgets involved. formState is the root: a pending password reset outranks the
 * sign-in or sign-up mode, and the subtitle, the primary title and part of message branch on it.
 * Each LocalizedText pairs an English text with a Spanish one, and the view picks one by language.
 */
#include "mainwindow/AuthenticationFormModel.h"

namespace {

// For example "  \n" is blank and " a " is not.
bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

} // namespace

AuthenticationFormModel::FormState AuthenticationFormModel::formState() const
{
    // A pending reset wins even in sign-up mode, so the form cannot offer account creation while a
    // password is being recovered.
    if (isAwaitingPasswordResetCompletion) {
        return FormState::passwordUpdate;
    }
    return mode == Mode::signUp ? FormState::createAccount : FormState::signIn;
}

LocalizedText AuthenticationFormModel::subtitle() const
{
    switch (formState()) {
    case FormState::passwordUpdate:
        return { QStringLiteral("Choose a new password to finish recovering your account."),
            QStringLiteral("Elige una nueva contraseña para terminar de recuperar tu cuenta.") };
    case FormState::createAccount:
        return { QStringLiteral("Create your account to get started."),
            QStringLiteral("Crea tu cuenta para empezar.") };
    case FormState::signIn:
        break;
    }
    return { QStringLiteral("Choose how you'd like to sign in."), QStringLiteral("Elige cómo quieres entrar.") };
}

LocalizedText AuthenticationFormModel::primaryButtonTitle() const
{
    switch (formState()) {
    case FormState::passwordUpdate:
        return { QStringLiteral("Update password"), QStringLiteral("Actualizar contraseña") };
    case FormState::createAccount:
        return { QStringLiteral("Create account"), QStringLiteral("Crear cuenta") };
    case FormState::signIn:
        break;
    }
    return { QStringLiteral("Sign in"), QStringLiteral("Entrar") };
}

bool AuthenticationFormModel::isSubmitDisabled() const
{
    // A running request disables submit whatever the inputs hold.
    if (isPerformingAuthenticationRequest) {
        return true;
    }
    if (isAwaitingPasswordResetCompletion) {
        // While updating a password the e-mail is hidden and ignored; both new password and
        // confirmation must be non-blank.
        return isBlank(password) || isBlank(passwordConfirmation);
    }
    // Sign-in and sign-up need both e-mail and password; the confirmation is not looked at.
    return isBlank(email) || isBlank(password);
}

AuthenticationFormModel::Message AuthenticationFormModel::message() const
{
    // An error outranks every other message, including a pending browser sign-in.
    if (errorMessage) {
        return Message::error;
    }
    // The Google wait shows only while its request still holds the form and never during a
    // password update; once the request ends, the message falls through to any notice.
    if (isAwaitingGoogleSignIn && isPerformingAuthenticationRequest && formState() != FormState::passwordUpdate) {
        return Message::googleWaiting;
    }
    return informationalMessage ? Message::information : Message::none;
}

LocalizedText AuthenticationFormModel::modePrompt(Mode mode)
{
    return mode == Mode::signIn
        ? LocalizedText { QStringLiteral("New to Pemo?"), QStringLiteral("¿Nuevo en Pemo?") }
        : LocalizedText { QStringLiteral("Already have an account?"), QStringLiteral("¿Ya tienes cuenta?") };
}

LocalizedText AuthenticationFormModel::modeLink(Mode mode)
{
    return mode == Mode::signIn ? LocalizedText { QStringLiteral("Create account"), QStringLiteral("Crear cuenta") }
                                : LocalizedText { QStringLiteral("Sign in"), QStringLiteral("Iniciar sesión") };
}

LocalizedText AuthenticationFormModel::recoveryNotice(const QString &email)
{
    return { QStringLiteral("You're updating the password for ") + email + u'.',
        QStringLiteral("Vas a actualizar la contraseña de ") + email + u'.' };
}

QString AuthenticationFormModel::languageLink(AssistantLanguageOption language)
{
    // English selected gives the Spanish link and any other language gives the English one.
    return language == AssistantLanguageOption::english ? QStringLiteral("Español") : QStringLiteral("English");
}
