/*
 * Parses UTF-8 JSON text into JSONValue trees, writes them back as compact JSON, and gives them
 * value equality with a matching hash. Parsing runs one recursive-descent Parser over the bytes,
 * and every parse function moves a shared cursor. The first failure records a byte offset and a
 * message, which parseDocument copies into ParseError. The parser is strict: duplicate names,
 * invalid UTF-8, lone surrogates, leading zeros, out-of-range numbers and trailing text are
 * refused, and maximumValueCount and maximumNestingDepth bound the work. writeValue applies the
 * same depth limit but throws SerializationError instead.
 */
#include "realtime/JSONValue.h"

#include "core/JsonObjectWriter.h"

#include <QHashFunctions>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Length of the valid UTF-8 sequence starting with a non-ASCII byte at `p`, or 0 when it is not one: overlong
// forms, encoded surrogates, code points above U+10FFFF and cut-off sequences are all refused.
int utf8SequenceLength(const unsigned char *p, const unsigned char *end)
{
    // Checks the byte at `index` after the lead against an inclusive range. It fails when the
    // sequence would run past `end`, so a cut-off sequence gives 0 without reading beyond the
    // text.
    const auto continuation = [&](int index, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return p + index < end && p[index] >= low && p[index] <= high;
    };
    const unsigned char lead = p[0];
    // C0 and C1 never pass as leads, because they could only spell overlong two-byte forms of
    // ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return continuation(1) ? 2 : 0;
    }
    if (lead == 0xE0) {
        // After E0 the second byte must be at least A0, which refuses overlong three-byte forms of
        // code points below U+0800.
        return continuation(1, 0xA0) && continuation(2) ? 3 : 0;
    }
    if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
        return continuation(1) && continuation(2) ? 3 : 0;
    }
    if (lead == 0xED) {
        // After ED the second byte stops at 9F, because ED A0 80 would encode U+D800, a surrogate.
        return continuation(1, 0x80, 0x9F) && continuation(2) ? 3 : 0;
    }
    if (lead == 0xF0) {
        // After F0 the second byte starts at 90, which refuses overlong four-byte forms.
        return continuation(1, 0x90) && continuation(2) && continuation(3) ? 4 : 0;
    }
    if (lead >= 0xF1 && lead <= 0xF3) {
        return continuation(1) && continuation(2) && continuation(3) ? 4 : 0;
    }
    if (lead == 0xF4) {
        // After F4 the second byte stops at 8F so that nothing passes U+10FFFF. Leads F5 and above
        // fall through to 0.
        return continuation(1, 0x80, 0x8F) && continuation(2) && continuation(3) ? 4 : 0;
    }
    return 0;
}

// Gives 0 to 15 for an ASCII hex digit in either case, or -1, which readHexQuad reports as an
// invalid escape.
int hexDigit(unsigned char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// Holds pointers into the caller's bytes, which must outlive it, and never copies the text. One
// Parser serves one document, since its value count is never reset.
class Parser
{
public:
    Parser(QByteArrayView text)
        : m_begin(reinterpret_cast<const unsigned char *>(text.data()))
        , m_pos(m_begin)
        , m_end(m_begin + text.size())
    {
    }

    // Whitespace is allowed before and after the value. Anything else afterwards fails, so "1 2"
    // is refused at the offset of the 2.
    std::optional<JSONValue> parseDocument(JSONValue::ParseError *error)
    {
        JSONValue value;
        skipWhitespace();
        bool ok = parseValue(value, 0);
        if (ok) {
            skipWhitespace();
            if (m_pos != m_end) {
                ok = fail(m_pos, "Unexpected text after the value");
            }
        }
        // Every caller of fail() returns false at once, so the recorded spot is where parsing
        // actually stopped.
        if (!ok) {
            if (error) {
                error->offset = m_errorAt - m_begin;
                error->description = QString::fromLatin1(m_error);
            }
            return std::nullopt;
        }
        return value;
    }

private:
    // Always returns false, so callers can write return fail(...). Only the pointer is kept, so
    // the description must be a string literal.
    bool fail(const unsigned char *at, const char *description)
    {
        m_errorAt = at;
        m_error = description;
        return false;
    }

    void skipWhitespace()
    {
        while (m_pos < m_end && (*m_pos == ' ' || *m_pos == '\n' || *m_pos == '\r' || *m_pos == '\t')) {
            ++m_pos;
        }
    }

    // The whole word must be present, so "tru" at the end of the text fails at the word's start.
    // In truex the word itself passes and the x fails later, in parseDocument or in the enclosing
    // container.
    bool literal(const char *word, qsizetype length)
    {
        if (m_end - m_pos < length || std::memcmp(m_pos, word, size_t(length)) != 0) {
            return fail(m_pos, "Invalid literal");
        }
        m_pos += length;
        return true;
    }

    // Each value counts once against maximumValueCount, containers included: [1,2] uses 3. Depth
    // rises only on entering a container, so scalars never trip the nesting limit.
    bool parseValue(JSONValue &out, int depth)
    {
        if (m_pos == m_end) {
            return fail(m_pos, "Unexpected end of text");
        }
        if (++m_valueCount > JSONValue::maximumValueCount) {
            return fail(m_pos, "Too many values");
        }
        switch (*m_pos) {
        case '{':
            return parseObject(out, depth + 1);
        case '[':
            return parseArray(out, depth + 1);
        case '"': {
            QString text;
            if (!parseString(text)) {
                return false;
            }
            out = JSONValue::string(std::move(text));
            return true;
        }
        case 't':
            if (!literal("true", 4)) {
                return false;
            }
            out = JSONValue::boolean(true);
            return true;
        case 'f':
            if (!literal("false", 5)) {
                return false;
            }
            out = JSONValue::boolean(false);
            return true;
        case 'n':
            if (!literal("null", 4)) {
                return false;
            }
            out = JSONValue::null();
            return true;
        default:
            if (*m_pos == '-' || isDigit(*m_pos)) {
                return parseNumber(out);
            }
            return fail(m_pos, "Unexpected character");
        }
    }

    // A top-level object has depth 1, so maximumNestingDepth is the number of containers that may
    // enclose one another. The cursor is on '{' on entry and just past '}' on success.
    bool parseObject(JSONValue &out, int depth)
    {
        if (depth > JSONValue::maximumNestingDepth) {
            return fail(m_pos, "Nesting is too deep");
        }
        ++m_pos; // '{'
        JSONValue::Object members;
        skipWhitespace();
        if (m_pos < m_end && *m_pos == '}') {
            ++m_pos;
            out = JSONValue::object(std::move(members));
            return true;
        }
        while (true) {
            // The loop expects a name after every ',', so a trailing comma as in {"a":1,} fails
            // here.
            if (m_pos == m_end || *m_pos != '"') {
                return fail(m_pos, "Expected a member name");
            }
            const unsigned char *nameStart = m_pos;
            QString name;
            if (!parseString(name)) {
                return false;
            }
            skipWhitespace();
            if (m_pos == m_end || *m_pos != ':') {
                return fail(m_pos, "Expected ':' after a member name");
            }
            ++m_pos;
            skipWhitespace();
            JSONValue value;
            if (!parseValue(value, depth)) {
                return false;
            }
            // Inserting a name that is already present leaves the size unchanged, which is how
            // duplicates are caught. The error points at the second name's opening quote, after
            // its value has been parsed.
            const qsizetype before = members.size();
            members.insert(name, std::move(value));
            if (members.size() == before) {
                return fail(nameStart, "Duplicate member name");
            }
            skipWhitespace();
            if (m_pos == m_end) {
                return fail(m_pos, "Unterminated object");
            }
            if (*m_pos == '}') {
                ++m_pos;
                out = JSONValue::object(std::move(members));
                return true;
            }
            if (*m_pos != ',') {
                return fail(m_pos, "Expected ',' or '}' in an object");
            }
            ++m_pos;
            skipWhitespace();
        }
    }

    // Mirrors parseObject with the same depth rule. [1,] fails in parseValue, because a value must
    // follow every ','.
    bool parseArray(JSONValue &out, int depth)
    {
        if (depth > JSONValue::maximumNestingDepth) {
            return fail(m_pos, "Nesting is too deep");
        }
        ++m_pos; // '['
        JSONValue::Array items;
        skipWhitespace();
        if (m_pos < m_end && *m_pos == ']') {
            ++m_pos;
            out = JSONValue::array(std::move(items));
            return true;
        }
        while (true) {
            JSONValue value;
            if (!parseValue(value, depth)) {
                return false;
            }
            items.push_back(std::move(value));
            skipWhitespace();
            if (m_pos == m_end) {
                return fail(m_pos, "Unterminated array");
            }
            if (*m_pos == ']') {
                ++m_pos;
                out = JSONValue::array(std::move(items));
                return true;
            }
            if (*m_pos != ',') {
                return fail(m_pos, "Expected ',' or ']' in an array");
            }
            ++m_pos;
            skipWhitespace();
        }
    }

    // Reads four hex digits at `p` without moving the cursor; the caller advances it. Any 16-bit
    // unit is accepted, surrogates included, and the caller pairs them.
    bool readHexQuad(const unsigned char *p, char16_t &unit)
    {
        if (m_end - p < 4) {
            return fail(p, "Incomplete \\u escape");
        }
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexDigit(p[i]);
            if (digit < 0) {
                return fail(p + i, "Invalid \\u escape");
            }
            value = value * 16 + digit;
        }
        unit = char16_t(value);
        return true;
    }

    // Called with the cursor on the opening quote. On success the cursor is left just past the
    // closing quote.
    bool parseString(QString &out)
    {
        const unsigned char *p = m_pos + 1;
        const unsigned char *runStart = p;
        // Most member names and values are plain ASCII without escapes: one scan, one conversion.
        while (p < m_end && *p != '"' && *p != '\\' && *p >= 0x20 && *p < 0x80) {
            ++p;
        }
        if (p < m_end && *p == '"') {
            // Every byte in this run is below 0x80, so Latin-1 conversion gives the same text
            // UTF-8 would.
            out = QString::fromLatin1(reinterpret_cast<const char *>(runStart), p - runStart);
            m_pos = p + 1;
            return true;
        }
        // Slow path: bytes between escapes are gathered in runs and appended with one conversion
        // each. The run begun by the fast path carries on, so its ASCII prefix is not scanned
        // twice.
        QString result;
        bool runIsAscii = true;
        const auto flushRun = [&] {
            const auto *run = reinterpret_cast<const char *>(runStart);
            if (p == runStart) {
                return;
            }
            // An all-ASCII run skips UTF-8 decoding. A run marked non-ASCII has already been
            // checked sequence by sequence, so fromUtf8 sees only valid input.
            if (runIsAscii) {
                result += QLatin1StringView(run, p - runStart);
            } else {
                result += QString::fromUtf8(run, p - runStart);
            }
        };
        while (true) {
            if (p == m_end) {
                return fail(p, "Unterminated string");
            }
            const unsigned char c = *p;
            if (c == '"') {
                flushRun();
                out = std::move(result);
                m_pos = p + 1;
                return true;
            }
            if (c == '\\') {
                flushRun();
                if (p + 1 == m_end) {
                    return fail(p, "Unterminated string");
                }
                const unsigned char escaped = p[1];
                p += 2;
                switch (escaped) {
                case '"':
                    result += u'"';
                    break;
                case '\\':
                    result += u'\\';
                    break;
                case '/':
                    result += u'/';
                    break;
                case 'b':
                    result += u'\b';
                    break;
                case 'f':
                    result += u'\f';
                    break;
                case 'n':
                    result += u'\n';
                    break;
                case 'r':
                    result += u'\r';
                    break;
                case 't':
                    result += u'\t';
                    break;
                case 'u': {
                    char16_t unit = 0;
                    if (!readHexQuad(p, unit)) {
                        return false;
                    }
                    p += 4;
                    if (QChar::isLowSurrogate(unit)) {
                        return fail(p - 6, "Lone low surrogate");
                    }
                    if (QChar::isHighSurrogate(unit)) {
                        char16_t low = 0;
                        if (m_end - p < 2 || p[0] != '\\' || p[1] != 'u') {
                            return fail(p - 6, "Lone high surrogate");
                        }
                        if (!readHexQuad(p + 2, low)) {
                            return false;
                        }
                        if (!QChar::isLowSurrogate(low)) {
                            return fail(p - 6, "Lone high surrogate");
                        }
                        p += 6;
                        result += QChar(unit);
                        result += QChar(low);
                    } else {
                        result += QChar(unit);
                    }
                    break;
                }
                default:
                    return fail(p - 2, "Invalid escape");
                }
                // A new run starts after the escape and counts as ASCII until a multi-byte
                // sequence shows otherwise.
                runStart = p;
                runIsAscii = true;
                continue;
            }
            // Raw bytes below 0x20, tabs and line breaks included, must be escaped. DEL (0x7F) is
            // allowed as written.
            if (c < 0x20) {
                return fail(p, "Control character in a string");
            }
            if (c < 0x80) {
                ++p;
                continue;
            }
            const int length = utf8SequenceLength(p, m_end);
            if (length == 0) {
                return fail(p, "Invalid UTF-8");
            }
            runIsAscii = false;
            p += length;
        }
    }

    // Checks the JSON number grammar byte by byte first, then converts exactly that span with
    // from_chars. The JSON rules therefore decide validity: no '+', no leading zeros, and digits
    // on both sides of '.'.
    bool parseNumber(JSONValue &out)
    {
        const unsigned char *start = m_pos;
        const unsigned char *p = m_pos;
        if (*p == '-') {
            ++p;
        }
        if (p == m_end || !isDigit(*p)) {
            return fail(p, "Invalid number");
        }
        const unsigned char *integerStart = p;
        // A lone 0 may be followed only by '.', an exponent or the end: 01 fails at the 1, while
        // 0.5 and 0e3 pass.
        if (*p == '0') {
            ++p;
            if (p < m_end && isDigit(*p)) {
                return fail(p, "Leading zero in a number");
            }
        } else {
            while (p < m_end && isDigit(*p)) {
                ++p;
            }
        }
        const unsigned char *integerEnd = p;
        const unsigned char *fractionStart = p;
        const unsigned char *fractionEnd = p;
        if (p < m_end && *p == '.') {
            ++p;
            fractionStart = p;
            if (p == m_end || !isDigit(*p)) {
                return fail(p, "Invalid fraction");
            }
            while (p < m_end && isDigit(*p)) {
                ++p;
            }
            fractionEnd = p;
        }
        // The written exponent, saturated: only its sign and rough size matter below.
        long long exponent = 0;
        if (p < m_end && (*p == 'e' || *p == 'E')) {
            ++p;
            bool negative = false;
            if (p < m_end && (*p == '+' || *p == '-')) {
                negative = *p == '-';
                ++p;
            }
            if (p == m_end || !isDigit(*p)) {
                return fail(p, "Invalid exponent");
            }
            while (p < m_end && isDigit(*p)) {
                // Capping at 10^9 keeps exponent * 10 from overflowing long long on very long
                // exponents. Such an exponent is already far past the range of a double.
                exponent = std::min(exponent * 10 + (*p - '0'), 1'000'000'000LL);
                ++p;
            }
            if (negative) {
                exponent = -exponent;
            }
        }

        double value = 0;
        const auto [end, ec] = std::from_chars(reinterpret_cast<const char *>(start), reinterpret_cast<const char *>(p),
            value, std::chars_format::general);
        // from_chars reports both overflow and underflow as out of range. magnitude counts the
        // digits before the point plus the exponent: 1e400 gives 401 and fails, 1e-400 gives -399,
        // and 0.0001e-330 gives -330 - 3 = -333. The last two become zero.
        if (ec == std::errc::result_out_of_range) {
            // Tell overflow from underflow by where the first significant digit sits.
            long long magnitude = exponent;
            const unsigned char *firstSignificant = integerStart;
            while (firstSignificant < integerEnd && *firstSignificant == '0') {
                ++firstSignificant;
            }
            if (firstSignificant < integerEnd) {
                magnitude += integerEnd - firstSignificant;
            } else {
                const unsigned char *q = fractionStart;
                while (q < fractionEnd && *q == '0') {
                    ++q;
                }
                magnitude -= q - fractionStart;
            }
            if (magnitude > 0) {
                return fail(start, "Number out of range");
            }
            // Underflow keeps the sign, so -1e-400 becomes -0.0.
            value = *start == '-' ? -0.0 : 0.0;
        } else if (ec != std::errc() || end != reinterpret_cast<const char *>(p) || !std::isfinite(value)) {
            return fail(start, "Invalid number");
        }
        // Only a successful parse moves the cursor, to just after the number's last character.
        m_pos = p;
        out = JSONValue::number(value);
        return true;
    }

    const unsigned char *m_begin;
    const unsigned char *m_pos;
    const unsigned char *m_end;
    // Hold where and why the failure happened, and keep their defaults until fail() runs.
    const unsigned char *m_errorAt = nullptr;
    const char *m_error = "";
    // Counts every value in the document, across all nesting levels.
    qsizetype m_valueCount = 0;
};

// Writes compact JSON with no whitespace. depth counts enclosing containers the same way the
// parser does, so a parsed value never trips the check here. Deeper trees built through the
// constructors throw SerializationError.
void writeValue(QByteArray &out, const JSONValue &value, int depth)
{
    switch (value.kind()) {
    case JSONValue::Kind::string:
        out += JsonObjectWriter::quoted(*value.stringValue());
        return;
    case JSONValue::Kind::number: {
        const double number = *value.numberValue();
        if (!std::isfinite(number)) {
            throw JSONValue::SerializationError("JSON cannot express a number that is not finite.");
        }
        char buffer[32];
        // With no format argument, to_chars writes the shortest text that reads back as the same
        // double, so 0.1 stays 0.1.
        const auto [end, ec] = std::to_chars(std::begin(buffer), std::end(buffer), number);
        out.append(buffer, end - buffer);
        return;
    }
    case JSONValue::Kind::boolean:
        out += *value.boolValue() ? "true" : "false";
        return;
    case JSONValue::Kind::null:
        out += "null";
        return;
    case JSONValue::Kind::object: {
        if (depth + 1 > JSONValue::maximumNestingDepth) {
            throw JSONValue::SerializationError("The value nests too deep.");
        }
        out += '{';
        const JSONValue::Object &members = *value.objectMembers();
        bool first = true;
        // Members come out in the Object's iteration order, so equal objects serialize to the same
        // bytes.
        for (auto it = members.cbegin(); it != members.cend(); ++it) {
            if (!first) {
                out += ',';
            }
            first = false;
            out += JsonObjectWriter::quoted(it.key());
            out += ':';
            writeValue(out, it.value(), depth + 1);
        }
        out += '}';
        return;
    }
    case JSONValue::Kind::array: {
        if (depth + 1 > JSONValue::maximumNestingDepth) {
            throw JSONValue::SerializationError("The value nests too deep.");
        }
        out += '[';
        bool first = true;
        for (const JSONValue &item : *value.arrayItems()) {
            if (!first) {
                out += ',';
            }
            first = false;
            writeValue(out, item, depth + 1);
        }
        out += ']';
        return;
    }
    }
}

bool objectsEqual(const JSONValue::Object &left, const JSONValue::Object &right)
{
    // Equal sizes let the loop below walk both maps in step without checking the right map's end.
    if (left.size() != right.size()) {
        return false;
    }
    // Both maps keep their names sorted, so equal maps line up member by member.
    for (auto l = left.cbegin(), r = right.cbegin(); l != left.cend(); ++l, ++r) {
        if (l.key() != r.key() || !(l.value() == r.value())) {
            return false;
        }
    }
    return true;
}

} // namespace

JSONValue::Kind JSONValue::kind() const
{
    // The cast requires the Kind enumerators to follow the order of the storage's alternatives.
    return Kind(m_storage.index());
}

std::optional<QString> JSONValue::stringValue() const
{
    if (const auto *text = std::get_if<QString>(&m_storage)) {
        return *text;
    }
    return std::nullopt;
}

std::optional<double> JSONValue::numberValue() const
{
    if (const auto *number = std::get_if<double>(&m_storage)) {
        return *number;
    }
    return std::nullopt;
}

// Truncates toward zero, so 3.9 gives 3 and -3.9 gives -3. NaN, infinities and values outside
// qint64 give none rather than a conversion the language leaves undefined.
std::optional<qint64> JSONValue::integerValue() const
{
    const auto *number = std::get_if<double>(&m_storage);
    if (!number || !std::isfinite(*number)) {
        return std::nullopt;
    }
    const double truncated = std::trunc(*number);
    // -2^63 is exact in a double; 2^63 is the first value past the range.
    constexpr double lowest = -9223372036854775808.0;
    constexpr double pastHighest = 9223372036854775808.0;
    // Both bounds are exact powers of two, so this test is exact and the cast below stays in
    // range.
    if (truncated < lowest || truncated >= pastHighest) {
        return std::nullopt;
    }
    return static_cast<qint64>(truncated);
}

std::optional<bool> JSONValue::boolValue() const
{
    if (const auto *flag = std::get_if<bool>(&m_storage)) {
        return *flag;
    }
    return std::nullopt;
}

// Copies the member map. objectMembers gives access without a copy and returns null for any other
// kind.
std::optional<JSONValue::Object> JSONValue::objectValue() const
{
    if (const Object *members = objectMembers()) {
        return *members;
    }
    return std::nullopt;
}

const JSONValue::Object *JSONValue::objectMembers() const
{
    // Containers sit behind shared pointers to const, so copies of a JSONValue share one tree, and
    // the pointer stays valid while any copy lives.
    if (const auto *members = std::get_if<std::shared_ptr<const Object>>(&m_storage)) {
        return members->get();
    }
    return nullptr;
}

const JSONValue::Array *JSONValue::arrayItems() const
{
    if (const auto *items = std::get_if<std::shared_ptr<const Array>>(&m_storage)) {
        return items->get();
    }
    return nullptr;
}

// `error`, when not null, is filled only on failure. Its offset counts bytes from the start of
// utf8.
std::optional<JSONValue> JSONValue::parse(QByteArrayView utf8, ParseError *error)
{
    return Parser(utf8).parseDocument(error);
}

QByteArray JSONValue::serialized() const
{
    QByteArray out;
    writeValue(out, *this, 0);
    return out;
}

// Like serialized(), this throws SerializationError when a member cannot be written.
QByteArray JSONValue::jsonData(const Object &message)
{
    return object(message).serialized();
}

// Numbers compare as doubles, so 0.0 equals -0.0. Arrays compare item by item in order, recursing
// through this operator.
bool operator==(const JSONValue &left, const JSONValue &right)
{
    if (left.kind() != right.kind()) {
        return false;
    }
    switch (left.kind()) {
    case JSONValue::Kind::string:
        return *left.stringValue() == *right.stringValue();
    case JSONValue::Kind::number:
        return *left.numberValue() == *right.numberValue();
    case JSONValue::Kind::boolean:
        return *left.boolValue() == *right.boolValue();
    case JSONValue::Kind::object:
        return objectsEqual(*left.objectMembers(), *right.objectMembers());
    case JSONValue::Kind::array: {
        const JSONValue::Array &l = *left.arrayItems();
        const JSONValue::Array &r = *right.arrayItems();
        return l.size() == r.size() && std::equal(l.begin(), l.end(), r.begin());
    }
    case JSONValue::Kind::null:
        return true;
    }
    return false;
}

size_t qHash(const JSONValue &value, size_t seed)
{
    const size_t kindHash = qHash(int(value.kind()), seed);
    switch (value.kind()) {
    case JSONValue::Kind::string:
        return qHashMulti(kindHash, *value.stringValue());
    case JSONValue::Kind::number: {
        const double number = *value.numberValue();
        // Equal values need equal hashes. 0.0 == -0.0 but their bits differ, so both hash as 0.0.
        return qHashMulti(kindHash, number == 0 ? 0.0 : number);
    }
    case JSONValue::Kind::boolean:
        return qHashMulti(kindHash, *value.boolValue());
    case JSONValue::Kind::object:
        return JSONValue::hashObject(*value.objectMembers(), kindHash);
    case JSONValue::Kind::array: {
        const JSONValue::Array &items = *value.arrayItems();
        // The size goes in first, then each item in turn, so reordering an array's items changes
        // its hash, unlike an object's.
        size_t hash = qHashMulti(kindHash, items.size());
        for (const JSONValue &item : items) {
            hash = qHashMulti(hash, item);
        }
        return hash;
    }
    case JSONValue::Kind::null:
        return kindHash;
    }
    return kindHash;
}

size_t JSONValue::hashObject(const Object &object, size_t seed)
{
    // Each member hashed on its own and summed: the order of members cannot change the result.
    size_t sum = 0;
    for (auto it = object.cbegin(); it != object.cend(); ++it) {
        sum += qHashMulti(seed, it.key(), it.value());
    }
    // The seed carries the kind hash from qHash, and the size is folded in alongside the
    // order-free sum.
    return qHashMulti(seed, object.size(), sum);
}
