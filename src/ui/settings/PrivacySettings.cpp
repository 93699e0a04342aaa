/*
 * Builds the privacy pane once. At construction it picks from the settings context between a
 * local-mode notice and the service view. The service view has a sharing switch and a flat
 * disclosure button that shows or hides the list of sent fields. When the context has a usage
 * reporter, it also has a row with the queued count. A change of the switch stores the local
 * setting and starts a coroutine that informs the account service and, when enabling, flushes the
 * reporter.
 */
#include "ui/settings/PrivacySettings.h"

#include "account/AccountStore.h"
#include "account/UsageReporter.h"
#include "core/AppState.h"
#include "settings/SettingsStore.h"
#include "ui/display/Symbols.h"
#include "ui/settings/SettingsGroup.h"
#include "ui/settings/ToggleSwitch.h"

#include <QFocusEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A disclosure triangle and its title, drawn flat like the text around it.
class DisclosureButton : public QToolButton {
public:
    // Checkable, so its checked state can follow the expanded state the pane sets.
    DisclosureButton()
    {
        setCheckable(true);
        setIconSize(QSize(12, 12));
        setCursor(Qt::PointingHandCursor);
    }

    // Icon width plus gaps of 6 and 8 around the text, and at least 22 high. Example: a 12-pixel
    // icon, text 120 wide and a 16-high font give 146 by 22.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics = fontMetrics();
        return { iconSize().width() + 6 + metrics.horizontalAdvance(text()) + 8, std::max(22, metrics.height() + 6) };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The icon sits 4 pixels from the left, centred vertically. With a 12-pixel icon its right
        // edge is 15, so the text starts at 22.
        const QRect iconRect(4, (height() - iconSize().height()) / 2, iconSize().width(), iconSize().height());
        icon().paint(&painter, iconRect);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect().adjusted(iconRect.right() + 7, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
        // The ring is drawn only when focus came from the keyboard, not from a click.
        if (hasFocus() && m_keyboardFocus)
            paintFocusRing(painter, rect(), palette().color(QPalette::Highlight), 1.0);
    }

    void focusInEvent(QFocusEvent* event) override
    {
        m_keyboardFocus = isKeyboardFocus(event->reason());
        QToolButton::focusInEvent(event);
    }

private:
    bool m_keyboardFocus = false;
};

} // namespace

const QStringList& PrivacySettings::payloadLines()
{
    // Built once, on the first call. The disclosure shows one bullet per entry, in this order.
    static const QStringList lines {
        QStringLiteral("conversationId (random uuid)"),
        QStringLiteral("model"),
        QStringLiteral("startedAt / endedAt / durationSeconds"),
        QStringLiteral("tokensIn / tokensOut / cacheWrite / cacheRead"),
        QStringLiteral("contextHighWater"),
        QStringLiteral("turns"),
        QStringLiteral("toolCalls / failedToolCalls"),
        QStringLiteral("subagents / subagentTokens"),
        QStringLiteral("envCount"),
    };
    return lines;
}

QString PrivacySettings::queuedText(int count)
{
    // For 3 the text reads "3 session(s)".
    return QString::number(count) + QStringLiteral(" session(s)");
}

PrivacySettings::PrivacySettings(const SettingsContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    if (m_context.localMode())
        buildLocalMode();
    else
        buildServiceMode();
    layout->addStretch(1);
}

void PrivacySettings::buildLocalMode()
{
    auto* group = new SettingsGroup;
    auto* row = new SettingsRow(QStringLiteral("No account service is configured"), nullptr,
        QStringLiteral("Corvane runs in local mode: usage statistics are neither collected nor sent."));
    row->setObjectName(QStringLiteral("localModeNotice"));
    group->addRow(row);
    layout()->addWidget(group);
}

void PrivacySettings::buildServiceMode()
{
    const QString sharingText = QStringLiteral("Share usage statistics");
    m_sharing = new ToggleSwitch(sharingText);
    m_sharing->setObjectName(QStringLiteral("usageSharingSwitch"));

    m_disclosure = new DisclosureButton;
    m_disclosure->setObjectName(QStringLiteral("payloadDisclosure"));
    m_disclosure->setText(QStringLiteral("What exactly gets sent"));
    m_disclosure->setCheckable(true);

    m_payload = new QWidget;
    m_payload->setObjectName(QStringLiteral("payloadLines"));
    auto* lines = new QVBoxLayout(m_payload);
    // With the row's 8-pixel margin, the lines start at 31, close to where the disclosure title
    // starts at 30.
    lines->setContentsMargins(23, 4, 0, 2);
    lines->setSpacing(2);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The fixed-width font takes the caption font's point size, so the lines match the small text.
    mono.setPointSizeF(captionFont(font()).pointSizeF());
    for (const QString& line : payloadLines()) {
        auto* label = new QLabel(QStringLiteral("• ") + line);
        label->setFont(mono);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        lines->addWidget(label);
    }

    auto* disclosureRow = new QWidget;
    auto* disclosureLayout = new QVBoxLayout(disclosureRow);
    disclosureLayout->setContentsMargins(8, 6, 12, 8);
    disclosureLayout->setSpacing(0);
    disclosureLayout->addWidget(m_disclosure, 0, Qt::AlignLeft);
    disclosureLayout->addWidget(m_payload);

    auto* sharingGroup = new SettingsGroup;
    sharingGroup->addRow(new SettingsRow(sharingText, m_sharing,
        QStringLiteral("Numeric aggregates only — never prompts, code, paths, folder or environment names.")));
    sharingGroup->addRow(disclosureRow);
    layout()->addWidget(sharingGroup);

    // The queued row exists only with a reporter. Otherwise m_queued stays null and refresh skips
    // it.
    if (m_context.usageReporter) {
        m_queued = new QLabel;
        m_queued->setObjectName(QStringLiteral("queuedCount"));
        m_queued->setForegroundRole(QPalette::PlaceholderText);
        auto* queueGroup = new SettingsGroup;
        queueGroup->addRow(new SettingsRow(QStringLiteral("Queued for upload"), m_queued));
        layout()->addWidget(queueGroup);
        connect(m_context.usageReporter, &UsageReporter::queuedCountChanged, this, &PrivacySettings::refresh);
    }

    // Called before the connections, so the list starts hidden and the button shows the collapsed
    // chevron.
    setPayloadExpanded(false);
    connect(m_disclosure, &QToolButton::clicked, this, &PrivacySettings::setPayloadExpanded);
    connect(m_sharing, &ToggleSwitch::clicked, this, &PrivacySettings::sharingChanged);
    connect(m_context.appState, &AppState::changed, this, &PrivacySettings::refresh);
    refresh();
}

void PrivacySettings::setPayloadExpanded(bool expanded)
{
    m_payloadExpanded = expanded;
    if (m_payload)
        m_payload->setVisible(expanded);
    if (m_disclosure) {
        m_disclosure->setChecked(expanded);
        m_disclosure->setIcon(symbolIcon(expanded ? u"chevron.down" : u"chevron.right"));
    }
}

void PrivacySettings::refresh()
{
    // The null checks let refresh be called even when these widgets were never built.
    if (m_sharing)
        m_sharing->setChecked(m_context.appState->settings().usageSharingEnabled());
    if (m_queued && m_context.usageReporter)
        m_queued->setText(queuedText(m_context.usageReporter->queuedCount()));
}

namespace {

// Runs on after the window closes; the store and the reporter belong to the application.
QCoro::Task<void> tellServiceAboutSharing(
    QPointer<AccountStore> account, QPointer<UsageReporter> reporter, bool enabled)
{
    // Each guarded pointer is checked just before its step. The reporter is checked only after the
    // opt-in call has finished, so a reporter destroyed during that call is skipped.
    if (account)
        co_await account->setTelemetryOptIn(enabled);
    if (enabled && reporter)
        co_await reporter->flush();
}

} // namespace

// The preference is local and kept whatever the service answers; the service hears of it
// again only at the next change.
void PrivacySettings::sharingChanged(bool enabled)
{
    m_context.appState->settings().setUsageSharingEnabled(enabled);
    // The returned task is not awaited, so this slot returns while the coroutine goes on. The
    // coroutine gets its own copies of the pointers and the flag.
    tellServiceAboutSharing(m_context.accountStore, m_context.usageReporter, enabled);
}
