#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// Accent colour of an environment (an environment keeps it as an optional raw-value string).
// Stored and exchanged as the raw value, which equals the case name.
enum class EnvironmentTint { blue, purple, pink, orange, green, teal };

// Every case, in declaration order (the order the settings window offers them).
const std::array<EnvironmentTint, 6>& allEnvironmentTints();
QString rawValue(EnvironmentTint value);
// Exact, case-sensitive match of a raw value; anything else gives no case.
std::optional<EnvironmentTint> environmentTintFromRawValue(QStringView raw);
