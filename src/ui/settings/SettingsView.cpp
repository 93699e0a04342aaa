/*
 * Builds the settings window: six panes in a stack, a centred strip of checkable tab buttons above
 * them and a separator line between the two. A tab click goes through the exclusive button group
 * to setCurrentTab. That call switches the stack, checks the matching button and resizes the
 * window to fit the pane. Panes that relayout themselves reach the same resize through the event
 * filter. The controller creates the window lazily and tracks it with a guarded pointer, because
 * the window deletes itself on close. installSettingsAction connects a menu entry to the
 * controller.
 */
#include "ui/settings/SettingsView.h"

#include "ui/display/Symbols.h"
#include "ui/settings/AccountSettings.h"
#include "ui/settings/AgentsSettings.h"
#include "ui/settings/GeneralSettings.h"
#include "ui/settings/NotificationSettings.h"
#include "ui/settings/PrivacySettings.h"
#include "ui/settings/SettingsGroup.h"
#include "ui/settings/TerminalSettings.h"

#include <QAction>
#include <QButtonGroup>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>

namespace {

struct TabInfo {
    const char* label;
    const char* symbol;
};

// This order, the Tab enum and the order in which panes are added to the stack must agree. A
// button's id, its stack index and its enum value are used interchangeably.
constexpr std::array<TabInfo, 6> tabs { {
    { "General", "gearshape" },
    { "Terminal", "terminal" },
    { "Notifications", "bell" },
    { "Privacy", "hand.raised" },
    { "Account", "person.crop.circle" },
    { "Agents", "bubble.left.and.bubble.right" },
} };

// A tab of the strip: the symbol above its label, the chosen one on a soft rounded plate with
// its symbol in the accent colour.
class SettingsTabButton : public QToolButton {
public:
    SettingsTabButton(const QString& label, const QString& symbol, QWidget* parent)
        : QToolButton(parent)
        , m_symbol(symbol)
    {
        setText(label);
        setCheckable(true);
        setAutoRaise(true);
        setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        setIconSize(QSize(22, 22));
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        setFont(captionFont(font()));
    }

    QSize sizeHint() const override
    {
        QFont bold = font();
        bold.setWeight(QFont::DemiBold);
        const QFontMetrics metrics(bold);
        // Measured in the bold weight a checked tab uses, so checking a tab never changes the
        // strip's width. The tab is at least 64 wide, and tall enough for the 22 px icon, one line
        // of text and 16 px of padding.
        return { std::max(64, metrics.horizontalAdvance(text()) + 18), iconSize().height() + metrics.height() + 16 };
    }

    // With a large desktop font the tabs give up their padding before the window grows.
    QSize minimumSizeHint() const override
    {
        QFont bold = font();
        bold.setWeight(QFont::DemiBold);
        return { QFontMetrics(bold).horizontalAdvance(text()) + 4, sizeHint().height() };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette& pal = palette();
        const bool dark = pal.color(QPalette::Window).lightnessF() < 0.5;
        // Hover gets a plate at half the checked alpha, so a checked tab stays more prominent than
        // a hovered one.
        if (isChecked() || underMouse()) {
            QColor plate = dark ? QColor(255, 255, 255, isChecked() ? 28 : 14) : QColor(0, 0, 0, isChecked() ? 20 : 10);
            painter.setPen(Qt::NoPen);
            painter.setBrush(plate);
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 7, 7);
        }
        const QColor accent = pal.color(QPalette::Active, QPalette::Highlight);
        const QColor textColor = pal.color(QPalette::WindowText);
        // Only the checked tab's symbol takes the accent, lightened by 35 % on dark palettes; the
        // others use the plain text colour.
        const QIcon icon = symbolIcon(m_symbol, isChecked() ? (dark ? accent.lighter(135) : accent) : textColor);
        const QSize size = iconSize();
        const QRect iconRect(QPoint((width() - size.width()) / 2, 7), size);
        icon.paint(&painter, iconRect);

        QFont labelFont = font();
        if (isChecked())
            labelFont.setWeight(QFont::DemiBold);
        painter.setFont(labelFont);
        painter.setPen(isChecked() ? textColor : pal.color(QPalette::PlaceholderText).lighter(dark ? 120 : 80));
        // The label starts 3 px below the icon, which is drawn 7 px from the top and centred
        // horizontally.
        const QRect textRect(0, iconRect.bottom() + 3, width(), fontMetrics().height() + 2);
        painter.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop, text());

        if (hasFocus() && m_keyboardFocus)
            paintFocusRing(painter, rect(), accent, 2.0, 7);
    }

    void focusInEvent(QFocusEvent* event) override
    {
        // Recorded at focus-in so the ring is drawn only for Tab, Backtab or shortcut focus, never
        // after a mouse click.
        m_keyboardFocus = isKeyboardFocus(event->reason());
        QToolButton::focusInEvent(event);
    }

    void enterEvent(QEvent* event) override
    {
        QToolButton::enterEvent(event);
        // Repaints on enter and leave because the hover plate depends on underMouse().
        update();
    }

    void leaveEvent(QEvent* event) override
    {
        QToolButton::leaveEvent(event);
        update();
    }

private:
    QString m_symbol;
    bool m_keyboardFocus = false;
};

// A thin line under the tab strip, as a window toolbar has.
class StripSeparator : public QWidget {
public:
    explicit StripSeparator(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const bool dark = palette().color(QPalette::Window).lightnessF() < 0.5;
        painter.fillRect(rect(), dark ? QColor(0, 0, 0, 110) : QColor(0, 0, 0, 30));
    }
};

} // namespace

QString SettingsView::tabLabel(int tab)
{
    // Out-of-range tabs give an empty string rather than failing.
    return tab >= 0 && tab < int(tabs.size()) ? QString::fromLatin1(tabs.at(std::size_t(tab)).label) : QString();
}

QString SettingsView::tabSymbol(int tab)
{
    return tab >= 0 && tab < int(tabs.size()) ? QString::fromLatin1(tabs.at(std::size_t(tab)).symbol) : QString();
}

SettingsView::SettingsView(const SettingsContext& context, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_stack(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("settingsWindow"));
    setWindowTitle(QStringLiteral("Settings"));
    // The window is deleted on close, which nulls the controller's QPointer, so the next
    // showWindow builds a fresh window.
    setAttribute(Qt::WA_DeleteOnClose);

    // context.appState is dereferenced unconditionally, so it must be non-null when the window is
    // built.
    AppState& appState = *context.appState;
    m_stack->addWidget(new GeneralSettings(appState));
    m_stack->addWidget(new TerminalSettings(appState));
    m_stack->addWidget(new NotificationSettings(appState));
    m_stack->addWidget(new PrivacySettings(context));
    m_stack->addWidget(new AccountSettings(context));
    m_stack->addWidget(new AgentsSettings(appState));
    for (int index = 0; index < m_stack->count(); ++index)
        m_stack->widget(index)->installEventFilter(this);

    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("settingsTabStrip"));
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(8, 8, 8, 6);
    // Ignored horizontally so the strip's own width hint never pushes the window past its fixed
    // width.
    strip->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    stripLayout->setSpacing(0);
    stripLayout->addStretch(1);
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    for (int tab = 0; tab < int(tabs.size()); ++tab) {
        auto* button = new SettingsTabButton(tabLabel(tab), tabSymbol(tab), strip);
        button->setObjectName(QStringLiteral("settingsTab_") + tabLabel(tab));
        // The button id is the tab index, which idClicked passes straight to setCurrentTab.
        group->addButton(button, tab);
        stripLayout->addWidget(button);
        m_tabButtons.append(button);
    }
    stripLayout->addStretch(1);
    connect(group, &QButtonGroup::idClicked, this, &SettingsView::setCurrentTab);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(strip);
    layout->addWidget(new StripSeparator(this));
    layout->addWidget(m_stack);
    // Only the width is fixed here; the height follows the pane through fitToCurrentPane.
    setFixedWidth(windowWidth);

    auto* closeShortcut = new QShortcut(QKeySequence::Close, this);
    connect(closeShortcut, &QShortcut::activated, this, &QWidget::close);
    auto* escapeShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escapeShortcut, &QShortcut::activated, this, &QWidget::close);

    // Goes through setCurrentTab so the General button gets checked and the first height fit
    // happens.
    setCurrentTab(general);
}

int SettingsView::currentTab() const
{
    return m_stack->currentIndex();
}

QWidget* SettingsView::pane(int tab) const
{
    // QStackedWidget::widget returns null for an index outside the stack.
    return m_stack->widget(tab);
}

void SettingsView::setCurrentTab(int tab)
{
    // Out-of-range tabs are ignored, which also keeps the m_tabButtons.at call below in range.
    if (tab < 0 || tab >= m_stack->count())
        return;
    m_stack->setCurrentIndex(tab);
    // Needed when the call comes from code. For clicks the group has already checked the button,
    // and its exclusivity unchecks the previous one.
    m_tabButtons.at(tab)->setChecked(true);
    fitToCurrentPane();
}

// A pane that grows or shrinks (a disclosure opening) takes the window with it.
bool SettingsView::eventFilter(QObject* watched, QEvent* event)
{
    // Only the pane on show resizes the window; layout requests from hidden panes are passed on
    // untouched.
    if (event->type() == QEvent::LayoutRequest && watched == m_stack->currentWidget())
        fitToCurrentPane();
    return QWidget::eventFilter(watched, event);
}

// The window is always 520 wide and as tall as the pane on show, as a preferences window
// that changes height with its tab.
void SettingsView::fitToCurrentPane()
{
    for (int index = 0; index < m_stack->count(); ++index) {
        const bool current = index == m_stack->currentIndex();
        // Only the current pane keeps a Preferred policy, so hidden panes, set to Ignored, do not
        // press their own sizes on the stack.
        m_stack->widget(index)->setSizePolicy(current ? QSizePolicy::Preferred : QSizePolicy::Ignored,
            current ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    }
    QWidget* page = m_stack->currentWidget();
    // Panes with height-for-width, such as those with word-wrapped captions, report their height
    // at the fixed 520 width; the others fall back to their size hint.
    const int pageHeight = page->hasHeightForWidth() ? page->heightForWidth(windowWidth) : page->sizeHint().height();
    m_stack->setFixedHeight(pageHeight);
    // Items 0 and 1 are the strip and the separator, in the order the constructor added them, so
    // reordering that layout breaks this sum. For example, a 70 px strip, the 1 px line and a 300
    // px pane give a 371 px window.
    const int stripHeight = layout()->itemAt(0)->sizeHint().height() + layout()->itemAt(1)->sizeHint().height();
    setFixedHeight(stripHeight + pageHeight);
}

SettingsWindowController::SettingsWindowController(const SettingsContext& context, QObject* parent)
    : QObject(parent)
    , m_context(context)
{
}

SettingsWindowController::~SettingsWindowController()
{
    // When the window has already closed and deleted itself, the QPointer is null and this delete
    // does nothing.
    delete m_window.data();
}

SettingsView* SettingsWindowController::showWindow()
{
    // A window is built only when none exists, so at most one is open. It has no parent and lives
    // until it is closed or this controller is destroyed.
    if (!m_window)
        m_window = new SettingsView(m_context);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    return m_window;
}

QAction* installSettingsAction(QMenu* menu, SettingsWindowController& controller)
{
    auto* action = menu->addAction(QStringLiteral("Settings…"));
    action->setObjectName(QStringLiteral("settingsAction"));
    action->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    action->setMenuRole(QAction::PreferencesRole);
    // The controller is the context object, so the connection ends if the controller is destroyed
    // first; the lambda captures it by reference.
    QObject::connect(action, &QAction::triggered, &controller, [&controller] { controller.showWindow(); });
    return action;
}
