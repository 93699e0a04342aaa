#pragma once

#include "terminal/TerminalLaunch.h"

#include <QByteArray>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>

#include <memory>

class QTermWidget;
class ScrollingTerminalView;
struct TerminalTheme;

namespace terminaltest {

// Everything a terminal prints, gathered from the moment of construction.
class OutputRecorder : public QObject {
public:
    explicit OutputRecorder(QTermWidget* terminal);
    const QString& text() const { return m_text; }
    bool contains(const QString& needle) const { return m_text.contains(needle); }

private:
    QString m_text;
};

// A stand-in login shell for tests: it saves its environment (as the kernel handed it over) and
// its arguments next to itself, then runs `/bin/sh -c <command>` without reading any profile.
// Returns the path of the script, in `folder`.
QString writeRecordingLoginShell(const QString& folder);

// The pieces of a NUL-separated dump (an argument vector), in order.
QStringList nulSeparated(const QByteArray& dump);
// The NAME=VALUE entries of a NUL-separated environment dump, sorted.
QStringList environmentEntries(const QByteArray& dump);

// A host whose login shell is the recording stand-in, with the given application environment.
TerminalHost recordingHost(const QString& folder, const QProcessEnvironment& environment);

// A program for the terminal that puts the pseudo-terminal in raw mode, optionally prints `setup`
// (escape sequences enabling modes), prints READY and then appends every byte it receives to
// `file`. Suitable as a session's startup command.
QString inputRecorderCommand(const QString& file, const QString& setup = {});

// A shown 840x520 terminal in the given theme running `command` through the recording login shell
// (folder as HOME, /usr/bin:/bin as PATH).
std::unique_ptr<ScrollingTerminalView> startShownTerminal(
    const QString& folder, const QString& command, const TerminalTheme& theme);

// Waits until the file exists and contains `needle`; returns its bytes.
QByteArray waitForFileContaining(const QString& path, const QByteArray& needle, int timeoutMs = 10000);

} // namespace terminaltest
