#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// Appearance of Corvane's own windows: follow the desktop, or force light or dark.
// Stored and exchanged as the raw value, which equals the case name.
enum class AppAppearance { system, light, dark };

// Every case, in declaration order (the order the settings window offers them).
const std::array<AppAppearance, 3>& allAppAppearances();
QString rawValue(AppAppearance value);
// Exact, case-sensitive match of a raw value; anything else gives no case.
std::optional<AppAppearance> appAppearanceFromRawValue(QStringView raw);
