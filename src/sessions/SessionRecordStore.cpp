/*
 * Keeps past sessions in one JSON file and reads and rewrites the whole file on each operation.
 * read decodes the file into a sorted list, or on any decode or record failure returns the raw
 * bytes instead. loadForWriting copies those bytes to the .corrupt path before a mutating
 * operation edits the list and saves it.
 */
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

SessionRecordStore::Contents SessionRecordStore::read() const
{
    QFile file(m_filePath);
    // A missing or unopenable file reads as an empty list with no bytes to keep, so nothing is
    // copied aside.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    const auto decoded = JSONValue::decode(bytes);
    if (!decoded || !decoded->isArray())
        return { {}, bytes };
    std::vector<PastSession> list;
    list.reserve(decoded->asArray()->size());
    for (const JSONValue& element : *decoded->asArray()) {
        auto past = pastSessionFromJSON(element);
        // One bad record rejects the whole file: the list comes back empty and the bytes are kept
        // so that they are not lost.
        if (!past)
            return { {}, bytes };
        list.push_back(std::move(*past));
    }
    sortNewestFirst(list);
    return { std::move(list), {} };
}

std::vector<PastSession> SessionRecordStore::load() const
{
    return read().list;
}

std::vector<PastSession> SessionRecordStore::loadForWriting() const
{
    Contents contents = read();
    // The next write replaces a file that could not be read; its records may still matter to
    // the user (a hand edit gone wrong, a newer version's format), so they are set aside.
    if (!contents.unreadableBytes.isEmpty())
        (void)writeFileAtomically(corruptCopyPath(), contents.unreadableBytes);
    return std::move(contents.list);
}

std::vector<PastSession> SessionRecordStore::upsert(const PastSession& past) const
{
    std::vector<PastSession> list = loadForWriting();
    // Removing before appending makes upsert replace duplicates too, so afterwards exactly one
    // record holds this conversation id.
    std::erase_if(list, [&](const PastSession& old) { return old.conversationId == past.conversationId; });
    list.push_back(past);
    sortNewestFirst(list);
    save(list);
    return list;
}

std::vector<PastSession> SessionRecordStore::remove(const QString& conversationId) const
{
    std::vector<PastSession> list = loadForWriting();
    std::erase_if(list, [&](const PastSession& old) { return old.conversationId == conversationId; });
    save(list);
    return list;
}

std::vector<PastSession> SessionRecordStore::removeAll(const QString& envKey) const
{
    std::vector<PastSession> list = loadForWriting();
    std::erase_if(list, [&](const PastSession& old) { return old.envKey == envKey; });
    save(list);
    return list;
}

void SessionRecordStore::save(const std::vector<PastSession>& list) const
{
    // The directory may not exist before the first save.
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    // Best effort by design: the list shown stays right, and the next write tries again.
    (void)writeFileAtomically(m_filePath, encode(list));
}

void SessionRecordStore::sortNewestFirst(std::vector<PastSession>& list)
{
    // Compares endedAt with >, so 12:05 sorts before 12:00. Equal dates keep their order, which
    // puts a freshly upserted record after others that ended at the same moment.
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
