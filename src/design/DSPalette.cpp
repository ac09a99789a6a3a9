/*
 * Builds the light palette from the kit's colours and installs it on a widget or on the whole
 * application; lightWith() starts from light() and overrides the chosen roles.
 */
#include "design/DSPalette.h"

#include "design/DSColor.h"
#include "design/DSViewKit.h"

#include <QApplication>
#include <QWidget>

namespace DSPalette {

QPalette light()
{
    QPalette palette;
    // Active and Inactive get the same colour, so a window that loses focus keeps its look; only
    // the Disabled group differs, e.g. text turns muted.
    const auto set = [&palette](QPalette::ColorRole role, const QColor &active, const QColor &disabled) {
        palette.setColor(QPalette::Active, role, active);
        palette.setColor(QPalette::Inactive, role, active);
        palette.setColor(QPalette::Disabled, role, disabled);
    };
    const QColor &text = DSColor::lightTextPrimary();
    const QColor &muted = DSColor::lightTextMuted();
    set(QPalette::Window, DSColor::lightBackground(), DSColor::lightBackground());
    set(QPalette::WindowText, text, muted);
    set(QPalette::Base, DSColor::lightSurface(), DSColor::lightBackground());
    set(QPalette::AlternateBase, DSColor::lightSurfacePressed(), DSColor::lightSurfacePressed());
    set(QPalette::Text, text, muted);
    set(QPalette::PlaceholderText, muted, muted);
    set(QPalette::Button, DSColor::lightSurface(), DSColor::lightBackground());
    set(QPalette::ButtonText, text, muted);
    set(QPalette::BrightText, DSColor::white(), DSColor::white());
    set(QPalette::ToolTipBase, DSColor::lightSurface(), DSColor::lightSurface());
    set(QPalette::ToolTipText, text, muted);
    set(QPalette::Highlight, DSColor::lightAccent(), DSColor::lightBorder());
    set(QPalette::HighlightedText, DSColor::lightPrimaryButtonText(), text);
    set(QPalette::Link, DSColor::lightAccentText(), muted);
    set(QPalette::LinkVisited, DSColor::lightAccentText(), muted);
    // The shades the style draws bevels and frames with.
    set(QPalette::Light, DSColor::lightSurface(), DSColor::lightSurface());
    set(QPalette::Midlight, DSColor::lightSurfaceHover(), DSColor::lightSurfaceHover());
    set(QPalette::Mid, DSColor::lightBorder(), DSColor::lightBorder());
    set(QPalette::Dark, DSColor::lightBorderHover(), DSColor::lightBorderHover());
    set(QPalette::Shadow, DSViewKit::withOpacity(text, 0.3), DSViewKit::withOpacity(text, 0.3));
    return palette;
}

QPalette lightWith(std::initializer_list<std::pair<QPalette::ColorRole, QColor>> roles)
{
    QPalette palette = light();
    for (const auto &[role, color] : roles) {
        // setColor without a group writes every group, so an overridden role also loses its
        // disabled variant: a Text colour given here shows unchanged when the view is disabled.
        palette.setColor(role, color);
    }
    return palette;
}

void applyTo(QWidget *view)
{
    // Builds a new palette on each call; views inside inherit it unless they set their own.
    view->setPalette(light());
}

void applyToApplication()
{
    // The application default, which widgets without a palette of their own take.
    QApplication::setPalette(light());
}

} // namespace DSPalette
