/*
 * Makes, locks and removes each run's folder on Linux. The constructor makes it with mkdtemp and
 * keeps an flock on its open descriptor; the destructor empties and removes it, and only then
 * closes that descriptor. The sweep of stale folders tries for the same lock, so it passes over a
 * folder that a running copy holds. Both removals empty the folder through EmptyFolder, which
 * works relative to open descriptors.
 */
#include "platform/desktop/qtstate.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kQtStateStem[] = "grajnik-qt-";
constexpr std::size_t kQtStateSuffixSize = 6;

// A name that mkdtemp makes of "grajnik-qt-XXXXXX".
bool IsQtStateName(const char *name)
{
    const std::size_t stemSize = std::strlen(kQtStateStem);
    // The stem has 11 characters, so a name must have 17: "grajnik-qt-a1B2c3" goes on to the
    // letter check, one character more or less fails here.
    if (std::strlen(name) != stemSize + kQtStateSuffixSize || std::strncmp(name, kQtStateStem, stemSize) != 0)
        return false;
    for (const char *c = name + stemSize; *c; ++c)
        if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9')))
            return false;
    return true;
}

// Empties the open folder `dirFd` (closed here), descending into its folders, following no link.
void EmptyFolder(int dirFd)
{
    // From here the listing owns `dirFd` and closedir() closes it; only when fdopendir() fails is
    // it closed by hand.
    DIR *listing = ::fdopendir(dirFd);
    if (!listing) {
        ::close(dirFd);
        return;
    }
    while (const dirent *entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        // With no flag this removes files and links themselves. Linux answers EISDIR for a folder,
        // and only then is it descended into; an entry that cannot be removed stays, and so does
        // its parent.
        if (::unlinkat(dirFd, entry->d_name, 0) == 0 || errno != EISDIR)
            continue;
        const int inner = ::openat(dirFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner >= 0)
            EmptyFolder(inner);
        ::unlinkat(dirFd, entry->d_name, AT_REMOVEDIR);
    }
    ::closedir(listing);
}

// Whether `fd` is still the entry `name` of `dirFd` (nobody removed or replaced it).
bool StillNamed(int dirFd, const char *name, int fd)
{
    struct stat held {};
    struct stat named {};
    // Device and inode together identify the folder; the open `fd` keeps its inode number from
    // being reused meanwhile.
    return ::fstat(fd, &held) == 0 && ::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

} // namespace

QtStateFolder::QtStateFolder(const QString &tempDir)
{
    // Another copy starting at the same moment may take a folder between its making and its
    // lock for stale: then another one is made.
    for (int attempt = 0; attempt < 3 && m_lock < 0; ++attempt) {
        QByteArray path = QFile::encodeName(tempDir + u'/' + QString::fromLatin1(kQtStateStem)) + "XXXXXX";
        // mkdtemp writes the chosen letters over the X's in `path`. Its failure is not retried:
        // the object stays without lock or path.
        if (!::mkdtemp(path.data()))
            return;
        const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat named {};
        struct stat held {};
        // The lock succeeds even on a folder already removed, hence the comparison with what the
        // path names now.
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
            ::lstat(path.constData(), &named) == 0 && held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
            m_lock = fd;
            m_path = QFile::decodeName(path);
        } else if (fd >= 0) {
            ::close(fd);
        }
    }
}

QtStateFolder::~QtStateFolder()
{
    if (m_lock < 0)
        return;
    const QByteArray path = QFile::encodeName(m_path);
    // Opened anew because EmptyFolder closes what it is given; `m_lock` must hold the lock until
    // the folder is gone.
    const int contents = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (contents >= 0)
        EmptyFolder(contents);
    ::rmdir(path.constData());
    ::close(static_cast<int>(m_lock));
}

void RemoveStaleQtStateFolders(const QString &tempDir)
{
    DIR *listing = ::opendir(QFile::encodeName(tempDir).constData());
    if (!listing)
        return;
    const int tempFd = ::dirfd(listing);
    while (const dirent *entry = ::readdir(listing)) {
        if (!IsQtStateName(entry->d_name))
            continue;
        const int fd = ::openat(tempFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held {};
        // Only ours, only unlocked; the lock is held until the folder is gone.
        if (::fstat(fd, &held) == 0 && held.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            StillNamed(tempFd, entry->d_name, fd)) {
            // The duplicate shares the lock with `fd`, so EmptyFolder closing it does not release
            // the lock.
            const int contents = ::dup(fd);
            if (contents >= 0)
                EmptyFolder(contents);
            ::unlinkat(tempFd, entry->d_name, AT_REMOVEDIR);
        }
        ::close(fd);
    }
    ::closedir(listing);
}
