#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// A Claude Code tool that an environment may pre-approve, in the order the environment form
// lists them.
enum class PermissionTool { bash, edit, write, webFetch, webSearch, notebookEdit };

// Claude Code's tool name: "Bash", "Edit", …
QString rawValue(PermissionTool tool);
// The permission rule that pre-approves every use of the tool: "Bash(*)", …, "WebSearch".
QString allowRule(PermissionTool tool);
// Exactly the six raw values, case-sensitive.
std::optional<PermissionTool> permissionToolFromRawValue(QStringView raw);
const std::array<PermissionTool, 6>& allPermissionTools();
