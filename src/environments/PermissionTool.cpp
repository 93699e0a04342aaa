/*
 * Maps each PermissionTool to Claude Code's tool name and back, and builds the allow rule for it.
 * The reverse lookup walks allPermissionTools, so that list and the switch in rawValue must both
 * cover every enumerator.
 */
#include "PermissionTool.h"

QString rawValue(PermissionTool tool)
{
    switch (tool) {
    case PermissionTool::bash:
        return QStringLiteral("Bash");
    case PermissionTool::edit:
        return QStringLiteral("Edit");
    case PermissionTool::write:
        return QStringLiteral("Write");
    case PermissionTool::webFetch:
        return QStringLiteral("WebFetch");
    case PermissionTool::webSearch:
        return QStringLiteral("WebSearch");
    case PermissionTool::notebookEdit:
        return QStringLiteral("NotebookEdit");
    }
    // Reached only if tool holds a value outside the enumerators, since every case returns.
    Q_UNREACHABLE();
}

QString allowRule(PermissionTool tool)
{
    // Claude Code rejects "WebSearch(*)": web search takes no argument pattern.
    if (tool == PermissionTool::webSearch)
        return rawValue(tool);
    return rawValue(tool) + QStringLiteral("(*)");
}

std::optional<PermissionTool> permissionToolFromRawValue(QStringView raw)
{
    // Linear, case-sensitive match against each raw value: "Bash" gives bash, "bash" gives
    // nullopt.
    for (const PermissionTool tool : allPermissionTools()) {
        if (raw == rawValue(tool))
            return tool;
    }
    return std::nullopt;
}

const std::array<PermissionTool, 6>& allPermissionTools()
{
    static constexpr std::array<PermissionTool, 6> tools { PermissionTool::bash, PermissionTool::edit,
        PermissionTool::write, PermissionTool::webFetch, PermissionTool::webSearch, PermissionTool::notebookEdit };
    return tools;
}
