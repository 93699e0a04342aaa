/*
 * Stacks two pages: an empty state with icon, title and hint, and a TerminalContainerView that
 * hosts the selected session's view taken from the application state's registry. update runs on
 * selection and session-list changes and picks the page. applyTheme runs on application-state
 * changes, appearance changes and palette changes; it sets the container's background from the
 * terminal theme and recolours the empty state. m_applyingTheme stops changeEvent from re-entering
 * applyTheme while it runs.
 */
#include "ui/TerminalStage.h"

#include "core/AppState.h"
#include "sessions/SessionViewModel.h"
#include "terminal/ScrollingTerminalView.h"
#include "terminal/TerminalContainerView.h"
#include "terminal/TerminalRegistry.h"
#include "ui/Widgets.h"
#include "ui/display/DisplayFormat.h"
#include "ui/display/Symbols.h"

#include <QEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QScopedValueRollback>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// Desktops without a CJK font have no glyph for the full-width plus and would show a box;
// there the plain plus stands in, widened by thin spaces.
QString emptyStateHint()
{
    // Worked out once per process, because it checks every installed font family for the glyph.
    static const bool fullWidthPlusAvailable = [] {
        constexpr uint fullWidthPlus = 0xFF0B;
        const QFontDatabase database;
        for (const QString& family : database.families()) {
            if (QFontMetrics(QFont(family)).inFontUcs4(fullWidthPlus))
                return true;
        }
        return false;
    }();
    // Thin spaces on both sides widen the plain plus.
    const QString plus = fullWidthPlusAvailable ? QStringLiteral("\uFF0B") : QStringLiteral("\u2009+\u2009");
    return QStringLiteral("Spawn one with the ") + plus + QStringLiteral(" next to an environment in the sidebar.");
}

} // namespace

TerminalStage::TerminalStage(AppState& appState, QWidget* parent)
    : QWidget(parent)
    , m_appState(appState)
{
    setObjectName(QStringLiteral("terminalStage"));
    setMinimumSize(440, 320);
    // The stacked layout shows one page at a time: the empty state or the terminal container.
    m_pages = new QStackedLayout(this);
    m_pages->setContentsMargins(0, 0, 0, 0);

    m_emptyState = new QWidget(this);
    m_emptyState->setObjectName(QStringLiteral("emptyState"));
    m_emptyState->setAutoFillBackground(true);
    m_emptyState->setBackgroundRole(QPalette::Window);
    auto* column = new QVBoxLayout(m_emptyState);
    column->setSpacing(10);
    column->addStretch(1);
    auto* icon = new QLabel(m_emptyState);
    icon->setObjectName(QStringLiteral("emptyStateIcon"));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    auto* title = new QLabel(QStringLiteral("No session selected"), m_emptyState);
    title->setObjectName(QStringLiteral("emptyStateTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setFont(scaledFont(font(), 1.45, QFont::Normal));
    column->addWidget(title);
    auto* hint = new QLabel(emptyStateHint(), m_emptyState);
    hint->setObjectName(QStringLiteral("emptyStateHint"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    hint->setFont(scaledFont(font(), 0.95));
    column->addWidget(hint);
    column->addStretch(1);
    m_pages->addWidget(m_emptyState);

    m_container = new TerminalContainerView(this);
    m_container->setAutoFillBackground(true);
    m_pages->addWidget(m_container);

    connect(&appState, &AppState::selectedAgentIdChanged, this, &TerminalStage::update);
    connect(&appState, &AppState::sessionsChanged, this, &TerminalStage::update);
    connect(&appState, &AppState::changed, this, &TerminalStage::applyTheme);
    connect(&appState, &AppState::effectiveAppearanceChanged, this, &TerminalStage::applyTheme);
    // The theme is applied before the first update, so the container already has its background
    // when it is shown.
    applyTheme();
    update();
}

void TerminalStage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The secondary colours of the empty state follow the light and dark appearance.
    if (event->type() == QEvent::PaletteChange && !m_applyingTheme)
        applyTheme();
}

bool TerminalStage::showsEmptyState() const
{
    // True exactly when update found no matching session.
    return m_pages->currentWidget() == m_emptyState;
}

void TerminalStage::applyTheme()
{
    // The rollback resets the flag to false on every return from this method.
    const QScopedValueRollback<bool> guard(m_applyingTheme, true);
    QPalette containerPalette = m_container->palette();
    containerPalette.setColor(QPalette::Window, m_appState.terminalTheme().background);
    m_container->setPalette(containerPalette);

    const QColor secondary = secondaryLabelColor(palette());
    auto* icon = m_emptyState->findChild<QLabel*>(QStringLiteral("emptyStateIcon"));
    // Scaling by 40 divided by the point size makes the font about 40 points, and the icon's side
    // is that font's line height. Example: 13 pt gives a factor of about 3.08. std::max keeps the
    // divisor at least 1 when pointSizeF() returns -1 for a pixel-sized font.
    const int side = QFontMetrics(scaledFont(font(), 40.0 / std::max(1.0, font().pointSizeF()))).height();
    // The pixmap is rendered at device pixels, so it stays sharp on high-density screens.
    icon->setPixmap(symbolIcon(u"terminal", secondary).pixmap(QSize(side, side) * devicePixelRatioF()));
    icon->setFixedHeight(side);
    icon->setScaledContents(false);
    if (auto* hint = m_emptyState->findChild<QLabel*>(QStringLiteral("emptyStateHint"))) {
        QPalette hintPalette = hint->palette();
        hintPalette.setColor(QPalette::WindowText, secondary);
        hint->setPalette(hintPalette);
    }
}

void TerminalStage::update()
{
    const auto& selected = m_appState.selectedAgentId();
    SessionViewModel* session = nullptr;
    // The same lookup as MainWindow::selectedSession: the first session whose agent id matches the
    // selection.
    if (selected) {
        for (SessionViewModel* candidate : m_appState.sessions()) {
            if (candidate->agentId() == *selected) {
                session = candidate;
                break;
            }
        }
    }
    if (!session) {
        // Hosting nullptr releases the previously hosted terminal view before the empty page is
        // shown.
        m_container->host(nullptr);
        m_pages->setCurrentWidget(m_emptyState);
        return;
    }
    m_pages->setCurrentWidget(m_container);
    // The registry supplies the view for the session's agent id; switching sessions swaps the
    // hosted view without rebuilding the page.
    m_container->host(m_appState.registry().view(session->agentId()));
}

void TerminalStage::focusTerminal()
{
    // Focus is moved only when a view is hosted; with the empty state showing, nothing happens.
    if (QWidget* hosted = m_container->hosted())
        hosted->setFocus(Qt::OtherFocusReason);
}
