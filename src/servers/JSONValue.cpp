#include "JSONValue.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Qt 5 strings hold at most about 2^30 UTF-16 units; refusing larger documents up front keeps
// a hostile or runaway input from ending in an allocation failure inside the conversion.
constexpr std::size_t maxDocumentSize = 512u * 1024 * 1024;

// A parser keeps its buffers for the next document; beyond this size they are given back so
// that one huge transcript line does not pin tens of megabytes per thread.
constexpr std::size_t maxRetainedParserCapacity = 16u * 1024 * 1024;

simdjson::dom::parser& threadParser()
{
    thread_local simdjson::dom::parser parser;
    return parser;
}

QString describe(simdjson::error_code code)
{
    switch (code) {
    case simdjson::EMPTY:
        return QStringLiteral("The JSON document is empty.");
    case simdjson::DEPTH_ERROR:
        return QStringLiteral("The JSON document is nested too deeply.");
    case simdjson::UTF8_ERROR:
        return QStringLiteral("The JSON document is not valid UTF-8.");
    case simdjson::CAPACITY:
    case simdjson::MEMALLOC:
        return QStringLiteral("The JSON document is too large.");
    case simdjson::TAPE_ERROR:
        return QStringLiteral(
            "The JSON document is invalid: a comma, brace, bracket or key is missing or superfluous.");
    default:
        break;
    }
    // simdjson's texts read "Problem while parsing a number" or "STRING_ERROR: …"; the code name
    // means nothing to a user.
    QString detail = QString::fromUtf8(simdjson::error_message(code));
    const int colon = detail.indexOf(QLatin1String(": "));
    if (colon > 0 && colon < 24 && detail.left(colon).toUpper() == detail.left(colon))
        detail = detail.mid(colon + 2);
    if (!detail.isEmpty())
        detail[0] = detail[0].toLower();
    if (!detail.endsWith(QLatin1Char('.')))
        detail += QLatin1Char('.');
    return QStringLiteral("The JSON document is invalid: %1").arg(detail);
}

// UTF-8 from simdjson (validated) to QString. Faster than QString::fromUtf8 for the mostly
// ASCII text of payloads: sixteen bytes at a time until a multi-byte sequence comes.
QString fromUtf8(std::string_view text)
{
    // Every string lies inside a document of at most maxDocumentSize bytes, so it fits an int.
    const int size = int(text.size());
    if (size == 0)
        return QString(QLatin1String(""));
    QString result(size, Qt::Uninitialized);
    char16_t* const begin = reinterpret_cast<char16_t*>(result.data());
    char16_t* out = begin;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + size;
    while (p < end) {
#ifdef __SSE2__
        // The output never runs ahead of the input (a UTF-16 unit per UTF-8 byte at most), so
        // sixteen units fit wherever sixteen bytes remain.
        while (end - p >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes, zero));
            const unsigned nonAscii = unsigned(_mm_movemask_epi8(bytes));
            if (nonAscii == 0) {
                p += 16;
                out += 16;
                continue;
            }
            const int ascii = __builtin_ctz(nonAscii);
            p += ascii;
            out += ascii;
            break;
        }
        if (p >= end)
            break;
#endif
        const unsigned c = *p;
        if (c < 0x80) {
            *out++ = char16_t(c);
            ++p;
        } else if (c >= 0xC2 && c < 0xE0 && end - p >= 2) {
            *out++ = char16_t(((c & 0x1F) << 6) | (p[1] & 0x3F));
            p += 2;
        } else if (c >= 0xE0 && c < 0xF0 && end - p >= 3) {
            *out++ = char16_t(((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
            p += 3;
        } else if (c >= 0xF0 && c < 0xF5 && end - p >= 4) {
            const char32_t u = ((c & 0x07) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
            *out++ = char16_t(0xD800 + ((u - 0x10000) >> 10));
            *out++ = char16_t(0xDC00 + ((u - 0x10000) & 0x3FF));
            p += 4;
        } else {
            // Not reached for validated input; Qt's converter copes with anything.
            return QString::fromUtf8(text.data(), size);
        }
    }
    if (out - begin != size)
        result.resize(int(out - begin));
    return result;
}

// Keys repeat from one payload to the next ("session_id", "tool_input", …). A small cache per
// thread hands out shared copies instead of allocating and converting each one again.
class KeyCache {
public:
    QString key(std::string_view utf8)
    {
        if (utf8.size() > maxLength)
            return fromUtf8(utf8);
        Entry& entry = m_entries[hash(utf8) % slots];
        if (entry.used && entry.size == utf8.size() && std::memcmp(entry.bytes, utf8.data(), utf8.size()) == 0)
            return entry.text;
        entry.text = fromUtf8(utf8);
        entry.size = std::uint8_t(utf8.size());
        std::memcpy(entry.bytes, utf8.data(), utf8.size());
        entry.used = true;
        return entry.text;
    }

private:
    // The first and last eight bytes (overlapping for short keys) and the length: cheap, and
    // enough to tell the keys of a payload apart.
    static std::uint64_t hash(std::string_view utf8)
    {
        std::uint64_t head = 0;
        std::uint64_t tail = 0;
        if (utf8.size() >= 8) {
            std::memcpy(&head, utf8.data(), 8);
            std::memcpy(&tail, utf8.data() + utf8.size() - 8, 8);
        } else {
            std::memcpy(&head, utf8.data(), utf8.size());
        }
        const std::uint64_t mixed = (head * 0x9E3779B97F4A7C15ull) ^ (tail * 0xC2B2AE3D27D4EB4Full) ^ utf8.size();
        return mixed ^ (mixed >> 29);
    }

    static constexpr std::size_t maxLength = 30;
    static constexpr std::size_t slots = 512;
    struct Entry {
        QString text;
        bool used = false;
        std::uint8_t size = 0;
        char bytes[maxLength];
    };
    std::array<Entry, slots> m_entries;
};

KeyCache& threadKeyCache()
{
    thread_local KeyCache cache;
    return cache;
}

bool convert(simdjson::dom::element element, JSONValue& out, KeyCache& keys)
{
    using Kind = simdjson::dom::element_type;
    switch (element.type()) {
    case Kind::NULL_VALUE:
        out = JSONValue();
        return true;
    case Kind::BOOL:
        out = JSONValue(element.get_bool().value_unsafe());
        return true;
    case Kind::INT64:
        out = JSONValue(double(element.get_int64().value_unsafe()));
        return true;
    case Kind::UINT64:
        out = JSONValue(double(element.get_uint64().value_unsafe()));
        return true;
    case Kind::DOUBLE:
        out = JSONValue(element.get_double().value_unsafe());
        return true;
    case Kind::STRING:
        out = JSONValue(fromUtf8(element.get_string().value_unsafe()));
        return true;
    case Kind::ARRAY: {
        const simdjson::dom::array source = element.get_array().value_unsafe();
        out = JSONValue(JSONValue::Array());
        JSONValue::Array& items = *out.asArray();
        items.reserve(source.size());
        for (const simdjson::dom::element child : source) {
            if (!convert(child, items.emplace_back(), keys))
                return false;
        }
        return true;
    }
    case Kind::OBJECT: {
        // Held by value: value_unsafe() refers into the temporary result.
        const simdjson::dom::object source = element.get_object().value_unsafe();
        out = JSONValue(JSONValue::Object());
        JSONValue::Object& members = *out.asObject();
        for (const simdjson::dom::key_value_pair member : source) {
            // Keys in ascending order (files we wrote) go in without a search. A repeated key
            // replaces the earlier value. Each value is converted in its final place.
            QString key = keys.key(member.key);
            JSONValue& slot = members.empty() || members.key_comp()(members.rbegin()->first, key)
                ? members.emplace_hint(members.end(), std::move(key), JSONValue())->second
                : members[std::move(key)];
            if (!convert(member.value, slot, keys))
                return false;
        }
        return true;
    }
    }
    return false;
}

// simdjson refuses integers beyond 64 bits, which JavaScript writes without an exponent (up to
// 1e21) and a model may put into a tool input. Such integers get ".0" appended, which makes them
// doubles, as every number is here anyway. Empty when there is nothing to change.
std::string widenLongIntegers(const char* data, std::size_t size)
{
    std::string widened;
    std::size_t copied = 0;
    bool inString = false;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
            continue;
        }
        if (c != '-' && (c < '0' || c > '9'))
            continue;
        std::size_t end = i;
        int digits = 0;
        bool integral = true;
        for (; end < size; ++end) {
            const char t = data[end];
            if (t >= '0' && t <= '9')
                ++digits;
            else if (t == '.' || t == 'e' || t == 'E' || t == '+')
                integral = false;
            else if (t != '-')
                break;
        }
        if (integral && digits >= 19) {
            widened.append(data + copied, end - copied);
            widened.append(".0");
            copied = end;
        }
        i = end - 1;
    }
    if (copied == 0)
        return {};
    widened.append(data + copied, size - copied);
    return widened;
}

std::expected<JSONValue, JSONError> decodeBytes(const char* data, std::size_t size, bool padded)
{
    if (size > maxDocumentSize)
        return std::unexpected(JSONError(describe(simdjson::CAPACITY)));

    // A byte order mark is no JSON, but editors put it in front of files that users expect to
    // be read.
    if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
        data += 3;
        size -= 3;
    }

    simdjson::dom::parser& parser = threadParser();
    // Without padding, simdjson copies the bytes into a buffer the parser keeps for reuse.
    auto parsed = parser.parse(data, size, !padded);
    if (parsed.error() == simdjson::NUMBER_ERROR) {
        const std::string widened = widenLongIntegers(data, size);
        if (!widened.empty()) {
            auto retried = parser.parse(widened);
            if (retried.error() == simdjson::SUCCESS)
                parsed = std::move(retried);
        }
    }
    std::expected<JSONValue, JSONError> result { JSONValue() };
    if (parsed.error() != simdjson::SUCCESS) {
        result = std::unexpected(JSONError(describe(parsed.error())));
    } else if (!convert(parsed.value_unsafe(), *result, threadKeyCache())) {
        result = std::unexpected(JSONError(QStringLiteral("Unsupported JSON value")));
    }
    if (parser.capacity() > maxRetainedParserCapacity)
        parser = simdjson::dom::parser();
    return result;
}

// ---- Encoding ------------------------------------------------------------------------------

bool isIntegral64(double value)
{
    // [-2^63, 2^63): every integral double in this range converts to qint64 exactly.
    return value == std::trunc(value) && value >= -9223372036854775808.0 && value < 9223372036854775808.0;
}

// Shortest text that reads back as the same double; integral values without a decimal point.
// Larger integral values always take an exponent: written out in full they would be integers
// beyond 64 bits, which many readers refuse.
std::size_t formatNumber(double value, char (&buffer)[32])
{
    char* const end = buffer + sizeof buffer;
    const auto result = isIntegral64(value) ? std::to_chars(buffer, end, qint64(value))
        : value == std::trunc(value)        ? std::to_chars(buffer, end, value, std::chars_format::scientific)
                                            : std::to_chars(buffer, end, value);
    return std::size_t(result.ptr - buffer);
}

constexpr char hexDigits[] = "0123456789abcdef";

// Bytes a UTF-16 unit below 0x80 takes inside a JSON string: 1 when written as is, 2 for a
// short escape, 6 for \u00XX.
constexpr std::array<unsigned char, 128> asciiCost = [] {
    std::array<unsigned char, 128> cost {};
    for (int c = 0; c < 128; ++c)
        cost[c] = c < 0x20 ? 6 : 1;
    for (char c : { '\b', '\f', '\n', '\r', '\t', '"', '\\' })
        cost[std::size_t(c)] = 2;
    return cost;
}();

inline bool isHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c < 0xDC00;
}
inline bool isLowSurrogate(char16_t c)
{
    return c >= 0xDC00 && c < 0xE000;
}

// A QByteArray holds less than 2 GiB; an encoding that would not fit fails as a whole.
constexpr qsizetype maxEncodedSize = INT_MAX - 4096;
struct EncodingTooLarge { };

#ifdef __SSE2__
// Sixteen units packed into bytes, and the mask of those that are not plain ASCII written as
// is. Packing with unsigned saturation maps units above 0xFF to 0xFF and units from 0x8000 up
// to 0, so both land in a range that the checks flag.
inline unsigned escapeMask(const char16_t* p, bool escapeSlashes, __m128i& bytes)
{
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
    bytes = _mm_packus_epi16(low, high);
    __m128i special = _mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)),
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))));
    if (escapeSlashes)
        special = _mm_or_si128(special, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('/')));
    return unsigned(_mm_movemask_epi8(special));
}
#endif

// Writes into a QByteArray it grows itself, keeping raw pointers so that the hot loops do not
// go through QByteArray's detach checks for every byte.
class ByteSink {
public:
    explicit ByteSink(qsizetype expected) { grow(std::max<qsizetype>(expected, 256)); }

    void put(char c)
    {
        ensure(1);
        *m_pos++ = c;
    }
    void put(const char* data, std::size_t size)
    {
        ensure(size);
        std::memcpy(m_pos, data, size);
        m_pos += size;
    }
    void indent(int depth)
    {
        ensure(std::size_t(1 + 2 * depth));
        *m_pos++ = '\n';
        std::memset(m_pos, ' ', std::size_t(2 * depth));
        m_pos += 2 * depth;
    }
    void string(QStringView text, bool escapeSlashes);

    QByteArray take()
    {
        m_buffer.resize(int(m_pos - m_begin));
        return std::move(m_buffer);
    }

private:
    void ensure(std::size_t size)
    {
        if (std::size_t(m_end - m_pos) < size)
            grow(qsizetype(size));
    }
    void grow(qsizetype needed)
    {
        const qsizetype used = m_pos - m_begin;
        if (needed > maxEncodedSize - used)
            throw EncodingTooLarge();
        const qsizetype capacity = std::min(std::max(used + needed, qsizetype(m_end - m_begin) * 2), maxEncodedSize);
        m_buffer.resize(int(capacity));
        m_begin = m_buffer.data();
        m_pos = m_begin + used;
        m_end = m_begin + capacity;
    }

    QByteArray m_buffer;
    char* m_begin = nullptr;
    char* m_pos = nullptr;
    char* m_end = nullptr;
};

void ByteSink::string(QStringView text, bool escapeSlashes)
{
    put('"');
    const char16_t* p = text.utf16();
    const char16_t* const end = p + text.size();
    while (p < end) {
        // Worst case six bytes per unit (\u00XX); a chunk bounds what is reserved up front.
        const char16_t* const chunkEnd = p + std::min<qsizetype>(end - p, 4096);
        ensure(std::size_t(chunkEnd - p) * 6 + 8);
        char* out = m_pos;
        while (p < chunkEnd) {
#ifdef __SSE2__
            // Sixteen units at a time while they are plain ASCII needing no escape.
            while (chunkEnd - p >= 16) {
                __m128i bytes;
                const unsigned mask = escapeMask(p, escapeSlashes, bytes);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
                if (mask == 0) {
                    p += 16;
                    out += 16;
                    continue;
                }
                const int plain = __builtin_ctz(mask);
                p += plain;
                out += plain;
                break;
            }
            if (p >= chunkEnd)
                break;
#endif
            const char16_t c = *p++;
            if (c < 0x80) {
                switch (asciiCost[c]) {
                case 1:
                    if (c == '/' && escapeSlashes)
                        *out++ = '\\';
                    *out++ = char(c);
                    break;
                case 2:
                    *out++ = '\\';
                    *out++ = c == '\b' ? 'b'
                        : c == '\f'    ? 'f'
                        : c == '\n'    ? 'n'
                        : c == '\r'    ? 'r'
                        : c == '\t'    ? 't'
                                       : char(c);
                    break;
                default:
                    std::memcpy(out, "\\u00", 4);
                    out[4] = hexDigits[c >> 4];
                    out[5] = hexDigits[c & 0xF];
                    out += 6;
                    break;
                }
            } else if (c < 0x800) {
                *out++ = char(0xC0 | (c >> 6));
                *out++ = char(0x80 | (c & 0x3F));
            } else if (isHighSurrogate(c) && p < end && isLowSurrogate(*p)) {
                const char32_t u = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(*p++) - 0xDC00);
                *out++ = char(0xF0 | (u >> 18));
                *out++ = char(0x80 | ((u >> 12) & 0x3F));
                *out++ = char(0x80 | ((u >> 6) & 0x3F));
                *out++ = char(0x80 | (u & 0x3F));
            } else if (isHighSurrogate(c) || isLowSurrogate(c)) {
                // A lone surrogate has no UTF-8 form; U+FFFD keeps the output valid.
                std::memcpy(out, "\xEF\xBF\xBD", 3);
                out += 3;
            } else {
                *out++ = char(0xE0 | (c >> 12));
                *out++ = char(0x80 | ((c >> 6) & 0x3F));
                *out++ = char(0x80 | (c & 0x3F));
            }
        }
        m_pos = out;
    }
    put('"');
}

// Counts the bytes ByteSink would write, without writing them.
class CountSink {
public:
    void put(char) { ++m_size; }
    void put(const char*, std::size_t size) { m_size += qsizetype(size); }
    void indent(int depth) { m_size += 1 + 2 * depth; }
    void string(QStringView text, bool escapeSlashes)
    {
        qsizetype size = 2;
        const char16_t* p = text.utf16();
        const char16_t* const end = p + text.size();
        while (p < end) {
#ifdef __SSE2__
            while (end - p >= 16) {
                __m128i bytes;
                const unsigned mask = escapeMask(p, escapeSlashes, bytes);
                const int plain = mask == 0 ? 16 : __builtin_ctz(mask);
                p += plain;
                size += plain;
                if (plain < 16)
                    break;
            }
            if (p >= end)
                break;
#endif
            const char16_t c = *p++;
            if (c < 0x80)
                size += asciiCost[c] + (c == '/' && escapeSlashes ? 1 : 0);
            else if (c < 0x800)
                size += 2;
            else if (isHighSurrogate(c) && p < end && isLowSurrogate(*p)) {
                ++p;
                size += 4;
            } else {
                size += 3;
            }
        }
        m_size += size;
    }
    qsizetype size() const
    {
        return m_size;
    }

private:
    qsizetype m_size = 0;
};

template <typename Sink> class Encoder {
public:
    Encoder(Sink& sink, JSONValue::EncodeOptions options)
        : m_sink(sink)
        , m_options(options)
    {
    }

    void write(const JSONValue& value, int depth = 0)
    {
        switch (value.type()) {
        case JSONValue::Type::string:
            m_sink.string(*value.asString(), m_options.escapeSlashes);
            break;
        case JSONValue::Type::number: {
            const double number = *value.asNumber();
            if (!std::isfinite(number)) {
                m_sink.put("null", 4);
                break;
            }
            char buffer[32];
            m_sink.put(buffer, formatNumber(number, buffer));
            break;
        }
        case JSONValue::Type::boolean:
            if (*value.asBool())
                m_sink.put("true", 4);
            else
                m_sink.put("false", 5);
            break;
        case JSONValue::Type::null:
            m_sink.put("null", 4);
            break;
        case JSONValue::Type::object: {
            const JSONValue::Object& members = *value.asObject();
            m_sink.put('{');
            bool first = true;
            for (const auto& [key, member] : members) {
                if (!first)
                    m_sink.put(',');
                first = false;
                if (m_options.pretty)
                    m_sink.indent(depth + 1);
                m_sink.string(key, m_options.escapeSlashes);
                if (m_options.pretty)
                    m_sink.put(": ", 2);
                else
                    m_sink.put(':');
                write(member, depth + 1);
            }
            if (m_options.pretty && !members.empty())
                m_sink.indent(depth);
            m_sink.put('}');
            break;
        }
        case JSONValue::Type::array: {
            const JSONValue::Array& items = *value.asArray();
            m_sink.put('[');
            bool first = true;
            for (const JSONValue& item : items) {
                if (!first)
                    m_sink.put(',');
                first = false;
                if (m_options.pretty)
                    m_sink.indent(depth + 1);
                write(item, depth + 1);
            }
            if (m_options.pretty && !items.empty())
                m_sink.indent(depth);
            m_sink.put(']');
            break;
        }
        }
    }

private:
    Sink& m_sink;
    JSONValue::EncodeOptions m_options;
};

// ---- Preview -------------------------------------------------------------------------------

// The preview before newlines are replaced and the text is cut. Stops early once the text is
// longer than `limit`: the cut keeps only the first `limit` characters anyway.
QString rawPreview(const JSONValue& value, int limit)
{
    switch (value.type()) {
    case JSONValue::Type::string:
        return value.asString()->left(limit < INT_MAX ? limit + 1 : limit);
    case JSONValue::Type::number: {
        char buffer[32];
        return QString::fromLatin1(buffer, int(formatNumber(*value.asNumber(), buffer)));
    }
    case JSONValue::Type::boolean:
        return *value.asBool() ? QStringLiteral("true") : QStringLiteral("false");
    case JSONValue::Type::null:
        return QStringLiteral("null");
    case JSONValue::Type::object: {
        QString text;
        bool first = true;
        for (const auto& [key, member] : *value.asObject()) {
            if (text.size() > limit)
                break;
            if (!first)
                text += QLatin1String(", ");
            first = false;
            text += key % QLatin1String(": ") % member.preview(60);
        }
        return text;
    }
    case JSONValue::Type::array: {
        QString text = QStringLiteral("[");
        bool first = true;
        for (const JSONValue& item : *value.asArray()) {
            if (text.size() > limit)
                break;
            if (!first)
                text += QLatin1String(", ");
            first = false;
            text += item.preview(40);
        }
        text += QLatin1Char(']');
        return text;
    }
    }
    return {};
}

} // namespace

std::expected<JSONValue, JSONError> JSONValue::decode(std::string_view utf8)
{
    return decodeBytes(utf8.data(), utf8.size(), false);
}

std::expected<JSONValue, JSONError> JSONValue::decode(const QByteArray& utf8)
{
    // A byte array with room to spare after its end is parsed in place; simdjson reads up to
    // SIMDJSON_PADDING bytes beyond the document.
    const bool padded = utf8.capacity() - utf8.size() >= qsizetype(simdjson::SIMDJSON_PADDING);
    return decodeBytes(utf8.constData(), std::size_t(utf8.size()), padded);
}

QByteArray JSONValue::encode() const
{
    return encode(EncodeOptions());
}

QByteArray JSONValue::encode(EncodeOptions options) const
{
    // Exceptions stay inside this function: the result is then empty, which no valid encoding is.
    try {
        // Strings dominate large values; guessing their size spares most regrowth.
        ByteSink sink(isString() ? asString()->size() + 2 : 256);
        Encoder<ByteSink>(sink, options).write(*this);
        return sink.take();
    } catch (const EncodingTooLarge&) {
        return {};
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::optional<double> JSONValue::asNumber() const
{
    if (const double* number = std::get_if<double>(&m_value))
        return *number;
    return std::nullopt;
}

std::optional<bool> JSONValue::asBool() const
{
    if (const bool* value = std::get_if<bool>(&m_value))
        return *value;
    return std::nullopt;
}

const JSONValue* JSONValue::find(QStringView key) const
{
    const Object* members = asObject();
    if (!members)
        return nullptr;
    const auto it = members->find(key);
    return it == members->end() ? nullptr : &it->second;
}

std::optional<QString> JSONValue::stringAt(QStringView key) const
{
    const JSONValue* member = find(key);
    if (const QString* text = member ? member->asString() : nullptr)
        return *text;
    return std::nullopt;
}

std::optional<double> JSONValue::numberAt(QStringView key) const
{
    const JSONValue* member = find(key);
    return member ? member->asNumber() : std::nullopt;
}

std::optional<bool> JSONValue::boolAt(QStringView key) const
{
    const JSONValue* member = find(key);
    return member ? member->asBool() : std::nullopt;
}

const JSONValue::Object* JSONValue::objectAt(QStringView key) const
{
    const JSONValue* member = find(key);
    return member ? member->asObject() : nullptr;
}

const JSONValue::Array* JSONValue::arrayAt(QStringView key) const
{
    const JSONValue* member = find(key);
    return member ? member->asArray() : nullptr;
}

QString JSONValue::preview(int limit) const
{
    limit = std::max(limit, 0);
    QString text = rawPreview(*this, limit);
    for (QChar& c : text) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    }
    if (text.size() > limit) {
        int keep = limit;
        // Never leave half of a surrogate pair behind.
        if (keep > 0 && text.at(keep - 1).isHighSurrogate() && text.at(keep).isLowSurrogate())
            --keep;
        text.truncate(keep);
        text += QChar(0x2026);
    }
    return text;
}

qsizetype JSONValue::encodedSize() const
{
    CountSink sink;
    Encoder<CountSink>(sink, EncodeOptions()).write(*this);
    return sink.size();
}

QString JSONValue::prettyText() const
{
    const QByteArray text = encode({ .pretty = true, .escapeSlashes = false });
    return text.isEmpty() ? preview(10000) : QString::fromUtf8(text);
}

bool operator==(const JSONValue& a, const JSONValue& b)
{
    return a.m_value == b.m_value;
}
