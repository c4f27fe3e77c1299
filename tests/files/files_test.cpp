#include "common/u_gridtools.h"
#include "platform/files/files.h"
#include "platform/grid/stringgrid.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

// Readable failure messages for texts.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// A listing that fails part-way, as a failing disk or network folder makes it: while armed,
// readdir hands out this many more entries and then fails with EIO.
int entriesBeforeFault = -1;
QStringList entriesRead;

} // namespace

extern "C" dirent *readdir(DIR *dir)
{
    using Readdir = dirent *(*)(DIR *);
    static const auto real = reinterpret_cast<Readdir>(::dlsym(RTLD_NEXT, "readdir"));
    if (entriesBeforeFault == 0) {
        errno = EIO;
        return nullptr;
    }
    dirent *entry = real(dir);
    if (entry && entriesBeforeFault > 0) {
        --entriesBeforeFault;
        entriesRead << QString::fromUtf8(entry->d_name);
    }
    return entry;
}

namespace {

// A small tree with names in mixed case, made fresh for each test:
//   Muzyka/Piosenka.Mp3, Muzyka/a.TXT, Muzyka/ab.txt, Muzyka/.Ukryty.mp3, Muzyka/Pod Katalog/Tekst.TXT
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        root = temp.path() + u'/';
        ASSERT_TRUE(QDir(root).mkpath(u"Muzyka/Pod Katalog"_s));
        Write(u"Muzyka/Piosenka.Mp3"_s, "mp3");
        Write(u"Muzyka/a.TXT"_s, "a");
        Write(u"Muzyka/ab.txt"_s, "ab");
        Write(u"Muzyka/.Ukryty.mp3"_s, "");
        Write(u"Muzyka/Pod Katalog/Tekst.TXT"_s, "tekst");
    }
    void Write(const QString &relative, const QByteArray &content)
    {
        QFile file(root + relative);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << relative.toStdString();
        file.write(content);
    }
    QStringList Listed(const QString &dir, const QString &mask)
    {
        QStringList names;
        EXPECT_TRUE(files::ForEachEntry(dir, mask, [&](const files::Entry &entry) { names << entry.name; }));
        std::sort(names.begin(), names.end());
        return names;
    }
    QStringList LeftOvers(const QString &dir)
    {
        return QDir(dir).entryList({u".grajnik-*"_s}, QDir::Files | QDir::Hidden);
    }

    QTemporaryDir temp;
    QString root;
};

} // namespace

TEST_F(FilesTest, ResolvesEachPartToTheNameThatExists)
{
    const struct {
        QString path;
        QString resolved;
    } cases[] = {
        {u"muzyka/piosenka.mp3"_s, u"Muzyka/Piosenka.Mp3"_s},
        {u"MUZYKA/pod katalog/tekst.txt"_s, u"Muzyka/Pod Katalog/Tekst.TXT"_s},
        {u"muzyka/nowy.txt"_s, u"Muzyka/nowy.txt"_s}, // not there yet: the directory part only
        {u"muzyka/nie ma/plik.txt"_s, u"Muzyka/nie ma/plik.txt"_s},
        {u"Muzyka/ab.txt"_s, u"Muzyka/ab.txt"_s},
        {u"muzyka/pod katalog/"_s, u"Muzyka/Pod Katalog/"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QFile::decodeName(files::Resolve(root + c.path)), root + c.resolved) << c.path.toStdString();
}

TEST_F(FilesTest, FileExistsIsForFilesAndDirectoryExistsForFolders)
{
    const struct {
        QString path;
        bool file;
        bool folder;
    } cases[] = {
        {u"muzyka/piosenka.mp3"_s, true, false}, {u"MUZYKA/"_s, false, true}, {u"muzyka/pod katalog"_s, false, true},
        {u"muzyka/brak.mp3"_s, false, false},    {QString(), false, false},
    };
    for (const auto &c : cases) {
        const QString path = c.path.isEmpty() ? QString() : root + c.path;
        EXPECT_EQ(files::FileExists(path), c.file) << c.path.toStdString();
        EXPECT_EQ(files::DirectoryExists(path), c.folder) << c.path.toStdString();
    }
}

TEST_F(FilesTest, ForEachEntryMatchesMasksIgnoringCase)
{
    const QString dir = root + u"muzyka/"_s;
    const struct {
        QString mask;
        QStringList names;
    } cases[] = {
        {u"*.mp3"_s, {u".Ukryty.mp3"_s, u"Piosenka.Mp3"_s}},
        {u"*.MP3"_s, {u".Ukryty.mp3"_s, u"Piosenka.Mp3"_s}},
        {u"?.txt"_s, {u"a.TXT"_s}},
        {u"a*"_s, {u"a.TXT"_s, u"ab.txt"_s}},
        {u"*.*"_s, {u"."_s, u".."_s, u".Ukryty.mp3"_s, u"Piosenka.Mp3"_s, u"Pod Katalog"_s, u"a.TXT"_s, u"ab.txt"_s}},
        {u"pod*"_s, {u"Pod Katalog"_s}},
        {u"*.wav"_s, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Listed(dir, c.mask), c.names) << c.mask.toStdString();

    bool folderSeen = false;
    files::ForEachEntry(dir, u"pod*"_s, [&](const files::Entry &entry) { folderSeen = entry.isDirectory; });
    EXPECT_TRUE(folderSeen);
    EXPECT_FALSE(files::ForEachEntry(root + u"nie ma/"_s, u"*.*"_s, [](const files::Entry &) {}));
    EXPECT_FALSE(files::ForEachEntry(root + u"muzyka/a.txt/"_s, u"*.*"_s, [](const files::Entry &) {}));
}

TEST_F(FilesTest, TheSearchReturnsNamesInTheOrderOfTheirCapitals)
{
    // Compared unit by unit in their upper-case forms: signs between the capitals and the small
    // letters ("[", "_") come after Z, Polish letters after every ASCII one, a shorter name
    // before a longer one it begins, and names equal in capitals by their bytes.
    const QStringList expected = {u"10.mp3"_s, u"9.mp3"_s,    u"a b.mp3"_s,  u"A-1.mp3"_s,  u"A.mp3"_s, u"a2.mp3"_s,
                                  u"b.mp3"_s,  u"DUET.mp3"_s, u"Duet.mp3"_s, u"lody.mp3"_s, u"Z.mp3"_s, u"[x].mp3"_s,
                                  u"_z.mp3"_s, u"Ą.mp3"_s,    u"ą1.mp3"_s,   u"Łódź.mp3"_s, u"ź.mp3"_s, u"Ż.mp3"_s};
    ASSERT_TRUE(QDir(root).mkdir(u"Kolejność"_s));
    // Made in an order of their own, so that no file system hands them back sorted by chance.
    for (qsizetype i = 0; i < expected.size(); ++i)
        Write(u"Kolejność/"_s + expected[(i * 7) % expected.size()], "x");
    QStringList listed;
    EXPECT_TRUE(files::ForEachEntry(root + u"kolejność/"_s, u"*.mp3"_s,
                                    [&](const files::Entry &entry) { listed << entry.name; }));
    EXPECT_EQ(listed, expected);
    // The same order with a mask that is matched name by name.
    listed.clear();
    EXPECT_TRUE(files::ForEachEntry(root + u"kolejność/"_s, u"*.*"_s,
                                    [&](const files::Entry &entry) { listed << entry.name; }));
    EXPECT_EQ(listed, QStringList({u"."_s, u".."_s}) + expected);
}

TEST_F(FilesTest, AListingThatFailsPartWayKeepsWhatItFound)
{
    // The scan of a folder whose listing fails after some entries lists the songs among them;
    // the next look reads the folder whole again.
    ASSERT_TRUE(QDir(root).mkdir(u"Utwory"_s));
    const QStringList songs = {u"a.mp3"_s, u"b.mp3"_s, u"c.mp3"_s, u"d.mp3"_s, u"e.mp3"_s, u"f.txt"_s};
    for (const QString &name : songs)
        Write(u"Utwory/"_s + name, "x");
    const QString dir = root + u"utwory/"_s;
    entriesBeforeFault = 2;
    EXPECT_FALSE(files::ForEachEntry(dir, u"*.*"_s, [](const files::Entry &) {}));
    entriesBeforeFault = -1;
    for (const int before : {0, 1, 3, 5, 7, 8}) { // "." and ".." are among the entries
        // A change to the folder, so that it is read afresh rather than from an earlier look.
        Write(u"Utwory/zmiana %1.txt"_s.arg(before), "x");
        entriesRead.clear();
        entriesBeforeFault = before;
        TStringGrid grid;
        SetUpGrid(&grid, 3, 25);
        const int added = ScanDirIntoGrid(&grid, dir, u"*.mp3"_s, 1);
        entriesBeforeFault = -1;
        QStringList expected = entriesRead.filter(u".mp3"_s);
        std::sort(expected.begin(), expected.end());
        QStringList listed;
        for (int row = 1; row < grid.RowCount(); ++row)
            listed << grid.Cells(2, row);
        EXPECT_EQ(added, expected.size()) << before;
        EXPECT_EQ(listed, expected + QStringList{QString()}) << before;
        // Nothing of the cut listing is kept.
        QStringList all;
        EXPECT_TRUE(files::ForEachEntry(dir, u"*.mp3"_s, [&](const files::Entry &entry) { all << entry.name; }))
            << before;
        EXPECT_EQ(all.size(), 5) << before;
    }
}

TEST_F(FilesTest, DecodesRawNamesThatAreNotUtf8AsWindows1250)
{
    // "Łąka żółw.mp3" in windows-1250 bytes.
    const QByteArray raw = QFile::encodeName(root + u"Muzyka/"_s) + QByteArray("\xA3\xB9ka \xBF\xF3\xB3w.mp3");
    FILE *created = std::fopen(raw.constData(), "w");
    ASSERT_NE(created, nullptr);
    std::fclose(created);
    EXPECT_EQ(files::DecodeName(QByteArray("\xA3\xB9ka")), u"Łąka"_s);
    EXPECT_EQ(files::DecodeName(u"Łąka"_s.toUtf8()), u"Łąka"_s);
    EXPECT_TRUE(Listed(root + u"muzyka/"_s, u"ł*"_s).contains(u"Łąka żółw.mp3"_s));
    // The decoded name leads back to the file.
    EXPECT_TRUE(files::FileExists(root + u"muzyka/łąka żółw.mp3"_s));
    EXPECT_EQ(files::Resolve(root + u"muzyka/łąka żółw.mp3"_s), raw);
}

TEST_F(FilesTest, ReadFileReadsAFileAndThrowsForAnythingElse)
{
    EXPECT_EQ(files::ReadFile(root + u"muzyka/pod katalog/tekst.txt"_s), QByteArray("tekst"));
    // The message names the file as it is on disk, not as the program spelled it.
    const std::pair<QString, QString> cases[] = {
        {root + u"muzyka/brak.txt"_s, root + u"Muzyka/brak.txt"_s},
        {root + u"muzyka/pod katalog"_s, root + u"Muzyka/Pod Katalog"_s},
    };
    for (const auto &[bad, onDisk] : cases) {
        try {
            files::ReadFile(bad);
            ADD_FAILURE() << "no error for " << bad.toStdString();
        } catch (const files::IoError &error) {
            EXPECT_TRUE(error.message().contains(onDisk)) << error.message().toStdString();
        }
    }
}

TEST_F(FilesTest, ReplaceFileSwapsTheContentAndCanLeaveItReadOnly)
{
    const QString path = root + u"muzyka/ab.txt"_s;
    files::ReplaceFile(path, "nowa treść", true);
    EXPECT_EQ(files::ReadFile(path), QByteArray("nowa treść"));
    EXPECT_TRUE(files::IsReadOnly(path));
    // A read-only file is replaced too: the folder, not the file, decides.
    files::ReplaceFile(path, "jeszcze raz", false);
    EXPECT_EQ(files::ReadFile(path), QByteArray("jeszcze raz"));
    EXPECT_FALSE(files::IsReadOnly(path));
    EXPECT_TRUE(LeftOvers(root + u"Muzyka"_s).isEmpty());
}

TEST_F(FilesTest, ReplaceFileThatFailsKeepsWhatWasThere)
{
    // A folder where the file should be is refused before anything is written (a rename that
    // fails is one of the faults in faults_test.cpp).
    Write(u"Muzyka/Pod Katalog/x"_s, "");
    EXPECT_THROW(files::ReplaceFile(root + u"muzyka/pod katalog"_s, "treść", false), files::IoError);
    EXPECT_TRUE(files::DirectoryExists(root + u"muzyka/pod katalog"_s));
    EXPECT_TRUE(LeftOvers(root + u"Muzyka"_s).isEmpty());
}

TEST_F(FilesTest, ReplaceFileInAReadOnlyFolderKeepsTheOldFile)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write into a read-only folder; the folder-in-the-way case covers the failure";
    const QString folder = root + u"Muzyka/Pod Katalog"_s;
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    EXPECT_THROW(files::ReplaceFile(root + u"muzyka/pod katalog/tekst.txt"_s, "nowa", false), files::IoError);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_EQ(files::ReadFile(root + u"muzyka/pod katalog/tekst.txt"_s), QByteArray("tekst"));
    EXPECT_TRUE(LeftOvers(folder).isEmpty());
}

TEST_F(FilesTest, CopyFileNoOverwriteCopiesOnlyWhereNothingIsInTheWay)
{
    const QString source = root + u"muzyka/piosenka.mp3"_s;
    const QString target = root + u"muzyka/pod katalog/kopia.mp3"_s;
    QString error;
    ASSERT_TRUE(files::CopyFileNoOverwrite(source, target, &error)) << error.toStdString();
    EXPECT_EQ(files::ReadFile(target), QByteArray("mp3"));

    const struct {
        QString source;
        QString target;
    } refused[] = {
        {source, target},                                   // the copy itself is there now
        {source, root + u"muzyka/pod katalog/TEKST.txt"_s}, // the same name in other letter case
        {source, root + u"muzyka/pod katalog"_s},           // a folder of that name
        {root + u"muzyka/brak.mp3"_s, root + u"muzyka/nowy.mp3"_s},
        {root + u"muzyka/pod katalog"_s, root + u"muzyka/nowy.mp3"_s},
    };
    for (const auto &c : refused) {
        error.clear();
        EXPECT_FALSE(files::CopyFileNoOverwrite(c.source, c.target, &error)) << c.target.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_EQ(files::ReadFile(root + u"muzyka/pod katalog/tekst.txt"_s), QByteArray("tekst"));
    EXPECT_FALSE(files::FileExists(root + u"muzyka/nowy.mp3"_s));
    EXPECT_TRUE(LeftOvers(root + u"Muzyka"_s).isEmpty());
    EXPECT_TRUE(LeftOvers(root + u"Muzyka/Pod Katalog"_s).isEmpty());
}

// Two parts of the program that name the songs folder differently waste the read-ahead; that is
// said in the debug category, and only then (another folder looked at meanwhile is no sign).
TEST_F(FilesTest, AReadAheadLookedAtUnderAnotherNameIsSaid)
{
    static QStringList said;
    said.clear();
    QLoggingCategory::setFilterRules(u"grajnik.debug=true"_s);
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) { said << text; });
    ASSERT_EQ(
        ::symlink(QFile::encodeName(root + u"Muzyka"_s).constData(), QFile::encodeName(root + u"skrót"_s).constData()),
        0);
    files::PrefetchListing(root + u"muzyka"_s);
    files::ForEachEntry(root, u"*"_s, [](const files::Entry &) {});
    const bool quietForAnotherFolder = said.filter(u"Read-ahead untaken"_s).isEmpty();
    files::ForEachEntry(root + u"skrót"_s, u"*"_s, [](const files::Entry &) {});
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    EXPECT_TRUE(quietForAnotherFolder) << said.join(u'\n').toStdString();
    EXPECT_EQ(said.filter(u"Read-ahead untaken"_s).size(), 1) << said.join(u'\n').toStdString();
}

TEST_F(FilesTest, AListingKeptOrReadAheadIsTheFolderAsItIsWhenLookedAt)
{
    // Listings are kept between looks, and one may be read ahead on a thread of its own;
    // whatever happens to the folder in between, the next look sees the folder as it is then.
    // A listing made within moments of a change to the folder is never trusted, which would hide
    // a stale one: each case first gives the folder a time stamp long past, so that the listing
    // it makes is one the cache keeps and trusts.
    const QString dir = root + u"muzyka/"_s;
    const QString elsewhere = root + u"muzyka/pod katalog/"_s;
    const auto settle = [&] {
        const timespec longAgo[2] = {{1600000000, 5}, {1600000000, 5}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(root + u"Muzyka"_s).constData(), longAgo, 0), 0);
    };
    const struct {
        const char *what;
        std::function<void()> between;
        QStringList names;
    } cases[] = {
        {"nothing", [] {}, {u".Ukryty.mp3"_s, u"Piosenka.Mp3"_s}},
        {"a song added",
         [&] { Write(u"Muzyka/Nowa.mp3"_s, "n"); },
         {u".Ukryty.mp3"_s, u"Nowa.mp3"_s, u"Piosenka.Mp3"_s}},
        {"a song removed",
         [&] { ASSERT_TRUE(QFile::remove(root + u"Muzyka/Nowa.mp3"_s)); },
         {u".Ukryty.mp3"_s, u"Piosenka.Mp3"_s}},
        {"another folder listed first",
         [&] { EXPECT_EQ(Listed(elsewhere, u"*.txt"_s), QStringList{u"Tekst.TXT"_s}); },
         {u".Ukryty.mp3"_s, u"Piosenka.Mp3"_s}},
        {"the listings forgotten", [] { files::ForgetListings(); }, {u".Ukryty.mp3"_s, u"Piosenka.Mp3"_s}},
    };
    for (const bool readAhead : {false, true}) {
        for (const auto &c : cases) {
            settle();
            if (readAhead)
                files::PrefetchListing(dir);
            else
                Listed(dir, u"*.mp3"_s);
            c.between();
            EXPECT_EQ(Listed(dir, u"*.mp3"_s), c.names) << c.what << (readAhead ? ", read ahead" : ", kept");
        }
    }

    // A folder that is not there yet when read ahead, nor at the first look.
    const QString later = root + u"później/"_s;
    files::PrefetchListing(later);
    EXPECT_FALSE(files::ForEachEntry(later, u"*.*"_s, [](const files::Entry &) {}));
    files::PrefetchListing(later);
    ASSERT_TRUE(QDir(root).mkdir(u"Później"_s));
    Write(u"Później/Utwór.mp3"_s, "u");
    EXPECT_EQ(Listed(later, u"*.mp3"_s), QStringList{u"Utwór.mp3"_s});
}
