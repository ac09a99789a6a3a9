#pragma once

#include "core/Localized.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <ostream>

// GoogleTest prints Qt values as text: a QString in quotes, a JSON object as compact JSON, a bilingual text as its
// two forms.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QJsonObject &object, std::ostream *out)
{
    *out << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

inline void PrintTo(const LocalizedText &text, std::ostream *out)
{
    *out << "{ \"" << text.english.toStdString() << "\", \"" << text.spanish.toStdString() << "\" }";
}
