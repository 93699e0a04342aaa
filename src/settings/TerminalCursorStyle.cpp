/*
 * Maps each TerminalCursorStyle case to its stored text and back. Parsing compares the input with
 * rawValue of each case in allTerminalCursorStyles(), so a new case must be added to the array,
 * its size and the switch together.
 */
#include "TerminalCursorStyle.h"

const std::array<TerminalCursorStyle, 3>& allTerminalCursorStyles()
{
    static constexpr std::array<TerminalCursorStyle, 3> cases { TerminalCursorStyle::block, TerminalCursorStyle::bar,
        TerminalCursorStyle::underline };
    return cases;
}

QString rawValue(TerminalCursorStyle value)
{
    switch (value) {
    case TerminalCursorStyle::block:
        return QStringLiteral("block");
    case TerminalCursorStyle::bar:
        return QStringLiteral("bar");
    case TerminalCursorStyle::underline:
        return QStringLiteral("underline");
    }
    // Reached only for a value outside the declared cases.
    return {};
}

std::optional<TerminalCursorStyle> terminalCursorStyleFromRawValue(QStringView raw)
{
    for (const TerminalCursorStyle value : allTerminalCursorStyles()) {
        if (raw == rawValue(value))
            return value;
    }
    return std::nullopt;
}
