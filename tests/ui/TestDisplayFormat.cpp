/*
 * Pins down the display helpers for token counts, durations and tint colours with data-driven
 * tables. Each _data slot lists rows, and the matching slot fetches one row and compares the
 * helper's output. The rows double as worked examples of the rounding and unit thresholds.
 */
#include "ui/display/DisplayFormat.h"

#include "TestRegistry.h"

#include <QTest>

#include <optional>

// Lets the tint table carry an optional string, where an empty optional means no tint was chosen.
Q_DECLARE_METATYPE(std::optional<QString>)

class TestDisplayFormat : public QObject {
    Q_OBJECT
private slots:
    void tokenCounts_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("expected");
        QTest::addRow("negative") << qint64(-5) << QStringLiteral("-5");
        QTest::addRow("zero") << qint64(0) << QStringLiteral("0");
        QTest::addRow("999") << qint64(999) << QStringLiteral("999");
        // Counts under 1000 print as plain integers, negatives included; from 1000 on they switch
        // to thousands with one decimal, so 12,345 becomes 12.3k.
        QTest::addRow("1,000") << qint64(1000) << QStringLiteral("1.0k");
        QTest::addRow("12,345") << qint64(12345) << QStringLiteral("12.3k");
        // The unit is chosen from the raw count, not the rounded value: 999,999 is still under a
        // million and rounds to 1000.0k.
        QTest::addRow("999,999 stays in thousands") << qint64(999999) << QStringLiteral("1000.0k");
        QTest::addRow("1,000,000") << qint64(1000000) << QStringLiteral("1.00M");
        QTest::addRow("2,345,678") << qint64(2345678) << QStringLiteral("2.35M");
        // Millions carry two decimals and there is no larger unit, so ten billion stays 10000.00M.
        QTest::addRow("ten billion") << qint64(10000000000) << QStringLiteral("10000.00M");
    }
    void tokenCounts()
    {
        QFETCH(qint64, count);
        QFETCH(QString, expected);
        QCOMPARE(formatTokenCount(count), expected);
    }

    void durations_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::addRow("zero") << 0.0 << QStringLiteral("0.0s");
        // Under ten seconds one decimal is kept, so 9.94 gives 9.9s; from ten on, seconds round to
        // whole numbers, so 59.6 becomes 60s instead of a minute.
        QTest::addRow("below ten") << 9.94 << QStringLiteral("9.9s");
        QTest::addRow("ten") << 10.0 << QStringLiteral("10s");
        QTest::addRow("59.6 rounds up") << 59.6 << QStringLiteral("60s");
        QTest::addRow("one minute") << 60.0 << QStringLiteral("1m 0s");
        // From sixty seconds on, minutes and truncated seconds are shown: 125.7 gives 2m 5s, and
        // an hour stays in minutes.
        QTest::addRow("125.7 truncates") << 125.7 << QStringLiteral("2m 5s");
        QTest::addRow("an hour") << 3600.0 << QStringLiteral("60m 0s");
    }
    void durations()
    {
        QFETCH(double, seconds);
        QFETCH(QString, expected);
        QCOMPARE(formatDuration(seconds), expected);
    }

    void tints_data()
    {
        QTest::addColumn<std::optional<QString>>("tint");
        QTest::addColumn<int>("expected");
        QTest::addRow("blue") << std::optional<QString>(QStringLiteral("blue")) << int(SystemColor::blue);
        QTest::addRow("teal") << std::optional<QString>(QStringLiteral("teal")) << int(SystemColor::teal);
        QTest::addRow("none") << std::optional<QString>() << -1;
        // Raw values match case-sensitively, so Blue is unknown; both unknown and absent tints are
        // coded -1 and expect the secondary label colour.
        QTest::addRow("unknown raw value") << std::optional<QString>(QStringLiteral("Blue")) << -1;
    }
    void tints()
    {
        QFETCH(std::optional<QString>, tint);
        QFETCH(int, expected);
        const QColor want = expected < 0 ? secondaryLabelColor() : systemColor(SystemColor(expected));
        QCOMPARE(tintColor(tint), want);
    }
};

CORVANE_TEST(TestDisplayFormat)
#include "TestDisplayFormat.moc"
