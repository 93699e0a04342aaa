/*
 * Exercises JSONValue through its public surface: decoding from bytes or a string_view, typed
 * lookups, equality, compact and pretty encoding with encodedSize, prettyText and the
 * length-limited preview. Most data-driven cases decode an input, encode it and compare the bytes,
 * then decode the output again, so writing and reading are checked against each other. Other cases
 * push on the decoder's edges: nesting depth, bytes lying past the end of the buffer, a 20 MiB
 * document, and decoding on four threads at once. The two helpers build inputs and unwrap decode
 * results, so each case reads as a single comparison.
 */
#include "servers/JSONValue.h"

#include "TestRegistry.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <thread>

namespace {

// Unwraps a decode result. On failure it logs the error description and returns a
// default-constructed JSONValue, so callers never dereference an empty result.
JSONValue decoded(const QByteArray& text)
{
    auto value = JSONValue::decode(text);
    if (!value) {
        qWarning("decode failed: %s", qPrintable(value.error().description()));
        return {};
    }
    return *value;
}

// Builds depth opening brackets followed by as many closing ones. For example, nested(3) is
// "[[[]]]": arrays each holding the next, 2 × depth bytes long.
QByteArray nested(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

} // namespace

// Qt Test fixture. Each private slot runs as a test function, and a slot with a _data twin runs
// once per row added there, reading the columns with QFETCH.
class TestJSONValue : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void decodedCases();
    void equality();
    void lookups();
    void keysInCodePointOrder();
    void badInput_data();
    void badInput();
    void paddingIsNeverRead();
    void deepButAllowed();
    void largeDocumentThenSmall();
    void decodeOnSeveralThreads();
    void encodeStrings_data();
    void encodeStrings();
    void encodeNumbers_data();
    void encodeNumbers();
    void prettyShape();
    void prettyText();
    void preview_data();
    void preview();
    void previewStopsEarlyOnHugeValues();
};

void TestJSONValue::roundTrip_data()
{
    // Each row pairs an input with its exact compact encoding: no whitespace, object keys in
    // sorted order, numbers normalized.
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("compact");

    QTest::addRow("number and array of bool and null")
        << QByteArray(R"({"a": 1, "b": [true, null]})") << QByteArray(R"({"a":1,"b":[true,null]})");
    QTest::addRow("keys sorted") << QByteArray(R"({"b":1,"a":{"d":2,"c":3}})")
                                 << QByteArray(R"({"a":{"c":3,"d":2},"b":1})");
    // The later "a" replaces the earlier one, and sorting then places it before "b" regardless of
    // where it appeared.
    QTest::addRow("duplicate key, last wins") << QByteArray(R"({"a":1,"b":0,"a":2})") << QByteArray(R"({"a":2,"b":0})");
    // Keys are cached per thread by their first and last bytes and length; these collide.
    QTest::addRow("keys alike but for the middle")
        << QByteArray(R"({"session_1_id_xxxx":1,"session_2_id_xxxx":2,"session_1_id_xxxx":3,"":4,"a":{"":5}})")
        << QByteArray(R"({"":4,"a":{"":5},"session_1_id_xxxx":3,"session_2_id_xxxx":2})");
    // A key longer than 32 bytes and a key with non-ASCII bytes must both come out byte for byte.
    QTest::addRow("long and non-ASCII keys")
        << QByteArray("{\"a key much longer than thirty-two bytes, not cached\":1,\"cl\xC3\xA9\":2}")
        << QByteArray("{\"a key much longer than thirty-two bytes, not cached\":1,\"cl\xC3\xA9\":2}");
    // Whitespace around every token is skipped, and empty containers encode as {} and [].
    QTest::addRow("empty containers") << QByteArray(R"( { "o" : { } , "a" : [ ] } )")
                                      << QByteArray(R"({"a":[],"o":{}})");
    QTest::addRow("UTF-8 byte order mark skipped") << QByteArray("\xEF\xBB\xBF{\"a\":[]}") << QByteArray(R"({"a":[]})");
    QTest::addRow("scalars at top level") << QByteArray("  \"x\"\n") << QByteArray("\"x\"");
    // Numbers are normalized on the way through: -0 prints as 0, integral doubles such as 2.0 and
    // 1e3 lose their fraction and exponent, and small exponents keep two digits, so 1E-7 becomes
    // 1e-07.
    QTest::addRow("integers and fractions") << QByteArray("[0,-0,7,-42,2.0,2.5,-0.125,1e3,1E-7,0.1]")
                                            << QByteArray("[0,0,7,-42,2,2.5,-0.125,1000,1e-07,0.1]");
    // 2^53 + 1 has no exact double, so it rounds to 2^53 when read and is written back as that
    // integer.
    QTest::addRow("integer beyond 2^53 loses precision")
        << QByteArray("[9007199254740993]") << QByteArray("[9007199254740992]");
    // -2^63 is exact as a double and is still an int64, so it prints as an integer. 2^63 - 1
    // rounds up to 2^63, which is past int64 and so falls back to exponent form.
    QTest::addRow("int64 extremes") << QByteArray("[-9223372036854775808,9223372036854775807]")
                                    << QByteArray("[-9223372036854775808,9.223372036854776e+18]");
    QTest::addRow("uint64 beyond int64") << QByteArray("[18446744073709551615]")
                                         << QByteArray("[1.8446744073709552e+19]");
    // Integers too wide for 64 bits are read as doubles rather than rejected;
    // -99999999999999999999 rounds to -1e20.
    QTest::addRow("integers beyond 64 bits")
        << QByteArray(R"({"b":-99999999999999999999,"a":[123456789012345678901234567890]})")
        << QByteArray(R"({"a":[1.2345678901234568e+29],"b":-1e+20})");
    // The digit runs inside the string, including one after an escaped quote, must not be taken
    // for numbers.
    QTest::addRow("long digits in strings untouched")
        << QByteArray(R"({"s":"12345678901234567890123 \"99999999999999999999","n":12345678901234567890123})")
        << QByteArray(R"({"n":1.2345678901234568e+22,"s":"12345678901234567890123 \"99999999999999999999"})");
    QTest::addRow("huge and tiny doubles") << QByteArray("[1.5e300,-2e-300]") << QByteArray("[1.5e+300,-2e-300]");
    QTest::addRow("escapes") << QByteArray(R"("\"\\\/\b\f\n\r\t\u0001\u001f")")
                             << QByteArray(R"("\"\\/\b\f\n\r\t\u0001\u001f")");
    QTest::addRow("NUL inside a string") << QByteArray(R"(["a\u0000b"])") << QByteArray(R"(["a\u0000b"])");
    // The last two escapes form a surrogate pair that must be joined into one four-byte sequence,
    // not two.
    QTest::addRow("escaped non-ASCII becomes UTF-8")
        << QByteArray(R"("\u00e9\u20ac\ud83d\ude00")") << QByteArray("\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"");
    QTest::addRow("raw non-ASCII stays UTF-8") << QByteArray("{\"k\xC3\xA9y\":\"\xE6\x97\xA5\xE6\x9C\xAC\"}")
                                               << QByteArray("{\"k\xC3\xA9y\":\"\xE6\x97\xA5\xE6\x9C\xAC\"}");
    // true and false stay booleans next to 1 and 0 instead of being merged into numbers.
    QTest::addRow("bools are not numbers") << QByteArray("[true,false,1,0]") << QByteArray("[true,false,1,0]");
}

void TestJSONValue::roundTrip()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, compact);

    const auto value = JSONValue::decode(input);
    // The error description is read only when decoding failed; otherwise an empty message is
    // passed.
    QVERIFY2(value, qPrintable(value ? QString() : value.error().description()));
    const QByteArray encoded = value->encode();
    QCOMPARE(encoded, compact);
    // encodedSize must equal the compact output length exactly, not merely bound it.
    QCOMPARE(value->encodedSize(), encoded.size());

    // What we write reads back as the same value, compact or pretty.
    QCOMPARE(decoded(encoded), *value);
    // Pretty output and slash-escaped output must also decode back to the same value.
    QCOMPARE(decoded(value->encode({ .pretty = true })), *value);
    QCOMPARE(decoded(value->encode({ .escapeSlashes = true })), *value);
}

void TestJSONValue::decodedCases()
{
    // "d":1.0 is compared below against the integer 1, and "c":"1" must stay a string. This covers
    // number normalization and type preservation in one document.
    const JSONValue value = decoded(R"({"a": 1, "b": [true, null], "c": "1", "d": 1.0})");
    QCOMPARE(value.type(), JSONValue::Type::object);
    QCOMPARE(value.numberAt(u"a"), std::optional<double>(1));
    const JSONValue::Array* b = value.arrayAt(u"b");
    QVERIFY(b);
    QCOMPARE(b->size(), std::size_t(2));
    QCOMPARE(b->at(0).type(), JSONValue::Type::boolean);
    QCOMPARE(b->at(0).asBool(), std::optional<bool>(true));
    QCOMPARE(b->at(1).type(), JSONValue::Type::null);
    QCOMPARE(value.find(u"c")->type(), JSONValue::Type::string);

    // Built directly from containers: the int literals and nullptr become a number and a null, so
    // the comparison also checks that constructed and decoded values agree.
    const JSONValue expected(JSONValue::Object {
        { QStringLiteral("a"), 1 },
        { QStringLiteral("b"), JSONValue::Array { true, nullptr } },
        { QStringLiteral("c"), QStringLiteral("1") },
        { QStringLiteral("d"), 1 },
    });
    QCOMPARE(value, expected);

    // An empty JSON string is an empty string, not a null one.
    const JSONValue empty = decoded(R"("")");
    // An empty QString that is not null distinguishes a decoded "" from a default QString.
    QVERIFY(empty.asString() && empty.asString()->isEmpty() && !empty.asString()->isNull());
}

void TestJSONValue::equality()
{
    // Equality ignores key order and compares numbers by value, so 2.0 equals 2 and 1.0 equals 1.
    QCOMPARE(decoded(R"({"a":1,"b":[1,2]})"), decoded(R"({"b":[1,2.0],"a":1.0})"));
    // Values of different types never compare equal, even when they would print alike or could
    // convert. Arrays compare by order and length, objects by their full key set and nested
    // values.
    QVERIFY(decoded("1") != decoded("true"));
    QVERIFY(decoded("0") != decoded("false"));
    QVERIFY(decoded("null") != decoded(R"("")"));
    QVERIFY(decoded("[1,2]") != decoded("[2,1]"));
    QVERIFY(decoded("[1,2]") != decoded("[1,2,3]"));
    QVERIFY(decoded(R"({"a":1})") != decoded(R"({"a":1,"b":null})"));
    QVERIFY(decoded(R"({"a":{"x":1}})") != decoded(R"({"a":{"x":2}})"));
    QVERIFY(decoded("{}") != decoded("[]"));
}

void TestJSONValue::lookups()
{
    // Each typed accessor returns the member only when it exists and has exactly that type.
    const JSONValue value = decoded(R"({"s":"text","n":3,"b":false,"o":{"x":1},"a":[1]})");
    QCOMPARE(value.stringAt(u"s"), std::optional<QString>(QStringLiteral("text")));
    QCOMPARE(value.numberAt(u"n"), std::optional<double>(3));
    QCOMPARE(value.boolAt(u"b"), std::optional<bool>(false));
    QVERIFY(value.objectAt(u"o"));
    QVERIFY(value.arrayAt(u"a"));

    // Another case counts as absent, never converted.
    QCOMPARE(value.stringAt(u"n"), std::nullopt);
    QCOMPARE(value.numberAt(u"s"), std::nullopt);
    QCOMPARE(value.numberAt(u"b"), std::nullopt);
    QCOMPARE(value.boolAt(u"n"), std::nullopt);
    QVERIFY(!value.objectAt(u"a"));
    QVERIFY(!value.arrayAt(u"o"));
    // An empty key is an ordinary name here: absent, so find returns null like any other missing
    // key.
    QVERIFY(!value.find(u"missing"));
    QVERIFY(!value.find(u""));

    // On a non-object, every keyed lookup reports absence instead of failing, and asObject returns
    // null.
    const JSONValue notAnObject = decoded(R"(["s"])");
    QVERIFY(!notAnObject.find(u"s"));
    QCOMPARE(notAnObject.stringAt(u"s"), std::nullopt);
    QVERIFY(!notAnObject.asObject());
    // The same no-conversion rule holds for unkeyed access: asNumber on a string yields nullopt.
    QCOMPARE(JSONValue(QStringLiteral("x")).asNumber(), std::nullopt);
}

void TestJSONValue::keysInCodePointOrder()
{
    // U+1F600 is written with surrogates (0xD83D…), below U+FFFD as UTF-16 units but above it
    // as a code point.
    const JSONValue value = decoded("{\"\xF0\x9F\x98\x80\":1,\"\xEF\xBF\xBD\":2,\"a\":3,\"B\":4,\"\":5}");
    // Expected order: "" first, then "B" (0x42) before "a" (0x61), then the U+FFFD key, and the
    // U+1F600 key last.
    QCOMPARE(value.encode(), QByteArray("{\"\":5,\"B\":4,\"a\":3,\"\xEF\xBF\xBD\":2,\"\xF0\x9F\x98\x80\":1}"));
    // A lookup with a QString holding the surrogate pair still finds the key, so ordering by code
    // point does not break key matching.
    QCOMPARE(value.numberAt(QString::fromUtf8("\xF0\x9F\x98\x80")), std::optional<double>(1));
}

void TestJSONValue::badInput_data()
{
    // Each row gives bad input and a substring the error description must contain; an empty
    // substring only requires some description.
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("descriptionPart");

    QTest::addRow("empty") << QByteArray() << QStringLiteral("empty");
    // Once the mark is stripped nothing is left, so the input counts as empty rather than invalid.
    // A second mark is not stripped and fails as invalid.
    QTest::addRow("only a byte order mark") << QByteArray("\xEF\xBB\xBF") << QStringLiteral("empty");
    QTest::addRow("two byte order marks") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF[]") << QStringLiteral("invalid");
    QTest::addRow("only whitespace") << QByteArray(" \n\t ") << QStringLiteral("empty");
    QTest::addRow("truncated object") << QByteArray(R"({"a": [1, 2)") << QStringLiteral("invalid");
    QTest::addRow("truncated string") << QByteArray(R"({"a": "abc)") << QStringLiteral("invalid");
    QTest::addRow("truncated literal") << QByteArray("tru") << QStringLiteral("invalid");
    QTest::addRow("trailing comma") << QByteArray("[1,2,]") << QStringLiteral("invalid");
    QTest::addRow("single quotes") << QByteArray("{'a':1}") << QStringLiteral("invalid");
    QTest::addRow("missing value") << QByteArray(R"({"a":})") << QStringLiteral("invalid");
    QTest::addRow("two documents") << QByteArray("1 2") << QStringLiteral("invalid");
    QTest::addRow("leading zero") << QByteArray("[01]") << QStringLiteral("invalid");
    QTest::addRow("NaN literal") << QByteArray("[NaN]") << QStringLiteral("invalid");
    // 1e400 overflows double, and decoding rejects it rather than producing infinity.
    QTest::addRow("number out of double range") << QByteArray("[1e400]") << QStringLiteral("invalid");
    QTest::addRow("raw control character in string") << QByteArray("\"a\x01z\"") << QStringLiteral("invalid");
    QTest::addRow("bad escape") << QByteArray(R"("\x41")") << QStringLiteral("invalid");
    // A high surrogate escape needs a following low one; alone it cannot become UTF-8.
    QTest::addRow("lone high surrogate escape") << QByteArray(R"("\ud800")") << QStringLiteral("invalid");
    // Raw bytes inside strings are validated as UTF-8, and each of these rows must fail with a
    // UTF-8 error rather than a generic one.
    QTest::addRow("invalid UTF-8 byte") << QByteArray("\"a\xFFz\"") << QStringLiteral("UTF-8");
    QTest::addRow("overlong UTF-8") << QByteArray("\"\xC0\xAF\"") << QStringLiteral("UTF-8");
    QTest::addRow("UTF-8 of a surrogate") << QByteArray("\"\xED\xA0\x80\"") << QStringLiteral("UTF-8");
    QTest::addRow("truncated UTF-8 sequence") << QByteArray("\"\xE2\x82\"") << QStringLiteral("UTF-8");
    // The explicit length 4 keeps the trailing NUL inside the array, so it is trailing content
    // after the document, not a terminator.
    QTest::addRow("NUL byte after document") << QByteArray("[1]\0", 4) << QStringLiteral("invalid");
    // Depth 1000 passes in deepButAllowed and 1025 fails here, so the limit lies between them;
    // 100000 must fail the same way.
    QTest::addRow("nesting 1025 deep") << nested(1025) << QStringLiteral("nested too deeply");
    QTest::addRow("nesting 100000 deep") << nested(100000) << QStringLiteral("nested too deeply");
    // The brackets are never closed, so no wording is required, only a non-empty description.
    QTest::addRow("unclosed nesting 100000 deep") << QByteArray(100000, '[') << QString();
    // Replacing each "{" with "{\"a\":" yields 20000 objects, each holding the next under key a,
    // with 1 at the centre. For example, two levels give {"a":{"a":1}}.
    QTest::addRow("deep objects") << QByteArray(20000, '{').replace("{", "{\"a\":") + "1" + QByteArray(20000, '}')
                                  << QStringLiteral("nested too deeply");
}

void TestJSONValue::badInput()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, descriptionPart);

    const auto value = JSONValue::decode(input);
    QVERIFY(!value);
    // Every failure must carry a description, even when no particular wording is required.
    QVERIFY(!value.error().description().isEmpty());
    if (!descriptionPart.isEmpty())
        QVERIFY2(value.error().description().contains(descriptionPart), qPrintable(value.error().description()));

    // The same bytes through the other entry point (no padding known, always copied).
    QVERIFY(!JSONValue::decode(std::string_view(input.constData(), std::size_t(input.size()))));
}

void TestJSONValue::paddingIsNeverRead()
{
    // Bytes past the end of a byte array with spare capacity stay allocated after truncate();
    // had they been read as part of the document, it would be invalid or longer.
    QByteArray withJunk = R"({"a":"abc"})" + QByteArray(200, '"');
    // Leaves the 11 bytes {"a":"abc"} with the 200 quotes still in the buffer just past the end.
    withJunk.truncate(11);
    // Guards the premise: without at least 64 spare bytes after size(), the case would not place
    // junk beyond the end.
    QVERIFY(withJunk.capacity() - withJunk.size() >= 64);
    QCOMPARE(decoded(withJunk), decoded(R"({"a":"abc"})"));

    QByteArray unterminated = R"({"a":"abc)" + QByteArray(200, '"') + "}";
    // Keeps the 9 bytes {"a":"abc. Reading the quotes beyond it would close the string, and the
    // brace would end the object, so only a decoder that stops at size() rejects it.
    unterminated.truncate(9);
    QVERIFY(!JSONValue::decode(unterminated));

    // No spare capacity: the bytes are copied first.
    const char raw[] = "[1,2,3]";
    // fromRawData neither owns nor extends raw, so the seven bytes "[1,2,3]" must be read without
    // the NUL that follows them in the array.
    QCOMPARE(decoded(QByteArray::fromRawData(raw, 7)), decoded("[1,2,3]"));
    QCOMPARE(JSONValue::decode(std::string_view(raw, 5)).has_value(), false); // "[1,2,"
}

void TestJSONValue::deepButAllowed()
{
    // 1000 levels is under the depth limit, so decoding, compact and pretty encoding, and preview
    // must all cope with it.
    const QByteArray text = nested(1000);
    const auto value = JSONValue::decode(text);
    QVERIFY(value);
    QCOMPARE(value->encode(), text);
    QVERIFY(value->preview(100).startsWith(QLatin1String("[[[[")));
    QVERIFY(!value->prettyText().isEmpty());
}

void TestJSONValue::largeDocumentThenSmall()
{
    // Larger than what a thread keeps its parser buffers for, so they are given back after.
    QByteArray big = "{\"content\":\"";
    // 20 MiB of 'x' plus 14 bytes of framing; the content string must come back with exactly 20 *
    // 1024 * 1024 units.
    big += QByteArray(20 * 1024 * 1024, 'x');
    big += "\"}";
    const auto value = JSONValue::decode(big);
    QVERIFY(value);
    QCOMPARE(value->stringAt(u"content")->size(), 20 * 1024 * 1024);
    QCOMPARE(value->encodedSize(), big.size());
    QCOMPARE(value->encode(), big);

    // A small decode after the big one must still work once the buffers have been given back.
    QCOMPARE(decoded(R"({"after":true})").boolAt(u"after"), std::optional<bool>(true));
}

void TestJSONValue::decodeOnSeveralThreads()
{
    // Hook, MCP and transcript threads decode at the same time; each has its own parser.
    std::atomic<int> failures = 0;
    // Four threads decode 200 documents each; failures is counted atomically and checked once all
    // threads have joined.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 200; ++i) {
                // Pad length varies as i * 7 % 300 (i = 50 gives 50), so document sizes differ
                // between iterations. Keys are already sorted and the text is compact, so encode()
                // must reproduce the input exactly.
                const QByteArray text = QStringLiteral(R"({"i":%1,"pad":"%2","thread":%3})")
                                            .arg(i)
                                            .arg(QString(i * 7 % 300, QLatin1Char('p')))
                                            .arg(t)
                                            .toUtf8();
                const auto value = JSONValue::decode(text);
                // numberAt returns optional<double>, compared here against the int loop counters.
                if (!value || value->numberAt(u"thread") != t || value->numberAt(u"i") != i || value->encode() != text)
                    ++failures;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    QCOMPARE(failures.load(), 0);
}

void TestJSONValue::encodeStrings_data()
{
    // Each row encodes a QString as a JSON string, with or without slash escaping, and gives the
    // exact UTF-8 bytes.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("escapeSlashes");
    QTest::addColumn<QByteArray>("expected");

    const QString path = QStringLiteral("/home/user/project");
    QTest::addRow("slashes kept") << path << false << QByteArray(R"("/home/user/project")");
    QTest::addRow("slashes escaped") << path << true << QByteArray(R"("\/home\/user\/project")");
    // Long enough for the sixteen-unit fast path, with every kind of exception at block edges.
    const QString longPath = QStringLiteral("/usr/local/share/applications/corvane/a/b.json");
    QTest::addRow("long slashes escaped")
        << longPath << true << QByteArray(R"("\/usr\/local\/share\/applications\/corvane\/a\/b.json")");
    QTest::addRow("long slashes kept") << longPath << false << ("\"" + longPath.toUtf8() + "\"");
    QTest::addRow("control characters") << QString::fromUtf16(u"\u0000\u0001\b\t\n\u000b\f\r\u001f\u007f", 10) << false
                                        << QByteArray("\"\\u0000\\u0001\\b\\t\\n\\u000b\\f\\r\\u001f\x7f\"");
    // The quote sits at unit 16, the first of the second block, and the backslash is the last of
    // 33 units.
    QTest::addRow("quote and backslash past sixteen units") << QStringLiteral(
        "0123456789abcdef\"0123456789abcde\\") << false << QByteArray(R"("0123456789abcdef\"0123456789abcde\\")");
    // A 20-unit ASCII run, longer than one block, is followed by units needing two, three and four
    // UTF-8 bytes, ending with U+FFFF.
    QTest::addRow("non-ASCII after ASCII run")
        << QString::fromUtf16(u"0123456789abcdefghij\u00e9\u20ac\U0001F600\uffff") << false
        << QByteArray("\"0123456789abcdefghij\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBF\"");
    // Two units with the top bit set open the first block, followed by 23 ASCII units, 25 in all.
    QTest::addRow("units from 0x8000 up in a block")
        << QString::fromUtf16(u"\u8000\uabcdaaaaaaaaaaaaaaaaaaaaaaa") << false
        << QByteArray("\"\xE8\x80\x80\xEA\xAF\x8D"
                      "aaaaaaaaaaaaaaaaaaaaaaa\"");
    // A lone surrogate of either kind is written as the U+FFFD replacement, keeping the output
    // valid UTF-8.
    QTest::addRow("lone high surrogate") << QString(QChar(0xD83D)) << false << QByteArray("\"\xEF\xBF\xBD\"");
    QTest::addRow("lone low surrogate") << QString(QChar(0xDE00)) << false << QByteArray("\"\xEF\xBF\xBD\"");
    // The high surrogate is followed by ASCII rather than a low surrogate, so it is replaced and
    // the 26 letters after it are encoded unchanged.
    QTest::addRow("high surrogate then ASCII")
        << (QString(QChar(0xD83D)) + QStringLiteral("abcdefghijklmnopqrstuvwxyz")) << false
        << QByteArray("\"\xEF\xBF\xBD"
                      "abcdefghijklmnopqrstuvwxyz\"");
    // Low before high is not a pair, so each unit is replaced separately, giving two replacement
    // sequences.
    QTest::addRow("reversed pair") << (QString(QChar(0xDE00)) + QChar(0xD83D)) << false
                                   << QByteArray("\"\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

void TestJSONValue::encodeStrings()
{
    QFETCH(QString, text);
    QFETCH(bool, escapeSlashes);
    QFETCH(QByteArray, expected);

    const JSONValue value(text);
    const QByteArray encoded = value.encode({ .escapeSlashes = escapeSlashes });
    QCOMPARE(encoded, expected);
    // encodedSize takes no options, so it is compared only where the default, unescaped form was
    // encoded.
    if (!escapeSlashes)
        QCOMPARE(value.encodedSize(), expected.size());

    // Always valid JSON and valid UTF-8, even from lone surrogates.
    QVERIFY(JSONValue::decode(encoded));

    // The same string as an object key is escaped the same way.
    const JSONValue object(JSONValue::Object { { text, nullptr } });
    QCOMPARE(object.encode({ .escapeSlashes = escapeSlashes }), "{" + expected + ":null}");
}

void TestJSONValue::encodeNumbers_data()
{
    // Each row is a double and its exact compact text.
    QTest::addColumn<double>("number");
    QTest::addColumn<QByteArray>("expected");

    QTest::addRow("zero") << 0.0 << QByteArray("0");
    // Negative zero prints as 0, matching how -0 decodes.
    QTest::addRow("negative zero") << -0.0 << QByteArray("0");
    QTest::addRow("integral") << 42.0 << QByteArray("42");
    // Integral values within int64 print as plain integers; 2^63 is the first to fall back to
    // exponent form.
    QTest::addRow("2^53") << 9007199254740992.0 << QByteArray("9007199254740992");
    QTest::addRow("-2^63") << -9223372036854775808.0 << QByteArray("-9223372036854775808");
    QTest::addRow("2^63, past int64") << 9223372036854775808.0 << QByteArray("9.223372036854776e+18");
    QTest::addRow("1e20") << 1e20 << QByteArray("1e+20");
    QTest::addRow("1e300") << 1e300 << QByteArray("1e+300");
    QTest::addRow("a tenth") << 0.1 << QByteArray("0.1");
    // Non-integral values print with the fewest digits that read back to the same double: 0.1
    // stays short, while a third needs sixteen digits.
    QTest::addRow("a third") << 1.0 / 3 << QByteArray("0.3333333333333333");
    QTest::addRow("smallest subnormal") << std::numeric_limits<double>::denorm_min() << QByteArray("5e-324");
    // NaN and both infinities have no JSON form and are written as null.
    QTest::addRow("NaN") << std::nan("") << QByteArray("null");
    QTest::addRow("infinity") << std::numeric_limits<double>::infinity() << QByteArray("null");
    QTest::addRow("minus infinity") << -std::numeric_limits<double>::infinity() << QByteArray("null");
}

void TestJSONValue::encodeNumbers()
{
    QFETCH(double, number);
    QFETCH(QByteArray, expected);

    const JSONValue value(JSONValue::Array { number });
    QCOMPARE(value.encode(), "[" + expected + "]");
    // The two extra bytes are the array brackets.
    QCOMPARE(value.encodedSize(), expected.size() + 2);

    const auto back = JSONValue::decode(value.encode());
    QVERIFY(back);
    // Only finite numbers are checked on the way back; non-finite ones were written as null and
    // cannot come back as numbers.
    if (std::isfinite(number))
        QCOMPARE(back->asArray()->at(0).asNumber(), std::optional<double>(number));
}

void TestJSONValue::prettyShape()
{
    // Pretty output indents two spaces per level, puts ": " after keys, sorts keys, and writes
    // empty containers as {} and [] on one line.
    const JSONValue value = decoded(R"({"z":{"b":[1,{"c":null},[]],"a":{}},"path":"/tmp/x","ok":true})");
    const QByteArray expected = R"({
  "ok": true,
  "path": "/tmp/x",
  "z": {
    "a": {},
    "b": [
      1,
      {
        "c": null
      },
      []
    ]
  }
})";
    QCOMPARE(value.encode({ .pretty = true }), expected);
    // Slash escaping applies in pretty mode too and changes only the path string.
    QCOMPARE(value.encode({ .pretty = true, .escapeSlashes = true }),
        QByteArray(expected).replace("\"/tmp/x\"", "\"\\/tmp\\/x\""));
    // A top-level empty array or scalar has nothing to indent and prints as in compact form.
    QCOMPARE(decoded("[]").encode({ .pretty = true }), QByteArray("[]"));
    QCOMPARE(decoded("3").encode({ .pretty = true }), QByteArray("3"));
}

void TestJSONValue::prettyText()
{
    // prettyText returns the pretty form as a QString. Non-ASCII text survives the trip through
    // UTF-8, and slashes are not escaped.
    const JSONValue value = decoded("{\"file_path\":\"/src/caf\xC3\xA9.txt\",\"lines\":[1,2]}");
    QCOMPARE(value.prettyText(),
        QString::fromUtf8("{\n  \"file_path\": \"/src/caf\xC3\xA9.txt\",\n  \"lines\": [\n"
                          "    1,\n    2\n  ]\n}"));
}

void TestJSONValue::preview_data()
{
    // Each row gives JSON text, a limit in UTF-16 units and the expected one-line preview.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("expected");

    const QString ellipsis = QString(QChar(0x2026));
    // Numbers print as they do in compact encoding.
    QTest::addRow("integral double") << QByteArray("2.0") << 100 << QStringLiteral("2");
    QTest::addRow("fraction") << QByteArray("2.5") << 100 << QStringLiteral("2.5");
    QTest::addRow("negative integer") << QByteArray("-17") << 100 << QStringLiteral("-17");
    QTest::addRow("beyond int64 as double") << QByteArray("1e20") << 100 << QStringLiteral("1e+20");
    QTest::addRow("bools and null") << QByteArray("[true,false,null]") << 100 << QStringLiteral("[true, false, null]");
    // Objects show without braces as "key: value" pairs joined by ", " in key order, while arrays
    // keep their brackets. So {} previews as empty and [] as "[]".
    QTest::addRow("object sorted by key") << QByteArray(R"({"b":1,"a":"x"})") << 100 << QStringLiteral("a: x, b: 1");
    QTest::addRow("empty object") << QByteArray("{}") << 100 << QString();
    QTest::addRow("empty array") << QByteArray("[]") << 100 << QStringLiteral("[]");
    // Strings appear without quotes or escapes.
    QTest::addRow("string unquoted") << QByteArray(R"("ls -la")") << 100 << QStringLiteral("ls -la");
    // Text longer than the limit is cut to the limit and followed by the ellipsis U+2026, which
    // does not count toward the limit.
    QTest::addRow("300 characters at 200")
        << ("\"" + QByteArray(300, 'q') + "\"") << 200 << QString(200, QLatin1Char('q')) + ellipsis;
    QTest::addRow("exactly the limit") << QByteArray(R"("abcde")") << 5 << QStringLiteral("abcde");
    QTest::addRow("one over the limit") << QByteArray(R"("abcdef")") << 5 << QStringLiteral("abcde") + ellipsis;
    // A zero or negative limit leaves nothing but the ellipsis.
    QTest::addRow("limit zero") << QByteArray(R"("a")") << 0 << ellipsis;
    QTest::addRow("negative limit") << QByteArray(R"("a")") << -5 << ellipsis;
    // Each CR and each LF becomes one space, so "\r\n" gives two spaces.
    QTest::addRow("newlines become spaces")
        << QByteArray(R"("one\ntwo\r\nthree")") << 100 << QStringLiteral("one two  three");
    QTest::addRow("newline in nested value") << QByteArray(R"({"cmd":"a\nb"})") << 100 << QStringLiteral("cmd: a b");
    // Within an object each value is cut at 60 units with its own ellipsis, and within an array
    // each element at 40, before the whole result is limited.
    QTest::addRow("object values cut at 60")
        << ("{\"k\":\"" + QByteArray(70, 'v') + "\",\"l\":1}") << 200
        << QStringLiteral("k: ") + QString(60, QLatin1Char('v')) + ellipsis + QStringLiteral(", l: 1");
    QTest::addRow("array elements cut at 40")
        << ("[\"" + QByteArray(50, 'e') + "\",2]") << 200
        << QStringLiteral("[") + QString(40, QLatin1Char('e')) + ellipsis + QStringLiteral(", 2]");
    // A nested object is flattened without braces while nested arrays keep theirs; "ids" sorts
    // before "tool_input".
    QTest::addRow("nested containers") << QByteArray(
        R"({"tool_input":{"command":"ls","description":"List"},"ids":[1,[2,3]]})")
                                       << 200
                                       << QStringLiteral(
                                              "ids: [1, [2, 3]], tool_input: command: ls, description: List");
    // The full text "a: 1234567890, b: x" is cut at 10 units, leaving "a: " and seven digits.
    QTest::addRow("whole result cut") << QByteArray(R"({"a":"1234567890","b":"x"})") << 10
                                      << QStringLiteral("a: 1234567") + ellipsis;
    // U+1F600 occupies units 2 and 3. A limit of 3 would split the pair, so the cut falls back to
    // 2 units.
    QTest::addRow("surrogate pair not split") << QByteArray("\"ab\xF0\x9F\x98\x80"
                                                            "cd\"")
                                              << 3 << QStringLiteral("ab") + ellipsis;
    // With a limit of 4, the whole pair fits and is kept.
    QTest::addRow("surrogate pair kept whole") << QByteArray("\"ab\xF0\x9F\x98\x80"
                                                             "cd\"")
                                               << 4 << QString::fromUtf8("ab\xF0\x9F\x98\x80") + ellipsis;
}

void TestJSONValue::preview()
{
    QFETCH(QByteArray, json);
    QFETCH(int, limit);
    QFETCH(QString, expected);

    QCOMPARE(decoded(json).preview(limit), expected);
}

void TestJSONValue::previewStopsEarlyOnHugeValues()
{
    // Building the whole text first and cutting after would give the same result; check the
    // early stop keeps it.
    JSONValue::Object members;
    JSONValue::Array items;
    for (int i = 0; i < 5000; ++i) {
        // Keys are zero-padded to four digits (e.g. k0007), so sorted key order matches numeric
        // order and k0000, k0001 come first.
        members.emplace(QStringLiteral("k%1").arg(i, 4, 10, QLatin1Char('0')), i);
        // Each element holds a newline, which must still become a space when the preview stops
        // early.
        items.emplace_back(QStringLiteral("line\n%1").arg(i));
    }
    const QString ellipsis = QString(QChar(0x2026));
    // "k0000: 0, k0001: 1, " is exactly 20 units, so the cut lands right after a separator.
    QCOMPARE(JSONValue(members).preview(20), QStringLiteral("k0000: 0, k0001: 1, ") + ellipsis);
    QCOMPARE(JSONValue(items).preview(21), QStringLiteral("[line 0, line 1, line") + ellipsis);
    // Three units past the first 20 end inside the third key.
    QCOMPARE(JSONValue(members).preview(23), QStringLiteral("k0000: 0, k0001: 1, k00") + ellipsis);
}

CORVANE_TEST(TestJSONValue)
#include "TestJSONValue.moc"
