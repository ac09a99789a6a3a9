/*
 * Makes a dark palette the application's palette for as long as an instance lives, saving the
 * previous one in the constructor and putting it back in the destructor.
 */
#include "support/DarkDesktop.h"

#include <QApplication>

DarkDesktop::DarkDesktop()
    : m_previous(QApplication::palette())
{
    QApplication::setPalette(palette());
}

DarkDesktop::~DarkDesktop()
{
    QApplication::setPalette(m_previous);
}

QPalette DarkDesktop::palette()
{
    const QColor window(0x2B, 0x2B, 0x2B);
    const QColor text(0xEE, 0xEE, 0xEE);
    // Builds every role from the window colour first, so roles not set below still get
    // dark-derived shades.
    QPalette palette(window);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    palette.setColor(QPalette::AlternateBase, QColor(0x35, 0x35, 0x35));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::PlaceholderText, QColor(0x9A, 0x9A, 0x9A));
    palette.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::ToolTipBase, QColor(0x35, 0x35, 0x35));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Highlight, QColor(0x3D, 0xAE, 0xE9));
    palette.setColor(QPalette::HighlightedText, QColor(0x10, 0x10, 0x10));
    // Only these three roles get a separate disabled colour; other disabled roles keep the values
    // set above or derived from the window.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    return palette;
}
