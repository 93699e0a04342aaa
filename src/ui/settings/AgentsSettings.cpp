/*
 * Builds the agents pane from the application object. Two switches write straight into the
 * settings store. refresh reads their checked states back from the store, once at construction and
 * again after every change the application object reports. The server addresses are formatted from
 * fixed ports on AppState, not from the running servers. A button opens the store's base directory
 * in the desktop file manager.
 */
#include "ui/settings/AgentsSettings.h"

#include "core/AppState.h"
#include "settings/SettingsStore.h"
#include "ui/settings/SettingsGroup.h"
#include "ui/settings/ToggleSwitch.h"

#include <QDesktopServices>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// A read-only, selectable label in the system fixed-width font, so an address can be copied
// exactly.
QLabel* addressLabel(const QString& address, const QString& objectName)
{
    auto* label = new QLabel(address);
    label->setObjectName(objectName);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    return label;
}

} // namespace

// The fixed ports that the managed files name, whether or not the servers run right now.
QString AgentsSettings::hookServerAddress()
{
    return QStringLiteral("127.0.0.1:") + QString::number(AppState::hookServerPort);
}

QString AgentsSettings::mcpServerAddress()
{
    // Same host as the hook address, with the MCP port and the /mcp path after it.
    return QStringLiteral("127.0.0.1:") + QString::number(AppState::mcpServerPort) + QStringLiteral("/mcp");
}

AgentsSettings::AgentsSettings(AppState& appState, QWidget* parent)
    : QWidget(parent)
    , m_appState(appState)
{
    // Each text serves both as the switch's own text and as its row title.
    const QString mcpText = QStringLiteral("Agent-to-agent messaging (MCP)");
    const QString acceptText = QStringLiteral("New sessions accept agent messages by default");
    m_mcp = new ToggleSwitch(mcpText);
    m_mcp->setObjectName(QStringLiteral("mcpSwitch"));
    m_acceptByDefault = new ToggleSwitch(acceptText);
    m_acceptByDefault->setObjectName(QStringLiteral("acceptAgentMessagesSwitch"));

    auto* switches = new SettingsGroup;
    switches->addRow(new SettingsRow(mcpText, m_mcp));
    switches->addRow(new SettingsRow(acceptText, m_acceptByDefault,
        QStringLiteral("Messages are typed into the receiving session's terminal, attributed to the sender — visible "
                       "and auditable.")));

    auto* servers = new SettingsGroup;
    servers->addRow(new SettingsRow(
        QStringLiteral("Hook server"), addressLabel(hookServerAddress(), QStringLiteral("hookServerAddress"))));
    servers->addRow(new SettingsRow(
        QStringLiteral("MCP server"), addressLabel(mcpServerAddress(), QStringLiteral("mcpServerAddress"))));

    auto* reveal = new QPushButton(QStringLiteral("Reveal Environments Folder"));
    reveal->setObjectName(QStringLiteral("revealEnvironmentsFolderButton"));
    reveal->setAutoDefault(false);
    auto* revealRow = new QHBoxLayout;
    revealRow->addStretch(1);
    revealRow->addWidget(reveal);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    layout->addWidget(switches);
    layout->addWidget(servers);
    layout->addLayout(revealRow);
    layout->addStretch(1);

    SettingsStore& settings = m_appState.settings();
    // A click goes straight to the store's setter with no slot in between. The pane itself never
    // writes these settings.
    connect(m_mcp, &ToggleSwitch::clicked, &settings, &SettingsStore::setMcpEnabled);
    connect(m_acceptByDefault, &ToggleSwitch::clicked, &settings, &SettingsStore::setDefaultAcceptAgentMessages);
    connect(reveal, &QPushButton::clicked, this, &AgentsSettings::revealEnvironmentsFolder);
    // Any reported change, including one made by these switches, resets both switches from the
    // store, so they always show the stored value.
    connect(&m_appState, &AppState::changed, this, &AgentsSettings::refresh);
    refresh();
}

void AgentsSettings::refresh()
{
    const SettingsStore& settings = m_appState.settings();
    m_mcp->setChecked(settings.mcpEnabled());
    m_acceptByDefault->setChecked(settings.defaultAcceptAgentMessages());
}

// The desktop's file manager opens the base directory.
void AgentsSettings::revealEnvironmentsFolder()
{
    // baseDirectory is turned into a file URL. The result of openUrl is not checked.
    QDesktopServices::openUrl(QUrl::fromLocalFile(m_appState.store().baseDirectory()));
}
