#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>

// Why a realtime message or the JSON form of a realtime model could not be read, with the path of the member
// concerned (empty for the document itself).
class PemoRealtimeDecodingError : public std::runtime_error
{
public:
    enum class Kind {
        keyNotFound, // a required member is missing
        typeMismatch, // a member (or the document) has the wrong JSON kind
        dataCorrupted, // the text is not JSON, or a value does not fit its field
    };

    PemoRealtimeDecodingError(Kind kind, QStringList codingPath, const QString &description)
        : std::runtime_error(description.toStdString())
        , m_kind(kind)
        , m_codingPath(std::move(codingPath))
        , m_description(description)
    {
    }

    Kind kind() const { return m_kind; }
    const QStringList &codingPath() const { return m_codingPath; }
    const QString &description() const { return m_description; }

private:
    Kind m_kind;
    QStringList m_codingPath;
    QString m_description;
};
