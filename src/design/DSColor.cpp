/*
 * Parses hex colour text, blends colours in floating-point RGB, and defines the palette. Each
 * palette accessor keeps its colour in a function-local static built on first call. An accessor
 * may build its colour from another accessor.
 */
#include "design/DSColor.h"

#include <algorithm>
#include <cctype>

QColor Color::fromHex(QStringView hex)
{
    QString text = hex.trimmed().toString();
    text.remove(QLatin1Char('#'));
    // Trimming again after every '#' is removed lets " # 1a2b3c " reach the digits as "1a2b3c".
    text = text.trimmed();
    // The scanner takes an optional "0x" in front of the digits.
    if (text.size() > 2 && text[0] == QLatin1Char('0') && (text[1] == QLatin1Char('x') || text[1] == QLatin1Char('X'))
        && std::isxdigit(static_cast<unsigned char>(text[2].toLatin1()))) {
        text.remove(0, 2);
    }
    quint64 value = 0;
    for (const QChar c : std::as_const(text)) {
        int digit = -1;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digit = c.unicode() - '0';
        } else if (c >= QLatin1Char('a') && c <= QLatin1Char('f')) {
            digit = c.unicode() - 'a' + 10;
        } else if (c >= QLatin1Char('A') && c <= QLatin1Char('F')) {
            digit = c.unicode() - 'A' + 10;
        }
        if (digit < 0) {
            // Reading stops at the first non-hex character; "12g4" reads as 0x12.
            break;
        }
        // Each digit shifts in four bits and only the low 24 are used, so the last six digits
        // decide: "FF112233" gives 0x112233.
        value = (value << 4) | static_cast<quint64>(digit); // overflowing digits fall off the top
    }
    // Fewer than six digits fill from the right: "FFF" is 0x000FFF, giving red 0, green 15 and
    // blue 255.
    return QColor::fromRgb(
        static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF), static_cast<int>(value & 0xFF));
}

QColor Color::lightened(const QColor &color, qreal fraction)
{
    if (!color.isValid()) {
        // An invalid colour is returned unchanged.
        return color;
    }
    const qreal f = std::clamp(fraction, 0.0, 1.0);
    const QColor rgb = color.toRgb();
    auto toward = [f](float c) {
        // Each channel moves toward 1: a 0.2 channel at fraction 0.5 becomes 0.6; alpha is forced
        // to 1, even for a translucent input.
        return c + (1.0f - c) * static_cast<float>(f);
    };
    return QColor::fromRgbF(toward(rgb.redF()), toward(rgb.greenF()), toward(rgb.blueF()), 1.0f);
}

QColor Color::mixed(const QColor &from, const QColor &to, qreal fraction)
{
    // Unlike lightened(), alpha is blended too, so mixing toward transparent fades the colour.
    const float t = static_cast<float>(std::clamp(fraction, 0.0, 1.0));
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    auto mix = [t](float x, float y) {
        return x + (y - x) * t;
    };
    return QColor::fromRgbF(
        mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()), mix(a.alphaF(), b.alphaF()));
}

// Each use defines one accessor whose static is built on first call; C++ makes that first
// initialisation thread-safe.
#define PEMO_DS_COLOR(name, value)                                                                                     \
    const QColor &DSColor::name()                                                                                      \
    {                                                                                                                  \
        static const QColor color = value;                                                                             \
        return color;                                                                                                  \
    }

PEMO_DS_COLOR(neutralLightGrey, Color::fromHex(u"#ECEEED"))
PEMO_DS_COLOR(neutralGrey, Color::fromHex(u"#6B736F"))
PEMO_DS_COLOR(white, QColor(Qt::white))
PEMO_DS_COLOR(accentBlue, Color::fromHex(u"#2563eb"))
PEMO_DS_COLOR(accent, accentBlue())
PEMO_DS_COLOR(errorRed, Color::fromHex(u"#FF6369"))
PEMO_DS_COLOR(successGreen, Color::fromHex(u"#34D399"))
PEMO_DS_COLOR(warningAmber, Color::fromHex(u"#FFB224"))
PEMO_DS_COLOR(warningAmberText, Color::fromHex(u"#9A5A00"))
PEMO_DS_COLOR(pemoBlue, Color::fromHex(u"#1FAFFF"))
PEMO_DS_COLOR(lightBackground, Color::fromHex(u"#F7FCFF"))
PEMO_DS_COLOR(lightSurface, Color::fromHex(u"#FFFFFF"))
PEMO_DS_COLOR(lightSurfacePressed, Color::fromHex(u"#EBF8FF"))
PEMO_DS_COLOR(lightSurfaceHover, Color::fromHex(u"#F1F8FD"))
PEMO_DS_COLOR(lightBorder, Color::fromHex(u"#D4E8F7"))
PEMO_DS_COLOR(lightBorderHover, Color::fromHex(u"#B8D6EC"))
PEMO_DS_COLOR(lightAccent, Color::fromHex(u"#1FAFFF"))
PEMO_DS_COLOR(lightTextPrimary, Color::fromHex(u"#10324B"))
PEMO_DS_COLOR(lightTextSecondary, Color::fromHex(u"#4B7092"))
PEMO_DS_COLOR(lightTextMuted, Color::fromHex(u"#53718E"))
PEMO_DS_COLOR(lightPrimaryButtonText, Color::fromHex(u"#FFFFFF"))
PEMO_DS_COLOR(lightPrimaryButtonBackground, lightAccentText())
PEMO_DS_COLOR(lightPrimaryButtonHover, Color::fromHex(u"#075A89"))
PEMO_DS_COLOR(lightAccentText, Color::fromHex(u"#096DA5"))

#undef PEMO_DS_COLOR
