// Writing files safely on Linux: an unnamed file linked in when complete, or renamed over
// the old one, each flushed with its folder.

#include "platform/files/files_internal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace files {

namespace detail {

// Opens `native` for reading if it is a regular file (in files_read_linux.cpp).
int OpenRegularFile(const QByteArray &native, int *fd, struct stat *info);

} // namespace detail

using namespace detail;

namespace {

int WriteAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return 0;
}

bool Unsupported(int error)
{
    return error == EOPNOTSUPP || error == ENOTSUP || error == EINVAL || error == EISDIR || error == ENOSYS;
}

// What linkat() says on a file system that has no links (or no /proc to link through).
bool CannotLink(int error)
{
    return error == EPERM || error == EMLINK || error == ENOENT || error == EXDEV || Unsupported(error);
}

// A file being written in a folder that shows no name for it until it is complete. On Linux it
// has no name at all until it is linked in (O_TMPFILE): a kill leaves nothing behind. Where the
// file system cannot do that, it is a hidden name of ours, held under a lock so that another
// start of the program never takes it for one left behind.
class NewFile {
public:
    explicit NewFile(QByteArray dir) : m_dir(std::move(dir)) {}
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;
    ~NewFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_name.isEmpty())
            ::unlink(JoinNative(m_dir, m_name).constData());
    }

    int fd() const { return m_fd; }

    // The file is made with the mode 0666 less the umask, as any new file is. Without
    // `namedStem`, only an unnamed file will do.
    int create(const char *namedStem)
    {
#ifdef O_TMPFILE
        m_fd = ::open(m_dir.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (m_fd >= 0) {
            // Held while the file may show a name of ours (see RemoveStaleTemporaryFiles).
            ::flock(m_fd, LOCK_EX | LOCK_NB);
            return 0;
        }
        if (!Unsupported(errno) || !namedStem)
            return errno;
#else
        if (!namedStem)
            return EOPNOTSUPP;
#endif
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray name = TemporaryName(namedStem);
            m_fd =
                ::open(JoinNative(m_dir, name).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (m_fd >= 0) {
                m_name = name;
                ::flock(m_fd, LOCK_EX | LOCK_NB);
                return 0;
            }
            if (errno != EEXIST)
                return errno;
        }
        return EEXIST;
    }

    bool named() const
    {
        return !m_name.isEmpty();
    }

    // Flushes the data to the disk; a file system that cannot flush a file says so with EINVAL.
    int sync() const
    {
        return ::fsync(m_fd) != 0 && errno != EINVAL ? errno : 0;
    }

    // Gives the unnamed file the name `name` in its folder; fails with EEXIST when the name is
    // taken, and never replaces anything.
    int linkAs(const QByteArray &name)
    {
        if (named())
            return EINVAL;
        const QByteArray to = JoinNative(m_dir, name);
        // AT_EMPTY_PATH needs a privilege; the descriptor's entry in /proc serves everyone.
        if (::linkat(m_fd, "", AT_FDCWD, to.constData(), AT_EMPTY_PATH) == 0)
            return 0;
        if (errno == EEXIST)
            return EEXIST;
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
        return ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, to.constData(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    }

    // Renames the file over `target` in its folder. An unnamed file is first linked in under a
    // name of ours, which lives only until the rename.
    int replace(const QByteArray &target)
    {
        if (!named()) {
            for (int attempt = 0;; ++attempt) {
                const QByteArray name = TemporaryName(kSaveStem);
                const int error = linkAs(name);
                if (error == 0) {
                    m_name = name;
                    break;
                }
                if (error != EEXIST || attempt == 100)
                    return error;
            }
        }
        if (::rename(JoinNative(m_dir, m_name).constData(), target.constData()) != 0)
            return errno;
        m_name.clear();
        return 0;
    }

private:
    QByteArray m_dir;
    QByteArray m_name;
    int m_fd = -1;
};

// Makes a rename or a new name in `dir` last through a power cut. A file system that cannot
// flush a folder says so with EINVAL.
int SyncDirectory(const QByteArray &dir)
{
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = ::fsync(fd) != 0 && errno != EINVAL ? errno : 0;
    ::close(fd);
    return error;
}

// The file a chain of symbolic links ends at, which need not exist yet (a dangling link names
// the file to be created). A path that is no link is its own end.
int FollowLinks(QByteArray native, QByteArray *end)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(native.constData(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            *end = native;
            return 0;
        }
        QByteArray target(static_cast<qsizetype>(info.st_size > 0 ? info.st_size + 1 : 4096), Qt::Uninitialized);
        const ssize_t size = ::readlink(native.constData(), target.data(), static_cast<size_t>(target.size()));
        if (size < 0)
            return errno;
        if (size >= target.size())
            return ENAMETOOLONG;
        target.truncate(static_cast<qsizetype>(size));
        native = target.startsWith('/') ? target : JoinNative(DirectoryOf(native), target);
    }
    return ELOOP;
}

} // namespace

void ReplaceFile(const QString &path, const QByteArray &content, bool readOnly)
{
    const QString what = QStringLiteral(u"Nie można zapisać pliku");
    const QByteArray resolved = Resolve(path);
    // A link (kept in a shared folder, say) stays a link: the file it leads to is replaced.
    QByteArray native;
    if (int error = FollowLinks(resolved, &native))
        ThrowIo(what, resolved, error);
    // Only a regular file is ever replaced: a link to a device, a FIFO or a folder is refused
    // before anything is written, as the read refuses it.
    struct stat old {};
    const bool existed = ::stat(native.constData(), &old) == 0;
    if (!existed && errno != ENOENT)
        ThrowIo(what, native, errno);
    if (existed && !S_ISREG(old.st_mode))
        ThrowIo(what, native, S_ISDIR(old.st_mode) ? EISDIR : kNotRegularFile);

    const QByteArray dir = DirectoryOf(native);
    NewFile file(dir);
    if (int error = file.create(kSaveStem))
        ThrowIo(what, native, error);
    if (int error = WriteAll(file.fd(), content.constData(), static_cast<size_t>(content.size())))
        ThrowIo(what, native, error);
    // The new file takes the old one's owner and mode before it takes its name, so that no
    // moment shows it with other rights. Who may not give a file away keeps it as their own.
    mode_t mode = 0;
    if (existed) {
        if (::fchown(file.fd(), old.st_uid, old.st_gid) != 0)
            (void)::fchown(file.fd(), static_cast<uid_t>(-1), old.st_gid);
        mode = old.st_mode & 07777;
    } else {
        struct stat created {};
        if (::fstat(file.fd(), &created) != 0)
            ThrowIo(what, native, errno);
        mode = created.st_mode & 07777;
    }
    // As SetReadOnly would leave it.
    mode = readOnly ? mode & ~static_cast<mode_t>(0222) : mode | 0200;
    if (::fchmod(file.fd(), mode) != 0 && errno != EPERM && !Unsupported(errno))
        ThrowIo(what, native, errno);
    if (int error = file.sync())
        ThrowIo(what, native, error);
    if (int error = file.replace(native))
        ThrowIo(what, native, error);
    if (int error = SyncDirectory(dir))
        ThrowIo(what, native, error);
}

bool CopyFileNoOverwrite(const QString &source, const QString &target, QString *error)
{
    auto fail = [&](int code) {
        if (error)
            *error = ReasonOf(code);
        return false;
    };
    const QByteArray from = Resolve(source);
    const QByteArray to = Resolve(target);
    struct stat info {};
    if (::lstat(to.constData(), &info) == 0)
        return fail(EEXIST);
    int in = -1;
    if (int code = OpenRegularFile(from, &in, &info))
        return fail(code);
    auto copyInto = [in](int out) {
        char buffer[1 << 16];
        for (;;) {
            const ssize_t got = ::read(in, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return errno;
            if (got == 0)
                return ::fsync(out) != 0 && errno != EINVAL ? errno : 0;
            if (int code = WriteAll(out, buffer, static_cast<size_t>(got)))
                return code;
        }
    };
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closeSource{in};

    // The copy is made unnamed and linked in under the target's name only when complete; the
    // link refuses a name that is taken, so a file that appeared meanwhile is never replaced.
    const QByteArray dir = DirectoryOf(to);
    const QByteArray name = to.mid(to.lastIndexOf('/') + 1);
    NewFile file(dir);
    int code = file.create(nullptr);
    if (code == 0) {
        if ((code = copyInto(file.fd())) == 0 && (code = file.linkAs(name)) == 0)
            return true;
        // A file system without links takes the exclusive create below; any other failure is final.
        if (!CannotLink(code))
            return fail(code);
        if (::lseek(in, 0, SEEK_SET) != 0)
            return fail(errno);
    } else if (!Unsupported(code)) {
        return fail(code);
    }
    // Where the file system can neither make an unnamed file nor link one in: the target is
    // created exclusively, filled, and removed again if anything fails.
    const int out = ::open(to.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (out < 0)
        return fail(errno);
    code = copyInto(out);
    if (::close(out) != 0 && code == 0)
        code = errno;
    if (code != 0) {
        ::unlink(to.constData());
        return fail(code);
    }
    return true;
}

bool IsReadOnly(const QString &path)
{
    struct stat info {};
    if (::stat(Resolve(path).constData(), &info) != 0)
        return false;
    return (info.st_mode & 0222) == 0;
}

bool SetReadOnly(const QString &path, bool readOnly)
{
    const QByteArray native = Resolve(path);
    struct stat info {};
    if (::stat(native.constData(), &info) != 0)
        return false;
    const mode_t mode = readOnly ? (info.st_mode & ~static_cast<mode_t>(0222)) : (info.st_mode | 0200);
    return ::chmod(native.constData(), mode & 07777) == 0;
}

} // namespace files
