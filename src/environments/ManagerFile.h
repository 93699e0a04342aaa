#pragma once

#include "ClaudeEnvironment.h"
#include "servers/AtomicFile.h"

#include <QByteArray>

#include <expected>
#include <optional>

// The record file env_<key>/manager.json: pretty JSON, sorted keys, slashes escaped as "\/",
// createdAt as ISO 8601 UTC with whole seconds, absent optionals omitted.
std::expected<QByteArray, FileError> encodeManagerFile(const ClaudeEnvironment& environment);

// Absent when the bytes are no JSON object, a required key is missing, or any known key holds
// the wrong type. Missing flags and lists read as false and empty; null optionals as absent.
std::optional<ClaudeEnvironment> decodeManagerFile(const QByteArray& bytes);

// The moment as stored: UTC, sub-second part dropped.
QDateTime wholeSecondsUtc(const QDateTime& moment);
