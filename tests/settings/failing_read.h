// A file that cannot be read although it is there, a regular file: every read() of it fails with
// an I/O error while a FailingReads names it. Root reads any file whatever its mode, so only
// this takes the system's read over, in the test program that includes this header (once), and
// only for the one file.
#pragma once

#include <QFile>
#include <QString>

#include <cerrno>
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace failing_read {
inline dev_t g_device = 0;
inline ino_t g_inode = 0; // 0: no file's reads fail
} // namespace failing_read

extern "C" ssize_t read(int fd, void *buffer, size_t size)
{
    using Read = ssize_t (*)(int, void *, size_t);
    static const auto real = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "read"));
    struct stat info {};
    if (failing_read::g_inode != 0 && ::fstat(fd, &info) == 0 && info.st_ino == failing_read::g_inode &&
        info.st_dev == failing_read::g_device) {
        errno = EIO;
        return -1;
    }
    return real(fd, buffer, size);
}

class FailingReads {
public:
    // The file must exist; it fails to be read from now until this is destroyed (or Stop).
    explicit FailingReads(const QString &path)
    {
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
            failing_read::g_device = info.st_dev;
            failing_read::g_inode = info.st_ino;
        }
    }
    ~FailingReads() { Stop(); }
    FailingReads(const FailingReads &) = delete;
    FailingReads &operator=(const FailingReads &) = delete;

    static bool Armed() { return failing_read::g_inode != 0; }
    static void Stop() { failing_read::g_inode = 0; }
};
