/*
 * Checks the grid helpers against real files in a temporary folder and against grids filled by
 * hand. The folder tests create files with capitals in their names, scan them through a
 * lower-cased path and read back the number, path and name from columns 0, 1 and 2. A list is set
 * up before it is scanned, because scans append to what is there and skip paths already listed. A
 * filled list ends in one empty spare row, so most row counts are the songs plus two. Tests where
 * a message box could open keep a watcher alive around the call.
 */
#include "common/u_gridtools.h"
#include "platform/files/files.h"
#include "platform/grid/stringgrid.h"
#include "platform/text/strings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

// Readable failure messages for texts.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Answers every modal message box that opens while it lives, remembering caption and text, so
// that a box nobody expected shows up as a failure instead of blocking the test.
class MessageBoxWatcher {
public:
    // The timer has to be pending before the tested call starts: a modal box blocks that call in
    // an event loop of its own, and only a timer can still run there.
    MessageBoxWatcher() { arm(); }
    // A timer may still be pending when the watcher goes. Its lambda shares the flag, not the
    // object, so it reads false and returns before touching any member.
    ~MessageBoxWatcher() { *m_alive = false; }
    QStringList seen;

private:
    void arm()
    {
        QTimer::singleShot(10, [this, alive = m_alive] {
            if (!*alive)
                return;
            // A modal widget of another kind gives null here and stays open; the next round looks
            // again.
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                seen << box->windowTitle() + u'|' + box->text();
                // Closing the box ends its event loop, so the call that opened it returns to the
                // test.
                box->accept();
            }
            // A single shot fires once, so each round starts the next; this also catches a second
            // box opened by the same call.
            arm();
        });
    }
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// A grid as every refresh leaves it before scanning: header row and one empty spare row.
void SetUpSongList(TStringGrid &grid)
{
    // A grid that is used again still holds its old titles. They must go first, since
    // AddColumnHeader writes into the first blank header cell and would find none.
    ClearGridRows(&grid, 0);
    SetUpGrid(&grid, 3, 25);
    // The order of these three calls fixes the columns: 0 for the number, 1 for the full path with
    // width 0, 2 for the name shown.
    AddColumnHeader(&grid, u"LP"_s, 65);
    AddColumnHeader(&grid, u"Nazwa utworu i ścieżka dostępu"_s, 0);
    AddColumnHeader(&grid, u"Nazwa utworu"_s, 300);
}

// Reads down to the last row, so a list with a spare row gives an empty text at the end; with
// firstRow 0 the header title comes first.
QStringList Column(const TStringGrid &grid, int col, int firstRow = 1)
{
    QStringList texts;
    for (int row = firstRow; row < grid.RowCount(); ++row)
        texts << grid.Cells(col, row);
    return texts;
}

// Each test gets a new fixture, and with it an empty folder of its own and a newly set up grid;
// QTemporaryDir deletes the folder afterwards.
class ScanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works on a folder
        // that was not made.
        ASSERT_TRUE(temp.isValid());
        // The folder's own name has capitals; the scan is given it lower-cased, as the program
        // builds every path.
        ASSERT_TRUE(QDir(temp.path()).mkdir(u"Utwory"_s));
        // The closing slash belongs to the path: names are appended to it directly, and cutting
        // dir.size() characters off a listed path leaves just the name.
        real = temp.path() + u"/Utwory/"_s;
        dir = TrimLower(real);
        SetUpSongList(grid);
    }
    void Touch(const QString &name)
    {
        QFile file(real + name);
        // A failed assertion here leaves only this helper; the failure is recorded, but the
        // calling test goes on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
    }
    void MakeDir(const QString &name, mode_t mode = 0755)
    {
        ASSERT_EQ(::mkdir(QFile::encodeName(real + name).constData(), mode), 0) << name.toStdString();
    }
    void Link(const QString &target, const QString &name)
    {
        // The target is stored as given, and a relative one would be resolved from the link's own
        // folder, so callers pass a full path.
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(real + name).constData()), 0);
    }

    QTemporaryDir temp;
    QString real;
    QString dir;
    TStringGrid grid;
};

} // namespace

TEST_F(ScanTest, ListsMatchingFilesOnceAndNeverAFolder)
{
    Touch(u"Song One.MP3"_s);
    Touch(u"Duet.mp3"_s);
    Touch(u"DUET.MP3"_s); // the same path once lower-cased: one row
    Touch(u".ukryta.mp3"_s);
    Touch(u"  spacje.mp3"_s);
    Touch(u"Łąka.Mp3"_s);
    Touch(u"a.wav"_s);
    Touch(u"x.mp3.txt"_s);
    MakeDir(u"katalog.mp3"_s);
    MakeDir(u".ukryty.mp3"_s);
    MakeDir(u"tylko do odczytu.mp3"_s, 0555);
    // A link counts as what it points to: this one is listed as a file, the next one is left out
    // as a folder.
    Link(real + u"Duet.mp3"_s, u"link.mp3"_s);
    Link(real + u"katalog.mp3"_s, u"do katalogu.mp3"_s);

    MessageBoxWatcher boxes;
    // The blanks around folder and mask must be trimmed and the mask's capitals ignored, while the
    // leading blanks in the name "  spacje.mp3" must survive.
    const int added = ScanDirIntoGrid(&grid, u"  "_s + dir + u" "_s, u" *.MP3 "_s, 1);

    // Seven files and links match the mask, but the two spellings of duet.mp3 share a row, which
    // leaves six. With the header and the spare row that makes eight rows.
    EXPECT_EQ(added, 6);
    EXPECT_EQ(grid.RowCount(), 8);
    QStringList paths = Column(grid, 1);
    ASSERT_TRUE(paths.last().isEmpty());
    paths.removeLast();
    const QStringList names = {u"song one.mp3"_s, u"duet.mp3"_s, u".ukryta.mp3"_s,
                               u"  spacje.mp3"_s, u"łąka.mp3"_s, u"link.mp3"_s};
    QStringList expectedPaths;
    for (const QString &name : names)
        expectedPaths << dir + name;
    // Sets ignore order and would hide a path listed twice; the counts checked above rule that
    // out.
    EXPECT_EQ(QSet<QString>(paths.begin(), paths.end()), QSet<QString>(expectedPaths.begin(), expectedPaths.end()));
    for (int row = 1; row <= added; ++row) {
        EXPECT_EQ(grid.Cells(0, row), u" "_s + QString::number(row));
        EXPECT_EQ(grid.Cells(2, row), grid.Cells(1, row).mid(dir.size()));
        // The cell holds the lower-cased path while the disk has "Utwory" and "Song One.MP3", so
        // the look-up has to find files whatever their case.
        EXPECT_TRUE(files::FileExists(grid.Cells(1, row))) << grid.Cells(1, row).toStdString();
    }
    EXPECT_TRUE(boxes.seen.isEmpty());

    // Everything is listed already: nothing more, and the spare row stays the last.
    EXPECT_EQ(ScanDirIntoGrid(&grid, dir, u"*.mp3"_s, 1), 0);
    EXPECT_EQ(grid.RowCount(), 8);
}

TEST_F(ScanTest, TheDuplicateCheckSeesEveryChangeToTheListBetweenScans)
{
    // Scans keep what they learnt of the list for the next scan; whatever changes the list in
    // between, in this grid or in another, must not let a path in twice.
    Touch(u"a.mp3"_s);
    Touch(u"b.mp3"_s);
    Touch(u"c.wav"_s);
    Touch(u"d.wav"_s);
    TStringGrid other;
    SetUpSongList(other);
    ASSERT_EQ(ScanDirIntoGrid(&grid, dir, u"*.mp3"_s, 1), 2);
    // A row of the list now names a WAV file: the next scan must see it there.
    grid.setCell(1, 2, dir + u"c.wav"_s);
    // Row 2 already names c.wav, so only d.wav is new. Trusting what the first scan learnt would
    // add c.wav a second time and give 2.
    EXPECT_EQ(ScanDirIntoGrid(&grid, dir, u"*.wav"_s, 1), 1);
    // The other grid lists neither WAV file yet, so both are new there, although the scan just
    // before found them in the first grid.
    ASSERT_EQ(ScanDirIntoGrid(&other, dir, u"*.wav"_s, 1), 2);
    EXPECT_EQ(ScanDirIntoGrid(&grid, dir, u"*.*"_s, 1), 1); // b.mp3 again, and nothing else
    EXPECT_EQ(ScanDirIntoGrid(&other, dir, u"*.wav"_s, 1), 0);
    EXPECT_EQ(ScanDirIntoGrid(&other, dir, u"*.mp3"_s, 1), 2);
    QStringList paths = Column(grid, 1);
    // Takes out the spare row's empty text, so that only paths are sorted and compared.
    paths.removeAll(QString());
    paths.sort();
    EXPECT_EQ(paths, QStringList({dir + u"a.mp3"_s, dir + u"b.mp3"_s, dir + u"c.wav"_s, dir + u"d.wav"_s}));
}

TEST_F(ScanTest, EveryKindOfNameIsListedLowerCasedAsQtWouldLowerIt)
{
    // Names as raw bytes: ASCII, Polish capitals, a windows-1250 name, letters beyond Latin
    // Extended-A, the capital I with a dot (two characters once lower-cased) and a name that
    // differs from another only in the case of a Polish letter or only in its encoding.
    const QByteArray names[] = {
        QByteArray("ZAŻÓŁĆ Gęślą.mp3"),
        QByteArray("\xA3\xA5KA cp1250.mp3"), // "ŁĄKA" in windows-1250: not UTF-8
        QByteArray("łąka cp1250.mp3"),       // the same path once decoded and lower-cased
        QByteArray("ΣΟΦΊΑ €.mp3"),           QByteArray("İstanbul.mp3"), QByteArray("ĆMA.mp3"), QByteArray("ćma.mp3"),
    };
    for (const QByteArray &name : names) {
        // Opened with raw bytes instead of through Touch, because a QString encoded again would
        // not give back the bytes of the windows-1250 name.
        const int fd = ::open((QFile::encodeName(real) + name).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << name.toStdString();
        ::close(fd);
    }
    const int added = ScanDirIntoGrid(&grid, dir, u"*.mp3"_s, 1);

    QSet<QString> expected;
    for (const QByteArray &name : names)
        expected << dir + files::DecodeName(name).toLower();
    // Checks the test's own data: seven names make five paths, since the two "łąka" names fall
    // together and so do the two "ćma" names.
    EXPECT_EQ(expected.size(), 5);
    EXPECT_EQ(added, 5);
    QSet<QString> paths;
    for (int row = 1; row <= added; ++row) {
        paths << grid.Cells(1, row);
        EXPECT_EQ(grid.Cells(2, row), grid.Cells(1, row).mid(dir.size()));
        EXPECT_TRUE(files::FileExists(grid.Cells(1, row))) << grid.Cells(1, row).toStdString();
    }
    EXPECT_EQ(paths, expected);
    EXPECT_TRUE(grid.Cells(1, added + 1).isEmpty());
}

// The scan lower-cases most names itself, without Qt: every two-byte UTF-8 letter up to the end
// of Latin Extended-B, and every windows-1250 byte in a name that is no UTF-8, must come out as
// Qt lower-cases the decoded name.
TEST_F(ScanTest, EveryLetterOfTheLatinRangesAndOfWindows1250IsLowerCasedAsQtWouldLowerIt)
{
    std::vector<QByteArray> names;
    // Code points 0x80 to 0x24F all take two bytes in UTF-8. The capital B behind the letter shows
    // that lower-casing goes on correctly after it.
    for (char16_t c = 0x80; c <= 0x24F; ++c)
        names.push_back("a" + QString(QChar(c)).toUtf8() + "B.mp3");
    // A byte from 0x80 up followed by the ASCII letter D is not valid UTF-8, so each of these
    // names needs the other decoding. The first letter c keeps them apart from the names above,
    // which begin with a. The counter is an int because an 8-bit one could not pass 0xFF.
    for (int byte = 0x80; byte <= 0xFF; ++byte)
        names.push_back("c" + QByteArray(1, static_cast<char>(byte)) + "D.mp3");
    QSet<QString> expected;
    for (const QByteArray &name : names) {
        const int fd = ::open((QFile::encodeName(real) + name).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << name.toStdString();
        ::close(fd);
        // The set merges a capital with its small letter, so fewer rows than files are expected.
        expected << dir + files::DecodeName(name).toLower();
    }
    const int added = ScanDirIntoGrid(&grid, dir, u"*.mp3"_s, 1);
    ASSERT_EQ(added, expected.size());
    QSet<QString> paths;
    for (int row = 1; row <= added; ++row)
        paths << grid.Cells(1, row);
    EXPECT_EQ(paths, expected);
}

// Mode 1 shows the whole name and mode 2 drops only the last extension, so "a.b.mp3" becomes
// "a.b". Modes 0 and 3 leave the name column empty, yet both files are still added.
TEST_F(ScanTest, NameModeDecidesTheDisplayName)
{
    Touch(u"Song One.MP3"_s);
    Touch(u"a.b.mp3"_s);
    const struct {
        unsigned char mode;
        QStringList names;
    } cases[] = {
        {1, {u"song one.mp3"_s, u"a.b.mp3"_s}},
        {2, {u"song one"_s, u"a.b"_s}},
        {0, {QString(), QString()}},
        {3, {QString(), QString()}},
    };
    for (const auto &c : cases) {
        // Without an emptied list the second case would find both paths listed already and add 0
        // rows instead of 2.
        SetUpSongList(grid);
        ASSERT_EQ(ScanDirIntoGrid(&grid, dir, u"*.mp3"_s, c.mode), 2);
        QStringList shown = {grid.Cells(2, 1), grid.Cells(2, 2)};
        QStringList expected = c.names;
        // The cases give "song one" first. If the scan put the other file in row 1, the expected
        // names change places, so this test does not depend on the order.
        if (grid.Cells(1, 1).endsWith(u"a.b.mp3"))
            std::swap(expected[0], expected[1]);
        EXPECT_EQ(shown, expected) << "name mode " << int(c.mode);
    }
}

TEST_F(ScanTest, MissingFolderOrAFileAddsNothingQuietly)
{
    Touch(u"plik.mp3"_s);
    MessageBoxWatcher boxes;
    // The first path does not exist and the second uses a file as if it were a folder. Both must
    // return 0 and leave just the header and the spare row.
    for (const QString &where : {dir + u"nie ma/"_s, dir + u"plik.mp3/"_s}) {
        EXPECT_EQ(ScanDirIntoGrid(&grid, where, u"*.mp3"_s, 1), 0) << where.toStdString();
        EXPECT_EQ(grid.RowCount(), 2);
    }
    EXPECT_TRUE(boxes.seen.isEmpty());
}

TEST_F(ScanTest, ALastRowInUseIsOverwrittenOrGetsASpareRow)
{
    // A number alone makes the last row count as used, even with no path beside it.
    grid.setCell(0, 1, u" 9"_s);
    EXPECT_EQ(ScanDirIntoGrid(&grid, dir, u"*.mp3"_s, 1), 0);
    // The scan found no file, yet it still put a spare row below the used one.
    EXPECT_EQ(grid.RowCount(), 3);
    EXPECT_EQ(grid.Cells(0, 1), u" 9"_s);

    Touch(u"nowa.mp3"_s);
    grid.setRowCount(2); // the used row is the last again
    // With a file to list, the scan writes into the last row even though it is in use: " 9"
    // becomes " 1", and a new spare row follows.
    EXPECT_EQ(ScanDirIntoGrid(&grid, dir, u"*.mp3"_s, 1), 1);
    EXPECT_EQ(Column(grid, 1), (QStringList{dir + u"nowa.mp3"_s, QString()}));
    EXPECT_EQ(grid.Cells(0, 1), u" 1"_s);
}

TEST_F(ScanTest, RefreshListsMp3BeforeWavNumberedOnAndLeavesNoOldRows)
{
    // A longer list first, then a refresh of a folder with three songs.
    for (int row = 1; row < 12; ++row) {
        grid.setCell(0, row, u" x"_s);
        grid.setCell(1, row, u"/stare/%1.mp3"_s.arg(row));
        grid.setRowCount(row + 2);
    }
    // The current row lies beyond the end of the coming short list, so the refresh has to bring it
    // back to row 1.
    grid.setRow(9);
    Touch(u"a.wav"_s);
    Touch(u"B.mp3"_s);
    Touch(u"c.MP3"_s);
    SetUpSongList(grid);
    ScanDirIntoGrid(&grid, dir, u"*.mp3"_s, 1);
    ScanDirIntoGrid(&grid, dir, u"*.wav"_s, 1);
    // Both scans leave a spare row at the end, so this must add nothing: header, three songs and
    // one spare row make 5.
    AppendRowIfLastNumbered(&grid);
    EXPECT_EQ(NumberGridRows(&grid), 3);

    EXPECT_EQ(grid.RowCount(), 5);
    EXPECT_EQ(grid.Row(), 1);
    EXPECT_EQ(Column(grid, 0, 0), (QStringList{u" LP"_s, u" 1"_s, u" 2"_s, u" 3"_s, QString()}));
    EXPECT_EQ(grid.Cells(1, 3), dir + u"a.wav"_s);
    EXPECT_EQ(Column(grid, 2, 0).first(), u" Nazwa utworu"_s);
    // Cells cut off by a smaller row count keep their texts. Growing the grid again would bring
    // the old "/stare/" paths back to view if the refresh had not cleared them.
    grid.setRowCount(14);
    for (int row = 4; row < 14; ++row)
        for (int col = 0; col < 3; ++col)
            EXPECT_TRUE(grid.Cells(col, row).isEmpty()) << col << "," << row;
}

TEST_F(ScanTest, EachScanListsItsFilesInTheSearchsOrder)
{
    for (const QString &name :
         {u"b.wav"_s, u"Żaba.mp3"_s, u"c.MP3"_s, u"_x.mp3"_s, u"A.wav"_s, u"a.mp3"_s, u"B2.mp3"_s})
        Touch(name);
    ASSERT_EQ(ScanDirIntoGrid(&grid, dir, u"*.mp3"_s, 1), 5);
    ASSERT_EQ(ScanDirIntoGrid(&grid, dir, u"*.wav"_s, 1), 2);
    QStringList names = Column(grid, 2);
    // "_x" comes after "c" because names are compared as if in capitals: "_" is 0x5F, above "C" at
    // 0x43 but below "c" at 0x63. The WAV files are ordered among themselves and follow all the
    // MP3 files, although "a.wav" would sort before "b2.mp3".
    EXPECT_EQ(names, (QStringList{u"a.mp3"_s, u"b2.mp3"_s, u"c.mp3"_s, u"_x.mp3"_s, u"żaba.mp3"_s, u"a.wav"_s,
                                  u"b.wav"_s, QString()}));
}

TEST(GridHeaders, FillTheFirstBlankHeaderCellsInTurn)
{
    TStringGrid grid;
    SetUpGrid(&grid, 3, 10);
    EXPECT_EQ(grid.DefaultRowHeight(), 18);
    EXPECT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(grid.FixedRows(), 1);
    EXPECT_EQ(grid.FixedCols(), 0);
    EXPECT_TRUE(grid.Options().testFlag(TStringGrid::goRowSelect));
    EXPECT_FALSE(grid.Options().testFlag(TStringGrid::goEditing));
    // A blank title takes no column, so LP still lands in column 0 with its own width of 65 and
    // not 10.
    AddColumnHeader(&grid, u"   "_s, 10);
    AddColumnHeader(&grid, u"  LP "_s, 65);
    AddColumnHeader(&grid, u"Ścieżka"_s, 0);
    AddColumnHeader(&grid, u"Nazwa"_s, 200);
    // All three header cells are filled by now, so this title and its width are dropped and no
    // column is added.
    AddColumnHeader(&grid, u"Nadmiar"_s, 99);
    // The blanks around the title are trimmed and a single leading one is put in front.
    EXPECT_EQ(Column(grid, 0, 0).first(), u" LP"_s);
    EXPECT_EQ((QStringList{grid.Cells(0, 0), grid.Cells(1, 0), grid.Cells(2, 0)}),
              (QStringList{u" LP"_s, u" Ścieżka"_s, u" Nazwa"_s}));
    EXPECT_EQ((QList<int>{grid.ColWidths(0), grid.ColWidths(1), grid.ColWidths(2)}), (QList<int>{65, 0, 200}));
    EXPECT_EQ(grid.RowCount(), 2);
}

// A number or a path makes the row used, but only a number makes it numbered: with just "/u/a.mp3"
// the first helper grows the grid to 4 rows and the second returns -1. A name alone counts for
// neither, and blanks count as empty.
TEST(GridAppendRow, LooksAtTheLastRowsNumberAndPath)
{
    const struct {
        const char16_t *number;
        const char16_t *path;
        const char16_t *name;
        int ifUsed;     // AppendRowIfLastUsed: the new RowCount or -1
        int ifNumbered; // AppendRowIfLastNumbered
    } cases[] = {
        {u" 1", u"/u/a.mp3", u"a.mp3", 4, 4}, {u"", u"/u/a.mp3", u"", 4, -1}, {u" 1", u"", u"", 4, 4},
        {u" \t", u"  ", u"a.mp3", -1, -1},    {u"", u"", u"", -1, -1},
    };
    for (const auto &c : cases) {
        for (const bool used : {true, false}) {
            // Each helper gets its own grid, since a row appended by the first would give the
            // second a different last row to look at.
            TStringGrid grid;
            grid.setRowCount(3);
            grid.setCell(0, 2, QString::fromUtf16(c.number));
            grid.setCell(1, 2, QString::fromUtf16(c.path));
            grid.setCell(2, 2, QString::fromUtf16(c.name));
            const int result = used ? AppendRowIfLastUsed(&grid) : AppendRowIfLastNumbered(&grid);
            const int expected = used ? c.ifUsed : c.ifNumbered;
            EXPECT_EQ(result, expected) << (used ? "used " : "numbered ") << QString::fromUtf16(c.path).toStdString();
            EXPECT_EQ(grid.RowCount(), expected < 0 ? 3 : expected);
        }
    }
}

TEST(GridFind, FindsTheFirstDataRowAndWarnsOnlyWhenAsked)
{
    TStringGrid grid;
    SetUpSongList(grid);
    const QStringList paths = {u"/u/a.mp3"_s, u"/u/B.mp3"_s, u"/u/b.mp3"_s};
    // Fills rows 1 to 3 and leaves row 4 as the spare one. Rows 2 and 3 differ only in case, so a
    // search for either must stop at row 2.
    for (int i = 0; i < paths.size(); ++i) {
        grid.setCell(1, i + 1, paths[i]);
        grid.setRowCount(i + 3);
    }
    const struct {
        QString text;
        QString warning;
        int row;
        QString box; // caption|text of the box shown, if any
    } cases[] = {
        {u" /U/B.MP3 "_s, QString(), 2, QString()},
        {u"/u/b.mp3"_s, u"  Ten utwór jest już na liście.  "_s, 2, u"Ostrzeżenie|Ten utwór jest już na liście."_s},
        {u"/u/c.mp3"_s, u"Uwaga"_s, -1, QString()},
        {u"   "_s, u"Uwaga"_s, -1, QString()},
        {u"nazwa utworu i ścieżka dostępu"_s, QString(), -1, QString()}, // the header is never compared
    };
    for (const auto &c : cases) {
        // A new watcher for each case, so that seen holds only the boxes of this one search. A box
        // is due only when the text is found and a warning is given.
        MessageBoxWatcher boxes;
        EXPECT_EQ(FindGridRow(&grid, 1, c.text, c.warning), c.row) << c.text.toStdString();
        EXPECT_EQ(boxes.seen, c.box.isEmpty() ? QStringList() : QStringList{c.box}) << c.text.toStdString();
    }
}

// The result is the row found, 0 when no name begins with the text, and -1 for a blank text. In
// the last two cases row 1 becomes current: "ballady2" gives 0 and moves from row 2 to row 1.
TEST(GridSearch, SelectsTheFirstRowWhoseNameBeginsWithTheText)
{
    TStringGrid grid;
    SetUpSongList(grid);
    grid.setCell(0, 1, u" 1"_s);
    grid.setCell(1, 1, u"/u/ballada.mp3"_s);
    grid.setCell(2, 1, u"ballada.mp3"_s);
    grid.setRowCount(3);
    grid.setCell(0, 2, u" 2"_s);
    grid.setCell(1, 2, u"/u/ballady.wav"_s);
    grid.setCell(2, 2, u"Ballady.wav"_s);
    grid.setRowCount(4);
    const struct {
        QString text;
        int result;
        int row;
    } cases[] = {
        {u"b"_s, 1, 1},        {u"ba"_s, 1, 1},      {u"ballad"_s, 1, 1},      {u"ballady"_s, 2, 2},
        {u"ballady2"_s, 0, 1}, {u"BALLADY"_s, 2, 2}, {u"  ballady  "_s, 2, 2}, {u"ballada.mp3x"_s, 0, 1},
        {QString(), -1, 1},    {u" \t "_s, -1, 1},
    };
    for (const auto &c : cases) {
        // Starting from row 2 makes a move to row 1 visible. The spy is created after this call,
        // so the click it causes is not counted.
        grid.setRow(2);
        QSignalSpy clicks(&grid, &TStringGrid::Click);
        EXPECT_EQ(SearchGridByPrefix(&grid, 2, c.text), c.result) << c.text.toStdString();
        EXPECT_EQ(grid.Row(), c.row) << c.text.toStdString();
        EXPECT_EQ(grid.RowCount(), 4);
        EXPECT_FALSE(clicks.isEmpty()) << c.text.toStdString(); // every case moves from row 2 or sets Col
    }
    // A non-blank text fires the click even when the current row stays.
    grid.setRow(1);
    QSignalSpy clicks(&grid, &TStringGrid::Click);
    SearchGridByPrefix(&grid, 2, u"b"_s);
    EXPECT_GE(clicks.count(), 1);
}

TEST(GridSearch, AnEmptyListKeepsTheSpareRowCurrent)
{
    TStringGrid grid;
    SetUpSongList(grid);
    // With no songs, row 1 is the spare row itself. The search must stay there and add no row,
    // whether the text is missing from the list or blank.
    for (const QString &text : {u"a"_s, u"zzz"_s, u""_s}) {
        const int result = SearchGridByPrefix(&grid, 2, text);
        EXPECT_EQ(result, text.isEmpty() ? -1 : 0);
        EXPECT_EQ(grid.Row(), 1);
        EXPECT_EQ(grid.RowCount(), 2);
    }
}
