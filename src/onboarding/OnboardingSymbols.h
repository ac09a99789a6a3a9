#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <optional>

// The questionnaire's symbols: symbol name ("sparkles", "person.crop.circle") to its bootstrap-icons artwork, drawn
// in one colour. Unknown names draw nothing.
class OnboardingSymbols
{
public:
    OnboardingSymbols() = delete;

    static std::optional<QString> resourcePath(const QString &symbolName);
    static QStringList symbolNames();
    // `pixelSize` high, keeping the aspect; null for an unknown name.
    static QPixmap pixmap(const QString &symbolName, const QColor &color, int pixelSize, qreal devicePixelRatio);
};
