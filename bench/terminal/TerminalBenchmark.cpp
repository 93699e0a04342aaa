// Measures what the session terminal layer costs on top of QTermWidget:
//  - throughput: 64 MiB of coloured text through a registry terminal and through a bare QTermWidget
//    with the same font and size, until the emulator has consumed the last byte;
//  - memory: resident memory of this process added per live terminal with 10,000 lines of scrollback.
// Prints one JSON object per line.

#include "terminal/ScrollingTerminalView.h"
#include "terminal/TerminalFont.h"
#include "terminal/TerminalRegistry.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <qtermwidget.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

// Writes a generated payload to a temporary file and times two kinds of run over it, both driven
// by the same shell script: it prints READY, blocks on a read, prints the file and then sets the
// window title. Each run starts timing when a carriage return releases the read and stops when the
// emulator reports that title. Bare and registry runs alternate, and the median of each kind gives
// the rate. The memory part samples resident size after a warm-up terminal, starts more terminals
// that overflow their scrollback, then samples again and divides by the terminal count.
constexpr qint64 payloadBytes = 64LL * 1024 * 1024;
constexpr int rounds = 3;
constexpr int memoryTerminals = 10;
// Tied to the view's scrollback limit; memory() prints 100 lines more than this so every history
// is full.
constexpr int scrollbackFill = ScrollingTerminalView::scrollbackLines;

// Text as a busy session prints it: words, numbers, UTF-8, 16-, 256- and true-colour escapes.
QByteArray payload()
{
    static const char* const words[] = { "const", "return", "session", "terminal", "\xc3\xa9t\xc3\xa9", "42", "0x7f3a",
        "render", "\xe2\x94\x82", "agent", "token", "// note" };
    QByteArray chunk;
    for (int line = 0; chunk.size() < 1024 * 1024; ++line) {
        if (line % 3 == 0)
            chunk += "\x1b[3" + QByteArray::number(line % 8) + 'm';
        else if (line % 3 == 1)
            chunk += "\x1b[38;5;" + QByteArray::number(line % 256) + 'm';
        else
            chunk
                += "\x1b[38;2;" + QByteArray::number(line % 256) + ';' + QByteArray::number((line * 7) % 256) + ";200m";
        for (int w = 0; w < 10; ++w) {
            chunk += words[(line + w * 5) % std::size(words)];
            // Bold starts after the fifth word and lasts until the reset at the line's end.
            chunk += w == 4 ? "\x1b[1m " : " ";
        }
        chunk += "\x1b[0m line " + QByteArray::number(line) + "\r\n";
    }
    QByteArray all;
    all.reserve(payloadBytes);
    // The chunk repeats until the buffer reaches 64 MiB, and the reserve keeps that growth from
    // reallocating.
    while (all.size() < payloadBytes)
        all += chunk;
    all.truncate(payloadBytes);
    // The 6-byte reset and CRLF come after the truncation, so the file is payloadBytes + 6 bytes.
    return all + "\x1b[0m\r\n";
}

// The program waits for a line on its input, then prints the file and sets the window title.
QString catCommand(const QString& file)
{
    // exec sleep keeps the child alive after the title, so a run ends on the title sequence and
    // not on the program exiting.
    return QStringLiteral(
        "/bin/sh -c 'printf READY; read go; cat %1; printf \"\\033]0;BENCHDONE\\007\"; exec sleep 600'")
        .arg(file);
}

// Checks the condition before the deadline, so a condition that is already true returns true at
// once; each pass pumps events for at most 10 ms.
bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Lets pending output and repaints settle.
void settle(int ms)
{
    // Unlike waitFor, this always spends the full time.
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Seconds from the go signal to the emulator having handled the title sequence after the data.
double timeRun(QTermWidget& terminal, const std::function<void()>& go)
{
    QString received;
    auto connection = QObject::connect(
        &terminal, &QTermWidget::receivedData, [&received](const QString& text) { received += text; });
    if (!waitFor([&] { return received.contains(QLatin1String("READY")); }, 30000))
        qFatal("the benchmark program did not start");
    // Disconnecting stops the lambda that appends to the local string, so it cannot run during the
    // timed part or after the function returns.
    QObject::disconnect(connection);
    QElapsedTimer clock;
    clock.start();
    // The clock starts before go(), so sending the carriage return is inside the measured time.
    go();
    if (!waitFor([&] { return terminal.title() == QLatin1String("BENCHDONE"); }, 600000))
        qFatal("the terminal did not consume the payload");
    return clock.nsecsElapsed() / 1e9;
}

double registryRun(const QString& file, const QFont& font)
{
    TerminalRegistry registry;
    ScrollingTerminalView* view = registry.startTerminal(
        TerminalSession { QStringLiteral("BENCH"), QDir::tempPath(), QDir::tempPath(), catCommand(file) },
        TerminalTheme::dark(), font, TerminalCursorStyle::block, std::nullopt);
    view->show();
    // The carriage return gives the script's read its line, which starts the cat.
    return timeRun(*view, [view] { view->sendInput(QStringLiteral("\r")); });
}

double bareRun(const QString& file, const QFont& font)
{
    // Passing 0 defers the start, so the font, size, program and arguments are set before
    // startShellProgram.
    QTermWidget terminal(0);
    terminal.setTerminalFont(font);
    // Same geometry as a registry terminal, so both emulators lay out the same grid.
    terminal.resize(TerminalRegistry::initialWidth, TerminalRegistry::initialHeight);
    terminal.setShellProgram(QStringLiteral("/bin/sh"));
    // Strips the 12-character "/bin/sh -c '" prefix and the closing quote, leaving the script as
    // one -c argument.
    terminal.setArgs({ QStringLiteral("-c"), catCommand(file).mid(QStringLiteral("/bin/sh -c '").size()).chopped(1) });
    terminal.show();
    terminal.startShellProgram();
    return timeRun(terminal, [&terminal] { terminal.sendText(QStringLiteral("\r")); });
}

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // The second field of statm is resident pages, times the page size. A failed open gives 0, and
    // a missing field reads as 0.
    return fields.value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    // The list is taken by value, so sorting leaves the caller's list as it was. With 3 rounds the
    // median is index 1.
    return values[values.size() / 2];
}

void throughput(const QString& folder)
{
    const QString file = folder + QLatin1String("/payload.txt");
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(payload()) < payloadBytes)
        qFatal("cannot write the payload");
    out.close();
    const QFont font = terminalFontFor(QString(), 13);

    QList<double> ours;
    QList<double> bare;
    // Interleaving the two kinds of run spreads any drift over both.
    for (int i = 0; i < rounds; ++i) {
        bare << bareRun(file, font);
        ours << registryRun(file, font);
    }
    const double mib = payloadBytes / (1024.0 * 1024.0);
    // For example, a median of 2 s gives 64 / 2 = 32 MiB/s; the ratio is registry over bare.
    const double oursRate = mib / median(ours);
    const double bareRate = mib / median(bare);
    std::printf(
        "{\"benchmark\":\"terminal.throughput\",\"payload_mib\":%.0f,\"rounds\":%d,"
        "\"registry_mib_per_s\":%.1f,\"bare_qtermwidget_mib_per_s\":%.1f,\"ratio\":%.3f,\"target_ratio\":0.9}\n",
        mib, rounds, oursRate, bareRate, oursRate / bareRate);
    std::fflush(stdout);
}

void memory()
{
    const QString command
        = QStringLiteral("/bin/sh -c 'seq -f \"%g: a line of scrollback as a session prints it, with some text\" 1 %1; "
                         "printf \"\\033]0;BENCHDONE\\007\"; exec sleep 600'")
              .arg(scrollbackFill + 100);
    const QFont font = terminalFontFor(QString(), 13);
    TerminalRegistry registry;
    auto startOne = [&](const QString& id) {
        ScrollingTerminalView* view
            = registry.startTerminal(TerminalSession { id, QDir::tempPath(), QDir::tempPath(), command },
                TerminalTheme::dark(), font, TerminalCursorStyle::block, std::nullopt);
        return view;
    };
    // One terminal first, so that what every terminal shares (fonts, schemes, caches) is not counted.
    ScrollingTerminalView* warmUp = startOne(QStringLiteral("WARM"));
    // The result of the warm-up wait is not checked.
    waitFor([&] { return warmUp->title() == QLatin1String("BENCHDONE"); }, 120000);
    settle(200);
    const qint64 before = residentBytes();
    QList<ScrollingTerminalView*> views;
    for (int i = 0; i < memoryTerminals; ++i)
        views << startOne(QStringLiteral("T%1").arg(i));
    for (ScrollingTerminalView* view : std::as_const(views)) {
        if (!waitFor([&] { return view->title() == QLatin1String("BENCHDONE"); }, 120000))
            qFatal("a terminal did not fill its scrollback");
    }
    settle(200);
    const qint64 after = residentBytes();
    int filled = 0;
    for (ScrollingTerminalView* view : std::as_const(views))
        filled = std::max(filled, view->historyLinesCount());
    std::printf("{\"benchmark\":\"terminal.memory_per_terminal\",\"terminals\":%d,\"scrollback_lines\":%d,"
                "\"resident_bytes_per_terminal\":%lld,\"resident_mib_per_terminal\":%.2f}\n",
        memoryTerminals, filled, (after - before) / memoryTerminals,
        (after - before) / double(memoryTerminals) / (1024.0 * 1024.0));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    // Must run before QApplication exists, because the platform is chosen during its construction.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // The directory and payload are removed when folder is destroyed, after both benchmarks.
    QTemporaryDir folder;
    throughput(folder.path());
    memory();
    return 0;
}
