#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The persisted part of the account, "account.json" in the base directory.
struct AccountState {
    std::optional<QString> userEmail;
    std::optional<QString> userSub;
    bool telemetryNoticeShown = false;

    QByteArray encode() const;
    // The default state for anything that does not decode; unknown keys are ignored.
    static AccountState decode(const QByteArray& data);

    friend bool operator==(const AccountState&, const AccountState&) = default;
};
