#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// Colour scheme of the terminals and the theme Claude Code is told to use; followApp takes the effective appearance of
// the application. Stored and exchanged as the raw value, which equals the case name.
enum class TerminalAppearance { dark, light, followApp };

// Every case, in declaration order (the order the settings window offers them).
const std::array<TerminalAppearance, 3>& allTerminalAppearances();
QString rawValue(TerminalAppearance value);
// Exact, case-sensitive match of a raw value; anything else gives no case.
std::optional<TerminalAppearance> terminalAppearanceFromRawValue(QStringView raw);
