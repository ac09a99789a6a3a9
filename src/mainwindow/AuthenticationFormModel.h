#pragma once

#include "core/Localized.h"

#include <QString>

#include <optional>

// The account form's rules, without widgets: which of its three forms shows, its texts, when the primary button is
// disabled and which account operation a submit calls. Built from the inputs and the auth manager's state on every
// render.
struct AuthenticationFormModel {
    enum class Mode { signIn, signUp };
    enum class Field { email, password, passwordConfirmation };
    enum class FormState { passwordUpdate, signIn, createAccount };
    // What the form tells the user; it tells one thing at a time.
    enum class Message { none, error, googleWaiting, information };

    bool isAwaitingPasswordResetCompletion = false;
    bool isPerformingAuthenticationRequest = false;
    bool isAwaitingGoogleSignIn = false;
    std::optional<QString> errorMessage;
    std::optional<QString> informationalMessage;
    Mode mode = Mode::signIn;
    QString email;
    QString password;
    QString passwordConfirmation;

    FormState formState() const;
    LocalizedText subtitle() const;
    LocalizedText primaryButtonTitle() const;
    // Blank means empty once whitespace and newlines are trimmed; nothing else (length, shape, equality) counts.
    bool isSubmitDisabled() const;
    // An error first; then a browser sign-in that holds the form while the user finishes it there (with Cancel beside
    // it); then a notice. A browser sign-in that no longer holds the form (an error freed it) asks nothing of the user.
    Message message() const;
    // "Continue with Google" and "Forgot password?" are free whenever no request holds the form.
    bool areEntryActionsEnabled() const { return !isPerformingAuthenticationRequest; }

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
