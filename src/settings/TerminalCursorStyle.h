#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// Cursor shape of every terminal.
// Stored and exchanged as the raw value, which equals the case name.
enum class TerminalCursorStyle { block, bar, underline };

// Every case, in declaration order (the order the settings window offers them).
const std::array<TerminalCursorStyle, 3>& allTerminalCursorStyles();
QString rawValue(TerminalCursorStyle value);
// Exact, case-sensitive match of a raw value; anything else gives no case.
std::optional<TerminalCursorStyle> terminalCursorStyleFromRawValue(QStringView raw);
