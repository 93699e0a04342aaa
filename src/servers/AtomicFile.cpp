#include "AtomicFile.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FileError errnoError(const QString& what, const QString& path, int error)
{
    return FileError(
        QStringLiteral("Could not %1 “%2”: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(error))));
}

// A hidden temporary name beside the target. Created with O_EXCL and the mode of a new file,
// so that the kernel applies the process's umask at that moment, as for any new file.
int createTemporary(const QString& folder, const QString& fileName, mode_t mode, QByteArray& name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString suffix = QString::number(QRandomGenerator::global()->generate64(), 36);
        name = QFile::encodeName(folder + QStringLiteral("/.") + fileName + QLatin1Char('.') + suffix);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool writeAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

std::expected<void, FileError> writeFileAtomically(
    const QString& path, const QByteArray& contents, FilePermissions permissions)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    QByteArray templ;
    const int fd
        = createTemporary(folder, info.fileName(), permissions == FilePermissions::ownerOnly ? 0600 : 0666, templ);
    if (fd < 0)
        return std::unexpected(errnoError(QStringLiteral("write"), path, errno));

    auto fail = [&](const QString& what) {
        const int error = errno;
        ::close(fd);
        ::unlink(templ.constData());
        return std::unexpected(errnoError(what, path, error));
    };

    // An unusual umask must not make an owner-only file unreadable to its owner.
    if (permissions == FilePermissions::ownerOnly && ::fchmod(fd, 0600) != 0)
        return fail(QStringLiteral("write"));
    if (!writeAll(fd, contents.constData(), contents.size()))
        return fail(QStringLiteral("write"));
    if (::fsync(fd) != 0)
        return fail(QStringLiteral("write"));
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(templ.constData());
        return std::unexpected(errnoError(QStringLiteral("write"), path, error));
    }
    // rename() replaces a symbolic link at the target instead of writing through it.
    if (::rename(templ.constData(), QFile::encodeName(info.absoluteFilePath()).constData()) != 0) {
        const int error = errno;
        ::unlink(templ.constData());
        return std::unexpected(errnoError(QStringLiteral("write"), path, error));
    }

    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd); // best effort: the data is in place either way
        ::close(dirFd);
    }
    return {};
}
