/*
 * Local mode means there is no account store, or it is not configured.
 */
#include "ui/settings/SettingsContext.h"

#include "account/AccountStore.h"

bool SettingsContext::localMode() const
{
    return !accountStore || !accountStore->isConfigured();
}
