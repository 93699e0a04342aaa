/*
 * Resolves paths against the source and build roots named by environment variables, and reads or
 * writes whole files.
 */
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace testsupport {

namespace {

QString fromEnv(const char* name, const QString& relative)
{
    const QString root = QString::fromLocal8Bit(qgetenv(name));
    // An unset or empty variable falls back to the working directory: with no CORVANE_BUILD_DIR,
    // buildPath("x") is x in the current folder.
    return QDir(root.isEmpty() ? QDir::currentPath() : root).filePath(relative);
}

} // namespace

QString sourcePath(const QString& relative)
{
    return fromEnv("CORVANE_SOURCE_DIR", relative);
}

QString buildPath(const QString& relative)
{
    return fromEnv("CORVANE_BUILD_DIR", relative);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A file that can't be opened reads as empty, the same as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Succeeds only when the file opens and every byte is written; Truncate drops any older,
    // longer content.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace testsupport
