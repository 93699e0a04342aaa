#pragma once

#include <cstdint>

// Token counts of one assistant message, as its transcript line reports them.
struct TokenUsage {
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;
    std::int64_t cacheCreationTokens = 0;
    std::int64_t cacheReadTokens = 0;

    friend bool operator==(const TokenUsage&, const TokenUsage&) = default;
};
