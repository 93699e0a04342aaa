/*
 * Turns raw numbers and session state into the strings and colours every view shows: compact token
 * counts, durations, status labels and palette-aware accent colours. Each accent colour has a
 * light and a dark variant, chosen by whether the palette's window colour is dark. statusColor and
 * tintColor are built on that lookup, and the secondary and tertiary label colours are the window
 * text colour with reduced alpha.
 */
#include "ui/display/DisplayFormat.h"

#include "environments/ClaudeEnvironment.h"
#include "sessions/SessionViewModel.h"

#include <array>

QString formatTokenCount(qint64 n)
{
    // Up to 999 the count is exact; up to a million it is one decimal in thousands, beyond that
    // two decimals in millions. For example 999 gives "999", 1500 gives "1.5k" and 2500000 gives
    // "2.50M".
    if (n <= 999)
        return QString::number(n);
    if (n <= 999'999)
        return QString::asprintf("%.1fk", double(n) / 1'000.0);
    return QString::asprintf("%.2fM", double(n) / 1'000'000.0);
}

QString formatDuration(double seconds)
{
    // Under 10 seconds one decimal is kept, under a minute none, and beyond that whole minutes and
    // seconds with the fraction dropped. For example 4.27 gives "4.3s", 42.4 gives "42s" and 125.9
    // gives "2m 5s".
    if (seconds < 10)
        return QString::asprintf("%.1fs", seconds);
    if (seconds < 60)
        return QString::asprintf("%.0fs", seconds);
    const auto whole = static_cast<qint64>(seconds);
    return QStringLiteral("%1m %2s").arg(whole / 60).arg(whole % 60);
}

QString statusLabel(const SessionViewModel& session)
{
    // Waiting wins over the stored status; a status value outside the three cases gives an empty
    // string.
    if (session.isWaiting())
        return QStringLiteral("Waiting");
    switch (session.status()) {
    case SessionStatus::starting:
        return QStringLiteral("Starting");
    case SessionStatus::running:
        return QStringLiteral("Running");
    case SessionStatus::ended:
        return QStringLiteral("Ended");
    }
    return {};
}

bool isDarkPalette(const QPalette& palette)
{
    // A palette counts as dark when its window background has lightness below one half.
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

QColor systemColor(SystemColor color, const QPalette& palette)
{
    struct Pair {
        QRgb light;
        QRgb dark;
    };
    static constexpr std::array<Pair, 8> colors { {
        { 0x007AFF, 0x0A84FF }, // blue
        { 0xAF52DE, 0xBF5AF2 }, // purple
        { 0xFF2D55, 0xFF375F }, // pink
        { 0xFF9500, 0xFF9F0A }, // orange
        { 0x34C759, 0x30D158 }, // green
        { 0x30B0C7, 0x40C8E0 }, // teal
        { 0xFF3B30, 0xFF453A }, // red
        { 0x8E8E93, 0x98989D }, // gray
    } };
    // The enum value is the index, so the table rows must stay in SystemColor's declaration order;
    // at() throws for an out-of-range value.
    const auto& pair = colors.at(static_cast<std::size_t>(color));
    return QColor(isDarkPalette(palette) ? pair.dark : pair.light);
}

static QColor textWithAlpha(const QPalette& palette, double alpha)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(alpha);
    return color;
}

QColor secondaryLabelColor(const QPalette& palette)
{
    return textWithAlpha(palette, 0.6);
}

QColor tertiaryLabelColor(const QPalette& palette)
{
    return textWithAlpha(palette, 0.4);
}

QColor waitingTint()
{
    // A fixed colour that does not depend on the palette, so waiting marks look the same in light
    // and dark appearance.
    return QColor::fromRgbF(1.0, 0.72, 0.18, 1.0);
}

QColor statusColor(const SessionViewModel& session, const QPalette& palette)
{
    // Same precedence as statusLabel: waiting first, then starting in orange, running in green,
    // and ended or any other value in gray.
    if (session.isWaiting())
        return waitingTint();
    switch (session.status()) {
    case SessionStatus::starting:
        return systemColor(SystemColor::orange, palette);
    case SessionStatus::running:
        return systemColor(SystemColor::green, palette);
    case SessionStatus::ended:
        break;
    }
    return systemColor(SystemColor::gray, palette);
}

QColor tintColor(const std::optional<QString>& tint, const QPalette& palette)
{
    static const std::array<std::pair<QLatin1String, SystemColor>, 6> tints { {
        { QLatin1String("blue"), SystemColor::blue },
        { QLatin1String("purple"), SystemColor::purple },
        { QLatin1String("pink"), SystemColor::pink },
        { QLatin1String("orange"), SystemColor::orange },
        { QLatin1String("green"), SystemColor::green },
        { QLatin1String("teal"), SystemColor::teal },
    } };
    // Names are matched exactly and case-sensitively. A missing tint, an unknown name, or a colour
    // outside these six (such as red or gray) falls back to the secondary label colour.
    if (tint) {
        for (const auto& [raw, color] : tints) {
            if (*tint == raw)
                return systemColor(color, palette);
        }
    }
    return secondaryLabelColor(palette);
}

QColor tintColor(const ClaudeEnvironment& environment, const QPalette& palette)
{
    return tintColor(environment.tint, palette);
}
