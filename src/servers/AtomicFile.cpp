#include "AtomicFile.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FileError errnoError(const QString& what, const QString& path, int error)
{
    return FileError(QStringLiteral("Could not %1 “%2”: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(error))));
}

mode_t currentUmask()
{
    // umask can only be read by setting it back and forth; do that once, early.
    static const mode_t mask = [] {
        const mode_t m = ::umask(0022);
        ::umask(m);
        return m;
    }();
    return mask;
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

std::expected<void, FileError> writeFileAtomically(const QString& path, const QByteArray& contents,
                                                   FilePermissions permissions)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    QByteArray templ = QFile::encodeName(folder + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));

    const int fd = ::mkostemp(templ.data(), O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(errnoError(QStringLiteral("write"), path, errno));

    auto fail = [&](const QString& what) {
        const int error = errno;
        ::close(fd);
        ::unlink(templ.constData());
        return std::unexpected(errnoError(what, path, error));
    };

    const mode_t mode = permissions == FilePermissions::ownerOnly ? 0600 : (0666 & ~currentUmask());
    if (::fchmod(fd, mode) != 0)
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
