/*
 * The home tab's permissions screen is a bold section header over a PermissionRowsView. The rows
 * re-render themselves, while this view re-renders only the header. It does so on push-to-talk
 * status changes, language changes and changes to the onboarding key in the user defaults. The
 * header reads its inputs through PermissionRowsView::inputsOf, so it sees the same flags as the
 * rows.
 */
#include "mainwindow/PermissionsScreenView.h"

#include "companion/CompanionManager.h"
#include "core/UserDefaults.h"
#include "mainwindow/MainWindowReadiness.h"
#include "mainwindow/PemoMainWindowView.h"
#include "mainwindow/PermissionRowsView.h"
#include "mainwindow/SectionHeader.h"

#include <QLabel>
#include <QVBoxLayout>

PermissionsScreenView::PermissionsScreenView(PemoMainWindowView &view, QWidget *parent)
    : QWidget(parent)
    , m_companion(&view.companionManager())
{
    setObjectName(QStringLiteral("permissions.screen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    m_header = new SectionHeader(14, 12, 4, this);
    m_header->setObjectName(QStringLiteral("permissions.header"));
    QFont bold = m_header->title()->font();
    bold.setWeight(QFont::Bold);
    m_header->title()->setFont(bold);
    layout->addWidget(m_header);
    layout->addWidget(new PermissionRowsView(view, this));

    CompanionManager &companion = view.companionManager();
    connect(&companion, &CompanionManager::globalPushToTalkStatusChanged, this, &PermissionsScreenView::render);
    connect(
        &companion, &CompanionManager::selectedAssistantLanguageOptionChanged, this, &PermissionsScreenView::render);
    // Every user-default change arrives here, so only the onboarding key leads to a re-render.
    connect(&UserDefaults::standard(), &UserDefaults::valueChanged, this, [this](const QString &key) {
        if (key == MainWindowReadiness::hasCompletedOnboardingKey) {
            render();
        }
    });
    render();
}

void PermissionsScreenView::render()
{
    // Once the companion is destroyed, the header keeps its last texts.
    if (!m_companion) {
        return;
    }
    const PermissionsScreenModel::Header header
        = PermissionsScreenModel::header(PermissionRowsView::inputsOf(*m_companion));
    m_header->setTexts(header.title, header.subtitle);
}
