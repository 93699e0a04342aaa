/*
 * Tests ScrollingTerminalView and TerminalContainerView against real shell programs started
 * through the recording login shell. Scrolling tests fill the scrollback with seq output, send
 * synthetic wheel events straight to the display widget and read the scroll bar. Mouse and
 * clipboard tests run inputRecorderCommand and compare the bytes it logs with the expected input.
 */
#include "terminal/ScrollingTerminalView.h"
#include "terminal/TerminalContainerView.h"

#include "TerminalTestSupport.h"
#include "TestRegistry.h"

#include <QApplication>
#include <QClipboard>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <cmath>

using namespace terminaltest;

namespace {

void sendWheel(ScrollingTerminalView& view, QPoint angleDelta, QPoint pixelDelta = {},
    Qt::KeyboardModifiers modifiers = Qt::NoModifier, QPointF position = { 100, 100 })
{
    // Events go to the display widget rather than the view and are delivered synchronously, so the
    // scroll bar can be read right after.
    QWidget* display = view.terminalDisplay();
    QWheelEvent event(position, QPointF(display->mapToGlobal(position.toPoint())), pixelDelta, angleDelta, Qt::NoButton,
        modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(display, &event);
}

// Lines between the viewport and the newest output.
int offsetFromBottom(const ScrollingTerminalView& view)
{
    return view.verticalScrollBar()->maximum() - view.verticalScrollBar()->value();
}

// The centre of a screen cell, in display coordinates.
QPointF cellCentre(const ScrollingTerminalView& view, int column, int row)
{
    auto& terminal = const_cast<ScrollingTerminalView&>(view);
    // The scroll bar's width is taken off the display width before it is divided among the
    // columns.
    const double width = view.terminalDisplay()->width() - view.verticalScrollBar()->width();
    const double cellWidth = width / terminal.screenColumnsCount();
    const double cellHeight = double(view.terminalDisplay()->height()) / terminal.screenLinesCount();
    return { (column + 0.5) * cellWidth, (row + 0.5) * cellHeight };
}

} // namespace

// Wheel, pointer, clipboard and focus handling of the terminal view, against real programs.
class TestScrollingTerminalView : public QObject {
    Q_OBJECT

private:
    // A shown terminal whose scrollback holds 300 numbered lines.
    std::unique_ptr<ScrollingTerminalView> terminalWithScrollback(const QTemporaryDir& dir)
    {
        // seq prints 300 lines and READY marks their end; sleep keeps the program alive so the
        // scrollback stays put.
        auto view = startShownTerminal(
            dir.path(), QStringLiteral("seq 1 300; printf READY; exec sleep 60"), TerminalTheme::dark());
        if (!view)
            return nullptr;
        OutputRecorder output(view.get());
        if (!QTest::qWaitFor([&] { return output.contains(QStringLiteral("READY")); }, 10000))
            return nullptr;
        // READY can show up before the scroll bar has grown, so its maximum is awaited separately.
        if (!QTest::qWaitFor([&] { return view->verticalScrollBar()->maximum() >= 250; }, 10000))
            return nullptr;
        return view;
    }

private slots:
    void wheelScrollsTheScrollback_data()
    {
        QTest::addColumn<int>("angle");
        QTest::addColumn<int>("startOffset");
        QTest::addColumn<int>("expectedOffset");
        // angle is the vertical wheel delta in eighths of a degree, 120 per notch, and offsets
        // count lines from the newest output; one notch moves 3 lines.
        QTest::addRow("one notch towards older output") << 120 << 0 << 3;
        QTest::addRow("2.6 notches scroll 9 lines") << 312 << 0 << 9;
        QTest::addRow("one notch towards newer output") << -120 << 10 << 7;
        QTest::addRow("clamped at the newest output") << -120 << 0 << 0;
        // -1 stands for one screenful and is replaced by the screen's line count inside the test.
        QTest::addRow("a flick scrolls at most a screenful") << 20 * 120 << 0 << -1;
        QTest::addRow("an eighth notch of a fine wheel waits") << 15 << 0 << 0;
    }
    void wheelScrollsTheScrollback()
    {
        QFETCH(int, angle);
        QFETCH(int, startOffset);
        QFETCH(int, expectedOffset);
        QTemporaryDir dir;
        auto view = terminalWithScrollback(dir);
        QVERIFY(view);
        if (expectedOffset < 0)
            expectedOffset = view->screenLinesCount();
        QScrollBar* bar = view->verticalScrollBar();
        // Places the viewport startOffset lines above the newest output.
        bar->setValue(bar->maximum() - startOffset);

        sendWheel(*view, { 0, angle });
        QCOMPARE(offsetFromBottom(*view), expectedOffset);
    }

    void fineWheelStepsAddUp()
    {
        QTemporaryDir dir;
        auto view = terminalWithScrollback(dir);
        QVERIFY(view);
        // Eight eighth-notch steps add up to 120, one full notch, so the view must carry
        // remainders between events to reach 3 lines.
        for (int i = 0; i < 8; ++i)
            sendWheel(*view, { 0, 15 });
        QCOMPARE(offsetFromBottom(*view), 3);
    }

    void preciseScrollingGathersWholeLines()
    {
        QTemporaryDir dir;
        auto view = terminalWithScrollback(dir);
        QVERIFY(view);
        const double rowHeight = double(view->terminalDisplay()->height()) / view->screenLinesCount();
        // Rounded up, so two halves are never short of a row.
        const int halfRow = int(std::ceil(rowHeight / 2));
        QList<int> offsets;
        for (int i = 0; i < 6; ++i) {
            // The expected offsets show the pixel delta being used: a line scrolls only on every
            // second event, once the gathered pixels reach a row.
            sendWheel(*view, { 0, 2 * halfRow }, { 0, halfRow });
            offsets << offsetFromBottom(*view);
        }
        QCOMPARE(offsets, QList<int>({ 0, 1, 1, 2, 2, 3 }));
    }

    void wheelGoesToProgramsThatAskForTheMouse_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("angle");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QByteArray>("report");
        // Reports for the cell at column 3, row 2 (1-based); one report per line of a notch.
        QTest::addRow("wheel up") << "\\033[?1000h" << 120 << Qt::KeyboardModifiers() << QByteArray("\x1b[M`#\"");
        QTest::addRow("wheel down with shift")
            << "\\033[?1000h" << -120 << Qt::KeyboardModifiers(Qt::ShiftModifier) << QByteArray("\x1b[Me#\"");
        QTest::addRow("SGR wheel up with alt and control")
            << "\\033[?1002h\\033[?1006h" << 120 << Qt::KeyboardModifiers(Qt::AltModifier | Qt::ControlModifier)
            << QByteArray("\x1b[<88;3;2M");
    }
    void wheelGoesToProgramsThatAskForTheMouse()
    {
        QFETCH(QString, setup);
        QFETCH(int, angle);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QByteArray, report);
        QTemporaryDir dir;
        const QString received = dir.filePath(QStringLiteral("received"));
        auto view = startShownTerminal(dir.path(), inputRecorderCommand(received, setup), TerminalTheme::dark());
        QVERIFY(view);
        OutputRecorder output(view.get());
        QTRY_VERIFY(output.contains(QStringLiteral("READY")));
        // Waits until the terminal has taken in the mouse mode printed by setup, so the wheel
        // meets the reporting state under test.
        QTRY_VERIFY(view->programUsesMouse());

        // Cell (2, 1), counted from 0, is column 3, row 2 of the data comments.
        sendWheel(*view, { 0, angle }, {}, modifiers, cellCentre(*view, 2, 1));
        const QByteArray expected = report.repeated(ScrollingTerminalView::linesPerNotch);
        QCOMPARE(waitForFileContaining(received, expected), expected);
    }

    void pointerMotionAloneIsNotReported()
    {
        QTemporaryDir dir;
        const QString received = dir.filePath(QStringLiteral("received"));
        auto view = startShownTerminal(
            dir.path(), inputRecorderCommand(received, QStringLiteral("\\033[?1003h")), TerminalTheme::dark());
        QVERIFY(view);
        OutputRecorder output(view.get());
        QTRY_VERIFY(output.contains(QStringLiteral("READY")));
        QTRY_VERIFY(view->programUsesMouse());

        // Moves across the display with no button held, from x 10 to 190 in steps of 30.
        for (int x = 10; x < 200; x += 30) {
            QMouseEvent move(QEvent::MouseMove, QPointF(x, 40), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(view->terminalDisplay(), &move);
        }
        view->sendInput(QStringLiteral("Z"));
        // cat appends in arrival order, so an exact "Z" shows that no motion report was written
        // before the key.
        QCOMPARE(waitForFileContaining(received, "Z"), QByteArray("Z"));
    }

    void copiesAndPastesWithControlShift()
    {
        QTemporaryDir dir;
        const QString received = dir.filePath(QStringLiteral("received"));
        auto view = startShownTerminal(
            dir.path(), inputRecorderCommand(received, QStringLiteral("hello world\\r\\n")), TerminalTheme::dark());
        QVERIFY(view);
        OutputRecorder output(view.get());
        QTRY_VERIFY(output.contains(QStringLiteral("READY")));
        QWidget* display = view->terminalDisplay();

        // Row 0 holds the text printed by setup; columns 0 to 4 inclusive select the five letters
        // of hello.
        view->setSelectionStart(0, 0);
        view->setSelectionEnd(0, 4);
        QCOMPARE(view->selectedText(false), QStringLiteral("hello"));
        // Clearing first means the next check can only pass through the Ctrl+Shift+C copy.
        QApplication::clipboard()->clear();
        QTest::keyClick(display, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("hello"));

        // The check mark makes the comparison cover non-ASCII text arriving as UTF-8.
        const QString pasted = QStringLiteral("pasted \u2713 text");
        QApplication::clipboard()->setText(pasted);
        QTest::keyClick(display, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        // Neither key reaches the program as a control character.
        QCOMPARE(waitForFileContaining(received, "text"), pasted.toUtf8());
    }

    void hostedTerminalTakesTheFocus()
    {
        QTemporaryDir dir;
        auto first = std::make_unique<ScrollingTerminalView>();
        auto second = std::make_unique<ScrollingTerminalView>();
        // QPointer becomes null if the first view is deleted, which lets the check after deleting
        // the container see it.
        QPointer<ScrollingTerminalView> firstAlive(first.get());

        QWidget window;
        auto* container = new TerminalContainerView(&window);
        window.resize(600, 400);
        container->resize(600, 400);
        container->host(first.get());
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_VERIFY(first->terminalDisplay()->hasFocus());
        QCOMPARE(first->parentWidget(), container);

        container->host(second.get());
        QTRY_VERIFY(second->terminalDisplay()->hasFocus());
        // Replacing the hosted view detaches the old one and hides it without deleting it.
        QVERIFY(first->parentWidget() == nullptr);
        QVERIFY(first->isHidden());

        container->host(second.get()); // the same view again changes nothing
        QCOMPARE(container->hosted(), second.get());

        delete container; // the views belong to the registry, not to the window
        QVERIFY(firstAlive);
        QVERIFY(second->parentWidget() == nullptr);
    }
};

// Registers the class under the name TestScrollingTerminalView, the name matched by -class or
// CORVANE_TEST_CLASS.
CORVANE_TEST(TestScrollingTerminalView)
#include "TestScrollingTerminalView.moc"
