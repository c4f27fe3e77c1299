#include "platform/grid/stringgrid.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QFontInfo>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;

// Readable failure messages for texts.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Collects what QAbstractItemModelTester reports instead of letting it pass unseen.
class ModelTestLog {
public:
    ModelTestLog() { s_previous = qInstallMessageHandler(&ModelTestLog::handle); }
    ~ModelTestLog() { qInstallMessageHandler(s_previous); }
    static QStringList failures;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (context.category && QByteArray(context.category) == "qt.modeltest" && type >= QtWarningMsg)
            failures << message;
        else if (s_previous)
            s_previous(type, context, message);
    }
    static inline QtMessageHandler s_previous = nullptr;
};
QStringList ModelTestLog::failures;

// The song list's shape: a header row, three columns, whole-row selection.
void ShapeAsSongList(TStringGrid &grid, int rows)
{
    grid.setRowCount(rows);
    grid.setColCount(3);
    grid.setFixedRows(1);
    grid.setFixedCols(0);
    grid.setOptions(TStringGrid::GridOptions(TStringGrid::goFixedVertLine) | TStringGrid::goFixedHorzLine |
                    TStringGrid::goVertLine | TStringGrid::goHorzLine | TStringGrid::goRowSelect);
}

void Settle()
{
    QCoreApplication::processEvents();
}

} // namespace

TEST(StringGridModel, StaysConsistentThroughGrowingShrinkingAndReshaping)
{
    ModelTestLog log;
    ModelTestLog::failures.clear();
    TStringGrid grid;
    QAbstractItemModelTester tester(grid.model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    ShapeAsSongList(grid, 2);
    grid.setCell(0, 0, u" LP"_s);
    Settle();
    // Grown one row at a time as the scan does, then synchronised in one step.
    for (int row = 1; row <= 500; ++row) {
        grid.setCell(0, row, QString::number(row));
        grid.setCell(2, row, u"utwór %1.mp3"_s.arg(row));
        grid.setRowCount(row + 2);
    }
    Settle();
    ASSERT_EQ(grid.model()->rowCount(), grid.RowCount() - 1);
    EXPECT_EQ(grid.model()->data(grid.model()->index(41, 2)).toString(), u"utwór 42.mp3"_s);
    EXPECT_EQ(grid.model()->headerData(0, Qt::Horizontal).toString(), u" LP"_s);
    grid.setRowCount(10);
    grid.setCell(1, 3, u"zmiana"_s);
    Settle();
    EXPECT_EQ(grid.model()->rowCount(), 9);
    EXPECT_EQ(grid.model()->data(grid.model()->index(2, 1)).toString(), u"zmiana"_s);
    grid.setColCount(5);
    grid.setFixedRows(2);
    grid.setRow(7); // synchronises at once
    EXPECT_EQ(grid.model()->columnCount(), 5);
    EXPECT_EQ(grid.model()->rowCount(), 8);
    grid.setRowCount(1);
    Settle();
    EXPECT_EQ(grid.FixedRows(), 0);
    EXPECT_EQ(grid.model()->rowCount(), 1);
    EXPECT_TRUE(ModelTestLog::failures.isEmpty()) << ModelTestLog::failures.join(u'\n').toStdString();
}

TEST(StringGridCells, KeepTextsOfCutOffRowsAndReadUnwrittenCellsEmpty)
{
    TStringGrid grid;
    ShapeAsSongList(grid, 6);
    EXPECT_EQ(grid.Cells(2, 4), QString());
    EXPECT_EQ(grid.Cells(7, 900), QString());
    EXPECT_EQ(grid.Cells(-1, 0), QString());
    grid.setCell(1, 5, u"/utwory/ostatni.mp3"_s);
    grid.setRowCount(2);
    EXPECT_EQ(grid.Cells(1, 5), u"/utwory/ostatni.mp3"_s);
    grid.setRowCount(6);
    EXPECT_EQ(grid.Cells(1, 5), u"/utwory/ostatni.mp3"_s);
}

TEST(StringGridCells, GiveBackEveryTextAsWrittenThroughOverwritesAndPacking)
{
    // Texts in all UTF-8 lengths, a character outside the BMP, an unpaired surrogate and a text
    // too long to encode on the stack.
    const QString samples[] = {
        u"a"_s,    u"Zażółć gęślą jaźń"_s,   u"€ 5"_s, QString::fromUcs4(U"nuta 𝄞"), u"x"_s + QChar(0xD800) + u"y"_s,
        QString(), QString(300, QChar(u'ż'))};
    TStringGrid grid;
    ShapeAsSongList(grid, 2);
    constexpr int kRows = 3000;
    auto expected = [&](int row, int round) { return samples[(row + round) % 7] + QString::number(row * round); };
    // Rewriting every cell with texts of other lengths leaves garbage that outgrows the live
    // texts, so the column is packed several times over.
    for (int round = 1; round <= 4; ++round)
        for (int row = 0; row < kRows; ++row)
            grid.setCell(1, row, expected(row, round));
    for (int row = 0; row < kRows; ++row)
        ASSERT_EQ(grid.Cells(1, row), expected(row, 4)) << "row " << row;
    for (int row = 0; row < kRows; ++row)
        grid.setCell(1, row, QString());
    grid.setCell(1, 10, u"po wyczyszczeniu"_s);
    EXPECT_EQ(grid.Cells(1, 10), u"po wyczyszczeniu"_s);
    EXPECT_EQ(grid.Cells(1, 11), QString());
}

TEST(StringGridCells, CompareTrimmedAndLowerCasedInPlace)
{
    TStringGrid grid;
    ShapeAsSongList(grid, 3);
    grid.setCell(2, 1, u"  Śpiew ĆMY.mp3 "_s);
    struct Case {
        const char16_t *key;
        bool startsWith;
    } const cases[] = {
        {u"ś", true},      {u"śpiew ćmy", true}, {u"śpiew ćmy.mp3", true}, {u"śpiew ćmy.mp3 x", false},
        {u"spiew", false}, {u"", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(grid.CellStartsWithLower(2, 1, QStringView(c.key)), c.startsWith)
            << QString::fromUtf16(c.key).toStdString();
    EXPECT_FALSE(grid.CellStartsWithLower(2, 2, u"a"));
    EXPECT_EQ(grid.FindFolded(2, u"śpiew ćmy.MP3"), 1);
    EXPECT_EQ(grid.FindFolded(2, u"\tŚPIEW ćmy.mp3"), 1);
    EXPECT_EQ(grid.FindFolded(2, u"śpiew ćmy.mp"), -1);
    EXPECT_TRUE(grid.CellIsBlank(2, 2));
    grid.setCell(2, 2, u" \t "_s);
    EXPECT_TRUE(grid.CellIsBlank(2, 2));
}

TEST(StringGridCells, FindFoldedSeesEveryFormOfATextAndEveryChangeOfTheColumn)
{
    // Capitals and other letters on every side of an eight-byte run, letters Qt folds beyond
    // the Polish ones, a character outside the 16-bit range, the ASCII signs next to the
    // capitals, which must stay as they are, a long name, and names that share a long ending.
    const QString texts[] = {u"/muzyka/utwory/a - remastered version of the original recording.mp3"_s,
                             u"/muzyka/utwory/b - remastered version of the original recording.mp3"_s,
                             u" /Muzyka/ŻÓŁW Ćma.MP3\t"_s,
                             u"bez folderu"_s,
                             u"/a/ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefgh.MP3"_s,
                             u"x/ZaŻółć GĘŚLĄ jaźń 000123 - REMASTERED.mp3"_s,
                             u"ΣΊΣΥΦΟΣ ǄEMAL.wav"_s,
                             u"🎵 Piosenka ÀÉ.MP3"_s,
                             u"@[`{ AZaz 0123456789@[`{.mp3"_s,
                             u"/długa/"_s + u"Ąbcdefghijk Ł"_s.repeated(30) + u".MP3"_s};
    constexpr int kCount = int(std::size(texts));
    TStringGrid grid;
    ShapeAsSongList(grid, kCount + 2);
    for (int i = 0; i < kCount; ++i)
        grid.setCell(1, i + 1, texts[i]);
    for (int i = 0; i < kCount; ++i)
        for (const QString &form : {texts[i], texts[i].toLower(), texts[i].toUpper(), u"  "_s + texts[i] + u"\n"_s})
            EXPECT_EQ(grid.FindFolded(1, form), i + 1) << form.toStdString();
    EXPECT_EQ(grid.FindFolded(1, u"a@@@@@@@@[[["_s), -1);
    grid.setCell(1, kCount + 1, u"a````````{{{"_s);
    EXPECT_EQ(grid.FindFolded(1, u"a@@@@@@@@[[["_s), -1);
    EXPECT_EQ(grid.FindFolded(1, u"A````````{{{"_s), kCount + 1);
    EXPECT_EQ(grid.FindFolded(1, u"   "_s), -1);

    // Overwritten, emptied, written twice, cut off by the row count and the header row: the
    // first row from 1 within RowCount that holds the text now.
    grid.setCell(1, 2, u"inny.mp3"_s);
    grid.setCell(1, 3, QString());
    grid.setCell(1, 5, texts[0]);
    grid.setCell(1, 0, u"nagłówek"_s);
    EXPECT_EQ(grid.FindFolded(1, texts[1]), -1);
    EXPECT_EQ(grid.FindFolded(1, u"INNY.mp3"_s), 2);
    EXPECT_EQ(grid.FindFolded(1, texts[2]), -1);
    EXPECT_EQ(grid.FindFolded(1, u"nagłówek"_s), -1);
    grid.setCell(1, 1, QString());
    EXPECT_EQ(grid.FindFolded(1, texts[0]), 5);
    grid.setCell(1, 4, texts[0]);
    EXPECT_EQ(grid.FindFolded(1, texts[0]), 4);
    grid.setRowCount(4);
    EXPECT_EQ(grid.FindFolded(1, texts[0]), -1);
    grid.setRowCount(kCount + 2);
    EXPECT_EQ(grid.FindFolded(1, texts[0]), 4);
    EXPECT_EQ(grid.FindFolded(0, texts[0]), -1);
    EXPECT_EQ(grid.FindFolded(9, texts[0]), -1);
}

// The look-up index, built at the first look for the rows then written, grows with the rows
// written into empty cells after it, far past the room it was built with.
TEST(StringGridCells, FindFoldedFindsEveryRowWrittenAfterTheFirstLookUp)
{
    TStringGrid grid;
    ShapeAsSongList(grid, 5);
    for (int row = 1; row < 4; ++row)
        grid.setCell(1, row, u"/muzyka/stary %1.mp3"_s.arg(row));
    ASSERT_EQ(grid.FindFolded(1, u"/muzyka/stary 2.mp3"_s), 2);
    constexpr int kWritten = 400;
    grid.setRowCount(kWritten + 5);
    for (int row = 4; row < kWritten + 4; ++row)
        grid.setCell(1, row, u"/muzyka/Nowy %1.MP3"_s.arg(row));
    for (int row = 1; row < 4; ++row)
        EXPECT_EQ(grid.FindFolded(1, u"/muzyka/stary %1.mp3"_s.arg(row)), row);
    for (int row = 4; row < kWritten + 4; ++row)
        EXPECT_EQ(grid.FindFolded(1, u"/muzyka/nowy %1.mp3"_s.arg(row)), row);
    EXPECT_EQ(grid.FindFolded(1, u"/muzyka/nowy %1.mp3"_s.arg(kWritten + 4)), -1);
}

TEST(FileNameWriter, WritesOnlyANewPathLowerCasedAndFindsAListedOneInEveryForm)
{
    TStringGrid grid;
    ShapeAsSongList(grid, 8);
    // A path written as a cell before any look-up, so that the column has no index yet.
    grid.setCell(1, 1, u"/muzyka.d/Stary.MP3"_s);
    TFileNameWriter writer(grid, u"/muzyka.d/", 1, 2, TFileNameWriter::Name::WithExtension);
    const auto add = [&writer](int row, const QByteArray &name) {
        return writer.Add(row, name.constData(), static_cast<std::size_t>(name.size()));
    };
    EXPECT_FALSE(add(2, "stary.mp3"));
    EXPECT_TRUE(add(2, "ŻÓŁW Ćma.MP3"));
    EXPECT_TRUE(add(3, "ΣΊΣΥΦΟΣ.wav"));      // beyond the letters lower-cased without Qt
    EXPECT_TRUE(add(4, "\xA3\xA5KA  .mp3")); // "ŁĄKA" in windows-1250, blanks kept
    EXPECT_TRUE(add(5, " przed.mp3"));
    // Every form of a listed name is found, whichever way either was lower-cased.
    for (const QByteArray &form :
         {QByteArray("żółw ćma.mp3"), QByteArray("ŻÓŁW ĆMA.mp3"), QByteArray("σίσυφοσ.WAV"), QByteArray("łąka  .mp3"),
          QByteArray("\xB3\xB9ka  .MP3"), QByteArray(" PRZED.mp3"), QByteArray("STARY.mp3")})
        EXPECT_FALSE(add(6, form)) << form.toStdString();
    EXPECT_TRUE(grid.Cells(1, 6).isEmpty());
    const struct {
        int row;
        QString name;
    } written[] = {{2, u"żółw ćma.mp3"_s}, {3, u"ΣΊΣΥΦΟΣ.wav"_s.toLower()}, {4, u"łąka  .mp3"_s}, {5, u" przed.mp3"_s}};
    for (const auto &w : written) {
        EXPECT_EQ(grid.Cells(1, w.row), u"/muzyka.d/"_s + w.name);
        EXPECT_EQ(grid.Cells(2, w.row), w.name);
        EXPECT_EQ(grid.FindFolded(1, u"/MUZYKA.D/"_s + w.name.toUpper()), w.row);
    }
    // A path written as a cell once the column has its index is found too; the header never is.
    grid.setCell(1, 6, u"/muzyka.d/nowy.mp3"_s);
    grid.setCell(1, 0, u"/muzyka.d/nagłówek.mp3"_s);
    EXPECT_FALSE(add(7, "Nowy.MP3"));
    EXPECT_TRUE(add(7, "nagłówek.mp3"));
}

TEST(FileNameWriter, WritesTheNameColumnAsAskedAndNeverFindsABlankPath)
{
    const struct {
        TFileNameWriter::Name mode;
        const char16_t *name; // of "A.b.MP3"; nullptr: the column is not written
        const char16_t *bare; // of "bez kropki" in a folder with a dot
    } cases[] = {
        {TFileNameWriter::Name::WithExtension, u"a.b.mp3", u"bez kropki"},
        {TFileNameWriter::Name::WithoutExtension, u"a.b", u"bez kropki"},
        {TFileNameWriter::Name::None, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        TStringGrid grid;
        ShapeAsSongList(grid, 4);
        grid.setCell(2, 1, u"stara nazwa"_s);
        grid.setCell(2, 2, u"stara nazwa"_s);
        TFileNameWriter writer(grid, u"/u.v/", 1, 2, c.mode);
        ASSERT_TRUE(writer.Add(1, "A.b.MP3", 7));
        ASSERT_TRUE(writer.Add(2, "bez kropki", 10));
        EXPECT_EQ(grid.Cells(2, 1), c.name ? QString::fromUtf16(c.name) : u"stara nazwa"_s);
        EXPECT_EQ(grid.Cells(2, 2), c.bare ? QString::fromUtf16(c.bare) : u"stara nazwa"_s);
    }
    // Without a folder, a blank name makes a blank path, which is written and never found.
    TStringGrid grid;
    ShapeAsSongList(grid, 4);
    TFileNameWriter writer(grid, u"", 1, 2, TFileNameWriter::Name::WithExtension);
    EXPECT_TRUE(writer.Add(1, "   ", 3));
    EXPECT_TRUE(writer.Add(2, " ", 1));
    EXPECT_EQ(grid.Cells(1, 1), u"   "_s);
    EXPECT_EQ(grid.FindFolded(1, u"   "_s), -1);
}

TEST(StringGridCurrentCell, FollowsTheDesignedGridsRules)
{
    TStringGrid grid;
    ShapeAsSongList(grid, 10);
    QSignalSpy clicks(&grid, &TStringGrid::Click);
    ASSERT_EQ(grid.Row(), 1);
    ASSERT_EQ(grid.Col(), 0);

    grid.setRow(5);
    EXPECT_EQ(grid.Row(), 5);
    EXPECT_EQ(clicks.count(), 1);
    grid.setRow(5); // already current: nothing happens
    EXPECT_EQ(clicks.count(), 1);
    grid.setRow(10); // out of range
    grid.setRow(0);  // a fixed row
    EXPECT_EQ(grid.Row(), 5);
    EXPECT_EQ(clicks.count(), 1);

    // Whole-row selection keeps column 0 current, yet every other column counts as a move.
    grid.setCol(2);
    EXPECT_EQ(grid.Col(), 0);
    EXPECT_EQ(clicks.count(), 2);
    grid.setCol(2);
    EXPECT_EQ(clicks.count(), 3);
    grid.setCol(0);
    EXPECT_EQ(clicks.count(), 3);

    grid.setRowCount(4); // the current row falls off: the new last row is current
    EXPECT_EQ(grid.Row(), 3);
    grid.setRowCount(9);
    EXPECT_EQ(grid.Row(), 3);
    grid.setFixedRows(2); // a change of the fixed rows puts the current cell on the first free row
    EXPECT_EQ(grid.Row(), 2);
    grid.setFixedRows(9); // must stay below RowCount
    EXPECT_EQ(grid.FixedRows(), 2);

    Settle();
    EXPECT_EQ(grid.currentIndex().row(), grid.Row() - grid.FixedRows());
}

TEST(StringGridView, HidesZeroWidthColumnsAndShowsRowZeroAsTheHeader)
{
    TStringGrid grid;
    ShapeAsSongList(grid, 3);
    grid.setCell(0, 0, u" LP"_s);
    grid.setCell(1, 0, u" Ścieżka"_s);
    grid.setColWidth(0, 65);
    grid.setColWidth(1, 0);
    grid.setColWidth(2, 300);
    Settle();
    EXPECT_FALSE(grid.isColumnHidden(0));
    EXPECT_EQ(grid.columnWidth(0), 65);
    EXPECT_TRUE(grid.isColumnHidden(1));
    EXPECT_EQ(grid.ColWidths(1), 0);
    EXPECT_EQ(grid.columnWidth(2), 300);
    EXPECT_TRUE(grid.horizontalHeader()->isVisibleTo(&grid));
    EXPECT_FALSE(grid.verticalHeader()->isVisibleTo(&grid));
    EXPECT_EQ(grid.model()->headerData(1, Qt::Horizontal).toString(), u" Ścieżka"_s);
    grid.setColWidth(1, 40);
    EXPECT_FALSE(grid.isColumnHidden(1));
}

// Where the header's title is drawn: the first column of its section, from the section's left
// edge, that holds ink (a pixel unlike most of the section's), or -1.
int InkStart(QHeaderView *header, int section)
{
    const QImage image = header->grab().toImage();
    const int left = header->sectionViewportPosition(section);
    const int width = header->sectionSize(section);
    const int y = image.height() / 2;
    QHash<QRgb, int> counts;
    for (int x = left; x < left + width; ++x)
        for (int dy = -4; dy <= 4; ++dy)
            ++counts[image.pixel(x, y + dy)];
    QRgb face = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            std::tie(face, most) = std::pair(it.key(), it.value());
    // A line at the section's edges is no title: look between them.
    for (int x = left + 2; x < left + width - 2; ++x)
        for (int dy = -4; dy <= 4; ++dy)
            if (qGray(image.pixel(x, y + dy)) + 60 < qGray(face) || qGray(face) + 60 < qGray(image.pixel(x, y + dy)))
                return x - left;
    return -1;
}

// Each title stands at the left of its header cell, after the spaces it was written with.
TEST(StringGridView, DrawsHeaderTitlesAtTheLeftAfterTheirSpaces)
{
    TStringGrid grid;
    ShapeAsSongList(grid, 3);
    grid.setColWidth(0, 65);
    grid.setColWidth(1, 0);
    grid.setColWidth(2, 300);
    grid.setDefaultRowHeight(25);
    grid.resize(400, 200);
    const auto inkStart = [&](const QString &lp, const QString &name) {
        grid.setCell(0, 0, lp);
        grid.setCell(2, 0, name);
        Settle();
        return std::pair(InkStart(grid.horizontalHeader(), 0), InkStart(grid.horizontalHeader(), 2));
    };
    ASSERT_FALSE(QFontInfo(grid.horizontalHeader()->font()).family().isEmpty())
        << "the system has no fonts: every letter, a space too, is drawn as a box";
    const auto [lp, name] = inkStart(u" LP"_s, u" Nazwa utworu"_s);
    const auto [bareLp, bareName] = inkStart(u"LP"_s, u"Nazwa utworu"_s);
    ASSERT_GE(bareLp, 0);
    ASSERT_GE(bareName, 0);
    const int space = grid.horizontalHeader()->fontMetrics().horizontalAdvance(u' ');
    EXPECT_LT(bareName, 300 / 4) << "the title is not at the left";
    EXPECT_LT(bareLp, 65 / 4) << "the title is not at the left";
    EXPECT_NEAR(name - bareName, space, 1) << "the leading space is lost";
    EXPECT_NEAR(lp - bareLp, space, 1) << "the leading space is lost";
}

class StringGridUser : public ::testing::Test {
protected:
    void SetUp() override
    {
        ShapeAsSongList(grid, 8);
        grid.setDefaultRowHeight(25);
        // Every column holds text, so the view's own type-to-search would find rows to move to.
        for (int row = 1; row < 7; ++row)
            for (int col = 0; col < 3; ++col)
                grid.setCell(col, row, u"%1 piosenka.mp3"_s.arg(QChar(u'a' + row)));
        grid.resize(400, 300);
        grid.show();
        grid.activateWindow();
        grid.setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
        Settle();
    }
    QPoint CentreOfRow(int row) const
    {
        return grid.visualRect(grid.model()->index(row - grid.FixedRows(), 2)).center();
    }
    TStringGrid grid;
};

TEST_F(StringGridUser, TypedCharactersNeverMoveTheCurrentRow)
{
    QSignalSpy clicks(&grid, &TStringGrid::Click);
    for (const char key : {'e', 'f', 'c'})
        QTest::keyClick(grid.viewport(), key);
    QTest::keyClick(&grid, 'e');
    EXPECT_EQ(grid.Row(), 1);
    EXPECT_EQ(clicks.count(), 0);
}

TEST_F(StringGridUser, KeyboardAndMouseMovesUpdateRowAndClick)
{
    QSignalSpy clicks(&grid, &TStringGrid::Click);
    QSignalSpy doubleClicks(&grid, &TStringGrid::DblClick);
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(grid.Row(), 2);
    EXPECT_EQ(clicks.count(), 1);

    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, CentreOfRow(4));
    EXPECT_EQ(grid.Row(), 4);
    EXPECT_EQ(clicks.count(), 2); // one click per press, moved or not
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, CentreOfRow(4));
    EXPECT_EQ(clicks.count(), 3);
    EXPECT_EQ(doubleClicks.count(), 0);
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, CentreOfRow(4));
    EXPECT_EQ(doubleClicks.count(), 1);
    EXPECT_EQ(grid.Row(), 4);
}

TEST_F(StringGridUser, OnlyTheLeftButtonSelectsARow)
{
    const struct {
        Qt::MouseButton button;
        int row; // current afterwards; row 1 was
        bool clicks;
    } cases[] = {
        {Qt::LeftButton, 4, true},
        {Qt::RightButton, 1, false},
        {Qt::MiddleButton, 1, false},
    };
    for (const auto &c : cases) {
        grid.setRow(1);
        Settle();
        QSignalSpy clicks(&grid, &TStringGrid::Click);
        QSignalSpy doubleClicks(&grid, &TStringGrid::DblClick);
        // A press dragged over other rows, a click and a double-click.
        QTest::mousePress(grid.viewport(), c.button, {}, CentreOfRow(3));
        const QPoint over = CentreOfRow(5);
        QMouseEvent drag(QEvent::MouseMove, over, grid.viewport()->mapToGlobal(over), Qt::NoButton, c.button,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(grid.viewport(), &drag);
        QTest::mouseRelease(grid.viewport(), c.button, {}, over);
        QTest::mouseClick(grid.viewport(), c.button, {}, CentreOfRow(4));
        QTest::mouseDClick(grid.viewport(), c.button, {}, CentreOfRow(4));
        EXPECT_EQ(grid.Row(), c.row) << c.button;
        EXPECT_EQ(grid.currentIndex().row(), c.row - grid.FixedRows()) << c.button;
        EXPECT_EQ(grid.selectionModel()->selectedRows(),
                  QModelIndexList{grid.model()->index(c.row - grid.FixedRows(), 0)})
            << c.button;
        EXPECT_EQ(!clicks.isEmpty(), c.clicks) << c.button;
        EXPECT_EQ(doubleClicks.count(), c.clicks ? 1 : 0) << c.button;
    }
}

TEST(StringGridView, ClipsLongTextsAtTheCellsEdge)
{
    // The designed grid cuts a long name off at the cell's edge; Qt's views end it with "..."
    TStringGrid grid;
    EXPECT_EQ(grid.textElideMode(), Qt::ElideNone);
}

TEST(StringGridView, SettingTheRowScrollsItIntoView)
{
    TStringGrid grid;
    ShapeAsSongList(grid, 2);
    for (int row = 1; row < 300; ++row) { // appended as a scan does, not yet shown to the view
        grid.setCell(2, row, QString::number(row));
        grid.setRowCount(row + 2);
    }
    grid.setColWidth(0, 0); // scrolling must not depend on the current column being visible
    grid.resize(300, 200);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    for (const int row : {250, 3, 299}) {
        grid.setRow(row);
        const QRect cell = grid.visualRect(grid.model()->index(row - 1, 2));
        EXPECT_TRUE(grid.viewport()->rect().contains(cell.center())) << "row " << row;
    }
}
