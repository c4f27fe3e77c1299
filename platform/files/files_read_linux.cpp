// Reading the whole of a file on Linux: only a regular file, never waited on.

#include "platform/files/files_internal.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

namespace detail {

// Opens `native` for reading if it is a regular file (links followed), else gives the reason.
// The open itself must not wait: opening a FIFO for reading blocks until a writer comes, so it
// is made non-blocking, the type is checked on the open descriptor (no race with a rename), and
// only a regular file is read, in blocking mode again.
int OpenRegularFile(const QByteArray &native, int *fd, struct stat *info)
{
    *fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (*fd < 0)
        return errno;
    int error = 0;
    if (::fstat(*fd, info) != 0)
        error = errno;
    else if (S_ISDIR(info->st_mode))
        error = EISDIR;
    else if (!S_ISREG(info->st_mode))
        error = kNotRegularFile;
    else if (const int flags = ::fcntl(*fd, F_GETFL); flags < 0 || ::fcntl(*fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        error = errno;
    if (error != 0) {
        ::close(*fd);
        *fd = -1;
    }
    return error;
}

} // namespace detail

using namespace detail;

QByteArray ReadFile(const QString &path, const std::function<qint64(QByteArrayView head)> &maxBytesFor)
{
    const QByteArray native = Resolve(path);
    int fd = -1;
    struct stat info {};
    if (const int error = OpenRegularFile(native, &fd, &info))
        ThrowIo(error == ENOENT || error == EACCES || error == EPERM ? QStringLiteral(u"Nie można otworzyć pliku")
                                                                     : QStringLiteral(u"Nie można odczytać pliku"),
                native, error);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    auto fail = [&native](int error) { ThrowIo(QStringLiteral(u"Nie można odczytać pliku"), native, error); };
    char head[kHeadBytes];
    ssize_t headSize = 0;
    while ((headSize = ::pread(fd, head, sizeof head, 0)) < 0 && errno == EINTR) {
    }
    if (headSize < 0)
        fail(errno);
    const qint64 maxBytes = maxBytesFor(QByteArrayView(head, headSize));
    if (maxBytes >= 0 && info.st_size > maxBytes)
        ThrowTooLarge(native, maxBytes);
    QByteArray content;
    if (info.st_size > 0)
        content.reserve(static_cast<qsizetype>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        if (got == 0)
            break;
        // A file that grows while it is read is held to the limit all the same.
        if (maxBytes >= 0 && content.size() + got > maxBytes)
            ThrowTooLarge(native, maxBytes);
        content.append(buffer, static_cast<qsizetype>(got));
    }
    return content;
}

QByteArray ReadFileStart(const QString &path, qint64 maxBytes, qint64 *unreadBytes)
{
    const QByteArray native = Resolve(path);
    int fd = -1;
    struct stat info {};
    if (const int error = OpenRegularFile(native, &fd, &info))
        ThrowIo(error == ENOENT || error == EACCES || error == EPERM ? QStringLiteral(u"Nie można otworzyć pliku")
                                                                     : QStringLiteral(u"Nie można odczytać pliku"),
                native, error);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    QByteArray content(static_cast<qsizetype>(std::clamp<qint64>(info.st_size, 0, maxBytes)), Qt::Uninitialized);
    qsizetype size = 0;
    // One byte past the limit tells whether the file had grown beyond it.
    char past = 0;
    bool more = false;
    for (;;) {
        const bool full = size >= maxBytes;
        if (!full && size == content.size())
            content.resize(static_cast<qsizetype>(std::min<qint64>(maxBytes, std::max<qint64>(2 * size, 65536))));
        const ssize_t got =
            full ? ::read(fd, &past, 1) : ::read(fd, content.data() + size, static_cast<size_t>(content.size() - size));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ThrowIo(QStringLiteral(u"Nie można odczytać pliku"), native, errno);
        }
        if (got == 0)
            break;
        if (full) {
            more = true;
            break;
        }
        size += got;
    }
    content.truncate(size);
    if (unreadBytes)
        *unreadBytes = std::max<qint64>(info.st_size - size, more ? 1 : 0);
    return content;
}

EntryState StateOf(const QString &path)
{
    struct stat info {};
    const QByteArray native = Resolve(path);
    if (::stat(native.constData(), &info) != 0)
        return {};
    EntryState state;
    state.exists = true;
    state.regularFile = S_ISREG(info.st_mode);
    const qint64 fields[] = {static_cast<qint64>(info.st_dev),         static_cast<qint64>(info.st_ino),
                             static_cast<qint64>(info.st_mode),        static_cast<qint64>(info.st_uid),
                             static_cast<qint64>(info.st_gid),         static_cast<qint64>(info.st_size),
                             static_cast<qint64>(info.st_mtim.tv_sec), static_cast<qint64>(info.st_mtim.tv_nsec),
                             static_cast<qint64>(info.st_ctim.tv_sec), static_cast<qint64>(info.st_ctim.tv_nsec)};
    state.stamp = QByteArray(reinterpret_cast<const char *>(fields), sizeof fields);
    return state;
}

} // namespace files
