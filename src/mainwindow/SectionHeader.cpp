/*
 * Stacks a title label over a wrapping subtitle label with the sizes and gap the caller gives;
 * setTexts only swaps the text of the two labels.
 */
#include "mainwindow/SectionHeader.h"

#include "design/DSViewKit.h"
#include "mainwindow/MainWindowPalette.h"

#include <QLabel>
#include <QVBoxLayout>

SectionHeader::SectionHeader(int titleSize, int subtitleSize, int spacing, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    m_title
        = DSViewKit::label(this, QStringLiteral("title"), titleSize, QFont::DemiBold, MainWindowPalette::primaryText());
    m_subtitle = DSViewKit::label(
        this, QStringLiteral("subtitle"), subtitleSize, QFont::Normal, MainWindowPalette::secondaryText());
    // Only the subtitle wraps, so a long subtitle adds lines instead of widening the block.
    m_subtitle->setWordWrap(true);
    layout->addWidget(m_title);
    layout->addWidget(m_subtitle);
}

void SectionHeader::setTexts(const QString &title, const QString &subtitle)
{
    DSViewKit::setText(m_title, title);
    DSViewKit::setText(m_subtitle, subtitle);
}
