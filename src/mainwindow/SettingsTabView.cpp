/*
 * Builds the settings tab's stack of cards and, separately, its header, and keeps their localized
 * texts in step with the companion's chosen assistant language. The constructor walks the model's
 * card list in order. It wraps each entry's content widget in a SettingsCard and stacks the cards
 * 14 px apart. Only the support card's feedback row is kept as a member, because render() relabels
 * it. The header comes from a static function with its own language connection, so the frame can
 * place it apart from the content.
 */
#include "mainwindow/SettingsTabView.h"

#include "companion/CompanionManager.h"
#include "design/DSDivider.h"
#include "design/DSViewKit.h"
#include "mainwindow/AccountSettingsCard.h"
#include "mainwindow/MainWindowPalette.h"
#include "mainwindow/PemoMainWindowView.h"
#include "mainwindow/PermissionRowsView.h"
#include "mainwindow/PreferenceRows.h"
#include "mainwindow/SettingsActionRow.h"
#include "mainwindow/SettingsCard.h"
#include "mainwindow/SettingsTabModel.h"
#include "mainwindow/ShortcutRecorderView.h"
#include "mainwindow/UpdateRowView.h"

#include <QLabel>
#include <QVBoxLayout>

using Card = SettingsTabModel::Card;

SettingsTabView::SettingsTabView(PemoMainWindowView &view, QWidget *parent)
    : QWidget(parent)
    , m_companion(&view.companionManager())
{
    setObjectName(QStringLiteral("settings.content"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    CompanionManager &companion = view.companionManager();
    // The model decides the cards' order, object names, titles and subtitles; the switch only
    // picks the widget each card holds.
    for (const SettingsTabModel::CardTexts &texts : SettingsTabModel::cards()) {
        auto *card = new SettingsCard(companion, texts.objectName, texts.title, texts.subtitle, this);
        switch (texts.card) {
        case Card::preferences:
            card->addContent(new PreferenceRows(companion, card));
            break;
        case Card::shortcuts:
            card->addContent(new ShortcutRecorderView(view, card));
            break;
        case Card::permissions:
            card->addContent(new PermissionRowsView(view, card));
            break;
        case Card::updates:
            card->addContent(new UpdateRowView(
                view.appUpdaterManager(), companion, [&view](const QUrl &url) { view.openURL(url); }, card));
            break;
        case Card::account:
            card->addContent(new AccountSettingsCard(view, card));
            break;
        case Card::support:
            m_sendFeedback = new SettingsActionRow(
                QStringLiteral("bubble.left.and.bubble.right"), QStringLiteral("square.and.pencil"), card);
            m_sendFeedback->setObjectName(QStringLiteral("support.sendFeedback"));
            // The row is passed to openFeedbackSheet. It is captured by value, so a click reads no
            // member of this view.
            connect(m_sendFeedback, &QAbstractButton::clicked, this,
                [&view, button = m_sendFeedback] { view.openFeedbackSheet(button); });
            card->addContent(m_sendFeedback);
            break;
        }
        layout->addWidget(card);
    }
    // A language change relabels the feedback row. render() runs once now so the row starts in the
    // current language.
    connect(&companion, &CompanionManager::selectedAssistantLanguageOptionChanged, this, &SettingsTabView::render);
    render();
}

QWidget *SettingsTabView::makeHeader(PemoMainWindowView &view, QWidget *parent)
{
    auto *header = new QWidget(parent);
    header->setObjectName(QStringLiteral("settings.header"));
    auto *layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    QLabel *title = DSViewKit::label(
        header, QStringLiteral("settings.title"), 20, QFont::DemiBold, MainWindowPalette::primaryText());
    layout->addWidget(title);
    layout->addWidget(new DSDivider(header));
    CompanionManager &companion = view.companionManager();
    // The header's title follows the language through its own connection, made with the header as
    // context so it ends when the header is destroyed.
    const auto render = [title, &companion] {
        DSViewKit::setText(title, SettingsTabModel::title.in(companion.selectedAssistantLanguageOption()));
    };
    QObject::connect(&companion, &CompanionManager::selectedAssistantLanguageOptionChanged, header, render);
    render();
    return header;
}

void SettingsTabView::render()
{
    // Without a companion there is no language to read, so the row keeps its last texts.
    if (!m_companion) {
        return;
    }
    const AssistantLanguageOption language = m_companion->selectedAssistantLanguageOption();
    m_sendFeedback->setTexts(
        SettingsTabModel::sendFeedbackTitle.in(language), SettingsTabModel::sendFeedbackSubtitle.in(language));
}
