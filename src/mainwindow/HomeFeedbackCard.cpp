#include "mainwindow/HomeFeedbackCard.h"

#include "companion/CompanionManager.h"
#include "design/DSColor.h"
#include "design/DSSymbol.h"
#include "design/DSViewKit.h"
#include "mainwindow/FeedbackForm.h"
#include "mainwindow/MainWindowPalette.h"

#include <QHBoxLayout>
#include <QLabel>

// Lays out a row with a bubble symbol, the label, a stretch and a chevron, all on an accent-tinted
// card. The label's text follows the assistant language: render sets it once at construction and
// again on each language change.
HomeFeedbackCard::HomeFeedbackCard(CompanionManager &companion, QWidget *parent)
    : DSBox({ MainWindowPalette::panelSurfaceAccent(), MainWindowPalette::panelBorder(), 1, 8 }, parent)
    , m_companion(&companion)
{
    setObjectName(QStringLiteral("feedback.card"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 11, 14, 11);
    layout->setSpacing(10);
    layout->addWidget(
        DSSymbol::label(this, QStringLiteral("bubble.left"), DSColor::lightAccentText(), 14, QSize(16, 16)));
    m_label = DSViewKit::label(
        this, QStringLiteral("feedback.cardLabel"), 13, QFont::DemiBold, MainWindowPalette::primaryText());
    layout->addWidget(m_label);
    layout->addStretch(1);
    layout->addWidget(
        DSSymbol::label(this, QStringLiteral("chevron.right"), MainWindowPalette::mutedText(), 11, QSize(12, 12)));
    // Without this connection the label would keep the language it had when the card was built.
    connect(&companion, &CompanionManager::selectedAssistantLanguageOptionChanged, this, &HomeFeedbackCard::render);
    render();
}

void HomeFeedbackCard::render()
{
    // The companion is held through a QPointer, so once it is destroyed render does nothing and
    // the label keeps its last text.
    if (m_companion) {
        DSViewKit::setText(m_label, FeedbackForm::homeCardLabel.in(m_companion->selectedAssistantLanguageOption()));
    }
}
