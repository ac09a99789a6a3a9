/*
 * Builds the settings tab's update row and keeps it in step with the updater and the selected
 * assistant language. The constructor lays out a NoticeRow over a button that holds a spinner, a
 * symbol and a title, then wires three change signals to render(). render() rereads the status and
 * the language and derives every text, visibility and enabled state through UpdatePresentation.
 * The click goes through runUpdateAction, so the row itself never chooses between opening a page
 * and starting a check. Both managers are held by QPointer: render() does nothing once either is
 * destroyed, and a click does nothing once the updater is.
 */
#include "mainwindow/UpdateRowView.h"

#include "companion/CompanionManager.h"
#include "core/Scheduler.h"
#include "design/DSColor.h"
#include "design/DSPlainButton.h"
#include "design/DSSpinner.h"
#include "design/DSSymbol.h"
#include "design/DSViewKit.h"
#include "mainwindow/NoticeRow.h"
#include "mainwindow/UpdatePresentation.h"
#include "services/AppUpdaterManager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace DSViewKit;

UpdateRowView::UpdateRowView(
    AppUpdaterManager &updater, CompanionManager &companion, std::function<void(const QUrl &)> openURL, QWidget *parent)
    : QWidget(parent)
    , m_updater(&updater)
    , m_companion(&companion)
    , m_openURL(std::move(openURL))
{
    setObjectName(QStringLiteral("updates.row"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    m_status = new NoticeRow(this);
    m_status->setObjectName(QStringLiteral("updates.status"));
    layout->addWidget(m_status);

    m_button = new DSPlainButton({ DSColor::accent(), Qt::transparent, 0, -1 }, this);
    m_button->setObjectName(QStringLiteral("updates.check"));
    auto *buttonLayout = new QHBoxLayout(m_button);
    buttonLayout->setContentsMargins(16, 9, 16, 9);
    buttonLayout->setSpacing(6);
    buttonLayout->addStretch(1);
    // The spinner and the icon share one slot; render() shows exactly one of them, the spinner
    // only while a check is running.
    m_spinner = new DSSpinner(Qt::white, 13, Scheduler::system(), m_button);
    m_icon = DSSymbol::label(m_button, QStringLiteral("arrow.down.circle.fill"), Qt::white, 13, QSize(15, 15));
    m_title = label(m_button, QStringLiteral("label"), 13, QFont::DemiBold, Qt::white);
    buttonLayout->addWidget(m_spinner);
    buttonLayout->addWidget(m_icon);
    buttonLayout->addWidget(m_title);
    buttonLayout->addStretch(1);
    layout->addWidget(m_button);

    connect(m_button, &QAbstractButton::clicked, this, [this] {
        // The updater may be gone by the time the button is clicked; the QPointer is then null and
        // the click is ignored.
        if (m_updater) {
            UpdatePresentation::runUpdateAction(*m_updater, m_openURL);
        }
    });
    connect(&updater, &AppUpdaterManager::updateCheckStatusChanged, this, &UpdateRowView::render);
    connect(&updater, &AppUpdaterManager::canCheckForUpdatesChanged, this, &UpdateRowView::render);
    connect(&companion, &CompanionManager::selectedAssistantLanguageOptionChanged, this, &UpdateRowView::render);
    // Renders once now so the row shows the current status before any change signal arrives.
    render();
}

void UpdateRowView::render()
{
    if (!m_updater || !m_companion) {
        return;
    }
    using namespace UpdatePresentation;
    const Status status = m_updater->updateCheckStatus();
    const AssistantLanguageOption language = m_companion->selectedAssistantLanguageOption();
    m_status->setMessage(updateStatusMessage(status, language), isFailure(status));
    // Taken from the updater rather than from the status: a page can always be opened, but a check
    // only while the updater allows one.
    const bool enabled = isUpdateActionEnabled(*m_updater);
    // Hidden, not just disabled, when updateAction is none, that is, while a newer version is
    // available but has no download page.
    setShown(m_button, updateAction(status) != UpdateAction::none);
    m_button->setEnabled(enabled);
    // Faded while no check may start.
    m_button->setBoxStyle(
        { enabled ? DSColor::accent() : withOpacity(DSColor::accent(), 0.45), Qt::transparent, 0, -1 });
    setShown(m_spinner, isChecking(status));
    setShown(m_icon, !isChecking(status));
    setText(m_title, updateRowButtonTitle(status, language));
}
