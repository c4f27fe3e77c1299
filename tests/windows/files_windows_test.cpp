// The file services on Windows, with the system's own attributes, devices and sharing rules.

#include "files/temp_folder.h"
#include "platform/files/files.h"
#include "platform/text/codepage.h"

#include <QDir>

#include <string>
#include <vector>

#include <windows.h>
#undef ReplaceFile // files::ReplaceFile, not the system's ReplaceFileW

namespace {

// Qt paths carry forward slashes, so they are turned to backslashes before a direct Win32 call
// gets them. Callers take c_str() from the returned temporary, which lives only to the end of that
// call's full expression.
std::wstring WideOf(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

// A missing path gives INVALID_FILE_ATTRIBUTES, which equals none of the masks compared below, so
// those checks also fail when the file is gone.
DWORD AttributesOf(const QString &path)
{
    return ::GetFileAttributesW(WideOf(path).c_str());
}

// Keeps the order in which the search reports entries; a caller that doesn't care about order
// sorts the list itself. The pattern has to match names without a dot too, since the device test
// expects to see "folder" through it.
QStringList Names(const QString &dir)
{
    QStringList names;
    files::ForEachEntry(dir, QStringLiteral(u"*.*"), [&names](const files::Entry &entry) {
        if (entry.name != u"." && entry.name != u"..")
            names.append(entry.name);
    });
    return names;
}

// File names are appended straight to root, so root must end with a separator.
class WindowsFilesTest : public TempFolderTest {};

TEST_F(WindowsFilesTest, SaveReplacesAtomicallyWithTheRealAttributes)
{
    const QString path = root + QStringLiteral(u"brzmik.ini");
    files::ReplaceFile(path, "pierwszy\r\n", true);
    EXPECT_EQ(Read(QStringLiteral(u"brzmik.ini")), "pierwszy\r\n");
    // The whole mask is compared, not single bits, so a hidden attribute left on the saved file
    // would fail here as well.
    EXPECT_EQ(AttributesOf(path), DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_TRUE(files::IsReadOnly(path));
    // Over the read-only file, and without read-only when asked.
    files::ReplaceFile(path, "drugi\r\n", false);
    EXPECT_EQ(Read(QStringLiteral(u"brzmik.ini")), "drugi\r\n");
    EXPECT_EQ(AttributesOf(path), DWORD(FILE_ATTRIBUTE_ARCHIVE));
    ASSERT_TRUE(files::SetReadOnly(path, true));
    EXPECT_EQ(AttributesOf(path), DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(files::ReadFile(path), "drugi\r\n");
    // Nothing of ours is left beside it.
    EXPECT_EQ(Names(root), QStringList{QStringLiteral(u"brzmik.ini")});
}

TEST_F(WindowsFilesTest, DevicesAndPipesAreNeverReadNorReplaced)
{
    // The process id keeps two test runs on one machine from sharing a pipe name.
    const std::wstring pipeName = L"\\\\.\\pipe\\grajnik-test-" + std::to_wstring(::GetCurrentProcessId());
    // The pipe must really exist while the cases run: with no such pipe an open would fail anyway
    // and the case would show nothing.
    const HANDLE pipe = ::CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_NOWAIT,
                                           PIPE_UNLIMITED_INSTANCES, 512, 512, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    const struct {
        const char *what;
        QString path;
    } cases[] = {
        {"NUL", root + QStringLiteral(u"nul")},
        {"CON", root + QStringLiteral(u"con")},
        {"a pipe", QString::fromStdWString(pipeName)},
        {"a folder", root + QStringLiteral(u"folder")},
    };
    // The table above holds only path strings, so the folder may be made after it, but it must
    // exist before the loop.
    ASSERT_TRUE(QDir(root).mkdir(QStringLiteral(u"folder")));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(files::ReadFile(c.path), files::IoError);
        EXPECT_THROW(files::ReplaceFile(c.path, "x", true), files::IoError);
        QString error;
        EXPECT_FALSE(files::CopyFileNoOverwrite(c.path, root + QStringLiteral(u"kopia.mp3"), &error));
        EXPECT_FALSE(error.isEmpty());
    }
    ::CloseHandle(pipe);
    // One check covers all the refused calls: no kopia.mp3 was made and no temporary file stayed
    // behind.
    EXPECT_EQ(Names(root), QStringList{QStringLiteral(u"folder")});
}

TEST_F(WindowsFilesTest, CopyNeverOverwritesAndKeepsPolishNames)
{
    const QString name = QStringLiteral(u"Zażółć gęślą jaźń.mp3");
    Write(name, "nuty");
    Write(QStringLiteral(u"zajęty.mp3"), "stary");
    EXPECT_TRUE(files::CopyFileNoOverwrite(root + name, root + QStringLiteral(u"kopia ąę.mp3")));
    EXPECT_EQ(Read(QStringLiteral(u"kopia ąę.mp3")), "nuty");
    QString error;
    // Windows compares file names without regard to case, Ę and ę included, so this target is the
    // existing zajęty.mp3.
    EXPECT_FALSE(files::CopyFileNoOverwrite(root + name, root + QStringLiteral(u"ZAJĘTY.MP3"), &error));
    EXPECT_EQ(error, QStringLiteral(u"plik już istnieje"));
    EXPECT_EQ(Read(QStringLiteral(u"zajęty.mp3")), "stary");
    // The listing gives the names as they are, in the directory search's order.
    EXPECT_EQ(Names(root), (QStringList{QStringLiteral(u"kopia ąę.mp3"), QStringLiteral(u"zajęty.mp3"), name}));
    EXPECT_TRUE(files::FileExists(QDir::toNativeSeparators(root + name)));
}

TEST_F(WindowsFilesTest, AFileAnotherProgramHoldsIsSaidToBeInUse)
{
    Write(QStringLiteral(u"zajęty.txt"), "tekst");
    // A share mode of 0 makes every other open fail until this handle is closed, even one that
    // only reads.
    const HANDLE held = ::CreateFileW(WideOf(root + QStringLiteral(u"zajęty.txt")).c_str(), GENERIC_READ, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // EXPECT_THROW would check only the type; the catch block lets the message be checked too.
    try {
        files::ReadFile(root + QStringLiteral(u"zajęty.txt"));
        ADD_FAILURE() << "read a file another program holds";
    } catch (const files::IoError &error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral(u"używany przez inny program"))) << error.what();
    }
    ::CloseHandle(held);
    // The same read succeeds once the handle is closed, so it was the hold that made it fail
    // before.
    EXPECT_EQ(files::ReadFile(root + QStringLiteral(u"zajęty.txt")), "tekst");
}

// The song search lists a folder with another attribute as it lists a file; the options offer
// folders of any attributes.
TEST_F(WindowsFilesTest, OnlyAPlainFolderIsAFolderToTheSongSearchAndEveryFolderToTheOptions)
{
    ASSERT_TRUE(QDir(root).mkdir(QStringLiteral(u"zwykły.mp3")));
    ASSERT_TRUE(QDir(root).mkdir(QStringLiteral(u"ukryty.mp3")));
    // The folder now has the hidden attribute beside the directory one, while zwykły.mp3 keeps a
    // plain folder's attributes.
    ASSERT_TRUE(::SetFileAttributesW(WideOf(root + QStringLiteral(u"ukryty.mp3")).c_str(), FILE_ATTRIBUTE_HIDDEN));
    std::vector<std::pair<QString, bool>> seen;
    files::ForEachEntry(root, QStringLiteral(u"*.mp3"),
                        [&seen](const files::Entry &entry) { seen.emplace_back(entry.name, entry.isDirectory); });
    const std::vector<std::pair<QString, bool>> expected{{QStringLiteral(u"ukryty.mp3"), false},
                                                         {QStringLiteral(u"zwykły.mp3"), true}};
    EXPECT_EQ(seen, expected);
    const QStringList offered = files::FoldersByProgramNames(root);
    EXPECT_TRUE(offered.contains(QStringLiteral(u"ukryty.mp3")) && offered.contains(QStringLiteral(u"zwykły.mp3")))
        << offered.join(u' ').toStdString();
}

TEST_F(WindowsFilesTest, DriveLettersAndBackslashesMakeAbsolutePaths)
{
    Write(QStringLiteral(u"plik.txt"), "x");
    const QString windowsPath = QDir::toNativeSeparators(root + QStringLiteral(u"plik.txt"));
    // The checks below need a drive path: left(3) of C:\Temp\plik.txt is C:\, the drive's root.
    ASSERT_EQ(windowsPath.at(1), u':');
    EXPECT_TRUE(files::FileExists(windowsPath));
    EXPECT_TRUE(files::DirectoryExists(windowsPath.left(3)));
    EXPECT_EQ(files::ReadFile(windowsPath), "x");
    // The same from another current folder: the path does not depend on it.
    const QString before = QDir::currentPath();
    // The current folder belongs to the whole process, so it is put back below for the tests that
    // follow.
    ASSERT_TRUE(QDir::setCurrent(QDir::tempPath()));
    EXPECT_EQ(files::ReadFile(windowsPath), "x");
    QDir::setCurrent(before);
}

TEST_F(WindowsFilesTest, TheLeftoversOfAKilledRunGoAndNothingElse)
{
    // What a killed save and a killed copy leave: hidden, one of them read-only as well.
    const QString save = QStringLiteral(u".grajnik-save.Ab12Cd");
    const QString copy = QStringLiteral(u".grajnik-copy.xYz789");
    Write(save, "stary zapis");
    Write(copy, "stara kopia");
    // Attributes are set after the content, as a read-only file can't be written. Windows also
    // refuses to delete such a file until the attribute is cleared.
    ASSERT_TRUE(::SetFileAttributesW(WideOf(root + save).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(::SetFileAttributesW(WideOf(root + copy).c_str(), FILE_ATTRIBUTE_HIDDEN));
    // Left alone: one that a running program holds as it does its own (no sharing for deletion),
    // a folder of that name, names that only look like ours, and the user's files.
    const QString held = QStringLiteral(u".grajnik-save.Trwa01");
    Write(held, "zapis w toku");
    // The content is written before this open, because the handle shares reading only and would
    // block a later write.
    const HANDLE holder =
        ::CreateFileW(WideOf(root + held).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(QDir(root).mkdir(QStringLiteral(u".grajnik-copy.Folder")));
    // The removed names have a dot in front and six ASCII letters or digits at the end, such as
    // Ab12Cd. Here krótki has six characters but one is ó, Ab12Cd7 has seven, and the third name
    // lacks the leading dot.
    const QStringList kept{QStringLiteral(u".grajnik-save.krótki"), QStringLiteral(u".grajnik-save.Ab12Cd7"),
                           QStringLiteral(u"grajnik-save.Ab12Cd"), QStringLiteral(u"brzmik.ini"),
                           QStringLiteral(u"żółw.mp3")};
    for (const QString &name : kept)
        Write(name, "x");

    // The holder is closed only after this call; closed earlier, its file would be one more
    // leftover to remove.
    files::RemoveStaleTemporaryFiles(root);
    ::CloseHandle(holder);
    QStringList expected = kept;
    expected << held << QStringLiteral(u".grajnik-copy.Folder");
    QStringList names = Names(root);
    // Both lists are sorted because the directory search's order need not match QString's.
    names.sort();
    expected.sort();
    EXPECT_EQ(names, expected);
    EXPECT_EQ(Read(held), "zapis w toku");
}

TEST(WindowsCodePage, PolishLettersRoundTripAndOthersAreRefused)
{
    const QString polish = QStringLiteral(u"Zażółć gęślą jaźń ZAŻÓŁĆ GĘŚLĄ JAŹŃ");
    QByteArray bytes;
    ASSERT_TRUE(EncodeCp1250(polish, &bytes));
    // The first eight characters, "Zażółć g", take one byte each: ż is BF, ó F3, ł B3 and ć E6.
    EXPECT_EQ(bytes.left(8), QByteArray("Za\xbf\xf3\xb3\xe6 g", 8));
    EXPECT_EQ(DecodeCp1250(bytes), polish);
    EXPECT_FALSE(EncodeCp1250(QStringLiteral(u"日本"), &bytes));
    // ä has a byte in windows-1250, so the arrow alone causes the refusal: one such character
    // fails the whole text.
    EXPECT_FALSE(EncodeCp1250(QStringLiteral(u"ä→"), &bytes)); // no best fit: → has no byte
}

} // namespace
