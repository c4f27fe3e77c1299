#include "common/u_gridtools.h"

#include "common/u_messages.h"
#include "platform/files.h"
#include "platform/pagedarray.h"
#include "platform/stringgrid.h"
#include "platform/strings.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kPathColumn = 1;

// The paths already in a grid column, so that a scan checks each entry in constant time
// instead of walking the whole list. A slot holds the row and the upper half of the path's
// hash; the slot is chosen by that half too, so growing needs no text. A hit is confirmed on
// the cell itself, so a row overwritten since it was indexed simply no longer matches.
//
// Every refresh scans twice, and fresh memory and hashing cost more here than the look-ups
// themselves: the table outlives the scan, and the next scan of the same column takes it over
// as it is when the column has not changed since (its version says so), with room made for
// the entries that scan may add. Scans run on the UI thread only.
class PathIndex {
public:
    // `newEntries` at most will be added; a table made anew gets room for `expected`, the
    // entries of the whole folder, so that the refresh's next scan needs no more.
    PathIndex(const TStringGrid &grid, int column, std::size_t newEntries, std::size_t expected)
        : m_grid(grid), m_column(column)
    {
        Table &table = Shared();
        const bool current = table.grid == &grid && table.column == column && table.version == grid.ColumnVersion(column);
        table.grid = nullptr; // trusted again only once this scan has finished
        if (current) {
            if ((table.count + newEntries) * 3 > table.capacity * 2)
                rebuild(CapacityFor(table.count + newEntries + 16));
            return;
        }
        const int rows = grid.RowCount();
        table.count = 0;
        rebuild(CapacityFor(static_cast<std::size_t>(rows) + std::max(newEntries, expected) + 16));
        for (int row = 1; row < rows; ++row)
            if (!grid.CellIsBlank(column, row))
                add(TagOf(grid.CellFoldedHash(column, row)), row);
    }

    // The scan has written and indexed all it found: the next one may take the table over.
    void finish()
    {
        Table &table = Shared();
        table.grid = &m_grid;
        table.column = m_column;
        table.version = m_grid.ColumnVersion(m_column);
    }

    // The index of the row of `path` (in the grid's UTF-8), or -1.
    int find(const char *path, std::size_t size, std::uint32_t tag) const
    {
        const Table &table = Shared();
        // Most paths of a scan are new: a bit per tag in a table small enough to stay in the
        // cache says so without a trip to the slots.
        const std::size_t bit = SeenBit(tag);
        if (!(table.seen[bit / 64] & (std::uint64_t(1) << (bit % 64))))
            return -1;
        for (std::size_t slot = SlotOf(tag); table.buckets[slot] != 0; slot = next(slot)) {
            if (static_cast<std::uint32_t>(table.buckets[slot] >> 32) != tag)
                continue;
            const int row = static_cast<int>(static_cast<std::uint32_t>(table.buckets[slot]) - 1);
            if (row < m_grid.RowCount() && m_grid.CellEqualsFoldedUtf8(m_column, row, path, size))
                return row;
        }
        return -1;
    }

    void add(std::uint32_t tag, int row)
    {
        Table &table = Shared();
        // Two slots in three at most in use; more than the scan announced only by mistake.
        if ((table.count + 1) * 3 > table.capacity * 2)
            rebuild(CapacityFor(table.count * 2 + 16));
        place(tag, row);
        ++table.count;
    }

    static std::uint32_t TagOf(std::uint64_t hash)
    {
        hash ^= hash >> 31;
        hash *= 0x9E3779B97F4A7C15ULL;
        return static_cast<std::uint32_t>(hash >> 32);
    }

private:
    struct Table {
        PagedArray<std::uint64_t> buckets;
        PagedArray<std::uint64_t> seen;
        std::size_t capacity = 0;
        std::size_t count = 0;
        int seenShift = 32;
        // Whose paths the table holds, and as of which version of them.
        const TStringGrid *grid = nullptr;
        int column = -1;
        std::uint64_t version = 0;
    };
    static Table &Shared()
    {
        static Table table;
        return table;
    }
    static std::size_t CapacityFor(std::size_t entries) { return std::max<std::size_t>(64, entries * 3 / 2 + 1); }

    // The tag's place in the table, spread over any capacity by a multiply instead of a mask.
    static std::size_t SlotOf(std::uint32_t tag) { return static_cast<std::size_t>((std::uint64_t(tag) * Shared().capacity) >> 32); }
    static std::size_t next(std::size_t slot) { return slot + 1 == Shared().capacity ? 0 : slot + 1; }
    static std::size_t SeenBit(std::uint32_t tag) { return (tag * 0x9E3779B1u) >> Shared().seenShift; }

    static void place(std::uint32_t tag, int row)
    {
        Table &table = Shared();
        const std::size_t bit = SeenBit(tag);
        table.seen[bit / 64] |= std::uint64_t(1) << (bit % 64);
        std::size_t slot = SlotOf(tag);
        while (table.buckets[slot] != 0)
            slot = next(slot);
        table.buckets[slot] = (static_cast<std::uint64_t>(tag) << 32) | static_cast<std::uint32_t>(row + 1);
    }

    // A table of `capacity` slots holding the entries there were.
    static void rebuild(std::size_t capacity)
    {
        Table &table = Shared();
        std::vector<std::uint64_t> old;
        if (table.count > 0)
            old.assign(table.buckets.data(), table.buckets.data() + table.capacity);
        table.buckets.discard();
        table.buckets.resize(capacity);
        table.capacity = capacity;
        // At least eight bits per entry: at most one in eight set, so seven new paths in eight
        // skip the slots.
        std::size_t words = 64;
        while (words * 64 < capacity * 6)
            words *= 2;
        table.seen.discard();
        table.seen.resize(words);
        table.seenShift = 32;
        for (std::size_t bits = words * 64; bits > 1; bits /= 2)
            --table.seenShift;
        for (const std::uint64_t item : old)
            if (item != 0)
                place(static_cast<std::uint32_t>(item >> 32), static_cast<int>(static_cast<std::uint32_t>(item) - 1));
    }

    const TStringGrid &m_grid;
    int m_column;
};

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
    std::optional<PathIndex> listed; // built once the entries are counted: a missing folder costs nothing
    const auto reserve = [&](const files::EntryCounts &counts) {
        const std::size_t entries = counts.matching;
        const std::size_t nameBytes = counts.nameBytes;
        if (entries == 0)
            return;
        // Room for every match at once: growing a column by steps would copy and fault it in
        // again and again.
        const int rows = grid->RowCount() + static_cast<int>(entries) + 1;
        grid->ReserveCells(0, rows, entries * 8);
        grid->ReserveCells(kPathColumn, rows, entries * dirSize + nameBytes);
        if (nameMode == 1 || nameMode == 2)
            grid->ReserveCells(2, rows, nameBytes);
        listed.emplace(*grid, kPathColumn, entries, counts.listed);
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
        const std::uint64_t hash = TStringGrid::FoldedHashUtf8(path.data(), path.size());
        const std::uint32_t tag = PathIndex::TagOf(hash);
        if (!listed)
            listed.emplace(*grid, kPathColumn, 0, 0);
        if (listed->find(path.data(), path.size(), tag) >= 0)
            return;
        ++count;
        const int row = grid->RowCount() - 1;
        Numbered(count).writeTo(grid, 0, row);
        grid->setCellUtf8(kPathColumn, row, path.data(), path.size());
        if (nameMode == 1 || nameMode == 2) {
            std::size_t nameEnd = path.size();
            if (nameMode == 2) {
                const std::size_t dot = path.rfind('.');
                if (dot != std::string::npos && dot >= nameStart)
                    nameEnd = dot;
            }
            grid->setCellUtf8(2, row, path.data() + nameStart, nameEnd - nameStart);
        }
        listed->add(tag, row);
        // The row now holds a number, so it is used: the spare row follows it.
        grid->setRowCount(row + 2);
    });
    if (listed)
        listed->finish();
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
    if (grid->CellIsBlank(0, last) && grid->CellIsBlank(kPathColumn, last))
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
    if (grid->CellIsBlank(0, last))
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
        Numbered(n).writeTo(grid, 0, row);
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
