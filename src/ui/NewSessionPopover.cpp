/*
 * Builds a popup frame with a "Choose Folder…" row and one row per entry from folderEntries; each
 * row is a hand-painted PopoverRowButton. A folder row's click goes to startSession, which copies
 * what it needs, closes the popover and asks the application state to spawn a session, reporting
 * failure as the action error. chooseFolder turns delete-on-close off while the folder chooser
 * runs, and closeEvent withholds the closed signal meanwhile, so a cancel can re-show the popover
 * at its stored anchor. The frame reserves arrowSize pixels on the left, where paintEvent draws an
 * arrow.
 */
#include "ui/NewSessionPopover.h"

#include "core/AppState.h"
#include "ui/EnvironmentSheet.h"
#include "ui/HomePath.h"
#include "ui/Widgets.h"
#include "ui/display/DisplayFormat.h"
#include "ui/display/Symbols.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Width of the arrow. It is reserved in the fixed width and the left margin, and used again in
// paintEvent.
constexpr int arrowSize = 8;

} // namespace

QList<FolderEntry> folderEntries(const ClaudeEnvironment& environment)
{
    // The default folder is listed first and marked pinned. Each recent folder is added only if
    // its path is not already listed. Example: default "/a" with recents "/b", "/a", "/b" gives
    // "/a" (pinned) then "/b".
    QList<FolderEntry> entries;
    if (environment.defaultWorkingDirectory)
        entries.append(FolderEntry { *environment.defaultWorkingDirectory, true });
    for (const QString& folder : environment.recentFolders) {
        const bool listed
            = std::ranges::any_of(entries, [&](const FolderEntry& entry) { return entry.path == folder; });
        if (!listed)
            entries.append(FolderEntry { folder, false });
    }
    return entries;
}

PopoverRowButton::PopoverRowButton(QString symbol, QString title, QString subtitle, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(std::move(symbol))
    , m_subtitle(std::move(subtitle))
{
    // The title is the button's text; the subtitle is also set as tooltip because the painted
    // subtitle may be elided.
    setText(title);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (!m_subtitle.isEmpty())
        setToolTip(m_subtitle);
}

QSize PopoverRowButton::sizeHint() const
{
    // The height is one title line, plus one subtitle line at 85% of the font when there is a
    // subtitle, plus 10 pixels for the 5-pixel top and bottom inset used in paintEvent.
    const int subtitleHeight = m_subtitle.isEmpty() ? 0 : QFontMetrics(scaledFont(font(), 0.85)).height();
    return { 296, fontMetrics().height() + subtitleHeight + 10 };
}

void PopoverRowButton::enterEvent(QEvent* event)
{
    // Hover is tracked by hand because paintEvent draws its own highlight.
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PopoverRowButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void PopoverRowButton::keyPressEvent(QKeyEvent* event)
{
    // Return and Enter click the row, on top of the keys the base class already handles.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void PopoverRowButton::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& palette = this->palette();
    // The highlight appears on hover, focus or press, and is darker while pressed (alpha 0.12
    // against 0.07).
    if (m_hovered || hasFocus() || isDown()) {
        QColor fill = palette.color(QPalette::WindowText);
        fill.setAlphaF(isDown() ? 0.12 : 0.07);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(path, fill);
    }
    const QRect content = rect().adjusted(8, 5, -8, -5);
    const QFont subtitleFont = scaledFont(font(), 0.85);
    const int titleHeight = fontMetrics().height();
    // A 16×14 icon centred on the title line. Example: a 16-pixel title line gives an offset of
    // (16 - 14) / 2 = 1, and the icon drops one more pixel when a subtitle follows.
    const QRect icon(content.left(), content.top() + (titleHeight - 14) / 2 + (m_subtitle.isEmpty() ? 0 : 1), 16, 14);
    symbolIcon(m_symbol, palette.color(QPalette::Highlight)).paint(&painter, icon);
    // Text starts after the 16-pixel icon and an 8-pixel gap.
    const int textLeft = content.left() + 16 + 8;
    painter.setPen(palette.color(QPalette::WindowText));
    painter.drawText(QRect(textLeft, content.top(), content.right() - textLeft, titleHeight),
        Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideRight, content.right() - textLeft));
    if (!m_subtitle.isEmpty()) {
        QColor color = palette.color(QPalette::WindowText);
        color.setAlphaF(0.7);
        painter.setPen(color);
        painter.setFont(subtitleFont);
        const QRect line(
            textLeft, content.top() + titleHeight, content.right() - textLeft, QFontMetrics(subtitleFont).height());
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(subtitleFont).elidedText(m_subtitle, Qt::ElideMiddle, line.width()));
    }
}

// The Qt::Popup flag makes the frame close when the user clicks outside it.
NewSessionPopover::NewSessionPopover(AppState& appState, ClaudeEnvironment environment, QWidget* parent)
    : QFrame(parent, Qt::Popup)
    , m_appState(appState)
    , m_environment(std::move(environment))
{
    setObjectName(QStringLiteral("newSessionPopover"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(320 + arrowSize);

    auto* column = new QVBoxLayout(this);
    // The extra left margin keeps the rows off the arrow area.
    column->setContentsMargins(12 + arrowSize, 12, 12, 12);
    column->setSpacing(6);

    auto* title = new QLabel(QStringLiteral("New Session — ") + m_environment.name, this);
    title->setObjectName(QStringLiteral("popoverTitle"));
    title->setFont(scaledFont(font(), 1.0, QFont::DemiBold));
    column->addWidget(title);
    column->addSpacing(2);

    auto* choose
        = new PopoverRowButton(QStringLiteral("folder.badge.plus"), QStringLiteral("Choose Folder…"), {}, this);
    choose->setObjectName(QStringLiteral("chooseFolderRow"));
    connect(choose, &QAbstractButton::clicked, this, &NewSessionPopover::chooseFolder);
    column->addWidget(choose);

    const QList<FolderEntry> entries = folderEntries(m_environment);
    // The divider is added only when folder rows follow it.
    if (!entries.isEmpty()) {
        auto* divider = new QFrame(this);
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Plain);
        QPalette palette = divider->palette();
        palette.setColor(QPalette::WindowText, tertiaryLabelColor(palette));
        divider->setPalette(palette);
        column->addWidget(divider);
    }
    // HOME is read from the application state's process environment and only used to shorten the
    // subtitles.
    const QString home = m_appState.processEnvironment().value(QStringLiteral("HOME"));
    for (const FolderEntry& entry : entries) {
        auto* row = new PopoverRowButton(entry.pinned ? QStringLiteral("pin") : QStringLiteral("clock"),
            lastPathComponent(entry.path), abbreviatingHome(entry.path, home), this);
        row->setObjectName(QStringLiteral("folderRow"));
        row->setProperty("path", entry.path);
        // The path is copied into the lambda because the entries list is local to the constructor.
        const QString path = entry.path;
        connect(row, &QAbstractButton::clicked, this, [this, path] { startSession(path); });
        column->addWidget(row);
    }
    // Focus starts on the choose row, so the arrow keys and Enter work at once.
    choose->setFocus();
}

void NewSessionPopover::popup(const QRect& anchor)
{
    // The anchor is kept so chooseFolder can show the popover again after a cancelled chooser.
    m_anchor = anchor;
    adjustSize();
    // The popover sits 2 pixels right of the anchor. Its top is 26 pixels (12 + 14) above the
    // anchor's centre, matching arrowY in paintEvent, so the arrow tip lines up with the anchor's
    // centre.
    QPoint position(anchor.right() + 2, anchor.center().y() - 12 - 14);
    if (const QScreen* screen = QGuiApplication::screenAt(anchor.center())) {
        const QRect available = screen->availableGeometry();
        position.setY(
            std::clamp(position.y(), available.top(), std::max(available.top(), available.bottom() - height())));
        position.setX(std::min(position.x(), available.right() - width()));
    }
    move(position);
    show();
}

void NewSessionPopover::startSession(const QString& folder)
{
    AppState& appState = m_appState;
    // The values needed after close() are copied into locals first, because close() deletes the
    // popover and no member may be touched afterwards.
    const ClaudeEnvironment environment = m_environment;
    close();
    auto spawned = appState.spawnSession(environment, folder, QStringLiteral("claude"));
    if (!spawned)
        appState.setActionError(spawned.error().description());
}

void NewSessionPopover::chooseFolder()
{
    // While m_choosing is set, closeEvent does not emit closed.
    m_choosing = true;
    // The chooser's own event loop may take the popup down; it must not delete it meanwhile.
    setAttribute(Qt::WA_DeleteOnClose, false);
    const auto folder = EnvironmentSheet::chooseFolder(parentWidget() ? parentWidget()->window() : nullptr,
        QStringLiteral("Start Session"), m_environment.defaultWorkingDirectory);
    m_choosing = false;
    setAttribute(Qt::WA_DeleteOnClose, true);
    if (folder) {
        startSession(*folder);
        return;
    }
    // The chooser may have taken the popup down; cancelling leaves it open.
    if (!isVisible())
        popup(m_anchor);
}

// Escape closes the popover; Down moves focus to the next row and Up to the previous one.
void NewSessionPopover::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) {
        focusNextPrevChild(event->key() == Qt::Key_Down);
        return;
    }
    QFrame::keyPressEvent(event);
}

void NewSessionPopover::closeEvent(QCloseEvent* event)
{
    if (m_choosing) {
        // The folder chooser is still open; the popover comes back if it is cancelled.
        QFrame::closeEvent(event);
        return;
    }
    // closed is emitted only on a real close, not one caused by the folder chooser.
    emit closed();
    QFrame::closeEvent(event);
}

void NewSessionPopover::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& palette = this->palette();
    // The body is inset by arrowSize on the left and by half a pixel elsewhere, so its 1-pixel
    // border falls on pixel centres.
    const QRectF body = QRectF(rect()).adjusted(arrowSize + 0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(body, 10, 10);
    // The arrow points back at the plus button.
    const qreal arrowY = 26;
    QPainterPath arrow;
    // The arrow triangle runs from the body's left edge out to x = 0.5 at height arrowY. Uniting
    // it with the body gives one outline, with no border line between the two.
    arrow.moveTo(body.left() + 1, arrowY - arrowSize);
    arrow.lineTo(0.5, arrowY);
    arrow.lineTo(body.left() + 1, arrowY + arrowSize);
    arrow.closeSubpath();
    path = path.united(arrow);
    // The whole rectangle is filled with the window colour first, covering the corners and the
    // area around the arrow. The body then gets a lighter window colour in dark palettes, or the
    // base colour otherwise.
    painter.fillRect(rect(), palette.color(QPalette::Window));
    painter.fillPath(
        path, isDarkPalette(palette) ? palette.color(QPalette::Window).lighter(118) : palette.color(QPalette::Base));
    QColor border = palette.color(QPalette::WindowText);
    border.setAlphaF(0.18);
    painter.setPen(QPen(border, 1));
    painter.drawPath(path);
}
