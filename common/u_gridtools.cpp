#include "common/u_gridtools.h"

#include "common/u_messages.h"
#include "platform/files.h"
#include "platform/stringgrid.h"
#include "platform/strings.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// " " and the number in the grid's UTF-8, in a buffer of the caller's: a refresh writes 150,000.
struct Numbered {
    explicit Numbered(int n)
    {
        char digits[12];
        int count = 0;
        auto value = static_cast<unsigned>(n < 0 ? -static_cast<long long>(n) : n);
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        text[size++] = ' ';
        if (n < 0)
            text[size++] = '-';
        while (count > 0)
            text[size++] = digits[--count];
    }
    void writeTo(TStringGrid *grid, int col, int row) const { grid->setCellUtf8(col, row, text, size); }

    char text[16];
    std::size_t size = 0;
};

// Appends the lower-cased UTF-8 of a name as the file system listed it, when the name is
// ASCII or two-byte UTF-8 below U+0180 (every Polish letter), where QString::toLower maps each
// character to one small letter; U+0130 is left out, its small form being two characters.
// Returns false, appending nothing, for any other name: Qt lower-cases those.
bool AppendLowerUtf8(std::string &out, const char *name, std::size_t size)
{
    const std::size_t start = out.size();
    const auto *p = reinterpret_cast<const unsigned char *>(name);
    const unsigned char *end = p + size;
    while (p < end) {
        const unsigned c = *p;
        if (c < 0x80) {
            out += static_cast<char>(c - 'A' < 26u ? c + 32 : c);
            ++p;
            continue;
        }
        const unsigned cp = end - p >= 2 && (p[1] & 0xC0) == 0x80 ? ((c & 0x1Fu) << 6) | (p[1] & 0x3Fu) : 0;
        if (c < 0xC2 || c > 0xC5 || cp == 0 || cp == 0x130) {
            out.resize(start);
            return false;
        }
        const char32_t lower = QChar::toLower(char32_t(cp));
        if (lower < 0x80) {
            out += static_cast<char>(lower);
        } else {
            out += static_cast<char>(0xC0 | (lower >> 6));
            out += static_cast<char>(0x80 | (lower & 0x3F));
        }
        p += 2;
    }
    return true;
}

} // namespace

int ScanDirIntoGrid(TStringGrid *grid, const QString &directory, const QString &mask, unsigned char nameMode)
{
    if (!grid)
        return 0;
    const QString dir = TrimLower(directory);
    const QString lowerMask = TrimLower(mask);
    // The path is built in the grid's UTF-8, in one buffer for every entry: the names come as
    // bytes from the listing, and most need no conversion beyond lower-casing.
    std::string path(static_cast<std::size_t>(dir.size()) * 3, '\0');
    path.resize(TStringGrid::EncodeCellText(dir, path.data()));
    const std::size_t dirSize = path.size();
    // Where the name starts: the separator is ASCII, so the text's index maps to a byte one.
    const std::size_t nameStart = TStringGrid::EncodeCellText(QStringView(dir).first(LastSeparatorIndex(dir) + 1), path.data());
    path.reserve(dirSize + 1024);
    std::vector<char> encoded;
    int count = 0;
    const auto reserve = [&](const files::EntryCounts &counts) {
        const std::size_t entries = counts.matching;
        const std::size_t nameBytes = counts.nameBytes;
        if (entries == 0)
            return;
        // Room for every match at once: growing a column by steps would copy and fault it in
        // again and again. The paths' look-up index is sized for the whole folder at the first
        // scan, as the refresh scans it once per mask.
        const int rows = grid->RowCount() + static_cast<int>(entries) + 1;
        grid->Reserve(kNumberColumn, rows, entries * 8);
        grid->Reserve(kPathColumn, std::max(rows, static_cast<int>(counts.listed) + 1), entries * dirSize + nameBytes);
        if (nameMode == 1 || nameMode == 2)
            grid->Reserve(kNameColumn, rows, nameBytes);
    };
    files::ForEachRawEntry(dir, lowerMask, reserve, [&](const files::RawEntry &entry) {
        if (entry.isDirectory)
            return;
        // The name as listed, lower-cased but not trimmed: a name with leading blanks must
        // still lead to its file.
        path.resize(dirSize); // keeps the buffer: no allocation per entry
        if (!AppendLowerUtf8(path, entry.name, entry.size)) {
            const QString lowered = files::DecodeName(QByteArray::fromRawData(entry.name, static_cast<qsizetype>(entry.size))).toLower();
            encoded.resize(static_cast<std::size_t>(lowered.size()) * 3);
            path.append(encoded.data(), TStringGrid::EncodeCellText(lowered, encoded.data()));
        }
        const int row = grid->RowCount() - 1;
        if (grid->SetCellUnlessFoundUtf8(kPathColumn, row, path.data(), path.size()) >= 0)
            return;
        ++count;
        Numbered(count).writeTo(grid, kNumberColumn, row);
        if (nameMode == 1 || nameMode == 2) {
            std::size_t nameEnd = path.size();
            if (nameMode == 2) {
                const std::size_t dot = path.rfind('.');
                if (dot != std::string::npos && dot >= nameStart)
                    nameEnd = dot;
            }
            grid->setCellUtf8(kNameColumn, row, path.data() + nameStart, nameEnd - nameStart);
        }
        // The row now holds a number, so it is used: the spare row follows it.
        grid->setRowCount(row + 2);
    });
    AppendRowIfLastUsed(grid);
    return count;
}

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
    grid->setRowCount(last + 2);
    return grid->RowCount();
}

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
    grid->setOptions(TStringGrid::GridOptions(TStringGrid::goFixedVertLine) | TStringGrid::goFixedHorzLine
                     | TStringGrid::goVertLine | TStringGrid::goHorzLine | TStringGrid::goRowSelect);
    AppendRowIfLastNumbered(grid);
}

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

int NumberGridRows(TStringGrid *grid)
{
    if (!grid)
        return -1;
    int n = 0;
    for (int row = 1; row < grid->RowCount(); ++row) {
        if (grid->CellIsBlank(kPathColumn, row))
            continue;
        ++n;
        Numbered(n).writeTo(grid, kNumberColumn, row);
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
