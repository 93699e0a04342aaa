/*
 * Maps appearance cases to and from their stored raw strings. The parser checks each case in order
 * against rawValue.
 */
#include "AppAppearance.h"

const std::array<AppAppearance, 3>& allAppAppearances()
{
    static constexpr std::array<AppAppearance, 3> cases { AppAppearance::system, AppAppearance::light,
        AppAppearance::dark };
    return cases;
}

QString rawValue(AppAppearance value)
{
    switch (value) {
    case AppAppearance::system:
        return QStringLiteral("system");
    case AppAppearance::light:
        return QStringLiteral("light");
    case AppAppearance::dark:
        return QStringLiteral("dark");
    }
    // Reached only for a value outside the enum, giving an empty string that no parse accepts.
    return {};
}

std::optional<AppAppearance> appAppearanceFromRawValue(QStringView raw)
{
    for (const AppAppearance value : allAppAppearances()) {
        if (raw == rawValue(value))
            return value;
    }
    return std::nullopt;
}
