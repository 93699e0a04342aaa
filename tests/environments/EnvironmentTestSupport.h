/*
 * Helpers for the environment tests: decoding JSON fixture text, pretty-printing values for
 * failure messages, building string lists and building a baseline environment record, plus a macro
 * that compares two JSON values structurally and prints both on a mismatch.
 */
#pragma once

#include "environments/ClaudeEnvironment.h"
#include "servers/JSONValue.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTest>

#include <initializer_list>

// Small helpers shared by the environment tests.
namespace environmenttest {

// Stops the whole run with qFatal on fixture text that does not decode, because such text is a
// fault in the test data rather than in the code under test.
inline JSONValue json(const QByteArray& text)
{
    auto value = JSONValue::decode(text);
    if (!value)
        qFatal("test JSON does not decode: %s", text.constData());
    return *value;
}

inline QString describe(const JSONValue& value)
{
    // Pretty output with unescaped slashes keeps paths readable when the macro prints a mismatch.
    return QString::fromUtf8(value.encode({ .pretty = true, .escapeSlashes = false }));
}

inline QStringList strings(std::initializer_list<const char*> items)
{
    QStringList result;
    for (const char* item : items)
        result << QString::fromUtf8(item);
    return result;
}

// The key doubles as the name. The creation time is a fixed UTC value with no seconds or fraction,
// so records built here compare equal to ones loaded back from disk.
inline ClaudeEnvironment environment(const QString& key, bool bypass = false, const QStringList& tools = {})
{
    ClaudeEnvironment result;
    result.key = key;
    result.name = key;
    result.createdAt = QDateTime(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC);
    result.bypassPermissions = bypass;
    result.allowedTools = tools;
    return result;
}

} // namespace environmenttest

// Structural comparison of two JSON values, printing both on a mismatch.
#define CORVANE_COMPARE_JSON(actual, expected)                                                                         \
    do {                                                                                                               \
        const JSONValue actual_ = (actual);                                                                            \
        const JSONValue expected_ = (expected);                                                                        \
        QVERIFY2(actual_ == expected_,                                                                                 \
            qPrintable(QStringLiteral("\nactual:   %1\nexpected: %2")                                                  \
                           .arg(environmenttest::describe(actual_), environmenttest::describe(expected_))));           \
    } while (false)
