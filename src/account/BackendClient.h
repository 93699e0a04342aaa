#pragma once

#include "account/BackendError.h"
#include "account/UsageSessionPayload.h"

#include "account/AsyncExpected.h"

#include <expected>
#include <vector>

// The account service's API as the account store uses it. GUI thread.
class BackendClient {
public:
    virtual ~BackendClient() = default;

    virtual AsyncExpected<void, BackendError> setTelemetryOptIn(bool optIn, QString accessToken) = 0;
    // The number of sessions the service accepted.
    virtual AsyncExpected<int, BackendError> postUsage(std::vector<UsageSessionPayload> payloads, QString accessToken)
        = 0;
};
