/*
 * Shows one session's details in a side column. A stacked layout switches between an empty page
 * and a content page, whose scroll area of sections (header, tokens, prompts, subagents, agent
 * messages, thinking) sits above a tool call list that takes the remaining height. setSession
 * connects the session's change signals to one refresh method per section; each refresh reads the
 * session again, rewrites its widgets and hides the section when it has nothing to show. The
 * inspector holds the expansion flags for tokens, prompts and thinking, which carry over from one
 * session to the next and reset only when the session is cleared. Activating a tool call opens a
 * detail dialog, and openToolCall closes any earlier one first.
 */
#include "ui/inspector/SessionInspector.h"

#include "core/AppState.h"
#include "sessions/SessionViewModel.h"
#include "ui/display/DisplayFormat.h"
#include "ui/inspector/InspectorRows.h"
#include "ui/inspector/InspectorWidgets.h"
#include "ui/inspector/ToolCallDelegate.h"
#include "ui/inspector/ToolCallDetailDialog.h"
#include "ui/inspector/ToolCallListModel.h"
#include "ui/inspector/ToolCallListView.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Margin around the sections column and around the tools section.
constexpr int sectionPadding = 12;
// Gap between sections, and between each section and the divider above it.
constexpr int sectionSpacing = 12;

// Replaces a leading home directory with "~". With home "/home/me", "/home/me" becomes "~",
// "/home/me/src" becomes "~/src", and "/tmp/x" is returned unchanged. An empty home or a home of
// "/" leaves every path as it is.
QString abbreviatedPath(const QString& path)
{
    const QString home = QDir::homePath();
    if (home.isEmpty() || home == QLatin1String("/"))
        return path;
    if (path == home)
        return QStringLiteral("~");
    // The appended slash keeps a sibling such as "/home/me2" from being shortened to "~2".
    if (path.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + path.mid(home.size());
    return path;
}

QString chevron(bool expanded)
{
    return expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
}

// Symbol size for caption rows: three pixels less than the caption line height, so a symbol fits
// inside the text line (a 16 pixel line gives a 13 pixel symbol).
int captionSymbolSize()
{
    return QFontMetrics(inspectorFont(TextSize::caption)).height() - 3;
}

QVBoxLayout* columnLayout(QWidget* widget, int spacing)
{
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Takes items from the front until the layout is empty, deleting each item and its widget. A
// spacer has no widget, and deleting the null pointer does nothing. It is used on layouts that
// hold only row widgets.
void clearLayout(QVBoxLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

// A scroll area exactly as high as its content, up to a cap, so that short sections leave the
// rest of the column to the tool list and long ones scroll.
class FittingScrollArea : public QScrollArea {
public:
    explicit FittingScrollArea(QWidget* parent)
        : QScrollArea(parent)
    {
    }

    void setCap(int cap)
    {
        m_cap = cap;
        fit();
    }

    // Measures the content at the viewport width. If that height plus the frame exceeds the cap, a
    // scroll bar will appear, so it measures again at the narrower width, where wrapped text may
    // need more lines. The fixed height is the smaller of content plus frame and the cap, with a
    // negative cap treated as 0. With a cap of 400 and no frame, content 300 high gives 300;
    // content 500 high gives 400 and scrolls.
    void fit()
    {
        const QWidget* content = widget();
        if (!content)
            return;
        const auto heightAt = [content](int width) {
            return content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
        };
        const int frame = 2 * frameWidth();
        int height = heightAt(width() - frame);
        if (height + frame > m_cap)
            height = heightAt(width() - frame - verticalScrollBar()->sizeHint().width());
        setFixedHeight(std::min(height + frame, std::max(m_cap, 0)));
    }

protected:
    // The inspector installs this area as a filter on its content widget. A LayoutRequest there (a
    // section shown or hidden, a label's text changed) changes the content height, so the area
    // fits itself again. The event is still passed on.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            fit();
        return QScrollArea::eventFilter(watched, event);
    }

    // Only a change of width can change the content height. Ignoring height changes keeps
    // setFixedHeight in fit from setting off another fit.
    void resizeEvent(QResizeEvent* event) override
    {
        QScrollArea::resizeEvent(event);
        if (event->oldSize().width() != event->size().width())
            fit();
    }

private:
    // Used until the inspector's first resize sets the cap from its own height.
    int m_cap = 400;
};

// Clicks anywhere on a heading act like a click on its disclosure button.
class ClickForwarder : public QObject {
public:
    ClickForwarder(QToolButton* target, QObject* parent)
        : QObject(parent)
        , m_target(target)
    {
    }

protected:
    // Catches left-button releases on the watched heading, clicks the target and consumes the
    // event. Every other event goes on as usual.
    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            m_target->click();
            return true;
        }
        return false;
    }

private:
    QToolButton* m_target;
};

} // namespace

// Page 0 is the empty state and page 1 the content. The inspector starts empty until setSession
// receives a session.
SessionInspector::SessionInspector(AppState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
    setObjectName(QStringLiteral("sessionInspector"));
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    m_pages = new QStackedLayout(this);
    m_pages->addWidget(buildEmptyState());
    m_pages->addWidget(buildContent());
    m_pages->setCurrentIndex(0);
}

SessionInspector::~SessionInspector()
{
    // The dialog is a child; closing it first keeps it from reporting back into a half-gone
    // inspector.
    if (m_dialog)
        disconnect(m_dialog, nullptr, this, nullptr);
}

// A symbol and "No session", centred between two equal stretches.
QWidget* SessionInspector::buildEmptyState()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("inspectorEmpty"));
    auto* layout = columnLayout(page, 6);
    layout->addStretch(1);
    auto* symbol = new SymbolLabel(QStringLiteral("chart.bar.doc.horizontal"), Tone::secondary, 28, 28, page);
    symbol->setFixedHeight(28);
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* text = new ClampedLabel(QStringLiteral("No session"), TextSize::body, Tone::secondary, 1, page);
    text->setObjectName(QStringLiteral("noSessionLabel"));
    text->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Fixing the label at its hint width keeps it from eliding in a narrow column.
    text->setFixedSize(text->sizeHint());
    layout->addWidget(text, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return page;
}

// The sections area is added with stretch 0 and the tool section with stretch 1. The area fits its
// own height up to a cap, and the tool list takes the rest. The stored section pointers are the
// divider containers, so hiding a section also hides its divider.
QWidget* SessionInspector::buildContent()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("inspectorContent"));
    auto* layout = columnLayout(page, 0);

    auto* sections = new QWidget;
    sections->setObjectName(QStringLiteral("inspectorSections"));
    auto* sectionLayout = new QVBoxLayout(sections);
    sectionLayout->setContentsMargins(sectionPadding, sectionPadding, sectionPadding, sectionPadding);
    sectionLayout->setSpacing(sectionSpacing);
    sectionLayout->addWidget(buildHeader());
    sectionLayout->addWidget(sectionWithDivider(buildTokens()));
    sectionLayout->addWidget(m_promptsSection = sectionWithDivider(buildPrompts()));
    sectionLayout->addWidget(m_subagentsSection = sectionWithDivider(buildSubagents()));
    sectionLayout->addWidget(m_messagesSection = sectionWithDivider(buildMessages()));
    sectionLayout->addWidget(m_thinkingSection = sectionWithDivider(buildThinking()));
    sectionLayout->addStretch(1);

    auto* area = new FittingScrollArea(page);
    area->setObjectName(QStringLiteral("inspectorSectionsArea"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setWidget(sections);
    // The viewport and the content paint no background, so the inspector's window colour shows
    // through.
    area->viewport()->setAutoFillBackground(false);
    sections->setAutoFillBackground(false);
    // Lets the area fit itself again whenever the sections' layout changes.
    sections->installEventFilter(area);
    m_sectionsArea = area;
    layout->addWidget(area, 0);
    layout->addWidget(new Divider(page));
    layout->addWidget(buildTools(), 1);
    return page;
}

QWidget* SessionInspector::sectionWithDivider(QWidget* section)
{
    auto* container = new QWidget;
    auto* layout = columnLayout(container, sectionSpacing);
    layout->addWidget(new Divider(container));
    layout->addWidget(section);
    return container;
}

// Header rows: status badge and environment name; model symbol, model name and session id button;
// working folder; the accept-messages check box; and the waiting notification. refreshHeader sets
// their text and visibility.
QWidget* SessionInspector::buildHeader()
{
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("inspectorHeader"));
    auto* layout = columnLayout(header, 6);

    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    m_statusBadge = new StatusBadge(header);
    m_statusBadge->setObjectName(QStringLiteral("statusBadge"));
    first->addWidget(m_statusBadge, 0, Qt::AlignVCenter);
    first->addStretch(1);
    m_environmentName = new ClampedLabel({}, TextSize::caption, Tone::secondary, 1, header);
    m_environmentName->setObjectName(QStringLiteral("environmentName"));
    m_environmentName->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    first->addWidget(m_environmentName, 0, Qt::AlignVCenter);
    layout->addLayout(first);

    m_modelLine = new QWidget(header);
    auto* second = new QHBoxLayout(m_modelLine);
    second->setContentsMargins(0, 0, 0, 0);
    second->setSpacing(4);
    m_modelSymbol = new SymbolLabel(QStringLiteral("cpu"), Tone::secondary, captionSymbolSize(), 14, m_modelLine);
    second->addWidget(m_modelSymbol, 0, Qt::AlignVCenter);
    m_modelName = new ClampedLabel({}, TextSize::caption, Tone::secondary, 1, m_modelLine);
    m_modelName->setObjectName(QStringLiteral("modelName"));
    m_modelName->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    second->addWidget(m_modelName, 0, Qt::AlignVCenter);
    second->addSpacing(6);
    // Shows the first eight characters of the session id. A click copies the full id.
    m_sessionIdButton = new QToolButton(m_modelLine);
    m_sessionIdButton->setObjectName(QStringLiteral("sessionIdButton"));
    m_sessionIdButton->setAutoRaise(true);
    m_sessionIdButton->setCursor(Qt::PointingHandCursor);
    m_sessionIdButton->setFont(inspectorMonoFont(TextSize::caption));
    m_sessionIdButton->setFocusPolicy(Qt::TabFocus);
    connect(m_sessionIdButton, &QToolButton::clicked, this, [this] {
        // Without a session or an id there is nothing to copy.
        if (!m_session || !m_session->sessionId())
            return;
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(*m_session->sessionId());
    });
    second->addWidget(m_sessionIdButton, 0, Qt::AlignVCenter);
    second->addStretch(1);
    layout->addWidget(m_modelLine);

    m_folder = new ClampedLabel({}, TextSize::caption, Tone::tertiary, 1, header);
    m_folder->setObjectName(QStringLiteral("folderLabel"));
    m_folder->setElideMode(Qt::ElideMiddle);
    layout->addWidget(m_folder);

    m_acceptMessages = new QCheckBox(QStringLiteral("Accept agent messages"), header);
    m_acceptMessages->setObjectName(QStringLiteral("acceptAgentMessages"));
    m_acceptMessages->setFont(inspectorFont(TextSize::caption));
    // Writes the user's choice back into the session. refreshHeader blocks this signal when it
    // sets the box from the session, so session values do not echo back.
    connect(m_acceptMessages, &QCheckBox::toggled, this, [this](bool checked) {
        if (m_session)
            m_session->setAcceptAgentMessages(checked);
    });
    layout->addWidget(m_acceptMessages);

    // Bell and notification text. refreshHeader shows this line only while the session waits and
    // has a notification.
    m_notificationLine = new QWidget(header);
    auto* fifth = new QHBoxLayout(m_notificationLine);
    fifth->setContentsMargins(0, 0, 0, 0);
    fifth->setSpacing(4);
    fifth->addWidget(new SymbolLabel(QStringLiteral("bell"), Tone::orange, captionSymbolSize(), 14, m_notificationLine),
        0, Qt::AlignTop);
    m_notification = new ClampedLabel({}, TextSize::caption, Tone::orange, 2, m_notificationLine);
    m_notification->setObjectName(QStringLiteral("notificationLabel"));
    fifth->addWidget(m_notification, 1);
    layout->addWidget(m_notificationLine);
    return header;
}

// The two-line summary is always visible. The detail grid is hidden until the tokens are expanded.
// Clicks anywhere on the heading act on the disclosure button.
QWidget* SessionInspector::buildTokens()
{
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("tokensSection"));
    auto* layout = columnLayout(section, 4);
    auto* heading = new SectionHeading(QStringLiteral("number"), QStringLiteral("Tokens"), section);
    m_tokensToggle = heading->addDisclosure();
    m_tokensToggle->setObjectName(QStringLiteral("tokensToggle"));
    m_tokensToggle->setAccessibleName(QStringLiteral("Tokens"));
    connect(m_tokensToggle, &QToolButton::clicked, this, [this] { setTokensExpanded(!m_tokensExpanded); });
    heading->installEventFilter(new ClickForwarder(m_tokensToggle, heading));
    layout->addWidget(heading);

    m_tokenSummary = new ClampedLabel({}, TextSize::caption, Tone::secondary, 2, section);
    m_tokenSummary->setObjectName(QStringLiteral("tokenSummary"));
    layout->addWidget(m_tokenSummary);

    m_tokenGrid = new QWidget(section);
    m_tokenGrid->setObjectName(QStringLiteral("tokenGrid"));
    auto* grid = new QGridLayout(m_tokenGrid);
    grid->setContentsMargins(0, 2, 0, 0);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(2);
    const std::array<const char*, 6> labels { "input", "output", "cache write", "cache read", "context",
        "context max" };
    // Six label and value pairs, two to a row: entry i goes to row i/2, with its label in column
    // (i%2)*2 and its value in the next column. For example, i=3, "cache read", is at row 1 with
    // its label in column 2 and its value in column 3.
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const int row = int(i / 2);
        const int column = int(i % 2) * 2;
        auto* label = new ClampedLabel(QString::fromLatin1(labels[i]), TextSize::small, Tone::tertiary, 1, m_tokenGrid);
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Fixed at the label's own width, so the value columns get all spare width.
        label->setFixedWidth(label->sizeHint().width());
        auto* value = new ClampedLabel({}, TextSize::caption, Tone::primary, 1, m_tokenGrid);
        value->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        grid->addWidget(label, row, column, Qt::AlignVCenter);
        grid->addWidget(value, row, column + 1, Qt::AlignVCenter);
        // m_tokenValues keeps the order of labels; refreshTokens fills it by the same index.
        m_tokenValues << value;
    }
    // The value columns 1 and 3 share the extra width equally.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    layout->addWidget(m_tokenGrid);
    m_tokenGrid->setVisible(false);
    return section;
}

// The newest prompt shows in up to three lines. The earlier prompts container stays empty and
// hidden until refreshPrompts fills it while the section is expanded.
QWidget* SessionInspector::buildPrompts()
{
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("promptsSection"));
    auto* layout = columnLayout(section, 4);
    m_promptsHeading = new SectionHeading(QStringLiteral("text.bubble"), {}, section);
    m_promptsToggle = m_promptsHeading->addDisclosure();
    m_promptsToggle->setObjectName(QStringLiteral("promptsToggle"));
    m_promptsToggle->setAccessibleName(QStringLiteral("Prompts"));
    connect(m_promptsToggle, &QToolButton::clicked, this, [this] { setPromptsExpanded(!m_promptsExpanded); });
    m_promptsHeading->installEventFilter(new ClickForwarder(m_promptsToggle, m_promptsHeading));
    m_promptsHeading->setObjectName(QStringLiteral("promptsHeading"));
    layout->addWidget(m_promptsHeading);
    m_lastPrompt = new ClampedLabel({}, TextSize::caption, Tone::primary, 3, section);
    m_lastPrompt->setObjectName(QStringLiteral("lastPrompt"));
    layout->addWidget(m_lastPrompt);
    m_earlierPrompts = new QWidget(section);
    m_earlierPrompts->setObjectName(QStringLiteral("earlierPrompts"));
    m_earlierPromptsLayout = columnLayout(m_earlierPrompts, 4);
    m_earlierPrompts->setVisible(false);
    layout->addWidget(m_earlierPrompts);
    return section;
}

// Heading without a disclosure; refreshSubagents fills the rows layout.
QWidget* SessionInspector::buildSubagents()
{
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("subagentsSection"));
    auto* layout = columnLayout(section, 7);
    m_subagentsHeading = new SectionHeading(QStringLiteral("arrow.triangle.branch"), {}, section);
    m_subagentsHeading->setObjectName(QStringLiteral("subagentsHeading"));
    layout->addWidget(m_subagentsHeading);
    auto* rows = new QWidget(section);
    m_subagentRows = columnLayout(rows, 7);
    layout->addWidget(rows);
    return section;
}

// Heading without a disclosure; refreshMessages fills the rows layout.
QWidget* SessionInspector::buildMessages()
{
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("messagesSection"));
    auto* layout = columnLayout(section, 7);
    m_messagesHeading = new SectionHeading(QStringLiteral("bubble.left.and.bubble.right"), {}, section);
    m_messagesHeading->setObjectName(QStringLiteral("messagesHeading"));
    layout->addWidget(m_messagesHeading);
    auto* rows = new QWidget(section);
    m_messageRows = columnLayout(rows, 7);
    layout->addWidget(rows);
    return section;
}

// Unlike the other sections, the disclosure button sits to the left of the heading. Clicks on the
// heading are forwarded to it. The text view is fixed at 200 pixels and stays hidden until
// expanded.
QWidget* SessionInspector::buildThinking()
{
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("thinkingSection"));
    auto* layout = columnLayout(section, 6);
    auto* line = new QWidget(section);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    m_thinkingToggle = new SymbolButton(chevron(false), Tone::secondary, line);
    m_thinkingToggle->setObjectName(QStringLiteral("thinkingToggle"));
    m_thinkingToggle->setAccessibleName(QStringLiteral("Thinking"));
    // Button sized from the small font's line height: the icon two pixels smaller, and the button
    // six pixels wider and four taller.
    const int size = QFontMetrics(inspectorFont(TextSize::small)).height();
    m_thinkingToggle->setIconSize(QSize(size - 2, size - 2));
    m_thinkingToggle->setFixedSize(size + 6, size + 4);
    connect(m_thinkingToggle, &QToolButton::clicked, this, [this] { setThinkingExpanded(!m_thinkingExpanded); });
    row->addWidget(m_thinkingToggle, 0, Qt::AlignVCenter);
    auto* heading = new SectionHeading(QStringLiteral("brain"), QStringLiteral("Thinking"), line);
    heading->installEventFilter(new ClickForwarder(m_thinkingToggle, heading));
    heading->setCursor(Qt::PointingHandCursor);
    row->addWidget(heading, 1);
    layout->addWidget(line);

    m_thinkingText = new QPlainTextEdit(section);
    m_thinkingText->setObjectName(QStringLiteral("thinkingText"));
    m_thinkingText->setReadOnly(true);
    m_thinkingText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_thinkingText->setFixedHeight(200);
    m_thinkingText->setFont(inspectorMonoFont(TextSize::caption));
    m_thinkingText->setFrameShape(QFrame::NoFrame);
    m_thinkingText->setBackgroundRole(QPalette::Window);
    m_thinkingText->viewport()->setAutoFillBackground(false);
    m_thinkingText->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_thinkingText->document()->setDocumentMargin(0);
    m_thinkingText->setVisible(false);
    // The text's height is known only once it is laid out on screen: follow every change of
    // the range, which comes with new text or a new width, down to the newest line.
    connect(m_thinkingText->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { scrollThinkingToEnd(); });
    layout->addWidget(m_thinkingText);
    return section;
}

// The right margin is six pixels smaller and the bottom margin is zero, so the list reaches the
// column's bottom edge. Page 0 holds the empty message and page 1 the list.
QWidget* SessionInspector::buildTools()
{
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("toolsSection"));
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(sectionPadding, sectionPadding, sectionPadding - 6, 0);
    layout->setSpacing(6);
    m_toolsHeading = new SectionHeading(QStringLiteral("wrench.and.screwdriver"), {}, section);
    m_toolsHeading->setObjectName(QStringLiteral("toolsHeading"));
    layout->addWidget(m_toolsHeading);

    m_toolPages = new QStackedWidget(section);
    auto* empty = new QWidget(m_toolPages);
    auto* emptyLayout = columnLayout(empty, 0);
    auto* none = new ClampedLabel(QStringLiteral("No tool calls yet."), TextSize::caption, Tone::tertiary, 1, empty);
    none->setObjectName(QStringLiteral("noToolCallsLabel"));
    emptyLayout->addWidget(none);
    emptyLayout->addStretch(1);
    m_toolPages->addWidget(empty);

    // The inspector owns the model, and setSession passes it each new session.
    m_toolModel = new ToolCallListModel(this);
    m_toolList = new ToolCallListView(m_toolPages);
    m_toolList->setObjectName(QStringLiteral("toolCallList"));
    m_toolList->setModel(m_toolModel);
    m_toolList->setItemDelegate(new ToolCallDelegate(m_toolList));
    // Activation (double click or Enter, depending on the platform) opens the detail dialog for
    // that row.
    connect(m_toolList, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
        if (index.isValid())
            openToolCall(index.row());
    });
    m_toolPages->addWidget(m_toolList);
    layout->addWidget(m_toolPages, 1);

    // New rows or a reset change the count, so the heading and the shown page are updated.
    connect(m_toolModel, &QAbstractItemModel::rowsInserted, this, &SessionInspector::refreshTools);
    connect(m_toolModel, &QAbstractItemModel::modelReset, this, &SessionInspector::refreshTools);
    return section;
}

// Returns early when nothing would change: the same non-null session, or no session while the
// empty page is already shown. On the first call with nullptr the inspector is on page 0, so
// nothing happens. The old session's signals are disconnected before the new one is connected, so
// a stale session cannot refresh the view.
void SessionInspector::setSession(SessionViewModel* session)
{
    if (session == m_session && (session || m_pages->currentIndex() == 0))
        return;
    if (m_session)
        disconnect(m_session, nullptr, this, nullptr);
    m_session = session;
    m_toolModel->setSession(session);
    // Refreshing with no session hides the list sections and zeroes the tool count. Header text is
    // left alone, and the empty page covers it.
    if (!session) {
        // The column no longer shows a session: its view states start over.
        closeToolCallDialog();
        m_tokensExpanded = false;
        m_promptsExpanded = false;
        m_thinkingExpanded = false;
        m_pages->setCurrentIndex(0);
        refreshAll();
        return;
    }
    connectSession();
    // A thinking length of -1 forces refreshThinking to set the whole text rather than append to
    // the previous session's text.
    m_thinkingShown = -1;
    m_messagesShown = 0;
    // refreshMessages only adds messages past m_messagesShown, so the rows of the previous session
    // must go first. Subagent rows are updated in place and earlier prompts are rebuilt on every
    // refresh, so they need no clearing here.
    clearLayout(m_messageRows);
    refreshAll();
    m_pages->setCurrentIndex(1);
    // The page is now visible, so the expanded thinking text can be scrolled to its newest line.
    if (m_thinkingExpanded)
        scrollThinkingToEnd();
}

SessionViewModel* SessionInspector::session() const
{
    return m_session;
}

// Six header-related signals all lead to refreshHeader. Every other signal refreshes only its own
// section. Destruction of the session clears the inspector, so it never keeps a dangling session.
void SessionInspector::connectSession()
{
    SessionViewModel* session = m_session;
    for (const auto signal : { &SessionViewModel::statusChanged, &SessionViewModel::waitingChanged,
             &SessionViewModel::modelNameChanged, &SessionViewModel::sessionIdChanged,
             &SessionViewModel::lastNotificationChanged, &SessionViewModel::acceptAgentMessagesChanged })
        connect(session, signal, this, &SessionInspector::refreshHeader);
    connect(session, &SessionViewModel::tokensChanged, this, &SessionInspector::refreshTokens);
    connect(session, &SessionViewModel::promptsChanged, this, &SessionInspector::refreshPrompts);
    connect(session, &SessionViewModel::subagentsChanged, this, &SessionInspector::refreshSubagents);
    connect(session, &SessionViewModel::agentMessagesChanged, this, &SessionInspector::refreshMessages);
    connect(session, &SessionViewModel::thinkingChanged, this, &SessionInspector::refreshThinking);
    connect(session, &QObject::destroyed, this, [this] { setSession(nullptr); });
}

// Brings every section in line with the current session, or with none.
void SessionInspector::refreshAll()
{
    refreshHeader();
    refreshTokens();
    refreshPrompts();
    refreshSubagents();
    refreshMessages();
    refreshThinking();
    refreshTools();
}

// Colours for the badge and the id button are computed from the current palette here. This is why
// changeEvent calls it again on a palette change.
void SessionInspector::refreshHeader()
{
    if (!m_session)
        return;
    const SessionViewModel& session = *m_session;
    m_statusBadge->setState(
        statusLabel(session), statusColor(session, palette()), tintColor(session.environment(), palette()), 0.45);
    m_environmentName->setText(session.environment().name);

    const auto& model = session.modelName();
    const auto& sessionId = session.sessionId();
    m_modelSymbol->setVisible(model.has_value());
    m_modelName->setVisible(model.has_value());
    m_modelName->setText(model.value_or(QString()));
    m_sessionIdButton->setVisible(sessionId.has_value());
    if (sessionId) {
        // Only the first eight characters fit in the row; the tooltip shows the full id.
        m_sessionIdButton->setText(sessionId->left(8));
        m_sessionIdButton->setToolTip(QStringLiteral("Copy conversation id (") + *sessionId + QStringLiteral(")"));
        QPalette idPalette = m_sessionIdButton->palette();
        idPalette.setColor(QPalette::ButtonText, tertiaryLabelColor(palette()));
        m_sessionIdButton->setPalette(idPalette);
    }
    m_modelLine->setVisible(model.has_value() || sessionId.has_value());

    m_folder->setText(abbreviatedPath(session.workingDirectory()));
    m_folder->setToolTip(session.workingDirectory());
    {
        // Without the blocker, toggled would write the session's own value straight back with
        // setAcceptAgentMessages.
        const QSignalBlocker blocker(m_acceptMessages);
        m_acceptMessages->setChecked(session.acceptAgentMessages());
    }
    const bool notify = session.lastNotification().has_value() && session.isWaiting();
    m_notification->setText(session.lastNotification().value_or(QString()));
    m_notificationLine->setVisible(notify);
}

// The chevron and the grid are updated before the session check, so expanding or collapsing works
// even without a session. The total adds four counters: 1000 input, 200 output, 300 cache write
// and 500 read give 2000. The grid's "context max" shows contextHighWater, and "context" shows the
// latest context size.
void SessionInspector::refreshTokens()
{
    m_tokensToggle->setSymbol(chevron(m_tokensExpanded));
    m_tokenGrid->setVisible(m_tokensExpanded);
    if (!m_session)
        return;
    const TokenStats& tokens = m_session->tokens();
    const qint64 total = tokens.totalInputTokens + tokens.totalOutputTokens + tokens.totalCacheCreationTokens
        + tokens.totalCacheReadTokens;
    m_tokenSummary->setText(formatTokenCount(total) + QStringLiteral(" total · ")
        + formatTokenCount(tokens.totalInputTokens) + QStringLiteral(" in / ")
        + formatTokenCount(tokens.totalOutputTokens) + QStringLiteral(" out · ctx ")
        + formatTokenCount(tokens.lastContextTokens) + QStringLiteral(" · ")
        + QString::number(tokens.assistantMessageCount) + QStringLiteral(" turns"));
    const std::array<qint64, 6> values { tokens.totalInputTokens, tokens.totalOutputTokens,
        tokens.totalCacheCreationTokens, tokens.totalCacheReadTokens, tokens.lastContextTokens,
        tokens.contextHighWater };
    for (std::size_t i = 0; i < values.size(); ++i)
        m_tokenValues[int(i)]->setText(formatTokenCount(values[i]));
}

// Earlier prompt labels are deleted and built again on every call. Without a session or prompts,
// the whole section is hidden.
void SessionInspector::refreshPrompts()
{
    m_promptsToggle->setSymbol(chevron(m_promptsExpanded));
    clearLayout(m_earlierPromptsLayout);
    const auto* prompts = m_session ? &m_session->prompts() : nullptr;
    const bool any = prompts && !prompts->empty();
    m_promptsSection->setVisible(any);
    if (!any) {
        m_earlierPrompts->setVisible(false);
        return;
    }
    m_promptsHeading->setText(QStringLiteral("Prompts (") + QString::number(prompts->size()) + QStringLiteral(")"));
    m_lastPrompt->setText(prompts->back().text);
    const bool earlier = m_promptsExpanded && prompts->size() > 1;
    if (earlier) {
        // Walks backwards and skips the newest prompt, which m_lastPrompt already shows. For
        // prompts A, B and C, the last prompt label shows C and the earlier list shows B then A.
        for (auto it = prompts->rbegin() + 1; it != prompts->rend(); ++it) {
            auto* label = new ClampedLabel(it->text, TextSize::caption, Tone::secondary, 2, m_earlierPrompts);
            label->setObjectName(QStringLiteral("earlierPrompt"));
            m_earlierPromptsLayout->addWidget(label);
        }
    }
    m_earlierPrompts->setVisible(earlier);
}

// With three rows and five subagents, rows 0 to 2 get the current records and two new rows are
// added. Surplus rows are removed from the end first. The cast relies on this layout holding only
// SubagentRow widgets, which holds because only this method and clearLayout change it.
void SessionInspector::refreshSubagents()
{
    const auto* subagents = m_session ? &m_session->subagents() : nullptr;
    const bool any = subagents && !subagents->empty();
    m_subagentsSection->setVisible(any);
    if (!any) {
        clearLayout(m_subagentRows);
        return;
    }
    m_subagentsHeading->setText(
        QStringLiteral("Subagents (") + QString::number(subagents->size()) + QStringLiteral(")"));
    // Rows are kept and updated: subagents only ever get appended.
    while (m_subagentRows->count() > int(subagents->size()))
        delete m_subagentRows->takeAt(m_subagentRows->count() - 1)->widget();
    for (std::size_t i = 0; i < subagents->size(); ++i) {
        if (int(i) < m_subagentRows->count())
            static_cast<SubagentRow*>(m_subagentRows->itemAt(int(i))->widget())->setRecord((*subagents)[i]);
        else
            m_subagentRows->addWidget(new SubagentRow((*subagents)[i]));
    }
}

// Only messages past m_messagesShown get rows. If the list is shorter than that count, the rows
// are rebuilt from the start.
void SessionInspector::refreshMessages()
{
    const auto* messages = m_session ? &m_session->agentMessages() : nullptr;
    const bool any = messages && !messages->empty();
    m_messagesSection->setVisible(any);
    if (!any) {
        clearLayout(m_messageRows);
        m_messagesShown = 0;
        return;
    }
    m_messagesHeading->setText(
        QStringLiteral("Agent Messages (") + QString::number(messages->size()) + QStringLiteral(")"));
    if (messages->size() < m_messagesShown) {
        clearLayout(m_messageRows);
        m_messagesShown = 0;
    }
    // Newest first: each new message goes on top, the rows below stay.
    for (std::size_t i = m_messagesShown; i < messages->size(); ++i)
        m_messageRows->insertWidget(0, new AgentMessageRow((*messages)[i]));
    // With two messages shown and five in the list, messages 2, 3 and 4 are each inserted at the
    // top in turn, so message 4 ends up first.
    m_messagesShown = messages->size();
}

// The section is hidden without thinking text. While the text is collapsed or empty, the view and
// its cache are cleared, so the next expansion sets the full text.
void SessionInspector::refreshThinking()
{
    m_thinkingToggle->setSymbol(chevron(m_thinkingExpanded));
    const QString thinking = m_session ? m_session->thinking() : QString();
    m_thinkingSection->setVisible(!thinking.isEmpty());
    m_thinkingText->setVisible(m_thinkingExpanded && !thinking.isEmpty());
    if (!m_thinkingExpanded || thinking.isEmpty()) {
        m_thinkingText->clear();
        m_thinkingShown = -1;
        m_thinkingShownText.clear();
        return;
    }
    // Only the length is compared: text of the same length is taken to be unchanged.
    if (thinking.size() == m_thinkingShown)
        return;
    // Thinking only grows within a conversation: append the new tail instead of laying out the
    // whole text again.
    if (m_thinkingShown > 0 && thinking.size() > m_thinkingShown && thinking.startsWith(m_thinkingShownText)) {
        QTextCursor cursor(m_thinkingText->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(thinking.mid(m_thinkingShown));
    } else {
        m_thinkingText->setPlainText(thinking);
    }
    m_thinkingShown = thinking.size();
    m_thinkingShownText = thinking;
    // Scrolls now for the current range; the rangeChanged connection scrolls again once the new
    // text has been laid out.
    scrollThinkingToEnd();
}

void SessionInspector::scrollThinkingToEnd()
{
    QScrollBar* bar = m_thinkingText->verticalScrollBar();
    bar->setValue(bar->maximum());
}

// The count comes from the session's tool calls, not from the model's rows. Page 0, with its "No
// tool calls yet." label, shows when the count is zero.
void SessionInspector::refreshTools()
{
    const std::size_t count = m_session ? m_session->toolCalls().size() : 0;
    m_toolsHeading->setText(QStringLiteral("Tools (") + QString::number(count) + QStringLiteral(")"));
    m_toolPages->setCurrentIndex(count == 0 ? 0 : 1);
}

// Each setter stores its flag and refreshes that section, which updates the chevron and the
// visibility together.
void SessionInspector::setTokensExpanded(bool expanded)
{
    m_tokensExpanded = expanded;
    refreshTokens();
}

void SessionInspector::setPromptsExpanded(bool expanded)
{
    m_promptsExpanded = expanded;
    refreshPrompts();
}

void SessionInspector::setThinkingExpanded(bool expanded)
{
    m_thinkingExpanded = expanded;
    refreshThinking();
}

ToolCallDetailDialog* SessionInspector::toolCallDialog() const
{
    return m_dialog;
}

// Ignores rows outside the model. Any open dialog is closed first, so at most one is tracked. The
// selected record is kept in m_selectedToolCall and the dialog is built from it. The dialog is
// window-modal and deletes itself when closed.
void SessionInspector::openToolCall(int row)
{
    if (!m_session || row < 0 || row >= m_toolModel->rowCount())
        return;
    closeToolCallDialog();
    m_selectedToolCall = m_toolModel->recordAt(row);
    auto* dialog = new ToolCallDetailDialog(*m_selectedToolCall, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        // The check keeps a dialog that is no longer the current one from clearing the state of
        // its successor.
        if (m_dialog == dialog) {
            m_selectedToolCall.reset();
            m_dialog = nullptr;
        }
    });
    m_dialog = dialog;
    dialog->open();
}

// Afterwards neither a dialog nor a selected record is held, whether or not one was open.
void SessionInspector::closeToolCallDialog()
{
    if (m_dialog)
        m_dialog->reject();
    m_dialog = nullptr;
    m_selectedToolCall.reset();
}

// Only the header takes colours computed from the palette. The other widgets resolve theirs when
// they paint.
void SessionInspector::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refreshHeader();
}

// The cap is three fifths of the inspector's height, but at least 120: a height of 800 gives 480,
// and a height of 150 gives 120.
void SessionInspector::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The sections never crowd the tool list out of the column.
    static_cast<FittingScrollArea*>(m_sectionsArea)->setCap(std::max(120, height() * 3 / 5));
}
