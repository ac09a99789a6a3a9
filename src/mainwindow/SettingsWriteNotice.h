#pragma once

#include "core/AssistantLanguageOption.h"
#include "core/Localized.h"
#include "mainwindow/NoticeRow.h"

#include <QPointer>

#include <functional>
#include <optional>

class AuthManager;
class UserDefaults;

// Says what is wrong with the settings file while something is: it cannot be written (the disk full, no permission to
// write its folder, or another reason), so the settings are in use but not saved and are saved as soon as that works
// again; a damaged file, or a folder in its place, was kept aside and the settings in use written; a file edited with
// comments was kept aside as it was; a damaged file can neither be replaced nor kept aside; or it links to a file that
// is missing. Hidden otherwise. A floating notice lays itself over the top edge of its parent and lets clicks through;
// otherwise it sits in its parent's layout. Where it is told to, it also says, while the settings are fine, that the
// keyring keeps the sign-in waiting: whatever screen is up.
class SettingsWriteNotice : public NoticeRow
{
    Q_OBJECT

public:
    // Writes fail for a reason the system did not name.
    static inline const LocalizedText text {
        QStringLiteral("Pemo cannot save your settings right now. Your settings are in use but not saved; Pemo saves "
                       "them as soon as it can."),
        QStringLiteral("Pemo no puede guardar tu configuración ahora. Tu configuración está en uso, pero no se guarda; "
                       "Pemo la guarda en cuanto pueda."),
    };
    static inline const LocalizedText diskFullText {
        QStringLiteral("Pemo cannot save your settings because the disk is full. Your settings are in use but not "
                       "saved; Pemo saves them as soon as there is room."),
        QStringLiteral("Pemo no puede guardar tu configuración porque el disco está lleno. Tu configuración está en "
                       "uso, pero no se guarda; Pemo la guarda en cuanto haya espacio."),
    };
    // %1: the folder of the settings file.
    static inline const LocalizedText noPermissionText {
        QStringLiteral("Pemo cannot save your settings because it has no permission to write the folder %1. Your "
                       "settings are in use but not saved; Pemo saves them once it may write there."),
        QStringLiteral("Pemo no puede guardar tu configuración porque no tiene permiso para escribir en la carpeta "
                       "%1. Tu configuración está en uso, pero no se guarda; Pemo la guarda en cuanto pueda escribir "
                       "allí."),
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
    // %1: where the file as the user wrote it was kept.
    static inline const LocalizedText editedFileKeptAsideText {
        QStringLiteral("Pemo uses the settings you wrote in its settings file. The file cannot keep comments, so Pemo "
                       "saved your version, comments and all, as %1."),
        QStringLiteral("Pemo usa la configuración que escribiste en su archivo de configuración. El archivo no puede "
                       "conservar comentarios, así que Pemo guardó tu versión, con sus comentarios, como %1."),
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
    // %1: the settings file; %2: its folder.
    static inline const LocalizedText damagedFileNotReplacedText {
        QStringLiteral("Your settings file %1 is damaged, and Pemo has no permission to replace it or keep it aside in "
                       "its folder %2. The settings Pemo could read from it are in use but not saved."),
        QStringLiteral("Tu archivo de configuración %1 está dañado, y Pemo no tiene permiso para reemplazarlo ni "
                       "apartarlo en su carpeta %2. La configuración que Pemo pudo leer de él está en uso, pero no se "
                       "guarda."),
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
