/*
 * Checks the pure functions of PermissionsScreenModel. rows() turns an Inputs snapshot of grants,
 * language, recorded shortcut and install requirement into ordered rows, and header() picks the
 * screen's title and subtitle from onboarding and the push-to-talk status. describe() flattens
 * each row into one line of title, description, state and button labels, so a whole screen
 * compares as one string list. allGranted() is the baseline that the cases then change field by
 * field.
 */
#include "mainwindow/PermissionsScreenModel.h"

#include <gtest/gtest.h>

using Inputs = PermissionsScreenModel::Inputs;
using Row = PermissionsScreenModel::Row;
using Action = PermissionsScreenModel::Action;

namespace {

// One line per row: title, description, state, buttons.
QStringList describe(const QList<Row> &rows)
{
    QStringList lines;
    for (const Row &row : rows) {
        // The optional grant gives three states: an empty optional prints "never ready" because
        // the install row has no grant, false prints "missing" and true prints "ready". An absent
        // description prints "-".
        QString state = row.granted ? (*row.granted ? QStringLiteral("ready") : QStringLiteral("missing"))
                                    : QStringLiteral("never ready");
        QString line = row.title + QStringLiteral(" | ") + row.description.value_or(QStringLiteral("-"))
            + QStringLiteral(" | ") + state + QStringLiteral(" | ") + row.primary.title;
        // The secondary button is optional. Only the install row has one here, which gives "Move
        // app + Applications".
        if (row.secondary) {
            line += QStringLiteral(" + ") + row.secondary->title;
        }
        lines.append(line);
    }
    return lines;
}

// Every grant is set and the language is English; the install requirement, onboarding and shortcut
// keep the Inputs defaults.
Inputs allGranted()
{
    Inputs inputs;
    inputs.language = AssistantLanguageOption::english;
    inputs.hasMicrophonePermission = true;
    inputs.hasInputMonitoringPermission = true;
    inputs.hasAccessibilityPermission = true;
    inputs.hasScreenRecordingPermission = true;
    inputs.hasScreenContentPermission = true;
    return inputs;
}

// The default shortcut's parts are joined the same way the Input Monitoring description names
// them, so the expected text follows whatever the default is.
const QString keys = BuddyPushToTalkShortcut::ShortcutConfiguration().displayParts().join(QStringLiteral(" + "));

} // namespace

TEST(PermissionsScreenModelTest, RowsFollowTheCompanionFlags)
{
    Inputs nothing;
    // The language is set explicitly because default Inputs produce Spanish text, as the Spanish
    // test shows by leaving it unset.
    nothing.language = AssistantLanguageOption::english;
    // With nothing granted there are four rows, and the on-screen content row is absent. The
    // install case below shows that this row appears once screen recording is granted, even while
    // its own flag is false.
    EXPECT_EQ(describe(PermissionsScreenModel::rows(nothing)),
        QStringList({
            QStringLiteral("Microphone | - | missing | Enable"),
            QStringLiteral("Input Monitoring | Needed so ") + keys
                + QStringLiteral(" works while Pemo is in the background. | missing | Enable"),
            QStringLiteral("Accessibility | - | missing | Enable"),
            QStringLiteral("Screen recording | Close and reopen it after enabling this | missing | Enable"),
        }));

    // Granted on X11 by the desktop itself, and said so.
    EXPECT_EQ(describe(PermissionsScreenModel::rows(allGranted())),
        QStringList({
            QStringLiteral("Microphone | Linux sound servers ask no separate permission for the microphone. | ready "
                           "| Enable"),
            QStringLiteral("Input Monitoring | Needed so ") + keys
                + QStringLiteral(" works while Pemo is in the background. Your desktop already allows this; nothing "
                                 "to turn on. | ready | Enable"),
            QStringLiteral("Accessibility | Your desktop already allows this; nothing to turn on. | ready | Enable"),
            QStringLiteral("Screen recording | It only captures your screen when you use the shortcut. Your desktop "
                           "already allows this; nothing to turn on. | ready | Enable"),
            QStringLiteral("On-screen content | - | ready | Enable"),
        }));

    // The install row takes the Accessibility row's place whatever Accessibility says, and is never ready.
    Inputs install = allGranted();
    install.requiresInstallToApplicationsBeforeGrantingAccessibility = true;
    // Screen content is cleared but screen recording is kept, so the content row stays at index 4
    // and reads missing instead of vanishing.
    install.hasScreenContentPermission = false;
    const QList<Row> rows = PermissionsScreenModel::rows(install);
    EXPECT_EQ(describe(rows).at(2),
        QStringLiteral("Install Pemo first | Move it to Applications and reopen it before enabling Accessibility. | "
                       "never ready | Move app + Applications"));
    // The two buttons carry distinct actions: one moves the app and the other opens the folder.
    EXPECT_EQ(rows.at(2).primary.action, Action::moveAppToApplications);
    EXPECT_EQ(rows.at(2).secondary->action, Action::openApplicationsFolder);
    EXPECT_EQ(describe(rows).at(4), QStringLiteral("On-screen content | - | missing | Enable"));
}

TEST(PermissionsScreenModelTest, EachRowHasItsIconAndAction)
{
    Inputs inputs = allGranted();
    QStringList icons;
    QList<Action> actions;
    for (const Row &row : PermissionsScreenModel::rows(inputs)) {
        icons.append(row.icon);
        actions.append(row.primary.action);
    }
    // There is one icon name per row, in the fixed order microphone, input monitoring,
    // accessibility, screen recording, on-screen content.
    EXPECT_EQ(icons,
        QStringList({ QStringLiteral("mic"), QStringLiteral("keyboard"), QStringLiteral("hand.raised"),
            QStringLiteral("rectangle.dashed.badge.record"), QStringLiteral("eye") }));
    EXPECT_EQ(actions,
        QList<Action>(
            { Action::requestMicrophoneAccess, Action::requestInputMonitoringAccess, Action::requestAccessibilityAccess,
                Action::requestScreenRecordingAccess, Action::requestScreenContentAccess }));
    inputs.requiresInstallToApplicationsBeforeGrantingAccessibility = true;
    // The install row brings its own icon to the third place.
    EXPECT_EQ(PermissionsScreenModel::rows(inputs).at(2).icon, QStringLiteral("arrow.down.app"));
}

TEST(PermissionsScreenModelTest, SpanishAndTheRecordedShortcut)
{
    Inputs inputs;
    inputs.requiresInstallToApplicationsBeforeGrantingAccessibility = true;
    // A recorded control+shift shortcut with display "k"; the Input Monitoring description must
    // name it instead of the default.
    inputs.selectedPushToTalkShortcut
        = { KeyModifierFlags::control | KeyModifierFlags::shift, 40, QStringLiteral("k") };
    const QString shortcut = inputs.selectedPushToTalkShortcut.displayParts().join(QStringLiteral(" + "));
    EXPECT_EQ(describe(PermissionsScreenModel::rows(inputs)),
        QStringList({
            QStringLiteral("Micrófono | - | missing | Activar"),
            QStringLiteral("Monitoreo de Entrada | Necesario para que ") + shortcut
                + QStringLiteral(" funcione cuando pemo está en segundo plano. | missing | Activar"),
            QStringLiteral("Instala Pemo primero | Muévelo a Applications y vuelve a abrirlo antes de activar "
                           "Accesibilidad. | never ready | Mover app + Applications"),
            QStringLiteral("Grabación de pantalla | Ciérrala y ábrela de nuevo después de activarlo | missing | "
                           "Activar"),
        }));
    // Only the tail is pinned here; the name shown for control is left to the shortcut model.
    EXPECT_TRUE(shortcut.endsWith(QStringLiteral(" + shift + k")));

    Inputs granted = allGranted();
    granted.language = AssistantLanguageOption::latinAmericanSpanish;
    const QList<Row> rows = PermissionsScreenModel::rows(granted);
    EXPECT_EQ(rows.at(2).description, QStringLiteral("Tu escritorio ya lo permite; no hay nada que activar."));
    // The ready badge is a localized pair, and in() picks the Spanish side here.
    EXPECT_EQ(PermissionsScreenModel::readyBadgeText.in(granted.language), QStringLiteral("Listo"));
}

TEST(PermissionsScreenModelTest, TheHeaderIntroducesBeforeOnboardingAndReportsAfter)
{
    struct Case {
        bool onboarded;
        std::optional<QString> status;
        AssistantLanguageOption language;
        QString title;
        QString subtitle;
    };
    const QString problem = QStringLiteral("Pemo can't hear the shortcut.");
    // Before onboarding, the introduction shows even when a status message is present, as in the
    // first case. After onboarding, the title reports missing permissions and the subtitle is the
    // status message when there is one, else a localized fallback.
    const Case cases[] = {
        { false, problem, AssistantLanguageOption::english, QStringLiteral("Pemo needs a few permissions"),
            QStringLiteral(
                "Nothing runs in the background. Pemo only captures your screen when you press the shortcut.") },
        { false, std::nullopt, AssistantLanguageOption::latinAmericanSpanish,
            QStringLiteral("Pemo necesita unos permisos"),
            QStringLiteral("Nada corre en segundo plano. Pemo solo toma una captura cuando presionas el atajo.") },
        { true, problem, AssistantLanguageOption::latinAmericanSpanish, QStringLiteral("Faltan permisos"), problem },
        { true, std::nullopt, AssistantLanguageOption::english, QStringLiteral("Missing permissions"),
            QStringLiteral("Some permissions were revoked. Enable the options below to keep using Pemo.") },
        { true, std::nullopt, AssistantLanguageOption::latinAmericanSpanish, QStringLiteral("Faltan permisos"),
            QStringLiteral("Algunos permisos se revocaron. Activa los de abajo para seguir usando Pemo.") },
    };
    for (const Case &c : cases) {
        // Every case has a distinct subtitle, so it names the failing case.
        SCOPED_TRACE(c.subtitle.toStdString());
        Inputs inputs = allGranted();
        inputs.hasCompletedOnboarding = c.onboarded;
        inputs.globalPushToTalkStatusMessage = c.status;
        inputs.language = c.language;
        // The inputs start from allGranted, so only onboarding, status and language change between
        // cases.
        const PermissionsScreenModel::Header header = PermissionsScreenModel::header(inputs);
        EXPECT_EQ(header.title, c.title);
        EXPECT_EQ(header.subtitle, c.subtitle);
    }
}
