#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

// The one type in which Corvane holds JSON whose shape it does not control: hook payloads,
// MCP requests, transcript lines, tool inputs and responses, and the Claude Code files it
// merges. A plain value type; safe to copy between threads.
//
// Readers accept a value only in the case they expect: `stringAt("x")` is empty when "x"
// holds a number. There are no implicit conversions between cases.

class JSONError {
public:
    explicit JSONError(QString description)
        : m_description(std::move(description))
    {
    }
    const QString& description() const { return m_description; }

private:
    QString m_description;
};

class JSONValue {
public:
    enum class Type { string, number, boolean, object, array, null };

    // Orders keys by Unicode code point (QString's own operator< orders UTF-16 units, which
    // differs for characters beyond U+FFFF) and lets lookups take a QStringView.
    struct KeyLess {
        using is_transparent = void;
        bool operator()(QStringView a, QStringView b) const noexcept
        {
            const qsizetype common = std::min(a.size(), b.size());
            for (qsizetype i = 0; i < common; ++i) {
                const char16_t x = a.utf16()[i];
                const char16_t y = b.utf16()[i];
                if (x != y)
                    return rank(x) < rank(y);
            }
            return a.size() < b.size();
        }
        // Surrogates (characters beyond U+FFFF) rank after U+E000..U+FFFF.
        static unsigned rank(char16_t c) { return c < 0xD800 ? c : c < 0xE000 ? c + 0x2000u : c - 0x800u; }
    };

    using Array = std::vector<JSONValue>;
    // Keys iterate in ascending order; that order is what the encoder writes.
    using Object = std::map<QString, JSONValue, KeyLess>;

    struct EncodeOptions {
        bool pretty = false;
        bool escapeSlashes = false;
    };

    JSONValue() = default; // null
    JSONValue(std::nullptr_t) { }
    JSONValue(bool value)
        : m_value(value)
    {
    }
    JSONValue(double value)
        : m_value(value)
    {
    }
    JSONValue(int value)
        : m_value(double(value))
    {
    }
    JSONValue(qint64 value)
        : m_value(double(value))
    {
    }
    JSONValue(QString value)
        : m_value(std::move(value))
    {
    }
    JSONValue(const char* utf8)
        : m_value(QString::fromUtf8(utf8))
    {
    }
    JSONValue(Array value)
        : m_value(std::move(value))
    {
    }
    JSONValue(Object value)
        : m_value(std::move(value))
    {
    }

    // Decodes any JSON document (UTF-8). Numbers become doubles, `true` stays a bool; of
    // duplicate keys the last wins. Fails, with a description, on invalid JSON or UTF-8, on
    // nesting deeper than 1024 levels and on documents over 512 MiB.
    static std::expected<JSONValue, JSONError> decode(std::string_view utf8);
    static std::expected<JSONValue, JSONError> decode(const QByteArray& utf8);

    // Compact or pretty (two-space indent, `"key": value`) UTF-8 JSON with keys sorted; forward
    // slashes escaped only on request. Integral numbers within the 64-bit range are written
    // without a decimal point; NaN and infinities, which JSON cannot hold, are written as null.
    // Empty only when the encoding would not fit a QByteArray (2 GiB).
    // (Two overloads: GCC cannot use a nested struct's member initialisers in a default argument
    // inside the enclosing class.)
    QByteArray encode() const;
    QByteArray encode(EncodeOptions options) const;

    Type type() const { return Type(m_value.index()); }
    bool isString() const { return type() == Type::string; }
    bool isNumber() const { return type() == Type::number; }
    bool isBool() const { return type() == Type::boolean; }
    bool isObject() const { return type() == Type::object; }
    bool isArray() const { return type() == Type::array; }
    bool isNull() const { return type() == Type::null; }

    // The payload when the value has that case, else null / empty.
    const QString* asString() const { return std::get_if<QString>(&m_value); }
    std::optional<double> asNumber() const;
    std::optional<bool> asBool() const;
    const Object* asObject() const { return std::get_if<Object>(&m_value); }
    Object* asObject() { return std::get_if<Object>(&m_value); }
    const Array* asArray() const { return std::get_if<Array>(&m_value); }
    Array* asArray() { return std::get_if<Array>(&m_value); }

    // Member lookups on an object; absent when this is no object, the key is missing or the
    // member has another case.
    const JSONValue* find(QStringView key) const;
    std::optional<QString> stringAt(QStringView key) const;
    std::optional<double> numberAt(QStringView key) const;
    std::optional<bool> boolAt(QStringView key) const;
    const Object* objectAt(QStringView key) const;
    const Array* arrayAt(QStringView key) const;

    // One-line text of at most `limit` characters, then "…" when cut.
    QString preview(int limit) const;
    // Bytes of the compact encoding.
    qsizetype encodedSize() const;
    // Pretty, sorted keys, slashes unescaped; used by the tool-call detail view.
    QString prettyText() const;

    friend bool operator==(const JSONValue& a, const JSONValue& b);

private:
    // Index order matches Type.
    std::variant<QString, double, bool, Object, Array, std::nullptr_t> m_value { nullptr };
};
