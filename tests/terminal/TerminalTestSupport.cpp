/*
 * Builds terminal test fixtures: a recording login shell script, parsers for its NUL-separated
 * dumps, and a shown ScrollingTerminalView started through that script. It also provides a shell
 * command that logs raw input to a file, and a polling wait for such files.
 */
#include "TerminalTestSupport.h"

#include "TestSupport.h"

#include "terminal/ScrollingTerminalView.h"
#include "terminal/TerminalFont.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTest>

#include <qtermwidget.h>

namespace terminaltest {

OutputRecorder::OutputRecorder(QTermWidget* terminal)
{
    // Each receivedData chunk is appended; with this as context, the connection ends when the
    // recorder is destroyed.
    connect(terminal, &QTermWidget::receivedData, this, [this](const QString& text) { m_text += text; });
}

QString writeRecordingLoginShell(const QString& folder)
{
    const QString path = QDir(folder).filePath(QStringLiteral("login-shell"));
    // Arguments are written with printf '%s\0', one NUL after each, so nulSeparated can split them
    // back. Only a first -l is removed before the rest go to /bin/sh.
    const QByteArray script = "#!/bin/sh\n"
                              "cat /proc/$$/environ > '"
        + QFile::encodeName(folder)
        + "/environ'\n"
          "/usr/bin/printf '%s\\0' \"$@\" > '"
        + QFile::encodeName(folder)
        + "/argv'\n"
          "[ \"$1\" = -l ] && shift\n"
          "exec /bin/sh \"$@\"\n";
    testsupport::writeFile(path, script);
    // The owner execute bit lets the script be launched as the login shell.
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    return path;
}

QStringList nulSeparated(const QByteArray& dump)
{
    QStringList pieces;
    const QList<QByteArray> parts = dump.split('\0');
    for (const QByteArray& part : parts) {
        // Empty pieces are dropped, so the trailing NUL adds no entry: "-l\0-c\0" gives ["-l",
        // "-c"]. Empty arguments vanish as well.
        if (!part.isEmpty())
            pieces << QString::fromLocal8Bit(part);
    }
    return pieces;
}

QStringList environmentEntries(const QByteArray& dump)
{
    QStringList entries = nulSeparated(dump);
    entries.sort();
    return entries;
}

TerminalHost recordingHost(const QString& folder, const QProcessEnvironment& environment)
{
    TerminalHost host;
    host.environment = environment;
    host.homeDirectory = folder;
    host.loginShell = writeRecordingLoginShell(folder);
    return host;
}

QString inputRecorderCommand(const QString& file, const QString& setup)
{
    // setup sits in printf's format string, so escapes written in it are expanded by printf. raw
    // -echo passes every key byte to cat unchanged and unechoed.
    return QStringLiteral("/bin/sh -c 'stty raw -echo && printf \"%1\" && printf READY && exec cat >> %2'")
        .arg(setup, file);
}

std::unique_ptr<ScrollingTerminalView> startShownTerminal(
    const QString& folder, const QString& command, const TerminalTheme& theme)
{
    auto view = std::make_unique<ScrollingTerminalView>();
    view->applyLook(theme, terminalFontFor(QString(), 12), TerminalCursorStyle::block);
    view->resize(840, 520);
    view->show();
    // Returns null when the window is never exposed; callers check this with QVERIFY.
    if (!QTest::qWaitForWindowExposed(view.get()))
        return nullptr;
    const QStringList environment { QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("HOME=") + folder,
        QStringLiteral("TERM=xterm-256color"), QStringLiteral("LANG=C.UTF-8") };
    view->startLoginShell(writeRecordingLoginShell(folder), command, environment);
    return view;
}

QByteArray waitForFileContaining(const QString& path, const QByteArray& needle, int timeoutMs)
{
    QByteArray bytes;
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            bytes = file.readAll();
            if (bytes.contains(needle))
                return bytes;
        }
        // The file is reopened on each 20 ms poll. On timeout, the last bytes read, possibly
        // empty, are returned so the caller's comparison shows what arrived.
        QTest::qWait(20);
    }
    return bytes;
}

} // namespace terminaltest
