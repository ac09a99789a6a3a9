#pragma once

#include <QColor>
#include <QStringView>

// Colours of the design kit, written once as "#RRGGBB".
namespace Color {

// Reads "#RRGGBB" (the "#" optional, any case, surrounding whitespace ignored) as an opaque sRGB colour. Reading
// stops at the first character that is not a hexadecimal digit and only the low 24 bits count, so there is no
// short form and no alpha; text without digits is black. Never fails.
QColor fromHex(QStringView hex);

// `color` moved `fraction` (0 to 1) of the way toward white, opaque.
QColor lightened(const QColor &color, qreal fraction);

// The colour `fraction` (0 to 1, clamped) of the way from `from` to `to`, every channel alpha included.
QColor mixed(const QColor &from, const QColor &to, qreal fraction);

} // namespace Color

// The palette shared by every view. Each colour is made once, on first use, from any thread.
class DSColor
{
public:
    DSColor() = delete;

    static const QColor &neutralLightGrey();
    static const QColor &neutralGrey();
    static const QColor &white();
    static const QColor &accentBlue();
    static const QColor &accent();
    static const QColor &errorRed();
    static const QColor &successGreen();
    // For dots, icons and tints; too light for text.
    static const QColor &warningAmber();
    // The same amber darkened for text: at least 4.5:1 on every light surface of the kit.
    static const QColor &warningAmberText();
    static const QColor &pemoBlue();
    static const QColor &lightBackground();
    static const QColor &lightSurface();
    static const QColor &lightSurfacePressed();
    static const QColor &lightSurfaceHover();
    static const QColor &lightBorder();
    static const QColor &lightBorderHover();
    static const QColor &lightAccent();
    static const QColor &lightTextPrimary();
    static const QColor &lightTextSecondary();
    static const QColor &lightTextMuted();
    static const QColor &lightPrimaryButtonText();
    static const QColor &lightPrimaryButtonBackground();
    static const QColor &lightPrimaryButtonHover();
    static const QColor &lightAccentText();
};
