#pragma once

#include "settings/TerminalCursorStyle.h"
#include "terminal/TerminalTheme.h"

#include <qtermwidget.h>

#include <QFont>
#include <QPoint>
#include <QStringList>

class QScrollBar;
class QSocketNotifier;
class QWheelEvent;

// One session's terminal: QTermWidget (Konsole's emulator on a pseudo-terminal) with the look of a
// TerminalTheme, an exact child environment, a reliable end-of-process report, Ctrl+Shift+C/V and
// its own wheel handling: 3 lines per notch, precise deltas gathered into whole lines, at most a
// screenful per event, and wheel button events (with Shift, Alt, Ctrl) to programs that asked for
// mouse reporting. Owned by TerminalRegistry; lives on the GUI thread.
class ScrollingTerminalView : public QTermWidget {
    Q_OBJECT

public:
    static constexpr int linesPerNotch = 3;
    static constexpr int scrollbackLines = 10000;

    struct ScrollAmount {
        int lines = 0; // positive: towards older output
        bool zero = true;
    };

    explicit ScrollingTerminalView(QWidget* parent = nullptr);
    ~ScrollingTerminalView() override;

    // Palette, background, foreground, font and cursor shape (always blinking); takes effect at once.
    void applyLook(const TerminalTheme& theme, const QFont& font, TerminalCursorStyle cursorStyle);

    // Starts `shell -l -c command` with exactly `environment` (NAME=VALUE strings) and nothing else,
    // in this process's current directory. Once only.
    void startLoginShell(const QString& shell, const QString& command, const QStringList& environment);

    // The text's UTF-8 bytes go to the program as typed input: no bracketed-paste framing, no line end.
    void sendInput(const QString& text);

    bool isProcessRunning() const;
    qint64 processId() const;
    // Sends a signal to the started process itself (never to a later process that reuses its id).
    bool signalProcess(int signal);
    // SIGTERM; deleting the view then closes the pseudo-terminal and waits for the process.
    void terminateProcess();

    bool handleScroll(const QWheelEvent& event);
    ScrollAmount scrollLines(const QWheelEvent& event, int rows);
    // The cell under a point of the terminal display (display coordinates), clamped to the screen.
    QPoint mouseGridPosition(const QPointF& position) const;
    // True while the program in the terminal has mouse reporting on.
    bool programUsesMouse() const;

    QWidget* terminalDisplay() const { return m_display; }
    QScrollBar* verticalScrollBar() const { return m_scrollBar; }

signals:
    // Once, when the started process has ended (by itself or by a signal), or could not start.
    void processEnded();
    // Every piece of text sent by sendInput, after it was written.
    void inputSent(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchProcess();
    void reportProcessEnded();
    void closeProcessHandle();

    double m_preciseRemainder = 0;
    int m_angleRemainder = 0; // eighths of a degree not yet scrolled, from high-resolution wheels
    QWidget* m_display = nullptr;
    QScrollBar* m_scrollBar = nullptr;
    int m_processHandle = -1; // pidfd of the started process
    QSocketNotifier* m_processNotifier = nullptr;
    bool m_processStarted = false;
    bool m_processEnded = false;
};
