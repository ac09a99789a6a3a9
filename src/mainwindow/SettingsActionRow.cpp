/*
 * Builds a clickable row: the leading icon centred on a 30×30 tinted tile, a title-and-subtitle
 * column that takes the spare width, and a trailing glyph. setTexts replaces only the two labels;
 * both icons are fixed at construction.
 */
#include "mainwindow/SettingsActionRow.h"

#include "design/DSBox.h"
#include "design/DSColor.h"
#include "design/DSSymbol.h"
#include "design/DSViewKit.h"
#include "mainwindow/MainWindowPalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using DSViewKit::withOpacity;

SettingsActionRow::SettingsActionRow(const QString &icon, const QString &trailingIcon, QWidget *parent)
    : DSPlainButton(
        { MainWindowPalette::panelSurfaceAccent(), withOpacity(MainWindowPalette::panelBorder(), 0.75), 1, 10 }, parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(10);
    const QColor &blue = MainWindowPalette::pemoBlue();
    // The tile is the brand blue at 12% opacity with no outline.
    auto *tile = new DSBox({ withOpacity(blue, 0.12), Qt::transparent, 0, 7 }, this);
    tile->setFixedSize(30, 30);
    auto *tileLayout = new QHBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    // The symbol label matches the tile's size and the tile has no margins, so the icon sits
    // centred in it.
    tileLayout->addWidget(DSSymbol::label(tile, icon, DSColor::lightAccentText(), 14, QSize(30, 30)));
    layout->addWidget(tile);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = DSViewKit::label(this, QStringLiteral("title"), 13, QFont::DemiBold, MainWindowPalette::primaryText());
    m_subtitle
        = DSViewKit::label(this, QStringLiteral("subtitle"), 11, QFont::Normal, MainWindowPalette::secondaryText());
    m_subtitle->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    // Stretch factor 1 gives the text column all the spare width, which pushes the trailing glyph
    // to the row's far end.
    layout->addLayout(texts, 1);
    layout->addWidget(DSSymbol::label(this, trailingIcon, MainWindowPalette::mutedText(), 14, QSize(18, 18)));
}

void SettingsActionRow::setTexts(const QString &title, const QString &subtitle)
{
    DSViewKit::setText(m_title, title);
    DSViewKit::setText(m_subtitle, subtitle);
}
