#pragma once

#include "account/BackendError.h"
#include "account/UsageSessionPayload.h"

#include <QCoro/QCoroTask>

#include <expected>
#include <vector>

// The account service's API as the account store uses it. GUI thread.
class BackendClient {
public:
    virtual ~BackendClient() = default;

    virtual QCoro::Task<std::expected<void, BackendError>> setTelemetryOptIn(bool optIn, QString accessToken) = 0;
    // The number of sessions the service accepted.
    virtual QCoro::Task<std::expected<int, BackendError>> postUsage(
        std::vector<UsageSessionPayload> payloads, QString accessToken)
        = 0;
};
