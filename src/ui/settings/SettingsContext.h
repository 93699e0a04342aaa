#pragma once

class AccountStore;
class AppState;
class UsageReporter;

// What the settings window reads and drives; none of it is owned here. Without an account
// store, or with one that has no account service configured (local mode), the Account and
// Privacy panes say so instead of offering sign-out and sharing. The "Queued for upload" row
// is shown only with a usage reporter.
struct SettingsContext {
    AppState* appState = nullptr;
    AccountStore* accountStore = nullptr;
    UsageReporter* usageReporter = nullptr;

    bool localMode() const;
};
