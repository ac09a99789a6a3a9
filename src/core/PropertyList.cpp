/*
 * Parses an XML property list into QVariant values with a streaming reader. document() looks for
 * the <plist> root, plistBody() accepts one value inside it, and element() recurses through arrays
 * and dicts with a depth count. Every error goes through fail(), which keeps the first message and
 * sets a flag that stops all loops, so the result is the whole value or none.
 */
#include "core/PropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QXmlStreamReader>

namespace {

// Property lists from disk are trusted only as far as their shape: nesting is bounded so a hostile file cannot
// exhaust the stack.
constexpr int kMaximumDepth = 64;

class Reader
{
public:
    explicit Reader(const QByteArray &xml)
        : m_xml(xml)
    {
    }

    std::optional<QVariant> document(QString *errorMessage)
    {
        std::optional<QVariant> root;
        // Stops at the first failure; tokens other than start elements, such as the XML
        // declaration and whitespace, are passed over.
        while (!m_xml.atEnd() && !m_failed) {
            const auto token = m_xml.readNext();
            if (token == QXmlStreamReader::StartElement) {
                if (m_xml.name() == QLatin1String("plist")) {
                    root = plistBody();
                } else {
                    fail(QStringLiteral("expected <plist>"));
                }
            }
        }
        // A reader error not yet recorded by fail(), such as malformed XML, becomes the message
        // here.
        if (m_xml.hasError() && !m_failed) {
            fail(m_xml.errorString());
        }
        if (!m_failed && !root) {
            fail(QStringLiteral("no value"));
        }
        if (m_failed) {
            if (errorMessage) {
                *errorMessage = m_error;
            }
            return std::nullopt;
        }
        return root;
    }

private:
    std::optional<QVariant> plistBody()
    {
        std::optional<QVariant> value;
        // readNextStartElement() returns false at </plist>, which ends the loop.
        while (!m_failed && m_xml.readNextStartElement()) {
            if (value) {
                fail(QStringLiteral("more than one top-level value"));
                return std::nullopt;
            }
            value = element(0);
        }
        return value;
    }

    // Reads the element the reader stands on (a start element) and leaves it positioned at its end.
    std::optional<QVariant> element(int depth)
    {
        // Depth is 0 for the top value and grows by one per array or dict, so 65 levels (0 to 64)
        // are read before the limit trips.
        if (depth > kMaximumDepth) {
            fail(QStringLiteral("nested too deeply"));
            return std::nullopt;
        }
        const QStringView name = m_xml.name();
        if (name == QLatin1String("string")) {
            return text();
        }
        if (name == QLatin1String("integer")) {
            bool ok = false;
            // text() leaves the reader at the end element; toLongLong() rejects empty text,
            // fractions and values past the qint64 range.
            const qint64 number = text().trimmed().toLongLong(&ok);
            if (!ok) {
                return failed(QStringLiteral("bad integer"));
            }
            return QVariant::fromValue(number);
        }
        if (name == QLatin1String("real")) {
            bool ok = false;
            const double number = text().trimmed().toDouble(&ok);
            if (!ok) {
                return failed(QStringLiteral("bad real"));
            }
            return number;
        }
        if (name == QLatin1String("true") || name == QLatin1String("false")) {
            const bool value = name == QLatin1String("true");
            // The empty <true/> or <false/> element is skipped to its end, as element() requires.
            m_xml.skipCurrentElement();
            return value;
        }
        if (name == QLatin1String("date")) {
            const QDateTime date = QDateTime::fromString(text().trimmed(), Qt::ISODate);
            if (!date.isValid()) {
                return failed(QStringLiteral("bad date"));
            }
            return date;
        }
        if (name == QLatin1String("data")) {
            QString encoded = text();
            // The file may wrap base64 across lines, but the strict decoder rejects whitespace, so
            // it is stripped first.
            encoded.remove(QLatin1Char(' '))
                .remove(QLatin1Char('\n'))
                .remove(QLatin1Char('\t'))
                .remove(QLatin1Char('\r'));
            auto decoded = QByteArray::fromBase64Encoding(encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded) {
                return failed(QStringLiteral("bad data"));
            }
            return *decoded;
        }
        if (name == QLatin1String("array")) {
            QVariantList list;
            while (!m_failed && m_xml.readNextStartElement()) {
                auto item = element(depth + 1);
                // A failed child has already called fail(), so returning none here unwinds every
                // level.
                if (!item) {
                    return std::nullopt;
                }
                list.append(*item);
            }
            return list;
        }
        if (name == QLatin1String("dict")) {
            QVariantMap map;
            while (!m_failed && m_xml.readNextStartElement()) {
                // Dict entries must alternate <key> and a value element; a repeated key overwrites
                // the earlier value in the map.
                if (m_xml.name() != QLatin1String("key")) {
                    return failed(QStringLiteral("expected <key> in <dict>"));
                }
                const QString key = text();
                if (!m_xml.readNextStartElement()) {
                    return failed(QStringLiteral("key without value"));
                }
                auto value = element(depth + 1);
                if (!value) {
                    return std::nullopt;
                }
                map.insert(key, *value);
            }
            return map;
        }
        return failed(QStringLiteral("unknown element <%1>").arg(name.toString()));
    }

    QString text()
    {
        // ErrorOnUnexpectedElement turns child elements inside a text element into a reader error,
        // caught just below.
        const QString value = m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (m_xml.hasError()) {
            fail(m_xml.errorString());
        }
        return value;
    }

    std::optional<QVariant> failed(const QString &message)
    {
        fail(message);
        return std::nullopt;
    }

    void fail(const QString &message)
    {
        // Only the first message is kept; later calls change nothing.
        if (!m_failed) {
            m_failed = true;
            m_error = message;
        }
    }

    QXmlStreamReader m_xml;
    bool m_failed = false;
    QString m_error;
};

} // namespace

std::optional<QVariant> PropertyList::parse(const QByteArray &xml, QString *errorMessage)
{
    return Reader(xml).document(errorMessage);
}

std::optional<QVariant> PropertyList::parseFile(const QString &path, QString *errorMessage)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (errorMessage) {
            *errorMessage = file.errorString();
        }
        return std::nullopt;
    }
    // The whole file is read into memory before parsing.
    return parse(file.readAll(), errorMessage);
}
