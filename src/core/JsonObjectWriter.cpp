/*
 * Builds a JSON object as text: each member is appended to m_members in call order, with a comma
 * before all but the first, and toJson() wraps the list in braces. Strings go through quoted(),
 * which escapes byte by byte over the UTF-8 form.
 */
#include "core/JsonObjectWriter.h"

JsonObjectWriter &JsonObjectWriter::add(const QString &key, const QString &value)
{
    addRaw(key, quoted(value));
    return *this;
}

JsonObjectWriter &JsonObjectWriter::addIfPresent(const QString &key, const std::optional<QString> &value)
{
    if (value) {
        add(key, *value);
    }
    return *this;
}

JsonObjectWriter &JsonObjectWriter::addObject(const QString &key, const JsonObjectWriter &object)
{
    // The nested object is inserted as finished text and is not escaped again.
    addRaw(key, object.toJson());
    return *this;
}

QByteArray JsonObjectWriter::toJson() const
{
    return '{' + m_members + '}';
}

void JsonObjectWriter::addRaw(const QString &key, const QByteArray &json)
{
    if (!m_members.isEmpty()) {
        m_members += ',';
    }
    m_members += quoted(key) + ':' + json;
}

QByteArray JsonObjectWriter::quoted(const QString &text)
{
    // Unpaired surrogates cannot be written as UTF-8; toUtf8() writes a question mark in their place.
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out += '"';
    // Every byte of a multi-byte UTF-8 sequence is at least 0x80, so it falls to the default
    // branch and is copied unchanged.
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (byte < 0x20) {
                static constexpr char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}
