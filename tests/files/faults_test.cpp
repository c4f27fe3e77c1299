// The file services under faults that a disk, a file system or another program cause and a test
// cannot make happen on its own: a flush that fails, a file that grows while it is read, a file
// system without unnamed files or hard links. The system calls are taken over in this program
// only, and only while a test arms them.
#include "files/temp_folder.h"
#include "platform/files/files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

struct Faults {
    int fsyncError = 0;          // every fsync fails with this
    int folderFsyncError = 0;    // every fsync of a folder fails with this
    int renameError = 0;         // every rename fails with this
    int linkError = 0;           // every linkat fails with this
    bool noUnnamedFiles = false; // open(O_TMPFILE) fails as on a file system without them
    ino_t growInode = 0;         // after the first read of this file, it grows by `growBy`
    QByteArray growPath;
    QByteArray growBy;
    std::optional<mode_t> renamedMode; // the mode of the last file renamed, as it was renamed
};
Faults faults;

template <typename Function> Function Real(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int fsync(int fd)
{
    static const auto real = Real<int (*)(int)>("fsync");
    struct stat info {};
    const int error = faults.folderFsyncError != 0 && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)
                          ? faults.folderFsyncError
                          : faults.fsyncError;
    if (error != 0) {
        errno = error;
        return -1;
    }
    return real(fd);
}

extern "C" int linkat(int oldDir, const char *oldPath, int newDir, const char *newPath, int flags)
{
    static const auto real = Real<int (*)(int, const char *, int, const char *, int)>("linkat");
    if (faults.linkError != 0) {
        errno = faults.linkError;
        return -1;
    }
    return real(oldDir, oldPath, newDir, newPath, flags);
}

extern "C" int open(const char *path, int flags, ...)
{
    static const auto real = Real<int (*)(const char *, int, ...)>("open");
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    if (faults.noUnnamedFiles && (flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return real(path, flags, mode);
}

extern "C" int rename(const char *from, const char *to)
{
    static const auto real = Real<int (*)(const char *, const char *)>("rename");
    struct stat info {};
    if (::lstat(from, &info) == 0)
        faults.renamedMode = info.st_mode & 07777;
    if (faults.renameError != 0) {
        errno = faults.renameError;
        return -1;
    }
    return real(from, to);
}

extern "C" ssize_t read(int fd, void *buffer, size_t size)
{
    static const auto real = Real<ssize_t (*)(int, void *, size_t)>("read");
    const ssize_t got = real(fd, buffer, size);
    struct stat info {};
    if (faults.growInode != 0 && got > 0 && ::fstat(fd, &info) == 0 && info.st_ino == faults.growInode) {
        faults.growInode = 0;
        QFile file(QFile::decodeName(faults.growPath));
        if (file.open(QIODevice::Append))
            file.write(faults.growBy);
    }
    return got;
}

namespace {

class FaultsTest : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        faults = {};
    }
    void TearDown() override { faults = {}; }
    QStringList Names() const { return QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); }
};

// A flush that fails means the data may never reach the disk, and a rename that fails (a disk
// gone read-only, a quota) that they never took the name: the save fails, says why, and leaves
// the old file as it was with nothing beside it, whichever way the new file was made.
TEST_F(FaultsTest, AFailingFlushOrRenameFailsTheSaveAndKeepsTheOldFile)
{
    const struct {
        const char *what;
        int Faults::*fault;
        int error;
        const char *reason;
    } cases[] = {
        {"flush", &Faults::fsyncError, EIO, "błąd wejścia/wyjścia"},
        {"rename", &Faults::renameError, EIO, "błąd wejścia/wyjścia"},
        {"rename on a full disk", &Faults::renameError, ENOSPC, "brak miejsca na dysku"},
    };
    for (const auto &c : cases) {
        for (const bool unnamed : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (unnamed ? ", unnamed new file" : ", named new file"));
            Write(u"brzmik.ini"_s, "stare");
            faults.noUnnamedFiles = !unnamed;
            faults.*c.fault = c.error;
            try {
                files::ReplaceFile(root + u"brzmik.ini"_s, "nowe", true);
                ADD_FAILURE() << "the save reported success";
            } catch (const files::IoError &error) {
                EXPECT_EQ(error.message(), u"Nie można zapisać pliku „%1”: %2."_s.arg(root + u"brzmik.ini"_s,
                                                                                      QString::fromUtf8(c.reason)));
            }
            // The fault was met where it was meant to be: the new file was complete.
            EXPECT_EQ(faults.renamedMode.has_value(), c.fault == &Faults::renameError);
            faults = {};
            EXPECT_EQ(Read(u"brzmik.ini"_s), "stare");
            EXPECT_EQ(Names(), QStringList{u"brzmik.ini"_s});
        }
    }
}

// After the rename the folder is flushed, or the new name may not outlive a power cut: a flush
// that fails is a failed save and says so, though the new content has the name by then. A file
// system that cannot flush a folder at all says so with EINVAL, which is no failure.
TEST_F(FaultsTest, AFolderThatCannotBeFlushedAfterTheRenameFailsTheSave)
{
    const struct {
        int error;
        const char *message; // empty: the save succeeds
    } cases[] = {
        {EIO, "błąd wejścia/wyjścia"},
        {ENOSPC, "brak miejsca na dysku"},
        {EINVAL, ""},
    };
    for (const auto &c : cases) {
        for (const bool unnamed : {true, false}) {
            SCOPED_TRACE(std::string(std::strerror(c.error)) + (unnamed ? ", unnamed new file" : ", named new file"));
            Write(u"brzmik.ini"_s, "stare");
            faults.noUnnamedFiles = !unnamed;
            faults.folderFsyncError = c.error;
            QString said;
            try {
                files::ReplaceFile(root + u"brzmik.ini"_s, "nowe", false);
            } catch (const files::IoError &error) {
                said = error.message();
            }
            EXPECT_TRUE(faults.renamedMode.has_value()) << "stopped before the rename";
            faults = {};
            EXPECT_EQ(said, *c.message ? u"Nie można zapisać pliku „%1”: %2."_s.arg(root + u"brzmik.ini"_s,
                                                                                    QString::fromUtf8(c.message))
                                       : QString());
            EXPECT_EQ(Names(), QStringList{u"brzmik.ini"_s});
        }
    }
}

// Without unnamed files the save writes under a hidden name of ours; it still ends as the one
// file, and a copy is the same: a failed flush leaves neither a target nor anything else.
TEST_F(FaultsTest, WithoutUnnamedFilesSavesAndCopiesLeaveNothingBehind)
{
    faults.noUnnamedFiles = true;
    ASSERT_NO_THROW(files::ReplaceFile(root + u"brzmik.ini"_s, "nowe", false));
    EXPECT_EQ(Read(u"brzmik.ini"_s), "nowe");
    EXPECT_EQ(Names(), QStringList{u"brzmik.ini"_s});

    Write(u"piosenka.mp3"_s, "mp3");
    faults.fsyncError = ENOSPC;
    QString error;
    EXPECT_FALSE(files::CopyFileNoOverwrite(root + u"piosenka.mp3"_s, root + u"kopia.mp3"_s, &error));
    EXPECT_EQ(error, u"brak miejsca na dysku"_s);
    EXPECT_EQ(Names(), (QStringList{u"brzmik.ini"_s, u"piosenka.mp3"_s}));
}

// Some file systems (network and FUSE mounts) have no hard links, or no unnamed files: the copy
// then creates the target itself, exclusively, and still never replaces what is there.
TEST_F(FaultsTest, ACopyWorksOnFileSystemsWithoutLinksOrUnnamedFiles)
{
    Write(u"źródło.mp3"_s, QByteArray(200000, 'x'));
    const struct {
        const char *what;
        int linkError;
        bool noUnnamedFiles;
    } cases[] = {
        {"no hard links", EPERM, false},
        {"links not supported", EOPNOTSUPP, false},
        {"no unnamed files", 0, true},
        {"neither", EPERM, true},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        faults.linkError = c.linkError;
        faults.noUnnamedFiles = c.noUnnamedFiles;
        const QString target = root + u"kopia%1.mp3"_s.arg(++n);
        QString error;
        ASSERT_TRUE(files::CopyFileNoOverwrite(root + u"źródło.mp3"_s, target, &error)) << error.toStdString();
        EXPECT_EQ(Read(u"kopia%1.mp3"_s.arg(n)), QByteArray(200000, 'x'));
        // A second copy to the same name is refused and leaves the first as it was.
        Write(u"inne.mp3"_s, "inne");
        EXPECT_FALSE(files::CopyFileNoOverwrite(root + u"inne.mp3"_s, target, &error));
        EXPECT_EQ(Read(u"kopia%1.mp3"_s.arg(n)).size(), 200000);
    }
    faults = {};
    EXPECT_TRUE(QDir(root).entryList({u".grajnik-*"_s}, QDir::Files | QDir::Hidden).isEmpty());
}

// A link that fails for any other reason is a failure of the copy, not a reason to write the
// target some other way.
TEST_F(FaultsTest, ACopyWhoseLinkFailsOtherwiseCopiesNothing)
{
    Write(u"źródło.mp3"_s, "mp3");
    faults.linkError = EIO;
    QString error;
    EXPECT_FALSE(files::CopyFileNoOverwrite(root + u"źródło.mp3"_s, root + u"kopia.mp3"_s, &error));
    EXPECT_EQ(error, u"błąd wejścia/wyjścia"_s);
    EXPECT_EQ(Names(), QStringList{u"źródło.mp3"_s});
}

// The size is checked before the read, and again as the file is read: one that another program
// makes longer meanwhile is held to the limit all the same.
TEST_F(FaultsTest, AFileThatGrowsPastTheLimitWhileReadIsRefused)
{
    Write(u"Tekst.txt"_s, QByteArray(1000, 'a'));
    const QString path = root + u"tekst.txt"_s;
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(root + u"Tekst.txt"_s).constData(), &info), 0);
    faults.growInode = info.st_ino;
    faults.growPath = QFile::encodeName(root + u"Tekst.txt"_s);
    faults.growBy = QByteArray(1000, 'b');
    try {
        const QByteArray content = files::ReadFile(path, 1500);
        ADD_FAILURE() << "read " << content.size() << " bytes past a limit of 1500";
    } catch (const files::IoError &error) {
        EXPECT_EQ(error.message(), u"Nie można odczytać pliku „%1”: plik jest za duży (więcej niż 1500 B)."_s.arg(
                                       root + u"Tekst.txt"_s));
    }
    EXPECT_EQ(faults.growInode, 0u) << "the file was never read";
    // Grown within the limit, it is read whole.
    faults.growInode = info.st_ino;
    faults.growBy = QByteArray(300, 'c');
    EXPECT_EQ(files::ReadFile(path, 2500).size(), 2300);
}

// A kill right after the rename must not leave the new settings writable: the file has its
// final mode by the time it takes the name.
TEST_F(FaultsTest, TheNewFileHasItsModeBeforeItTakesTheName)
{
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed new file" : "named new file");
        Write(u"brzmik.ini"_s, "stare");
        ASSERT_EQ(::chmod(QFile::encodeName(root + u"brzmik.ini"_s).constData(), 0640), 0);
        faults.noUnnamedFiles = !unnamed;
        ASSERT_NO_THROW(files::ReplaceFile(root + u"brzmik.ini"_s, "nowe", true));
        ASSERT_TRUE(faults.renamedMode.has_value());
        EXPECT_EQ(*faults.renamedMode, 0440u);
        faults = {};
    }
}

} // namespace
