/*
 * Maps each TerminalAppearance case to its stored text and back. Parsing tries each case of
 * allTerminalAppearances() against rawValue, so a new case needs the array, its size and the
 * switch updated together.
 */
#include "TerminalAppearance.h"

const std::array<TerminalAppearance, 3>& allTerminalAppearances()
{
    static constexpr std::array<TerminalAppearance, 3> cases { TerminalAppearance::dark, TerminalAppearance::light,
        TerminalAppearance::followApp };
    return cases;
}

QString rawValue(TerminalAppearance value)
{
    switch (value) {
    case TerminalAppearance::dark:
        return QStringLiteral("dark");
    case TerminalAppearance::light:
        return QStringLiteral("light");
    case TerminalAppearance::followApp:
        return QStringLiteral("followApp");
    }
    // Reached only for a value outside the declared cases.
    return {};
}

std::optional<TerminalAppearance> terminalAppearanceFromRawValue(QStringView raw)
{
    for (const TerminalAppearance value : allTerminalAppearances()) {
        if (raw == rawValue(value))
            return value;
    }
    return std::nullopt;
}
