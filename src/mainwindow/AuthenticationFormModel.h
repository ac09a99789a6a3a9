#pragma once

#include "core/Localized.h"

#include <QString>

// The account form's rules, without widgets: which of its three forms shows, its texts, when the primary button is
// disabled and which account operation a submit calls. Built from the inputs and the auth manager's state on every
// render.
struct AuthenticationFormModel {
    enum class Mode { signIn, signUp };
    enum class Field { email, password, passwordConfirmation };
    enum class FormState { passwordUpdate, signIn, createAccount };

    bool isAwaitingPasswordResetCompletion = false;
    bool isPerformingAuthenticationRequest = false;
    Mode mode = Mode::signIn;
    QString email;
    QString password;
    QString passwordConfirmation;

    FormState formState() const;
    LocalizedText subtitle() const;
    LocalizedText primaryButtonTitle() const;
    // Blank means empty once whitespace and newlines are trimmed; nothing else (length, shape, equality) counts.
    bool isSubmitDisabled() const;

    static LocalizedText modePrompt(Mode mode);
    static LocalizedText modeLink(Mode mode);
    // "You're updating the password for " + e-mail + "."
    static LocalizedText recoveryNotice(const QString &email);
    // Always names the other language.
    static QString languageLink(AssistantLanguageOption language);

    static inline const LocalizedText googleButton { QStringLiteral("Continue with Google"),
        QStringLiteral("Continuar con Google") };
    static inline const LocalizedText separator { QStringLiteral("or with your email"),
        QStringLiteral("o con tu correo") };
    static inline const LocalizedText emailPlaceholder { QStringLiteral("Email address"),
        QStringLiteral("Correo electrónico") };
    static inline const LocalizedText passwordPlaceholder { QStringLiteral("Password"), QStringLiteral("Contraseña") };
    static inline const LocalizedText forgotPassword { QStringLiteral("Forgot password?"),
        QStringLiteral("¿Olvidaste tu contraseña?") };
    static inline const LocalizedText newPasswordPlaceholder { QStringLiteral("New password"),
        QStringLiteral("Nueva contraseña") };
    static inline const LocalizedText confirmationPlaceholder { QStringLiteral("Confirm password"),
        QStringLiteral("Confirmar contraseña") };
    static inline const LocalizedText cancelRecovery { QStringLiteral("Cancel and return to sign in"),
        QStringLiteral("Cancelar y volver a entrar") };
    // While the browser sign-in is pending: the browser tab's closing cannot be seen from here.
    static inline const LocalizedText googleWaiting { QStringLiteral("Finish signing in with Google in your browser."),
        QStringLiteral("Termina de entrar con Google en tu navegador.") };
    static inline const LocalizedText googleCancel { QStringLiteral("Cancel"), QStringLiteral("Cancelar") };
};
