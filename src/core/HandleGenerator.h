#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

// Short human-readable names for live sessions ("amber-fox"), by which agents address each other.
class HandleGenerator {
public:
    // One 64-bit value per call; the top 5 bits pick a word.
    using RandomSource = std::function<std::uint64_t()>;

    static constexpr int drawsBeforeSuffix = 128;

    static const QStringList& adjectives();
    static const QStringList& animals();

    // An adjective-animal pair not in `existing`; after 128 colliding draws, a fresh pair with
    // "-2", "-3", … until one is free. Without a source, the system's random generator.
    static QString generateHandle(const QSet<QString>& existing, const RandomSource& random = {});
};
