/*
 * Shows a centred title and note, taken from the two LocalizedText values given at construction.
 * The texts are re-rendered in the companion's selected language whenever it changes. The panel is
 * painted as a tinted rounded rectangle with a dashed border.
 */
#include "mainwindow/PlaceholderView.h"

#include "companion/CompanionManager.h"
#include "design/DSViewKit.h"
#include "mainwindow/MainWindowPalette.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

PlaceholderView::PlaceholderView(CompanionManager &companion, const QString &objectName, LocalizedText title,
                                 LocalizedText note, QWidget *parent)
    : QWidget(parent)
    , m_companion(&companion)
    , m_titleText(std::move(title))
    , m_noteText(std::move(note))
{
    setObjectName(objectName);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(4);
    m_title = DSViewKit::label(this, QStringLiteral("placeholder.title"), 13, QFont::DemiBold,
                               MainWindowPalette::primaryText());
    m_note = DSViewKit::label(this, QStringLiteral("placeholder.note"), 11, QFont::Normal,
                              MainWindowPalette::secondaryText());
    m_title->setAlignment(Qt::AlignCenter);
    m_note->setAlignment(Qt::AlignCenter);
    m_note->setWordWrap(true);
    // Equal stretches above and below keep the title and note vertically centred.
    layout->addStretch(1);
    layout->addWidget(m_title);
    layout->addWidget(m_note);
    layout->addStretch(1);
    connect(&companion, &CompanionManager::selectedAssistantLanguageOptionChanged, this, &PlaceholderView::render);
    render();
}

void PlaceholderView::render()
{
    // Once the companion is gone, the labels keep their last texts.
    if (!m_companion) {
        return;
    }
    const AssistantLanguageOption language = m_companion->selectedAssistantLanguageOption();
    DSViewKit::setText(m_title, m_titleText.in(language));
    DSViewKit::setText(m_note, m_noteText.in(language));
}

void PlaceholderView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The 1-pixel inset keeps the 1.2-wide stroke, half of which falls outside the path, within
    // the widget's bounds.
    path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
    painter.fillPath(path, DSViewKit::withOpacity(MainWindowPalette::panelSurfaceAccent(), 0.6));
    painter.strokePath(path, QPen(MainWindowPalette::panelBorder(), 1.2, Qt::DashLine));
}
