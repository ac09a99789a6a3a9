#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

// One JSON value of the realtime session: text, number, Boolean, object, array or null. A plain immutable value:
// copies share their nested objects and arrays, which nothing ever changes in place.
//
// Text is read and written by our own strict RFC 8259 parser and writer, never by a lenient one:
// - the input must be valid UTF-8 (no overlong forms, no encoded surrogates, nothing above U+10FFFF), and
//   escaped surrogates must pair up;
// - strings hold no raw control characters; numbers follow the RFC's grammar exactly (no leading zeros, no
//   trailing dot, no "+", no NaN or Infinity); a number too large for a double (such as 1e400) is an error,
//   one too small to tell from zero reads as zero;
// - no trailing commas, no comments, nothing after the value but white space;
// - containers nest at most maximumNestingDepth deep, and a document holds at most maximumValueCount values
//   (every member value and array item counts), so a message of many small values cannot cost much more to
//   read than its size in text;
// - a member name that appears twice in one object makes the whole document an error, so no two readers
//   of the same text can disagree about which value counts.
class JSONValue
{
public:
    // Member names to values; names are unique and their order carries no meaning.
    using Object = QMap<QString, JSONValue>;
    using Array = std::vector<JSONValue>;

    // In this order: the case number is what hashing feeds first.
    enum class Kind { string, number, boolean, object, array, null };

    static constexpr int maximumNestingDepth = 128;
    // Far beyond any message of the session; a 4 MiB message can hold two million values.
    static constexpr qsizetype maximumValueCount = 50000;

    struct ParseError {
        qsizetype offset = 0; // byte offset in the input where the text stopped being valid
        QString description;
    };

    // What the writer cannot express: a number that is not finite, or nesting deeper than the parser would read
    // back. (Text cannot be wrong: an unpaired surrogate, which UTF-8 cannot carry, is written as "?".)
    class SerializationError : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    JSONValue() = default; // null
    static JSONValue string(QString text) { return JSONValue(Storage(std::move(text))); }
    static JSONValue number(double value) { return JSONValue(Storage(value)); }
    static JSONValue boolean(bool value) { return JSONValue(Storage(value)); }
    static JSONValue object(Object members)
    {
        return JSONValue(Storage(std::make_shared<const Object>(std::move(members))));
    }
    static JSONValue array(Array items) { return JSONValue(Storage(std::make_shared<const Array>(std::move(items)))); }
    static JSONValue null() { return JSONValue(); }

    Kind kind() const;
    bool isNull() const { return kind() == Kind::null; }

    // Typed reads: the payload when the value has that kind, nothing otherwise. There is no coercion between
    // kinds, and null reads as nothing everywhere.
    std::optional<QString> stringValue() const;
    std::optional<double> numberValue() const;
    // The number truncated toward zero; nothing when it is not finite or lies outside the signed 64-bit range.
    std::optional<qint64> integerValue() const;
    std::optional<bool> boolValue() const;
    std::optional<Object> objectValue() const;
    // The members or items in place, without a copy; null for any other kind.
    const Object *objectMembers() const;
    const Array *arrayItems() const;

    // One complete JSON text (any value at the top level, surrounded by optional white space).
    static std::optional<JSONValue> parse(QByteArrayView utf8, ParseError *error = nullptr);

    // Compact JSON text (UTF-8): no white space, members in name order. Throws SerializationError.
    QByteArray serialized() const;
    // The JSON text of one outbound message: an object at the top level.
    static QByteArray jsonData(const Object &message);

    // Adds `name` only when `value` holds something: outbound messages and model forms leave absent fields out.
    template<typename T> static void insertIfPresent(Object &object, const QString &name, const std::optional<T> &value)
    {
        if (value) {
            object.insert(name, from(*value));
        }
    }
    static JSONValue from(const QString &text) { return string(text); }
    static JSONValue from(double value) { return number(value); }
    static JSONValue from(qint64 value) { return number(double(value)); }
    static JSONValue from(bool value) { return boolean(value); }
    static JSONValue from(const Object &members) { return object(members); }

    // The hashing rule of qHash() below for an object map held on its own (a whole message).
    static size_t hashObject(const Object &object, size_t seed = 0);

private:
    using Storage = std::variant<QString, double, bool, std::shared_ptr<const Object>, std::shared_ptr<const Array>,
        std::monostate>;
    explicit JSONValue(Storage storage)
        : m_storage(std::move(storage))
    {
    }

    Storage m_storage { std::monostate {} };
};

// Same kind and equal payload; numbers compare as IEEE doubles (0 equals -0, NaN equals nothing); objects by their
// members whatever the order, arrays element by element.
bool operator==(const JSONValue &left, const JSONValue &right);
// Consistent with ==, independent of member order; not stable across runs.
size_t qHash(const JSONValue &value, size_t seed = 0);
