#pragma once

#include <QColor>
#include <QGuiApplication>
#include <QPalette>
#include <QString>

#include <optional>

class SessionViewModel;
struct ClaudeEnvironment;

// The small display functions every view shares, so that a number, a duration or a status
// reads the same in the sidebar, the inspector and the dialogs.

QString formatTokenCount(qint64 n);
QString formatDuration(double seconds);
QString statusLabel(const SessionViewModel& session);

// The desktop's accent colours. Dark palettes get the brighter variants so that dots and
// badges stay readable on a dark background.
enum class SystemColor { blue, purple, pink, orange, green, teal, red, gray };
bool isDarkPalette(const QPalette& palette);
QColor systemColor(SystemColor color, const QPalette& palette = QGuiApplication::palette());
QColor secondaryLabelColor(const QPalette& palette = QGuiApplication::palette());
QColor tertiaryLabelColor(const QPalette& palette = QGuiApplication::palette());

// Marks everything that concerns sessions waiting for input.
QColor waitingTint();

QColor statusColor(const SessionViewModel& session, const QPalette& palette = QGuiApplication::palette());
QColor tintColor(const std::optional<QString>& tint, const QPalette& palette = QGuiApplication::palette());
QColor tintColor(const ClaudeEnvironment& environment, const QPalette& palette = QGuiApplication::palette());
