/*
 * Maps the six tint cases to and from raw strings. Parsing compares the input with rawValue of
 * each case, so the two directions cannot disagree.
 */
#include "EnvironmentTint.h"

const std::array<EnvironmentTint, 6>& allEnvironmentTints()
{
    static constexpr std::array<EnvironmentTint, 6> cases { EnvironmentTint::blue, EnvironmentTint::purple,
        EnvironmentTint::pink, EnvironmentTint::orange, EnvironmentTint::green, EnvironmentTint::teal };
    return cases;
}

QString rawValue(EnvironmentTint value)
{
    switch (value) {
    case EnvironmentTint::blue:
        return QStringLiteral("blue");
    case EnvironmentTint::purple:
        return QStringLiteral("purple");
    case EnvironmentTint::pink:
        return QStringLiteral("pink");
    case EnvironmentTint::orange:
        return QStringLiteral("orange");
    case EnvironmentTint::green:
        return QStringLiteral("green");
    case EnvironmentTint::teal:
        return QStringLiteral("teal");
    }
    // Reached only for an out-of-range enum value, which yields an empty string.
    return {};
}

std::optional<EnvironmentTint> environmentTintFromRawValue(QStringView raw)
{
    // A linear scan of the six cases. For example, "Teal" matches nothing and gives none, because
    // the comparison is case-sensitive.
    for (const EnvironmentTint value : allEnvironmentTints()) {
        if (raw == rawValue(value))
            return value;
    }
    return std::nullopt;
}
