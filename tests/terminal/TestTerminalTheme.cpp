/*
 * Checks how the terminal theme and font are chosen, and that colours and fonts reach live
 * terminals. The palette test prints one reverse-video row and sixteen background-coloured rows in
 * a shown terminal, then grabs the view as an image. It reads one pixel per row, finding the rows
 * from the first one, which is painted in the foreground colour. The restyling test changes theme,
 * font and cursor through the registry and checks the running process is unchanged.
 */
#include "terminal/ScrollingTerminalView.h"
#include "terminal/TerminalFont.h"
#include "terminal/TerminalRegistry.h"
#include "terminal/TerminalTheme.h"

#include "TerminalTestSupport.h"
#include "TestRegistry.h"
#include "TestSupport.h"

#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using namespace terminaltest;

namespace {

// A reverse-video row (the foreground colour) followed by one row per palette colour, each ten
// cells of that background colour.
QString paletteRowsCommand()
{
    // The \\033 text is handed to printf, which turns it into ESC. Code 7m swaps foreground and
    // background, so this row's cells show the foreground colour.
    QString format = QStringLiteral("\\033[7m          \\033[0m\\n");
    for (int i = 0; i < 16; ++i) {
        // SGR codes 40–47 select the eight normal background colours and 100–107 the eight bright
        // ones, so i = 9 gives 101.
        const int code = i < 8 ? 40 + i : 100 + i - 8;
        format += QStringLiteral("\\033[%1m          \\033[0m\\n").arg(code);
    }
    // DONE marks that every row was printed, and sleep keeps the terminal open while it is
    // grabbed.
    return QStringLiteral("printf '%1'; printf DONE; exec sleep 60").arg(format);
}

struct PaletteRows {
    int top = -1; // first pixel row of the reverse-video row
    int rowHeight = 0;
    int x = 0;
};

// Finds the rows in a screenshot by the reverse-video row, whose colour differs from the background.
PaletteRows locateRows(const QImage& image, const TerminalTheme& theme, int x)
{
    PaletteRows rows;
    rows.x = x;
    // Scans down column x. top is the first pixel in the foreground colour, and rowHeight ends at
    // the first pixel after it that differs. If no such pixel exists, rowHeight stays 0.
    for (int y = 0; y < image.height(); ++y) {
        const bool isForeground = image.pixelColor(x, y) == theme.foreground;
        if (isForeground && rows.top < 0)
            rows.top = y;
        if (!isForeground && rows.top >= 0) {
            rows.rowHeight = y - rows.top;
            break;
        }
    }
    return rows;
}

QColor colourOfRow(const QImage& image, const PaletteRows& rows, int row)
{
    // Samples the vertical middle of a row: row 0 is the reverse-video row, and row n (1–16) shows
    // palette colour n−1. For example, with top 20 and height 17, row 2 reads y = 20 + 34 + 8 =
    // 62.
    return image.pixelColor(rows.x, rows.top + rows.rowHeight * row + rows.rowHeight / 2);
}

} // namespace

Q_DECLARE_METATYPE(TerminalAppearance)

// The two terminal themes, the terminal font, and how both reach live terminals.
class TestTerminalTheme : public QObject {
    Q_OBJECT

private slots:
    void choosesTheThemeForTheAppearance_data()
    {
        QTest::addColumn<TerminalAppearance>("appearance");
        QTest::addColumn<bool>("applicationIsDark");
        QTest::addColumn<bool>("expectDark");
        // An explicit dark or light appearance wins over the application; only followApp uses the
        // application's darkness.
        QTest::addRow("dark in a light application") << TerminalAppearance::dark << false << true;
        QTest::addRow("light in a dark application") << TerminalAppearance::light << true << false;
        QTest::addRow("following a dark application") << TerminalAppearance::followApp << true << true;
        QTest::addRow("following a light application") << TerminalAppearance::followApp << false << false;
    }
    void choosesTheThemeForTheAppearance()
    {
        QFETCH(TerminalAppearance, appearance);
        QFETCH(bool, applicationIsDark);
        QFETCH(bool, expectDark);
        const TerminalTheme& theme = terminalThemeFor(appearance, applicationIsDark);
        QCOMPARE(theme.isDark, expectDark);
        QCOMPARE(theme, expectDark ? TerminalTheme::dark() : TerminalTheme::light());
    }

    void choosesTheFont()
    {
        // Requires the DejaVu Sans Mono family to be installed on the test machine.
        const QFont named = terminalFontFor(QStringLiteral("DejaVu Sans Mono"), 15);
        QCOMPARE(QFontInfo(named).family(), QStringLiteral("DejaVu Sans Mono"));
        QCOMPARE(named.pointSizeF(), 15.0);

        // An unknown family falls back to a fixed-pitch font of normal weight that keeps the
        // requested size.
        const QFont fallback = terminalFontFor(QStringLiteral("No Such Family 1234"), 9.5);
        QVERIFY(QFontInfo(fallback).fixedPitch());
        QCOMPARE(fallback.pointSizeF(), 9.5);
        QCOMPARE(fallback.weight(), int(QFont::Normal));

        // A negative size gives the default of 13 points.
        QCOMPARE(terminalFontFor(QString(), -4).pointSizeF(), 13.0);
    }

    void paintsThePalette_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addRow("dark") << true;
        QTest::addRow("light") << false;
    }
    void paintsThePalette()
    {
        QFETCH(bool, dark);
        const TerminalTheme& theme = dark ? TerminalTheme::dark() : TerminalTheme::light();
        QTemporaryDir dir;
        auto view = startShownTerminal(dir.path(), paletteRowsCommand(), theme);
        QVERIFY(view);
        OutputRecorder output(view.get());
        QTRY_VERIFY(output.contains(QStringLiteral("DONE")));

        // Five widths of M lies inside the ten-cell rows and away from the left edge.
        const int x = QFontMetrics(view->terminalDisplay()->font()).horizontalAdvance(QLatin1Char('M')) * 5;
        QImage image;
        PaletteRows rows;
        // The display repaints from a timer after the output arrived.
        const bool painted = QTest::qWaitFor(
            [&] {
                image = view->grab().toImage();
                rows = locateRows(image, theme, x);
                // Waits for the last row, palette colour 15, to be painted, which means every row
                // above it is in place too.
                return rows.rowHeight > 0 && colourOfRow(image, rows, 16) == theme.palette[15];
            },
            10000);
        const QString name = QStringLiteral("screenshots/terminal-palette-%1.png")
                                 .arg(dark ? QLatin1String("dark") : QLatin1String("light"));
        QVERIFY(QDir().mkpath(testsupport::buildPath(QStringLiteral("screenshots"))));
        // The screenshot is saved before the painted check, so a failure still leaves the image
        // behind for inspection.
        QVERIFY(image.save(testsupport::buildPath(name)));
        QVERIFY2(painted, "the palette rows were not painted");

        QCOMPARE(theme.background, QColor(dark ? "#16181D" : "#FAFAF8"));
        QCOMPARE(theme.foreground, QColor(dark ? "#D8DEE9" : "#383A42"));
        QCOMPARE(colourOfRow(image, rows, 0), theme.foreground);
        for (int i = 0; i < 16; ++i)
            QCOMPARE(colourOfRow(image, rows, i + 1), theme.palette[std::size_t(i)]);
        // Beside the rows, and below them, the terminal background.
        QCOMPARE(image.pixelColor(x * 4, rows.top + rows.rowHeight * 3), theme.background);
        QCOMPARE(image.pixelColor(x, image.height() - 4), theme.background);
    }

    void restylesLiveTerminalsWithoutRestartingThem()
    {
        QTemporaryDir dir;
        TerminalRegistry registry(recordingHost(dir.path(), QProcessEnvironment()));
        ScrollingTerminalView* view = registry.startTerminal(
            TerminalSession { QStringLiteral("A"), dir.path(), dir.path(), QStringLiteral("sleep 60") },
            TerminalTheme::dark(), terminalFontFor(QString(), 12), TerminalCursorStyle::block, std::nullopt);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        const qint64 pid = view->processId();
        // A point near the bottom of the view lies below the shell's output, so it shows the plain
        // background.
        const QPoint inside(view->width() / 2, view->height() - 10);
        QTRY_COMPARE(view->grab().toImage().pixelColor(inside), TerminalTheme::dark().background);

        registry.applyTerminalStyle(
            TerminalTheme::light(), terminalFontFor(QStringLiteral("DejaVu Sans Mono"), 16), TerminalCursorStyle::bar);
        QTRY_COMPARE(view->grab().toImage().pixelColor(inside), TerminalTheme::light().background);
        QCOMPARE(view->getTerminalFont().pointSizeF(), 16.0);
        // The same pid, still running, shows the new theme, font and cursor reached the view
        // without a new child process.
        QCOMPARE(view->processId(), pid);
        QVERIFY(view->isProcessRunning());
    }
};

CORVANE_TEST(TestTerminalTheme)
#include "TestTerminalTheme.moc"
