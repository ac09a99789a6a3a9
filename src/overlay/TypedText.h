#pragma once

#include <QString>
#include <QStringList>

// Text typed out one user-perceived character at a time, so an accented letter or an emoji is one step.
namespace TypedText {

QStringList characters(const QString &text);

} // namespace TypedText
