#pragma once

#include "core/AssistantLanguageOption.h"
#include "core/Localized.h"

#include <QList>
#include <QString>

#include <optional>

// What the settings tab says: its title, its six cards in their fixed order, and the account card worked out from
// the account's published state. No widget here.
namespace SettingsTabModel {

inline const LocalizedText title { QStringLiteral("Settings"), QStringLiteral("Ajustes") };

enum class Card { preferences, shortcuts, permissions, updates, account, support };

struct CardTexts {
    Card card;
    // Stable: "settings.card.<name>".
    QString objectName;
    LocalizedText title;
    LocalizedText subtitle;
};

// Top to bottom, the same in every state and language.
const QList<CardTexts> &cards();

struct AccountCard {
    // Signed in: the e-mail line and "Sign out"; otherwise the not-signed-in line and "Go to Home".
    bool signedIn = false;
    QString notice;
    // The account's last error (in the warning tone) or else its notice; none when it has neither.
    std::optional<QString> message;
    bool messageIsError = false;
};

// "Signed in" is decided by the e-mail alone: a session whose e-mail is blank reads as signed out. A message that is
// present but empty still gets its row.
AccountCard accountCard(const std::optional<QString> &currentUserEmail, const std::optional<QString> &lastErrorMessage,
    const std::optional<QString> &informationalMessage, AssistantLanguageOption language);

inline const LocalizedText signOutTitle { QStringLiteral("Sign out"), QStringLiteral("Cerrar sesión") };
inline const LocalizedText goToHomeTitle { QStringLiteral("Go to Home"), QStringLiteral("Ir a Inicio") };
inline const LocalizedText sendFeedbackTitle { QStringLiteral("Send feedback"), QStringLiteral("Enviar feedback") };
inline const LocalizedText sendFeedbackSubtitle {
    QStringLiteral("Write bugs, ideas, or questions without leaving Pemo."),
    QStringLiteral("Escribe bugs, ideas o preguntas sin salir de Pemo."),
};

} // namespace SettingsTabModel
