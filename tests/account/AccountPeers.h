#pragma once

#include "account/AsyncExpected.h"

#include <QCoro/QCoroTask>

#include <QEventLoop>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// The real peers of the account tests: node fixtures on loopback and a Secret Service of
// gnome-keyring-daemon on a private bus.
namespace accounttest {

// A node fixture from tests/fixtures, running until destroyed; `info` is its first stdout line.
class NodeFixture {
public:
    NodeFixture(const QString& script, const QStringList& arguments);
    ~NodeFixture();
    bool isRunning() const { return !m_info.isEmpty(); }
    const QJsonObject& info() const { return m_info; }
    QString endpoint() const { return m_info.value(QStringLiteral("endpoint")).toString(); }

private:
    QProcess m_process;
    QJsonObject m_info;
};

// Runs a fixture script to its end (the provider's browser) and gives its stdout, trimmed.
QString runNodeScript(const QString& script, const QStringList& arguments, int* exitCode = nullptr);

// One keyring for the whole test executable: a private bus becomes this process's session
// bus and gnome-keyring-daemon serves an unlocked login keyring there. False when it could
// not start.
bool ensureSecretService();

// Runs a task on a nested event loop until it ends.
template <typename T>
    requires std::is_default_constructible_v<T> || std::is_void_v<T>
T await(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

// (QCoro::waitFor needs a default-constructible result, which an Outcome is not.)
template <typename T, typename E>
std::expected<T, E> await(AsyncExpected<T, E>&& task)
{
    std::optional<std::expected<T, E>> result;
    QEventLoop loop;
    QCoro::connect(std::move(task), &loop, [&result, &loop](Outcome<T, E> outcome) {
        result = std::move(outcome.value);
        loop.quit();
    });
    if (!result)
        loop.exec();
    return std::move(*result);
}

// HTTP calls of the test itself (fixture control), synchronous.
QByteArray httpRequest(const QString& url, const QByteArray& method, const QByteArray& body = {});

} // namespace accounttest
