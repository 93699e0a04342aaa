/*
 * Turns an environment record and the server ports into the values kept inside settings.json and
 * .claude.json, and reads the permission part back. Each merge copies the decoded file into an
 * object, a non-object becoming empty, then sets or replaces only its own keys and returns the
 * result, leaving other keys as they were. applyingPermissions reverses the permissions part of
 * applyingManagedSettings.
 */
#include "ManagedFiles.h"

#include <array>

namespace {

const QString agentIdHeader = QStringLiteral("X-Agent-Id");
const QString agentIdVariable = QStringLiteral("CLAUDE_MGR_AGENT_ID");
const QString bypassMode = QStringLiteral("bypassPermissions");

JSONValue agentIdHeaders()
{
    // Claude Code expands the reference from each session's own environment, so one file
    // serves every session of the environment.
    return JSONValue::Object { { agentIdHeader, QStringLiteral("${CLAUDE_MGR_AGENT_ID}") } };
}

// Returns a copy, so the merges below edit their own object and never the input value.
JSONValue::Object objectOrEmpty(const JSONValue* value)
{
    if (value && value->isObject())
        return *value->asObject();
    return {};
}

JSONValue::Object objectMemberOrEmpty(const JSONValue::Object& object, const QString& key)
{
    const auto it = object.find(key);
    return objectOrEmpty(it == object.end() ? nullptr : &it->second);
}

} // namespace

QString shellQuoted(const QString& text)
{
    QString quoted = text;
    // Each single quote closes the word, adds an escaped quote and reopens it: it's becomes
    // 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

JSONValue hooksObject(int hookPort, const QString& hookForwarder)
{
    const QString url = QStringLiteral("http://127.0.0.1:") + QString::number(hookPort) + QStringLiteral("/hook");

    const JSONValue httpHandler = JSONValue::Object {
        { QStringLiteral("type"), QStringLiteral("http") },
        { QStringLiteral("url"), url },
        { QStringLiteral("headers"), agentIdHeaders() },
        { QStringLiteral("allowedEnvVars"), JSONValue::Array { agentIdVariable } },
    };
    const JSONValue forwardingHandler = JSONValue::Object {
        { QStringLiteral("type"), QStringLiteral("command") },
        { QStringLiteral("command"), QString(shellQuoted(hookForwarder) + QStringLiteral(" --forward-hook ") + url) },
    };

    static const std::array<QString, 10> events {
        QStringLiteral("SessionStart"),
        QStringLiteral("SessionEnd"),
        QStringLiteral("UserPromptSubmit"),
        QStringLiteral("Stop"),
        QStringLiteral("PreToolUse"),
        QStringLiteral("PostToolUse"),
        QStringLiteral("PostToolUseFailure"),
        QStringLiteral("SubagentStart"),
        QStringLiteral("SubagentStop"),
        QStringLiteral("Notification"),
    };
    static const std::array<QString, 3> toolEvents { QStringLiteral("PreToolUse"), QStringLiteral("PostToolUse"),
        QStringLiteral("PostToolUseFailure") };

    JSONValue::Object hooks;
    for (const QString& event : events) {
        // events.front() is SessionStart, the one event that gets the forwarding command instead
        // of the HTTP handler.
        const bool sessionStart = event == events.front();
        JSONValue::Object group { { QStringLiteral("hooks"),
            JSONValue::Array { sessionStart ? forwardingHandler : httpHandler } } };
        // Only the three tool events carry the matcher "*".
        if (std::ranges::find(toolEvents, event) != toolEvents.end())
            group[QStringLiteral("matcher")] = QStringLiteral("*");
        // Each event gets exactly one group with one handler. The whole hooks value is assigned
        // over the old one in applyingManagedSettings, so hook entries made by hand do not survive
        // a rewrite.
        hooks[event] = JSONValue::Array { JSONValue(std::move(group)) };
    }
    return hooks;
}

JSONValue applyingManagedSettings(
    const JSONValue& settings, const ClaudeEnvironment& environment, int hookPort, const QString& hookForwarder)
{
    JSONValue::Object root = objectOrEmpty(&settings);
    root[QStringLiteral("hooks")] = hooksObject(hookPort, hookForwarder);

    const QString permissionsKey = QStringLiteral("permissions");
    const QString defaultModeKey = QStringLiteral("defaultMode");
    const QString allowKey = QStringLiteral("allow");
    // Members other than defaultMode and allow are carried over untouched.
    JSONValue::Object permissions = objectMemberOrEmpty(root, permissionsKey);

    if (environment.bypassPermissions) {
        permissions[defaultModeKey] = bypassMode;
    } else if (const auto it = permissions.find(defaultModeKey);
               it != permissions.end() && it->second.asString() && *it->second.asString() == bypassMode) {
        // Another mode chosen in Claude Code (acceptEdits, plan, …) is the user's, not ours to clear.
        permissions.erase(it);
    }

    // The record decides allow: an empty list deletes the member, otherwise it is replaced in the
    // record's order.
    if (environment.allowedTools.isEmpty()) {
        permissions.erase(allowKey);
    } else {
        JSONValue::Array allow;
        for (const QString& rule : environment.allowedTools)
            allow.emplace_back(rule);
        permissions[allowKey] = std::move(allow);
    }

    // An emptied permissions object is dropped so that a file that never had one does not gain an
    // empty one.
    if (permissions.empty())
        root.erase(permissionsKey);
    else
        root[permissionsKey] = std::move(permissions);
    return root;
}

JSONValue applyingManagedClaudeConfig(const JSONValue& config, const ClaudeEnvironment& environment, int mcpPort,
    const std::optional<QString>& theme, const std::function<std::optional<QString>()>& userTheme)
{
    JSONValue::Object root = objectOrEmpty(&config);

    const QString onboardingKey = QStringLiteral("hasCompletedOnboarding");
    // These three are written only when absent, so a value set later in the file is kept.
    if (!root.contains(onboardingKey))
        root[onboardingKey] = true;
    // Claude Code's one-time upsell dialogs would take the first keys typed into a new
    // environment's terminal, agent messages included; mark them seen unless the user has.
    if (!root.contains(QStringLiteral("hasSeenAutoDefaultNudge")))
        root[QStringLiteral("hasSeenAutoDefaultNudge")] = true;
    if (!root.contains(QStringLiteral("fullscreenUpsellSeenCount")))
        root[QStringLiteral("fullscreenUpsellSeenCount")] = 3;

    const QString themeKey = QStringLiteral("theme");
    // Precedence runs from the explicit theme argument, to a theme already in the file, to the
    // user's theme, which is asked for only when the file has none.
    if (!root.contains(themeKey) && userTheme) {
        if (const auto inherited = userTheme())
            root[themeKey] = *inherited;
    }
    if (theme)
        root[themeKey] = *theme;

    // Set when bypass is on, but never removed when it is turned off.
    if (environment.bypassPermissions)
        root[QStringLiteral("bypassPermissionsModeAccepted")] = true;

    const QString featuresKey = QStringLiteral("cachedGrowthBookFeatures");
    const QString pewterBrookKey = QStringLiteral("tengu_pewter_brook");
    JSONValue::Object features = objectMemberOrEmpty(root, featuresKey);
    const auto flag = features.find(pewterBrookKey);
    // A missing flag or one of another type becomes false, and an existing true is kept.
    // Afterwards the flag is always a boolean and cachedGrowthBookFeatures always exists.
    const bool pewterBrook = flag != features.end() && flag->second.asBool().value_or(false);
    features[pewterBrookKey] = pewterBrook;
    root[featuresKey] = std::move(features);

    const QString serversKey = QStringLiteral("mcpServers");
    JSONValue::Object servers = objectMemberOrEmpty(root, serversKey);
    // Only the corvane entry of mcpServers is replaced and other servers stay. Its header carries
    // the same per-session agent id reference as the hooks.
    servers[QStringLiteral("corvane")] = JSONValue::Object {
        { QStringLiteral("type"), QStringLiteral("http") },
        { QStringLiteral("url"),
            QString(QStringLiteral("http://127.0.0.1:") + QString::number(mcpPort) + QStringLiteral("/mcp")) },
        { QStringLiteral("headers"), agentIdHeaders() },
    };
    root[serversKey] = std::move(servers);
    return root;
}

ClaudeEnvironment applyingPermissions(const ClaudeEnvironment& environment, const JSONValue& settings)
{
    if (!settings.isObject())
        return environment;
    const JSONValue* found = settings.find(QStringLiteral("permissions"));
    // A missing or non-object permissions member reads as empty, which turns bypass off and clears
    // the allowed tools rather than keeping the record's values.
    const JSONValue permissions = found && found->isObject() ? *found : JSONValue(JSONValue::Object {});

    ClaudeEnvironment result = environment;
    result.bypassPermissions = permissions.stringAt(QStringLiteral("defaultMode")) == bypassMode;
    result.allowedTools.clear();
    if (const JSONValue::Array* allow = permissions.arrayAt(QStringLiteral("allow"))) {
        for (const JSONValue& rule : *allow) {
            // Non-string rules are skipped silently, and the file's order is kept, not sorted.
            if (const QString* text = rule.asString())
                result.allowedTools.append(*text);
        }
    }
    return result;
}
