// The file services' listing and look-up on Linux: the folder's entries, their types and the
// folder's identity from the kernel.

#include "platform/files/files_internal.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files::detail {

QString SystemReason(int error)
{
    // The C library words its messages in the locale's encoding, hence the conversion from local
    // 8-bit and not UTF-8.
    return QString::fromLocal8Bit(std::strerror(error));
}

// A left-over is told from a file still being written by its lock: whoever holds one keeps it from
// being removed here. Gives the number removed, 0 when the folder cannot be opened; an entry that
// fails a test is passed over.
int RemoveStaleTemporaryFilesIn(const QByteArray &dir)
{
    DIR *listing = ::opendir(dir.constData());
    if (!listing)
        return 0;
    const int dirFd = ::dirfd(listing);
    int removed = 0;
    while (const dirent *entry = ::readdir(listing)) {
        if (!IsTemporaryName(entry->d_name))
            continue;
        // Opening relative to the listed folder keeps to that folder even if its path is renamed
        // meanwhile. Without O_NONBLOCK a FIFO with a matching name would hold up the sweep.
        const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held {};
        struct stat named {};
        // The order matters: the name is looked up again only once the lock is held, since it may
        // have passed to another file after the open. Device and inode must still agree before the
        // name is unlinked.
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino && ::unlinkat(dirFd, entry->d_name, 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(listing);
    return removed;
}

// "/a/b" gives 1 and "a/b" gives 0.
qsizetype RootLength(const QByteArray &native)
{
    return native.startsWith('/') ? 1 : 0;
}

bool StampFolder(const QByteArray &native, FolderStamp *stamp)
{
    struct stat info {};
    if (::stat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    stamp->device = info.st_dev;
    stamp->inode = info.st_ino;
    // Whole nanoseconds in one number: 2 s and 5 ns become 2000000005.
    stamp->modified = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    stamp->changed = static_cast<long long>(info.st_ctim.tv_sec) * 1000000000LL + info.st_ctim.tv_nsec;
    stamp->size = info.st_size;
    return true;
}

long long NowNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// False means only that the folder did not open; a listing broken off halfway still gives true,
// with `complete` false.
bool ReadEntries(Listing &listing, const QByteArray &dirPath)
{
    DIR *dir = ::opendir(dirPath.constData());
    if (!dir)
        return false;
    for (;;) {
        // readdir() returns null both at the end and on an error, and only errno tells them apart.
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry)
            break;
        listing.add(entry->d_type, entry->d_name, std::strlen(entry->d_name));
    }
    // Must come before closedir(), which may change errno.
    listing.complete = errno == 0;
    ::closedir(dir);
    return true;
}

bool IsDirectoryEntry(const QByteArray &dirPath, const char *name, unsigned char type)
{
    if (type == DT_DIR)
        return true;
    // Only a link or an entry of unknown type costs a stat(), which follows the link to its
    // target.
    if (type != DT_LNK && type != DT_UNKNOWN)
        return false;
    struct stat info {};
    const QByteArray full = JoinNative(dirPath, QByteArray(name));
    return ::stat(full.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsAttributedFolder(unsigned char)
{
    return false;
}

// A dangling link counts as existing here, while KindOf, which follows links, gives Kind::None for
// it.
bool Exists(const QByteArray &native)
{
    struct stat info {};
    return ::lstat(native.constData(), &info) == 0;
}

Kind KindOf(const QByteArray &native)
{
    struct stat info {};
    if (::stat(native.constData(), &info) != 0)
        return Kind::None;
    return S_ISDIR(info.st_mode) ? Kind::Directory : Kind::Other;
}

} // namespace files::detail
