// What the file services do with files as people have them: things that are no regular file
// where one is expected, files far too large, settings kept behind symbolic links, names that
// differ only in letter case.
#include "app/u_opc.h"
#include "common/u_paths.h"
#include "files/temp_folder.h"
#include "platform/files/files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <string_view>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

class SpecialFilesTest : public TempFolderTest {
protected:
    void TearDown() override
    {
        for (const int fd : sockets)
            ::close(fd);
    }
    bool Link(const QString &target, const QString &relative) const
    {
        return ::symlink(QFile::encodeName(target).constData(), Native(relative).constData()) == 0;
    }
    QString LinkTarget(const QString &relative) const { return QFile::symLinkTarget(root + relative); }
    bool IsLink(const QString &relative) const { return QFileInfo(root + relative).isSymLink(); }
    bool BindSocket(const QString &relative)
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0)
            return false;
        sockets.push_back(fd);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = Native(relative);
        if (static_cast<size_t>(native.size()) >= sizeof address.sun_path)
            return false;
        std::copy(native.begin(), native.end(), address.sun_path);
        return ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    }
    QStringList LeftOvers(const QString &relative) const
    {
        return QDir(root + relative).entryList({u".grajnik-*"_s}, QDir::Files | QDir::Hidden | QDir::System);
    }

    std::vector<int> sockets;
};

// The message of the IoError that `read` throws, or a note that it threw none.
QString ErrorOf(const std::function<void()> &read)
{
    try {
        read();
    } catch (const files::IoError &error) {
        return error.message();
    }
    return u"<no IoError>"_s;
}

// Each of these stands where a song text, the settings file or an import source is expected.
// Reading one must fail at once (a FIFO without a writer, a device that never ends) with a
// message that names the file as it is on disk, and an import from it copies nothing.
TEST_F(SpecialFilesTest, WhatIsNoRegularFileIsRefusedAtOnce)
{
    ASSERT_TRUE(QDir(root).mkpath(u"Cel"_s));
    const struct {
        const char *what;
        QString name;
        std::function<bool()> make;
        QString reason;
    } cases[] = {
        {"FIFO", u"Kolejka.TXT"_s, [&] { return ::mkfifo(Native(u"Kolejka.TXT"_s).constData(), 0644) == 0; },
         u"to nie jest zwykły plik"_s},
        {"link to a device that never ends", u"Zera.Txt"_s,
         [&] {
             return ::mknod(Native(u"zera"_s).constData(), S_IFCHR | 0666, makedev(1, 5)) == 0 &&
                    Link(root + u"zera"_s, u"Zera.Txt"_s);
         },
         u"to nie jest zwykły plik"_s},
        {"folder", u"Folder.TXT"_s, [&] { return QDir(root).mkdir(u"Folder.TXT"_s); }, u"to jest folder, a nie plik"_s},
        {"socket", u"Gniazdo.TXT"_s, [&] { return BindSocket(u"Gniazdo.TXT"_s); }, u"to nie jest zwykły plik"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.make()) {
            // Only root may make a device node; every other case runs for everyone.
            ASSERT_TRUE(c.name == u"Zera.Txt"_s && ::geteuid() != 0) << "could not make it";
            continue;
        }
        const QString asAsked = root + c.name.toLower();
        const QString message = ErrorOf([&] { files::ReadFile(asAsked); });
        EXPECT_TRUE(message.contains(u"„"_s + root + c.name + u"”"_s)) << message.toStdString();
        EXPECT_TRUE(message.contains(c.reason)) << message.toStdString();
        const QString limited = ErrorOf([&] { files::ReadFile(asAsked, files::kSongTextMaxBytes); });
        EXPECT_TRUE(limited.contains(c.reason)) << limited.toStdString();

        QString error;
        const QString target = root + u"cel/"_s + c.name.toLower();
        EXPECT_FALSE(files::CopyFileNoOverwrite(asAsked, target, &error));
        EXPECT_EQ(error, c.reason);
        EXPECT_FALSE(QFileInfo::exists(target));
    }
    EXPECT_TRUE(LeftOvers(u"Cel"_s).isEmpty());
}

TEST_F(SpecialFilesTest, FilesOverTheLimitAreRefusedBeforeTheyAreRead)
{
    const struct {
        const char *what;
        qint64 size;
        qint64 limit;
        const char *shown; // how the message states the limit
    } cases[] = {
        {"settings file of 1 MB and a byte", files::kSettingsFileMaxBytes + 1, files::kSettingsFileMaxBytes, "1 MB"},
        {"song text of 1 MB and a byte", files::kSongTextMaxBytes + 1, files::kSongTextMaxBytes, "1 MB"},
        {"a byte past a small limit", 1001, 1000, "1000 B"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QFile file(root + u"Duży Plik.TXT"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(c.size));
        file.close();
        const QString message = ErrorOf([&] { files::ReadFile(root + u"duży plik.txt"_s, c.limit); });
        EXPECT_EQ(message, u"Nie można odczytać pliku „%1”: plik jest za duży (więcej niż %2)."_s.arg(
                               root + u"Duży Plik.TXT"_s, QString::fromUtf8(c.shown)));

        // One byte less is within the limit, and without a limit the whole file is read.
        ASSERT_TRUE(file.resize(c.size - 1));
        EXPECT_EQ(files::ReadFile(root + u"duży plik.txt"_s, c.limit).size(), c.size - 1);
        ASSERT_TRUE(file.resize(c.size));
        EXPECT_EQ(files::ReadFile(root + u"duży plik.txt"_s).size(), c.size);
    }
}

// A file missing from a folder whose name is in other letter case, a folder in the way of a
// save: the message names the path as it is on disk, not the lower-cased one the program used.
TEST_F(SpecialFilesTest, MessagesNameTheFileAsItIsOnDisk)
{
    ASSERT_TRUE(QDir(root).mkpath(u"Ustawienia/Brzmik.INI"_s));
    const QString missing = ErrorOf([&] { files::ReadFile(root + u"ustawienia/brak.txt"_s); });
    EXPECT_EQ(missing,
              u"Nie można otworzyć pliku „%1”: plik lub folder nie istnieje."_s.arg(root + u"Ustawienia/brak.txt"_s));
    const QString blocked = ErrorOf([&] { files::ReplaceFile(root + u"ustawienia/brzmik.ini"_s, "x", false); });
    EXPECT_TRUE(blocked.startsWith(u"Nie można zapisać pliku „%1”:"_s.arg(root + u"Ustawienia/Brzmik.INI"_s)))
        << blocked.toStdString();
}

// Settings kept in a shared folder behind a link: a save goes through the link (or a chain of
// links) to the file it leads to, and the links stay links; a dangling link's file is created.
TEST_F(SpecialFilesTest, ReplaceFileSavesThroughSymbolicLinks)
{
    ASSERT_TRUE(QDir(root).mkpath(u"Wspólne/Głębiej"_s));
    ASSERT_TRUE(QDir(root).mkpath(u"Program"_s));
    const struct {
        const char *what;
        QString link;   // in Program/, the name the program asks for lower-cased
        QString target; // where the content must end up
        std::function<bool()> make;
        QStringList links; // every link of the chain, kept with its target
    } cases[] = {
        {"link to a file",
         u"Program/Brzmik.ini"_s,
         u"Wspólne/brzmik.ini"_s,
         [&] {
             Write(u"Wspólne/brzmik.ini"_s, "stare");
             return Link(root + u"Wspólne/brzmik.ini"_s, u"Program/Brzmik.ini"_s);
         },
         {u"Program/Brzmik.ini"_s}},
        {"chain of relative links",
         u"Program/Łańcuch.ini"_s,
         u"Wspólne/Głębiej/ustawienia.ini"_s,
         [&] {
             Write(u"Wspólne/Głębiej/ustawienia.ini"_s, "stare");
             return Link(u"Głębiej/ustawienia.ini"_s, u"Wspólne/pośrednie.ini"_s) &&
                    Link(u"../Wspólne/pośrednie.ini"_s, u"Program/Łańcuch.ini"_s);
         },
         {u"Program/Łańcuch.ini"_s, u"Wspólne/pośrednie.ini"_s}},
        {"dangling link",
         u"Program/Nowy.ini"_s,
         u"Wspólne/jeszcze-nie-ma.ini"_s,
         [&] { return Link(root + u"Wspólne/jeszcze-nie-ma.ini"_s, u"Program/Nowy.ini"_s); },
         {u"Program/Nowy.ini"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.make());
        QStringList before;
        for (const QString &link : c.links)
            before << LinkTarget(link);
        const QString asked = root + c.link.toLower();
        ASSERT_NO_THROW(files::ReplaceFile(asked, "nowe", true));
        EXPECT_EQ(Read(c.target), "nowe");
        EXPECT_EQ(files::ReadFile(asked), "nowe");
        EXPECT_TRUE(files::IsReadOnly(asked));
        for (qsizetype i = 0; i < c.links.size(); ++i) {
            EXPECT_TRUE(IsLink(c.links.at(i))) << c.links.at(i).toStdString();
            EXPECT_EQ(LinkTarget(c.links.at(i)), before.at(i)) << c.links.at(i).toStdString();
        }
        // A read-only file behind the link is replaced again on the next save.
        ASSERT_NO_THROW(files::ReplaceFile(asked, "jeszcze nowsze", false));
        EXPECT_EQ(Read(c.target), "jeszcze nowsze");
        EXPECT_FALSE(files::IsReadOnly(asked));
        EXPECT_TRUE(IsLink(c.links.first()));
    }
    EXPECT_TRUE(LeftOvers(u"Program"_s).isEmpty());
    EXPECT_TRUE(LeftOvers(u"Wspólne"_s).isEmpty());
    EXPECT_TRUE(LeftOvers(u"Wspólne/Głębiej"_s).isEmpty());
}

TEST_F(SpecialFilesTest, ReplaceFileRefusesALinkLoopAndChangesNothing)
{
    ASSERT_TRUE(Link(root + u"b.ini"_s, u"a.ini"_s));
    ASSERT_TRUE(Link(root + u"a.ini"_s, u"b.ini"_s));
    const QString message = ErrorOf([&] { files::ReplaceFile(root + u"a.ini"_s, "x", false); });
    EXPECT_TRUE(message.startsWith(u"Nie można zapisać pliku „%1”:"_s.arg(root + u"a.ini"_s))) << message.toStdString();
    EXPECT_TRUE(IsLink(u"a.ini"_s));
    EXPECT_TRUE(IsLink(u"b.ini"_s));
    EXPECT_TRUE(LeftOvers(QString()).isEmpty());
}

// The settings behind a link to something that is no regular file: the save refuses it as the
// read does, writes nothing, and the thing the link leads to stays exactly as it was.
TEST_F(SpecialFilesTest, ReplaceFileRefusesALinkToWhatIsNoRegularFile)
{
    const struct {
        const char *what;
        std::function<bool()> make; // makes Rzecz, what the link leads to
        QString reason;
    } cases[] = {
        {"FIFO", [&] { return ::mkfifo(Native(u"Rzecz"_s).constData(), 0644) == 0; }, u"to nie jest zwykły plik"_s},
        {"device node", [&] { return ::mknod(Native(u"Rzecz"_s).constData(), S_IFCHR | 0666, makedev(1, 5)) == 0; },
         u"to nie jest zwykły plik"_s},
        {"socket", [&] { return BindSocket(u"Rzecz"_s); }, u"to nie jest zwykły plik"_s},
        {"folder", [&] { return QDir(root).mkdir(u"Rzecz"_s); }, u"to jest folder, a nie plik"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(root + u"Rzecz"_s).removeRecursively();
        QFile::remove(root + u"Rzecz"_s);
        if (!c.make()) {
            // Only root may make a device node; every other case runs for everyone.
            ASSERT_TRUE(std::string_view(c.what) == "device node" && ::geteuid() != 0) << "could not make it";
            continue;
        }
        struct stat before {};
        ASSERT_EQ(::lstat(Native(u"Rzecz"_s).constData(), &before), 0);
        QFile::remove(root + u"brzmik.ini"_s);
        ASSERT_TRUE(Link(root + u"Rzecz"_s, u"brzmik.ini"_s));

        const QString message =
            ErrorOf([&] { files::ReplaceFile(root + u"brzmik.ini"_s, "WybierzKatalog=x\r\n", true); });
        EXPECT_EQ(message, u"Nie można zapisać pliku „%1”: %2."_s.arg(root + u"Rzecz"_s, c.reason));
        struct stat after {};
        ASSERT_EQ(::lstat(Native(u"Rzecz"_s).constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_rdev, before.st_rdev);
        EXPECT_TRUE(IsLink(u"brzmik.ini"_s));
        EXPECT_TRUE(LeftOvers(QString()).isEmpty());
    }
}

// The save keeps who owns the file and who may read it; read-only takes the write bits away and
// nothing else, writable gives the owner's back. A new file gets the mode any new file gets (0666 less the umask).
TEST_F(SpecialFilesTest, ReplaceFileKeepsTheOwnerAndTheRightsLessWriting)
{
    const struct {
        mode_t before;
        bool readOnly;
        mode_t after;
    } cases[] = {
        {0600, true, 0400}, {0644, true, 0444}, {0640, true, 0440}, {0664, false, 0664}, {0440, false, 0640},
    };
    const QByteArray path = Native(u"brzmik.ini"_s);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.before);
        QFile::remove(root + u"brzmik.ini"_s);
        Write(u"brzmik.ini"_s, "stare");
        ASSERT_EQ(::chmod(path.constData(), c.before), 0);
        ASSERT_NO_THROW(files::ReplaceFile(root + u"brzmik.ini"_s, "nowe", c.readOnly));
        struct stat info {};
        ASSERT_EQ(::stat(path.constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.after);
        EXPECT_EQ(Read(u"brzmik.ini"_s), "nowe");
    }

    QFile::remove(root + u"brzmik.ini"_s);
    const mode_t oldMask = ::umask(027);
    ASSERT_NO_THROW(files::ReplaceFile(root + u"brzmik.ini"_s, "nowe", true));
    ::umask(oldMask);
    struct stat created {};
    ASSERT_EQ(::stat(path.constData(), &created), 0);
    EXPECT_EQ(created.st_mode & 07777, 0440u);
}

TEST_F(SpecialFilesTest, ReplaceFileKeepsAnotherUsersOwnership)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    const QByteArray path = Native(u"brzmik.ini"_s);
    Write(u"brzmik.ini"_s, "stare");
    ASSERT_EQ(::chmod(path.constData(), 0640), 0);
    ASSERT_EQ(::chown(path.constData(), 4321, 5432), 0);
    ASSERT_NO_THROW(files::ReplaceFile(root + u"brzmik.ini"_s, "jeszcze nowsze", true));
    struct stat owned {};
    ASSERT_EQ(::stat(path.constData(), &owned), 0);
    EXPECT_EQ(owned.st_uid, 4321u);
    EXPECT_EQ(owned.st_gid, 5432u);
    EXPECT_EQ(owned.st_mode & 07777, 0440u);
}

// What a killed save or import left behind goes at the next start, and only that: our own
// hidden names, regular files of this user, none that a running program still holds.
TEST_F(SpecialFilesTest, StaleTemporaryFilesOfOursAndNothingElseAreRemoved)
{
    ASSERT_TRUE(QDir(root).mkpath(u"Utwory"_s));
    const QStringList gone{u".grajnik-save.AbC123"_s, u".grajnik-copy.x9Y8z7"_s};
    const QStringList kept{u".grajnik-save.AbC1234"_s, u".grajnik-save.Ab1"_s,        u".grajnik-zapis.abcdef"_s,
                           u"grajnik-save.abcdef"_s,   u".grajnik-copy.abcdef.mp3"_s, u"piosenka.mp3"_s};
    for (const QString &dir : {QString(), u"Utwory/"_s}) {
        for (const QString &name : gone + kept)
            Write(dir + name, "x");
        ASSERT_TRUE(QDir(root).mkdir(dir + u".grajnik-save.folder"_s));
        ASSERT_TRUE(Link(root + dir + u"piosenka.mp3"_s, dir + u".grajnik-copy.linkxy"_s));
    }
    // One still being written by a running program: it holds its lock.
    Write(u".grajnik-save.inUse1"_s, "x");
    const int held = ::open(Native(u".grajnik-save.inUse1"_s).constData(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    const auto names = [&](const QString &dir) {
        QStringList list =
            QDir(root + dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        list.sort();
        return list;
    };
    QStringList expected = kept + QStringList{u".grajnik-save.folder"_s, u".grajnik-copy.linkxy"_s};
    expected.sort();

    files::RemoveStaleTemporaryFiles(root);
    QStringList withHeld = expected + QStringList{u".grajnik-save.inUse1"_s, u"Utwory"_s};
    withHeld.sort();
    EXPECT_EQ(names(QString()), withHeld);
    EXPECT_EQ(Read(u"piosenka.mp3"_s), "x");

    ::close(held);
    files::RemoveStaleTemporaryFiles(root);
    EXPECT_FALSE(QFileInfo::exists(root + u".grajnik-save.inUse1"_s));

    // The songs folder is cleaned as it is read ahead at start-up, and the listing shows the
    // folder as it is afterwards.
    files::PrefetchListing(root + u"utwory"_s);
    QStringList listed;
    files::ForEachEntry(root + u"utwory"_s, u"*"_s, [&](const files::Entry &entry) {
        if (entry.name != u"." && entry.name != u"..")
            listed << entry.name;
    });
    listed.sort();
    EXPECT_EQ(names(u"Utwory"_s), expected);
    EXPECT_EQ(listed, expected);
}

// A folder two users share: what a killed run of the other one left is theirs, even to root.
TEST_F(SpecialFilesTest, AStaleFileOfAnotherUserIsLeftAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    Write(u".grajnik-save.Cudzy1"_s, "cudzy");
    ASSERT_EQ(::chown(Native(u".grajnik-save.Cudzy1"_s).constData(), 4321, 5432), 0);
    Write(u".grajnik-save.Nasz12"_s, "nasz");
    files::RemoveStaleTemporaryFiles(root);
    EXPECT_EQ(Read(u".grajnik-save.Cudzy1"_s), "cudzy");
    EXPECT_FALSE(QFileInfo::exists(root + u".grajnik-save.Nasz12"_s));
}

// The settings name a songs folder other than the default: the read-ahead at start-up follows
// them, cleans that folder and no other, and the first look at it finds it clean.
TEST_F(SpecialFilesTest, TheReadAheadFollowsTheSongsFolderTheSettingsName)
{
    ASSERT_TRUE(QDir(root).mkpath(u"Inne"_s));
    ASSERT_TRUE(QDir(root).mkpath(u"Utwory"_s));
    Write(u"brzmik.ini"_s, "WybierzKatalog=inne\r\n");
    for (const QString &dir : {u"Inne/"_s, u"Utwory/"_s}) {
        Write(dir + u".grajnik-copy.x9Y8z7"_s, "x");
        Write(dir + u"piosenka.mp3"_s, "x");
    }
    // As the program finds its folder: from its file, lower-cased.
    const QString appDir = AppDirOf(root + u"brzmik"_s);
    files::PrefetchListing(SongsDirInSettings(appDir));
    QStringList listed;
    files::ForEachEntry(SongsDirOf(appDir, u"inne"_s), u"*"_s, [&](const files::Entry &entry) {
        if (entry.name != u"." && entry.name != u"..")
            listed << entry.name;
    });
    files::ForgetListings(); // waits for a read-ahead still under way
    EXPECT_EQ(listed, QStringList{u"piosenka.mp3"_s});
    EXPECT_FALSE(QFileInfo::exists(root + u"Inne/.grajnik-copy.x9Y8z7"_s));
    EXPECT_TRUE(QFileInfo::exists(root + u"Utwory/.grajnik-copy.x9Y8z7"_s));
}

// Two files whose names differ only in letter case: the one named exactly is copied; a name
// that matches neither exactly finds one of them.
TEST_F(SpecialFilesTest, CopyTakesTheSourceExactlyAsNamed)
{
    ASSERT_TRUE(QDir(root).mkpath(u"Źródła"_s));
    ASSERT_TRUE(QDir(root).mkpath(u"Utwory"_s));
    Write(u"Źródła/Song.mp3"_s, "wielkie S");
    Write(u"Źródła/song.mp3"_s, "małe s");
    const struct {
        QString source;
        QString target;
        QByteArray expected;
    } cases[] = {
        {root + u"Źródła/Song.mp3"_s, root + u"utwory/a.mp3"_s, "wielkie S"},
        {root + u"Źródła/song.mp3"_s, root + u"utwory/b.mp3"_s, "małe s"},
        {root + u"źródła/Song.mp3"_s, root + u"utwory/c.mp3"_s, "wielkie S"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        QString error;
        ASSERT_TRUE(files::CopyFileNoOverwrite(c.source, c.target, &error)) << error.toStdString();
        EXPECT_EQ(files::ReadFile(c.target), c.expected);
    }
    QString error;
    ASSERT_TRUE(files::CopyFileNoOverwrite(root + u"źródła/SONG.MP3"_s, root + u"utwory/d.mp3"_s, &error));
    const QByteArray either = files::ReadFile(root + u"utwory/d.mp3"_s);
    EXPECT_TRUE(either == "wielkie S" || either == "małe s") << either.toStdString();
}

} // namespace
