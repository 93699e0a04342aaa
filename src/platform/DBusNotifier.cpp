#include "DBusNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QList>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <utility>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

} // namespace

// Shared with the capability query's callback, which may run after the notifier is gone.
struct DBusNotifier::State {
    QDBusConnection connection;
    // Unknown until the server has answered GetCapabilities; notifications wait meanwhile.
    std::optional<bool> bodyMarkup;
    bool asking = false;
    QList<std::pair<QString, QString>> waiting;

    void send(const QString& title, const QString& body) const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
        // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (server's default).
        call << QStringLiteral("Corvane") << uint(0) << QStringLiteral("corvane") << title
             << (bodyMarkup.value_or(true) ? body.toHtmlEscaped() : body) << QStringList()
             << QVariantMap { { QStringLiteral("desktop-entry"), QStringLiteral("corvane") } } << int(-1);
        // The notification id in the reply is of no use, and a missing service must cause no
        // error anywhere: the reply is dropped unread.
        connection.send(call);
    }
};

DBusNotifier::DBusNotifier(QDBusConnection connection)
    : m_state(std::make_shared<State>(State { std::move(connection), std::nullopt, false, {} }))
{
}

DBusNotifier::~DBusNotifier() = default;

void DBusNotifier::postNotification(const QString& title, const QString& body)
{
    if (!m_state->connection.isConnected())
        return;
    if (m_state->bodyMarkup) {
        m_state->send(title, body);
        return;
    }
    m_state->waiting.append({ title, body });
    if (m_state->asking)
        return;
    m_state->asking = true;
    const QDBusMessage query
        = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(m_state->connection.asyncCall(query));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
        [weakState = std::weak_ptr<State>(m_state)](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            const std::shared_ptr<State> state = weakState.lock();
            if (!state)
                return;
            const QDBusPendingReply<QStringList> reply = *finished;
            state->asking = false;
            if (reply.isError()) {
                // No server now; one may appear later, so ask again next time.
                state->waiting.clear();
                return;
            }
            state->bodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
            for (const auto& [title, body] : std::exchange(state->waiting, {}))
                state->send(title, body);
        });
}
