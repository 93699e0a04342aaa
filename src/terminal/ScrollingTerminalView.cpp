#include "terminal/ScrollingTerminalView.h"

#include "terminal/TerminalColorScheme.h"
#include "terminal/TerminalLaunch.h"
#include "terminal/TerminalLogging.h"

#include <QKeyEvent>
#include <QProcessEnvironment>
#include <QScrollBar>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// One notch of a classic wheel, in QWheelEvent::angleDelta() units.
constexpr int notchAngle = 120;

// Variables that QTermWidget adds to the child's environment on its own (Pty::start, Session::run).
const QStringList& emulatorAddedVariables()
{
    static const QStringList names { QStringLiteral("COLORFGBG"), QStringLiteral("WINDOWID"),
        QStringLiteral("LANGUAGE"), QStringLiteral("TERM"), QStringLiteral("COLORTERM") };
    return names;
}

// QTermWidget replaces "$NAME" in its arguments with this process's variable NAME (up to the next
// space or "/"), even inside quotes. A command containing "$" is therefore handed to the shell as
// eval '<command>' with every "$" followed by '' (closing and reopening the quotes): the shell
// evaluates the very same text, and no "$" is followed by a variable name any more.
QString shieldedShellCommand(const QString& command)
{
    if (!command.contains(QLatin1Char('$')))
        return command;
    QString quoted = singleQuotedContent(command);
    quoted.replace(QLatin1Char('$'), QLatin1String("$''"));
    return QLatin1String("eval '") + quoted + QLatin1Char('\'');
}

Konsole::Emulation::KeyboardCursorShape cursorShape(TerminalCursorStyle style)
{
    switch (style) {
    case TerminalCursorStyle::bar:
        return Konsole::Emulation::KeyboardCursorShape::IBeamCursor;
    case TerminalCursorStyle::underline:
        return Konsole::Emulation::KeyboardCursorShape::UnderlineCursor;
    case TerminalCursorStyle::block:
        break;
    }
    return Konsole::Emulation::KeyboardCursorShape::BlockCursor;
}

bool isCopyOrPaste(const QKeyEvent& event)
{
    return event.modifiers() == (Qt::ControlModifier | Qt::ShiftModifier)
        && (event.key() == Qt::Key_C || event.key() == Qt::Key_V);
}

int pidfdOpen(pid_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

int pidfdSendSignal(int handle, int signal)
{
    return int(::syscall(SYS_pidfd_send_signal, handle, signal, nullptr, 0));
}

} // namespace

ScrollingTerminalView::ScrollingTerminalView(QWidget* parent)
    : QTermWidget(0, parent)
{
    const auto children = findChildren<QWidget*>();
    for (QWidget* child : children) {
        if (qstrcmp(child->metaObject()->className(), "Konsole::TerminalDisplay") == 0) {
            m_display = child;
            break;
        }
    }
    Q_ASSERT(m_display);
    m_scrollBar = m_display ? m_display->findChild<QScrollBar*>() : nullptr;
    if (m_display)
        m_display->installEventFilter(this);
    if (m_scrollBar)
        m_scrollBar->installEventFilter(this);

    setScrollBarPosition(QTermWidget::ScrollBarRight);
    setHistorySize(scrollbackLines);
    setTerminalSizeHint(false);
    setConfirmMultilinePaste(false);
    setBlinkingCursor(true);

    connect(this, &QTermWidget::finished, this, &ScrollingTerminalView::reportProcessEnded);
}

ScrollingTerminalView::~ScrollingTerminalView()
{
    // QTermWidget's destructor ends the session, which emits finished(): no slot of this class may
    // run by then, and no end is reported for a terminal that is being removed.
    disconnect(this, nullptr, this, nullptr);
    if (m_display)
        m_display->removeEventFilter(this);
    if (m_scrollBar)
        m_scrollBar->removeEventFilter(this);
    closeProcessHandle();
}

void ScrollingTerminalView::applyLook(const TerminalTheme& theme, const QFont& font, TerminalCursorStyle cursorStyle)
{
    if (const QString scheme = colorSchemeFile(theme); !scheme.isEmpty())
        setColorScheme(scheme);
    if (m_display) {
        QMetaObject::invokeMethod(m_display, "setBackgroundColor", Q_ARG(QColor, theme.background));
        QMetaObject::invokeMethod(m_display, "setForegroundColor", Q_ARG(QColor, theme.foreground));
    }
    setTerminalFont(font);
    setKeyboardCursorShape(cursorShape(cursorStyle));
    setBlinkingCursor(true);
    update();
    if (m_display)
        m_display->update();
}

void ScrollingTerminalView::startLoginShell(
    const QString& shell, const QString& command, const QStringList& environment)
{
    if (m_processStarted)
        return;
    m_processStarted = true;

    // QTermWidget starts the child with this process's environment, overlaid with the given list and
    // its own additions. Everything else is removed by env(1), which then executes the shell in the
    // same process, so the shell's process id is the one QTermWidget reports.
    QSet<QString> kept;
    for (const QString& entry : environment)
        kept.insert(entry.section(QLatin1Char('='), 0, 0));
    QStringList removed = QProcessEnvironment::systemEnvironment().keys() + emulatorAddedVariables();
    removed.removeDuplicates();
    QStringList arguments;
    for (const QString& name : std::as_const(removed)) {
        if (!name.isEmpty() && !kept.contains(name))
            arguments << QStringLiteral("-u") << name;
    }
    arguments << shell << QStringLiteral("-l") << QStringLiteral("-c") << shieldedShellCommand(command);

    setShellProgram(QStringLiteral("/usr/bin/env"));
    setArgs(arguments);
    setEnvironment(environment);
    startShellProgram();
    watchProcess();
}

void ScrollingTerminalView::watchProcess()
{
    const int pid = getShellPID();
    if (pid <= 0) {
        qCWarning(lcTerminal) << "the terminal's process did not start";
        QTimer::singleShot(0, this, &ScrollingTerminalView::reportProcessEnded);
        return;
    }
    // QTermWidget reports a normal exit through finished() but stays silent when its process is
    // killed by a signal; a pidfd becomes readable on every kind of end.
    m_processHandle = pidfdOpen(pid);
    if (m_processHandle < 0) {
        if (errno == ESRCH)
            QTimer::singleShot(0, this, &ScrollingTerminalView::reportProcessEnded);
        else
            qCWarning(lcTerminal) << "pidfd_open failed; relying on the emulator's end report:" << strerror(errno);
        return;
    }
    m_processNotifier = new QSocketNotifier(m_processHandle, QSocketNotifier::Read, this);
    connect(m_processNotifier, &QSocketNotifier::activated, this, &ScrollingTerminalView::reportProcessEnded);
}

void ScrollingTerminalView::reportProcessEnded()
{
    if (!m_processStarted || m_processEnded)
        return;
    m_processEnded = true;
    closeProcessHandle();
    emit processEnded();
}

void ScrollingTerminalView::closeProcessHandle()
{
    if (m_processNotifier) {
        m_processNotifier->setEnabled(false);
        delete m_processNotifier;
        m_processNotifier = nullptr;
    }
    if (m_processHandle >= 0) {
        ::close(m_processHandle);
        m_processHandle = -1;
    }
}

void ScrollingTerminalView::sendInput(const QString& text)
{
    sendText(text);
    emit inputSent(text);
}

bool ScrollingTerminalView::isProcessRunning() const
{
    return m_processStarted && !m_processEnded;
}

qint64 ScrollingTerminalView::processId() const
{
    return const_cast<ScrollingTerminalView*>(this)->getShellPID();
}

bool ScrollingTerminalView::signalProcess(int signal)
{
    if (!isProcessRunning())
        return false;
    if (m_processHandle >= 0)
        return pidfdSendSignal(m_processHandle, signal) == 0;
    const qint64 pid = processId();
    return pid > 0 && ::kill(pid_t(pid), signal) == 0;
}

void ScrollingTerminalView::terminateProcess()
{
    signalProcess(SIGTERM);
}

ScrollingTerminalView::ScrollAmount ScrollingTerminalView::scrollLines(const QWheelEvent& event, int rows)
{
    if (!event.pixelDelta().isNull()) {
        const double height = m_display ? m_display->height() : this->height();
        const double rowHeight = std::max(height / std::max(rows, 1), 1.0);
        m_preciseRemainder += event.pixelDelta().y();
        const int lines = int(std::trunc(m_preciseRemainder / rowHeight));
        m_preciseRemainder -= lines * rowHeight;
        return { lines, lines == 0 };
    }
    const int delta = event.angleDelta().y();
    if (delta == 0)
        return { 0, true };
    if (std::abs(delta) >= notchAngle) {
        const int notches = std::max(1, int(std::lround(std::abs(delta) / double(notchAngle))));
        return { (delta > 0 ? 1 : -1) * notches * linesPerNotch, false };
    }
    // High-resolution wheels report fractions of a notch; each counts for its share of 3 lines.
    m_angleRemainder += delta;
    const int lines = m_angleRemainder * linesPerNotch / notchAngle;
    m_angleRemainder -= lines * notchAngle / linesPerNotch;
    return { lines, lines == 0 };
}

bool ScrollingTerminalView::handleScroll(const QWheelEvent& event)
{
    const int rows = screenLinesCount();
    const ScrollAmount amount = scrollLines(event, rows);
    if (amount.zero) {
        // A delta smaller than a line is kept for the next event; QTermWidget would scroll it anew.
        return event.pixelDelta().y() != 0 || event.angleDelta().y() != 0;
    }
    const int steps = std::min(std::abs(amount.lines), std::max(rows, 1));

    if (programUsesMouse()) {
        int button = amount.lines > 0 ? 4 : 5;
        const Qt::KeyboardModifiers modifiers = event.modifiers();
        if (modifiers & Qt::ShiftModifier)
            button += 4;
        if (modifiers & Qt::AltModifier)
            button += 8;
        if (modifiers & Qt::ControlModifier)
            button += 16;
        const QPoint cell = mouseGridPosition(event.position());
        for (int i = 0; i < steps; ++i) {
            QMetaObject::invokeMethod(m_display, "mouseSignal", Qt::DirectConnection, Q_ARG(int, button),
                Q_ARG(int, cell.x() + 1), Q_ARG(int, cell.y() + 1), Q_ARG(int, 0));
        }
        return true;
    }
    if (m_scrollBar)
        m_scrollBar->setValue(m_scrollBar->value() - (amount.lines > 0 ? steps : -steps));
    return true;
}

QPoint ScrollingTerminalView::mouseGridPosition(const QPointF& position) const
{
    auto* self = const_cast<ScrollingTerminalView*>(this);
    const int columns = std::max(self->screenColumnsCount(), 1);
    const int rows = std::max(self->screenLinesCount(), 1);
    double width = m_display ? m_display->width() : this->width();
    if (m_scrollBar && m_scrollBar->isVisible())
        width -= m_scrollBar->width();
    const double height = m_display ? m_display->height() : this->height();
    const double cellWidth = std::max(width / columns, 1.0);
    const double cellHeight = std::max(height / rows, 1.0);
    const int column = std::clamp(int(position.x() / cellWidth), 0, columns - 1);
    const int row = std::clamp(int(position.y() / cellHeight), 0, rows - 1);
    return { column, row };
}

bool ScrollingTerminalView::programUsesMouse() const
{
    // The display's usesMouse() is true while the terminal keeps the mouse for selection, false
    // once the program has asked for mouse reporting.
    bool terminalOwnsMouse = true;
    if (m_display)
        QMetaObject::invokeMethod(m_display, "usesMouse", Qt::DirectConnection, Q_RETURN_ARG(bool, terminalOwnsMouse));
    return !terminalOwnsMouse;
}

bool ScrollingTerminalView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_display && watched != m_scrollBar)
        return QTermWidget::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::Wheel:
        if (handleScroll(*static_cast<QWheelEvent*>(event))) {
            event->accept();
            return true;
        }
        break;
    case QEvent::ShortcutOverride:
        if (isCopyOrPaste(*static_cast<QKeyEvent*>(event))) {
            event->accept();
            return true;
        }
        break;
    case QEvent::KeyPress: {
        const auto& key = *static_cast<QKeyEvent*>(event);
        if (isCopyOrPaste(key)) {
            if (key.key() == Qt::Key_C)
                copyClipboard();
            else
                pasteClipboard();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QTermWidget::eventFilter(watched, event);
}
