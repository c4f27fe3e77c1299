// A song's file on Linux: opened without waiting, read by position.

#include "platform/sound/songdecoder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// OpenSongFile opens and vets the file, then hands the descriptor to a FileBytes, which closes it
// when destroyed. The size is measured once, at construction. Reads name their own offset, so it
// doesn't matter that lseek leaves the descriptor's position at the end.
class FileBytes final : public SongBytes {
public:
    explicit FileBytes(int fd) : m_fd(fd)
    {
        const off_t end = ::lseek(fd, 0, SEEK_END);
        m_size = end < 0 ? 0 : end;
    }
    ~FileBytes() override { ::close(m_fd); }
    qint64 Size() const override { return m_size; }
    qint64 ReadAt(qint64 offset, char *into, qint64 count) override
    {
        qint64 done = 0;
        while (done < count) {
            const ssize_t n = ::pread(m_fd, into + done, static_cast<size_t>(count - done), offset + done);
            // A signal can interrupt pread before any byte arrives; stopping here would look like
            // a short read.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        return done;
    }

private:
    int m_fd;
    qint64 m_size = 0;
};

} // namespace

std::unique_ptr<SongBytes> OpenSongFile(const QByteArray &native, std::string *why)
{
    // Not blocking: a FIFO named like a song must not hold the window up.
    const int fd = native.isEmpty() ? -1 : ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *why = std::strerror(native.isEmpty() ? ENOENT : errno);
        return nullptr;
    }
    struct stat info {};
    // Tests the open descriptor, not the path, so the file checked is the file read; a directory,
    // which can be opened read-only, ends here.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        *why = "to nie jest plik";
        return nullptr;
    }
    if (info.st_size == 0) {
        ::close(fd);
        *why = "plik jest pusty";
        return nullptr;
    }
    return std::make_unique<FileBytes>(fd);
}
