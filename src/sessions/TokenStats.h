#pragma once

#include "sessions/TokenUsage.h"

#include <algorithm>
#include <cstdint>

// Token totals of one conversation, folded from the usages of its assistant messages.
struct TokenStats {
    std::int64_t totalOutputTokens = 0;
    std::int64_t totalInputTokens = 0;
    std::int64_t totalCacheCreationTokens = 0;
    std::int64_t totalCacheReadTokens = 0;
    // Input + cache read + cache creation of the latest message: the context it was sent with.
    std::int64_t lastContextTokens = 0;
    std::int64_t contextHighWater = 0;
    std::int64_t assistantMessageCount = 0;

    void add(const TokenUsage& usage)
    {
        // Counts come from a file anyone can write; wrapping keeps a hostile value from being
        // undefined behaviour, and real sessions stay far below the 64-bit range.
        const auto plus
            = [](std::int64_t a, std::int64_t b) { return std::int64_t(std::uint64_t(a) + std::uint64_t(b)); };
        totalInputTokens = plus(totalInputTokens, usage.inputTokens);
        totalOutputTokens = plus(totalOutputTokens, usage.outputTokens);
        totalCacheCreationTokens = plus(totalCacheCreationTokens, usage.cacheCreationTokens);
        totalCacheReadTokens = plus(totalCacheReadTokens, usage.cacheReadTokens);
        lastContextTokens = plus(plus(usage.inputTokens, usage.cacheReadTokens), usage.cacheCreationTokens);
        contextHighWater = std::max(contextHighWater, lastContextTokens);
        assistantMessageCount += 1;
    }

    friend bool operator==(const TokenStats&, const TokenStats&) = default;
};
