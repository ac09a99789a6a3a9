#pragma once

#include "core/AssistantLanguageOption.h"
#include "core/Localized.h"
#include "mainwindow/NoticeRow.h"

#include <QPointer>

#include <functional>
#include <optional>

class AuthManager;
class UserDefaults;

// Says what is wrong with the settings file while something is: it cannot be written (a full disk, a folder that
// cannot be written), so changes are kept while Pemo runs and written as soon as that works again; a damaged file, or
// a folder in its place, was kept aside and the settings in use written; the file can neither be read nor moved
// aside; or it links to a file that is missing. Hidden otherwise. A floating notice lays itself over the top edge of
// its parent and lets clicks through; otherwise it sits in its parent's layout. Where it is told to, it also says,
// while the settings are fine, that the keyring keeps the sign-in waiting: whatever screen is up.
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
    // %1: the file the damaged one was kept as.
    static inline const LocalizedText keptAsideText {
        QStringLiteral("Your settings file was damaged. Pemo kept it as %1 and saved the settings it could read."),
        QStringLiteral("Tu archivo de configuración estaba dañado. Pemo lo guardó como %1 y guardó la configuración "
                       "que pudo leer."),
    };
    // %1: where the folder (or other thing that is not a file) was moved.
    static inline const LocalizedText notAFileKeptAsideText {
        QStringLiteral("A folder had taken the place of your settings file. Pemo moved it to %1 and saved your "
                       "settings."),
        QStringLiteral("Una carpeta ocupaba el lugar de tu archivo de configuración. Pemo la movió a %1 y guardó tu "
                       "configuración."),
    };
    // %1: the missing file the settings file links to.
    static inline const LocalizedText linkTargetMissingText {
        QStringLiteral(
            "Your settings file links to %1, which is missing or is not a file, so your settings are not saved "
            "there. Your changes are kept while Pemo runs and saved there as soon as the file is back."),
        QStringLiteral(
            "Tu archivo de configuración enlaza a %1, que no existe o no es un archivo, así que tu configuración "
            "no se guarda allí. Tus cambios se conservan mientras Pemo esté abierto y se guardan allí en "
            "cuanto el archivo vuelva."),
    };
    // %1: the settings file.
    static inline const LocalizedText unreadableText {
        QStringLiteral("Pemo cannot read its settings file %1 and cannot move it aside, so your settings are not "
                       "saved. Your changes are kept while Pemo runs."),
        QStringLiteral("Pemo no puede leer su archivo de configuración %1 ni moverlo a otro lugar, así que tu "
                       "configuración no se guarda. Tus cambios se conservan mientras Pemo esté abierto."),
    };

    // The message for the settings' state, and whether it is an error; none when all is well.
    struct Message {
        QString text;
        bool isError = false;
    };
    static std::optional<Message> message(const UserDefaults &settings, AssistantLanguageOption language);

    SettingsWriteNotice(
        UserDefaults &settings, std::function<AssistantLanguageOption()> language, bool floating, QWidget *parent);

    // Also says, while the settings are fine, what the account's state asks the user to know whatever screen is up:
    // that the keyring keeps the sign-in waiting, or which account a sign-in that finished first left signed in.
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
