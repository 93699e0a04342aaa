#pragma once

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QString>

#include <optional>

// The one keychain item that holds the token set: a generic password of the Secret Service
// (through QtKeychain, with its plaintext fallback off). Keeps nothing in memory. Failures
// never reach the caller: a failed save leaves the previous item, a failed load reads as none,
// a failed delete is ignored.
class KeychainTokenStore {
public:
    KeychainTokenStore(QString service, QString account)
        : m_service(std::move(service))
        , m_account(std::move(account))
    {
    }

    const QString& service() const { return m_service; }
    const QString& account() const { return m_account; }

    QCoro::Task<void> saveData(QByteArray data) const;
    QCoro::Task<std::optional<QByteArray>> loadData() const;
    QCoro::Task<void> deleteItem() const;

private:
    QString m_service;
    QString m_account;
};
