#pragma once

#include "sessions/PastSession.h"

#include <QString>

#include <vector>

// The past sessions in <base directory>/sessions.json. Every operation reads the file afresh,
// so the file is the single source of truth, and returns the resulting list, newest end first.
// Owned by the application object; GUI thread only. Never fails: a missing or broken file
// reads as empty and is replaced by the next write, which first keeps the broken file's bytes
// in sessions.json.corrupt; a failed write is ignored.
class SessionRecordStore {
public:
    explicit SessionRecordStore(QString filePath);

    const QString& filePath() const { return m_filePath; }

    std::vector<PastSession> load() const;
    // Replaces every record with the same conversation id.
    std::vector<PastSession> upsert(const PastSession& past) const;
    std::vector<PastSession> remove(const QString& conversationId) const;
    std::vector<PastSession> removeAll(const QString& envKey) const;
    void save(const std::vector<PastSession>& list) const;

    // Stable: records that ended at the same moment keep their order.
    static void sortNewestFirst(std::vector<PastSession>& list);
    // What save() writes: a pretty JSON array, keys sorted, forward slashes escaped.
    static QByteArray encode(const std::vector<PastSession>& list);

    QString corruptCopyPath() const { return m_filePath + QStringLiteral(".corrupt"); }

private:
    struct Contents {
        std::vector<PastSession> list;
        QByteArray unreadableBytes; // what could not be decoded, if anything
    };
    Contents read() const;
    // The list the mutating operations start from; a broken file is kept aside first.
    std::vector<PastSession> loadForWriting() const;

    QString m_filePath;
};
