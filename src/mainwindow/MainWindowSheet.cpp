/*
 * Builds the frame shared by the window's sheets: a fixed-size, window-modal dialog with a padded
 * vertical content layout. Also builds a round close button that callers place and connect
 * themselves.
 */
#include "mainwindow/MainWindowSheet.h"

#include "design/DSPalette.h"
#include "design/DSPlainButton.h"
#include "design/DSSymbol.h"
#include "mainwindow/MainWindowPalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

MainWindowSheet::MainWindowSheet(const QString &objectName, QSize size, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(objectName);
    // Window modality blocks input only to the parent window and its children, not to the rest of
    // the application.
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Pemo"));
    setFixedSize(size);
    setAutoFillBackground(true);
    // Its Window role is the panel surface.
    DSPalette::applyTo(this);
    m_content = new QVBoxLayout(this);
    m_content->setContentsMargins(24, 20, 24, 20);
    m_content->setSpacing(12);
}

DSPlainButton *MainWindowSheet::closeButton(QWidget *parent, const QString &objectName, int diameter, int symbolSize)
{
    // Filled with the card colour, with a transparent border of width zero.
    auto *button = new DSPlainButton({ MainWindowPalette::panelSurfaceAccent(), Qt::transparent, 0, -1 }, parent);
    button->setObjectName(objectName);
    // The symbol label is given the same square and the layout has no margins, so the glyph fills
    // the whole button.
    button->setFixedSize(diameter, diameter);
    auto *layout = new QHBoxLayout(button);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(DSSymbol::label(
        button, QStringLiteral("xmark"), MainWindowPalette::primaryText(), symbolSize, QSize(diameter, diameter)));
    return button;
}
