/*
 * Builds one PermissionsScreenRow widget per row kind once, stacks them vertically, and on each
 * render asks PermissionsScreenModel which rows the companion's current flags call for. Widgets
 * whose kind is in that list are shown and refilled; the others are hidden. A row's button press
 * reaches PermissionsScreenActions through the row's actionRequested signal. The actions'
 * dependencies come from the window view's services and a guarded pointer to the companion
 * manager. render() runs once at construction, then again whenever the companion reports a
 * permission, shortcut or language change, and does nothing once the companion is gone.
 */
#include "mainwindow/PermissionRowsView.h"

#include "companion/CompanionManager.h"
#include "core/UserDefaults.h"
#include "design/DSViewKit.h"
#include "mainwindow/MainWindowReadiness.h"
#include "mainwindow/PemoMainWindowView.h"
#include "mainwindow/PermissionsScreenRow.h"

#include <QVBoxLayout>

using RowKind = PermissionsScreenModel::RowKind;

namespace {

// The companion is held as a QPointer, so each callback checks that it is still alive first. Once
// it is destroyed, the guard reads false, setting the guard is skipped, and the request coroutine
// ends without awaiting anything.
PermissionsScreenActions::Dependencies dependenciesOf(PemoMainWindowView &view)
{
    const QPointer<CompanionManager> companion = &view.companionManager();
    return {
        view.services().permissions,
        view.services().installLocation,
        view.services().presentPermissionAssistant,
        [companion] { return companion && companion->isRequestingScreenContent(); },
        [companion](bool requesting) {
            if (companion) {
                companion->setRequestingScreenContent(requesting);
            }
        },
        [companion]() -> QCoro::Task<> {
            if (companion) {
                co_await companion->requestScreenContentPermission();
            }
        },
    };
}

} // namespace

PermissionRowsView::PermissionRowsView(PemoMainWindowView &view, QWidget *parent)
    : QWidget(parent)
    , m_companion(&view.companionManager())
    , m_actions(dependenciesOf(view))
{
    setObjectName(QStringLiteral("permissions.rows"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // Every row the model can give, in its order; render() shows those it gives now.
    const std::pair<RowKind, const char *> kinds[] = {
        { RowKind::microphone, "mic" },
        { RowKind::inputMonitoring, "keyboard" },
        { RowKind::installFirst, "arrow.down.app" },
        { RowKind::accessibility, "hand.raised" },
        { RowKind::screenRecording, "rectangle.dashed.badge.record" },
        { RowKind::screenContent, "eye" },
    };
    // Widgets are made for every kind up front, so render() only toggles their visibility and
    // never adds or removes widgets. The layout order follows this array, not the map's key order,
    // and m_rows keeps exactly one widget per kind.
    for (const auto &[kind, icon] : kinds) {
        auto *row = new PermissionsScreenRow(kind, QString::fromLatin1(icon), this);
        connect(row, &PermissionsScreenRow::actionRequested, this,
            [this](PermissionsScreenModel::Action action) { m_actions.perform(action); });
        layout->addWidget(row);
        m_rows[kind] = row;
    }

    CompanionManager &companion = view.companionManager();
    // A change in the chosen shortcut alters the input monitoring description, because the key
    // names are written into it, so that signal also re-renders the rows.
    for (auto signal :
        { &CompanionManager::permissionsChanged, &CompanionManager::selectedPushToTalkShortcutChanged }) {
        connect(&companion, signal, this, &PermissionRowsView::render);
    }
    connect(&companion, &CompanionManager::selectedAssistantLanguageOptionChanged, this, &PermissionRowsView::render);
    // The first render fills the rows from the flags as they stand, before any change signal
    // arrives.
    render();
}

PermissionsScreenModel::Inputs PermissionRowsView::inputsOf(const CompanionManager &companion)
{
    PermissionsScreenModel::Inputs inputs;
    inputs.language = companion.selectedAssistantLanguageOption();
    // Rows ignore this value and only header() uses it; it is read at call time, so this view does
    // not re-render when it changes.
    inputs.hasCompletedOnboarding = UserDefaults::standard().boolean(MainWindowReadiness::hasCompletedOnboardingKey);
    inputs.globalPushToTalkStatusMessage = companion.globalPushToTalkStatusMessage();
    inputs.selectedPushToTalkShortcut = companion.selectedPushToTalkShortcut();
    inputs.hasMicrophonePermission = companion.hasMicrophonePermission();
    inputs.hasInputMonitoringPermission = companion.hasInputMonitoringPermission();
    inputs.requiresInstallToApplicationsBeforeGrantingAccessibility
        = companion.requiresInstallToApplicationsBeforeGrantingAccessibility();
    inputs.hasAccessibilityPermission = companion.hasAccessibilityPermission();
    inputs.hasScreenRecordingPermission = companion.hasScreenRecordingPermission();
    inputs.hasScreenContentPermission = companion.hasScreenContentPermission();
    return inputs;
}

void PermissionRowsView::render()
{
    // Once the companion is destroyed the rows stay as last rendered.
    if (!m_companion) {
        return;
    }
    const PermissionsScreenModel::Inputs inputs = inputsOf(*m_companion);
    const QList<PermissionsScreenModel::Row> rows = PermissionsScreenModel::rows(inputs);
    // Each widget searches the model's list for its own kind. For example, when an install is
    // required the list holds installFirst instead of accessibility, so the accessibility widget
    // is hidden; screenContent appears only once screen recording is granted. A hidden widget
    // keeps its last texts and actions.
    for (const auto &[kind, widget] : m_rows) {
        const auto found = std::find_if(rows.cbegin(), rows.cend(),
            [kind = kind](const PermissionsScreenModel::Row &row) { return row.kind == kind; });
        DSViewKit::setShown(widget, found != rows.cend());
        if (found != rows.cend()) {
            widget->render(*found, inputs.language);
        }
    }
}
