#include "SessionRecordStore.h"

#include "servers/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

SessionRecordStore::SessionRecordStore(QString filePath)
    : m_filePath(std::move(filePath))
{
}

std::vector<PastSession> SessionRecordStore::load() const
{
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const auto decoded = JSONValue::decode(file.readAll());
    if (!decoded || !decoded->isArray())
        return {};
    std::vector<PastSession> list;
    list.reserve(decoded->asArray()->size());
    for (const JSONValue& element : *decoded->asArray()) {
        auto past = pastSessionFromJSON(element);
        if (!past)
            return {};
        list.push_back(std::move(*past));
    }
    sortNewestFirst(list);
    return list;
}

std::vector<PastSession> SessionRecordStore::upsert(const PastSession& past) const
{
    std::vector<PastSession> list = load();
    std::erase_if(list, [&](const PastSession& old) { return old.conversationId == past.conversationId; });
    list.push_back(past);
    sortNewestFirst(list);
    save(list);
    return list;
}

std::vector<PastSession> SessionRecordStore::remove(const QString& conversationId) const
{
    std::vector<PastSession> list = load();
    std::erase_if(list, [&](const PastSession& old) { return old.conversationId == conversationId; });
    save(list);
    return list;
}

std::vector<PastSession> SessionRecordStore::removeAll(const QString& envKey) const
{
    std::vector<PastSession> list = load();
    std::erase_if(list, [&](const PastSession& old) { return old.envKey == envKey; });
    save(list);
    return list;
}

void SessionRecordStore::save(const std::vector<PastSession>& list) const
{
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    // Best effort by design: the list shown stays right, and the next write tries again.
    (void)writeFileAtomically(m_filePath, encode(list));
}

void SessionRecordStore::sortNewestFirst(std::vector<PastSession>& list)
{
    std::ranges::stable_sort(list, [](const PastSession& a, const PastSession& b) { return a.endedAt > b.endedAt; });
}

QByteArray SessionRecordStore::encode(const std::vector<PastSession>& list)
{
    JSONValue::Array array;
    array.reserve(list.size());
    for (const PastSession& past : list)
        array.push_back(toJSON(past));
    JSONValue::EncodeOptions options;
    options.pretty = true;
    options.escapeSlashes = true;
    return JSONValue(std::move(array)).encode(options);
}
