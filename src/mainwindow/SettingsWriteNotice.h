#pragma once

#include "core/AssistantLanguageOption.h"
#include "core/Localized.h"
#include "mainwindow/NoticeRow.h"

#include <QPointer>

#include <functional>

class AuthManager;
class UserDefaults;

// Shown while the settings file cannot be written (a full disk, a folder in its place): changes are kept while
// Pemo runs and written as soon as that works again. Hidden otherwise. A floating notice lays itself over the top
// edge of its parent and lets clicks through; otherwise it sits in its parent's layout. Where it is told to, it also
// says, while the settings are fine, that the keyring keeps the sign-in waiting: whatever screen is up.
class SettingsWriteNotice : public NoticeRow
{
    Q_OBJECT

public:
    static inline const LocalizedText text {
        QStringLiteral("Pemo cannot save your settings right now (the disk may be full). Your changes are kept "
                       "while Pemo runs and saved as soon as it can."),
        QStringLiteral("Pemo no puede guardar tu configuración ahora (quizá el disco está lleno). Tus cambios se "
                       "conservan mientras Pemo esté abierto y se guardan en cuanto se pueda."),
    };

    SettingsWriteNotice(
        UserDefaults &settings, std::function<AssistantLanguageOption()> language, bool floating, QWidget *parent);

    void showKeyringWaitOf(AuthManager &auth);

    void render();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QPointer<UserDefaults> m_settings;
    QPointer<AuthManager> m_auth;
    std::function<AssistantLanguageOption()> m_language;
    bool m_floating = false;
};
