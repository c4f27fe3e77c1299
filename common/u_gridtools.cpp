/*
 * Fills, numbers, searches and clears a string grid whose row 0 holds the column titles and whose
 * last row is kept blank for the next entry. SetUpGrid comes first, then AddColumnHeader once per
 * column, from left to right. ScanDirIntoGrid writes files into the spare row and adds a new one
 * below; the two append functions add a spare row when the last one is taken. A null grid makes
 * every function return early.
 */
#include "common/u_gridtools.h"

#include "common/u_messages.h"
#include "platform/files/files.h"
#include "platform/grid/stringgrid.h"
#include "platform/text/strings.h"

#include <algorithm>

namespace {

// " " and the number, as the list numbers its rows; on the stack, for a refresh writes 200,000.
class Numbered {
public:
    explicit Numbered(int n)
    {
        char16_t digits[12];
        int count = 0;
        // Negated as a long long: the lowest int, -2147483648, has no positive counterpart in an
        // int.
        auto value = static_cast<unsigned>(n < 0 ? -static_cast<long long>(n) : n);
        // Digits come out lowest first, so 120 is stored as 0, 2, 1 and copied backwards below.
        // Testing at the end gives 0 its one digit.
        do {
            digits[count++] = static_cast<char16_t>(u'0' + value % 10);
            value /= 10;
        } while (value != 0);
        m_text[m_size++] = u' ';
        if (n < 0)
            m_text[m_size++] = u'-';
        while (count > 0)
            m_text[m_size++] = digits[--count];
    }
    // The view points into this object and must not outlive it; a temporary lasts until the call
    // it is passed to returns.
    operator QStringView() const { return QStringView(m_text, m_size); }

private:
    char16_t m_text[16];
    qsizetype m_size = 0;
};

} // namespace

int ScanDirIntoGrid(TStringGrid *grid, const QString &directory, const QString &mask, unsigned char nameMode)
{
    if (!grid)
        return 0;
    const QString dir = TrimLower(directory);
    const TFileNameWriter::Name name = nameMode == 1   ? TFileNameWriter::Name::WithExtension
                                       : nameMode == 2 ? TFileNameWriter::Name::WithoutExtension
                                                       : TFileNameWriter::Name::None;
    TFileNameWriter writer(*grid, dir, kPathColumn, kNameColumn, name);
    int count = 0;
    files::ForEachRawEntry(
        dir, TrimLower(mask),
        [&](const files::EntryCounts &counts) { writer.Expect(counts.matching, counts.nameBytes, counts.listed); },
        [&](const files::RawEntry &entry) {
            if (entry.isDirectory)
                return;
            // A refused entry leaves both counts as they are, so the next file goes into this same
            // spare row.
            const int row = grid->RowCount() - 1;
            if (!writer.Add(row, entry.name, entry.size))
                return;
            ++count;
            grid->setCell(kNumberColumn, row, Numbered(count));
            // The row now holds a number, so it is used: the spare row follows it.
            grid->setRowCount(row + 2);
        });
    AppendRowIfLastUsed(grid);
    return count;
}

// The warning belongs to a match, not to a miss: it is shown before the first matching row is
// returned. The title row is not searched.
int FindGridRow(TStringGrid *grid, int column, const QString &text, const QString &warning)
{
    const QString key = TrimLower(text);
    if (!grid || key.isEmpty())
        return -1;
    const QString shownWarning = TrimText(warning);
    for (int row = 1; row < grid->RowCount(); ++row) {
        if (grid->CellIsBlank(column, row) || TrimLower(grid->Cells(column, row)) != key)
            continue;
        if (!shownWarning.isEmpty())
            ShowMessageBox(2, QString(), shownWarning);
        return row;
    }
    return -1;
}

int AppendRowIfLastUsed(TStringGrid *grid)
{
    if (!grid)
        return -1;
    const int last = grid->RowCount() - 1;
    if (grid->CellIsBlank(kNumberColumn, last) && grid->CellIsBlank(kPathColumn, last))
        return -1;
    // last is an index: 5 rows give last = 4 and a new count of 6.
    grid->setRowCount(last + 2);
    return grid->RowCount();
}

// Blanks cells but keeps the row count. A firstRow of 0 or less wipes the titles too.
void ClearGridRows(TStringGrid *grid, int firstRow)
{
    if (!grid)
        return;
    firstRow = std::max(firstRow, 0);
    const int cols = grid->ColCount();
    for (int row = grid->RowCount() - 1; row >= firstRow; --row)
        for (int col = 0; col < cols; ++col)
            grid->setCell(col, row, QString());
}

void SetUpGrid(TStringGrid *grid, int colCount, int rowHeight)
{
    if (!grid)
        return;
    // RowCount first: FixedRows must stay below it.
    grid->setRowCount(2);
    grid->setColCount(colCount);
    grid->setFixedRows(1);
    grid->setFixedCols(0);
    grid->setDefaultRowHeight(std::max(rowHeight, 18));
    grid->setOptions(TStringGrid::GridOptions(TStringGrid::goFixedVertLine) | TStringGrid::goFixedHorzLine |
                     TStringGrid::goVertLine | TStringGrid::goHorzLine | TStringGrid::goRowSelect);
    AppendRowIfLastNumbered(grid);
}

// Takes the first column whose title cell is blank, so the order of calls decides the columns. A
// blank title uses up no column.
void AddColumnHeader(TStringGrid *grid, const QString &title, int width)
{
    if (!grid)
        return;
    const QString shownTitle = TrimText(title);
    if (!shownTitle.isEmpty()) {
        for (int col = 0; col < grid->ColCount(); ++col) {
            if (!grid->CellIsBlank(col, 0))
                continue;
            grid->setCell(col, 0, QLatin1Char(' ') + shownTitle);
            grid->setColWidth(col, width);
            break;
        }
    }
    AppendRowIfLastNumbered(grid);
}

int AppendRowIfLastNumbered(TStringGrid *grid)
{
    if (!grid)
        return -1;
    const int last = grid->RowCount() - 1;
    if (grid->CellIsBlank(kNumberColumn, last))
        return -1;
    grid->setRowCount(last + 2);
    return grid->RowCount();
}

// Rows without a path are skipped, their number cell left as it was: paths in rows 1 and 3 get
// numbers 1 and 2.
int NumberGridRows(TStringGrid *grid)
{
    if (!grid)
        return -1;
    int n = 0;
    for (int row = 1; row < grid->RowCount(); ++row) {
        if (grid->CellIsBlank(kPathColumn, row))
            continue;
        ++n;
        grid->setCell(kNumberColumn, row, Numbered(n));
    }
    return n;
}

int SearchGridByPrefix(TStringGrid *grid, int column, const QString &text)
{
    if (!grid)
        return -1;
    const QString key = TrimLower(text);
    int result = -1;
    if (key.isEmpty()) {
        grid->setRow(grid->FixedRows());
    } else {
        grid->setCol(column);
        grid->setRow(grid->FixedRows());
        // 0 reports that nothing matched, with the selection left on the first row below the fixed
        // ones; -1 is kept for an empty key or a null grid.
        result = 0;
        for (int row = grid->FixedRows(); row < grid->RowCount(); ++row) {
            if (grid->CellStartsWithLower(column, row, key)) {
                grid->setRow(row);
                result = row;
                break;
            }
        }
    }
    AppendRowIfLastNumbered(grid);
    return result;
}
