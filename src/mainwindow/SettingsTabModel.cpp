/*
 * Holds the settings tab's card list as one list built on first use, and works out the account
 * card from optional account state. accountCard trims the e-mail, treats the user as signed in
 * only when something is left, builds the notice in the given language, and picks at most one
 * message, with the error ahead of the informational one.
 */
#include "mainwindow/SettingsTabModel.h"

namespace SettingsTabModel {

const QList<CardTexts> &cards()
{
    // A function-local static: built on the first call and returned by reference, so every caller
    // shares one list for the rest of the program.
    static const QList<CardTexts> list {
        { Card::preferences, QStringLiteral("settings.card.preferences"),
            { QStringLiteral("Preferences"), QStringLiteral("Preferencias") },
            { QStringLiteral("Adjust how Pemo responds and appears."),
                QStringLiteral("Ajusta cómo responde y se muestra Pemo.") } },
        { Card::shortcuts, QStringLiteral("settings.card.shortcuts"),
            { QStringLiteral("Shortcuts"), QStringLiteral("Atajos") },
            { QStringLiteral("Change the global shortcut used to talk to Pemo."),
                QStringLiteral("Cambia el atajo global para hablar con Pemo.") } },
        { Card::permissions, QStringLiteral("settings.card.permissions"),
            { QStringLiteral("Permissions"), QStringLiteral("Permisos") },
            { QStringLiteral("Manage the system access Pemo needs to work."),
                QStringLiteral("Gestiona los accesos del sistema que Pemo necesita para funcionar.") } },
        { Card::updates, QStringLiteral("settings.card.updates"),
            { QStringLiteral("Updates"), QStringLiteral("Actualizaciones") },
            { QStringLiteral("Pemo looks for new versions and opens their download page for you."),
                QStringLiteral("Pemo busca versiones nuevas y te abre su página de descarga.") } },
        { Card::account, QStringLiteral("settings.card.account"),
            { QStringLiteral("Account"), QStringLiteral("Cuenta") },
            { QStringLiteral("Current app session."), QStringLiteral("Sesión actual de la app.") } },
        { Card::support, QStringLiteral("settings.card.support"),
            { QStringLiteral("Support"), QStringLiteral("Soporte") },
            { QStringLiteral("Channels for getting help."), QStringLiteral("Canales para recibir ayuda.") } },
    };
    return list;
}

AccountCard accountCard(const std::optional<QString> &currentUserEmail, const std::optional<QString> &lastErrorMessage,
    const std::optional<QString> &informationalMessage, AssistantLanguageOption language)
{
    AccountCard card;
    const std::optional<QString> email = currentUserEmail && !currentUserEmail->trimmed().isEmpty()
        ? std::optional<QString>(currentUserEmail->trimmed())
        : std::nullopt;
    card.signedIn = email.has_value();
    card.notice = email
        ? LocalizedText { QStringLiteral("Signed in as "), QStringLiteral("Sesión iniciada como ") }.in(language)
            + *email
        : LocalizedText { QStringLiteral("You are not signed in yet."),
              QStringLiteral("Todavía no has iniciado sesión.") }
              .in(language);
    // An error wins when both messages are present. Neither is trimmed or checked for emptiness,
    // so an empty string still fills the message.
    if (lastErrorMessage) {
        card.message = lastErrorMessage;
        card.messageIsError = true;
    } else if (informationalMessage) {
        // An informational message leaves messageIsError at its default of false.
        card.message = informationalMessage;
    }
    return card;
}

} // namespace SettingsTabModel
