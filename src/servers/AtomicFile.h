#pragma once

#include <QByteArray>
#include <QString>

#include <expected>

// The one way Corvane writes a file: a temporary file in the same folder, written and
// synced, renamed over the target, then the folder synced. A symbolic link at the target
// is replaced, never followed. Missing folders are not created.

class FileError {
public:
    explicit FileError(QString description) : m_description(std::move(description)) {}
    const QString& description() const { return m_description; }

private:
    QString m_description;
};

enum class FilePermissions {
    standard,  // 0666 less the umask, like any new file
    ownerOnly, // 0600
};

std::expected<void, FileError> writeFileAtomically(const QString& path, const QByteArray& contents,
                                                   FilePermissions permissions = FilePermissions::standard);
