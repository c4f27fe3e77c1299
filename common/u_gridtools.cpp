#include "common/u_gridtools.h"

#include "common/u_messages.h"
#include "platform/files.h"
#include "platform/stringgrid.h"
#include "platform/strings.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

constexpr int kPathColumn = 1;

// The paths already in a grid column, so that a scan checks each entry in constant time
// instead of walking the whole list. A slot holds the row and the upper half of the path's
// hash; the slot is chosen by that half too, so growing needs no text. A hit is confirmed on
// the cell itself, so a row overwritten since it was indexed simply no longer matches.
//
// The slots outlive the scan, sized for the longest list seen: every refresh scans twice, and
// fresh memory costs more here than the look-ups themselves. Scans run on the UI thread only.
class PathIndex {
public:
    PathIndex(const TStringGrid &grid, int column)
        : m_grid(grid), m_column(column)
    {
        const int rows = grid.RowCount();
        rebuild(CapacityFor(std::max(static_cast<std::size_t>(rows), LargestSeen()) + 1024));
        for (int row = 1; row < rows; ++row)
            if (!grid.CellIsBlank(column, row))
                add(TagOf(grid.CellFoldedHash(column, row)), row);
    }

    ~PathIndex() { LargestSeen() = std::max(LargestSeen(), m_count); }

    // The index of the path's row, or -1.
    int find(const QString &path, std::uint32_t tag) const
    {
        // Most paths of a scan are new: a bit per tag in a table small enough to stay in the
        // cache says so without a trip to the slots.
        if (!(m_seen[SeenBit(tag) / 64] & (std::uint64_t(1) << (SeenBit(tag) % 64))))
            return -1;
        for (std::size_t slot = tag & m_mask; m_slots[slot] != 0; slot = (slot + 1) & m_mask) {
            if (static_cast<std::uint32_t>(m_slots[slot] >> 32) != tag)
                continue;
            const int row = static_cast<int>(static_cast<std::uint32_t>(m_slots[slot]) - 1);
            if (row < m_grid.RowCount() && m_grid.CellEqualsFolded(m_column, row, path))
                return row;
        }
        return -1;
    }

    void add(std::uint32_t tag, int row)
    {
        if ((m_count + 1) * 2 > m_capacity)
            rebuild(m_capacity * 2);
        place(tag, row);
        ++m_count;
    }

    static std::uint32_t TagOf(std::uint64_t hash)
    {
        hash ^= hash >> 31;
        hash *= 0x9E3779B97F4A7C15ULL;
        return static_cast<std::uint32_t>(hash >> 32);
    }

private:
    static std::vector<std::uint64_t> &SharedSlots()
    {
        static std::vector<std::uint64_t> shared;
        return shared;
    }
    static std::vector<std::uint64_t> &SharedSeen()
    {
        static std::vector<std::uint64_t> shared;
        return shared;
    }
    std::size_t SeenBit(std::uint32_t tag) const { return (tag * 0x9E3779B1u) >> m_seenShift; }

    static std::size_t &LargestSeen()
    {
        static std::size_t largest = 0;
        return largest;
    }
    static std::size_t CapacityFor(std::size_t entries)
    {
        std::size_t capacity = 64;
        while (capacity < entries * 2)
            capacity *= 2;
        return capacity;
    }

    void place(std::uint32_t tag, int row)
    {
        m_seen[SeenBit(tag) / 64] |= std::uint64_t(1) << (SeenBit(tag) % 64);
        std::size_t slot = tag & m_mask;
        while (m_slots[slot] != 0)
            slot = (slot + 1) & m_mask;
        m_slots[slot] = (static_cast<std::uint64_t>(tag) << 32) | static_cast<std::uint32_t>(row + 1);
    }

    void rebuild(std::size_t capacity)
    {
        std::vector<std::uint64_t> old;
        if (m_count > 0)
            old.assign(m_slots.begin(), m_slots.begin() + static_cast<std::ptrdiff_t>(m_capacity));
        if (m_slots.size() < capacity)
            m_slots.resize(capacity);
        std::fill(m_slots.begin(), m_slots.begin() + static_cast<std::ptrdiff_t>(capacity), 0);
        m_capacity = capacity;
        m_mask = capacity - 1;
        // Four bits per slot: at most one in eight set, so seven new paths in eight skip the slots.
        const std::size_t words = capacity * 4 / 64;
        if (m_seen.size() < words)
            m_seen.resize(words);
        std::fill(m_seen.begin(), m_seen.begin() + static_cast<std::ptrdiff_t>(words), 0);
        m_seenShift = 32;
        for (std::size_t bits = words * 64; bits > 1; bits /= 2)
            --m_seenShift;
        for (const std::uint64_t item : old)
            if (item != 0)
                place(static_cast<std::uint32_t>(item >> 32), static_cast<int>(static_cast<std::uint32_t>(item) - 1));
    }

    const TStringGrid &m_grid;
    int m_column;
    std::vector<std::uint64_t> &m_slots = SharedSlots();
    std::vector<std::uint64_t> &m_seen = SharedSeen();
    int m_seenShift = 32;
    std::size_t m_capacity = 0;
    std::size_t m_mask = 0;
    std::size_t m_count = 0;
};

// " " and the number, in a buffer of the caller's: a refresh writes 150,000 of them.
struct Numbered {
    explicit Numbered(int n)
    {
        char16_t digits[12];
        int count = 0;
        auto value = static_cast<unsigned>(n < 0 ? -static_cast<long long>(n) : n);
        do {
            digits[count++] = static_cast<char16_t>(u'0' + value % 10);
            value /= 10;
        } while (value != 0);
        text[size++] = u' ';
        if (n < 0)
            text[size++] = u'-';
        while (count > 0)
            text[size++] = digits[--count];
    }
    operator QStringView() const { return QStringView(text, size); }

    char16_t text[16];
    qsizetype size = 0;
};

// Appends `name` lower-cased as QString::toLower would, without a string of its own per entry:
// letters up to Latin Extended-A (the Polish ones included) come from a table, and a name with
// anything beyond, or with the one letter there whose lower case is two characters (U+0130),
// goes through Qt.
void AppendLower(QString &path, const QString &name)
{
    static const auto table = [] {
        std::array<char16_t, 0x180> lower{};
        for (char16_t c = 0; c < lower.size(); ++c)
            lower[c] = static_cast<char16_t>(QChar::toLower(char32_t(c)));
        return lower;
    }();
    const qsizetype start = path.size();
    path.resize(start + name.size());
    char16_t *out = reinterpret_cast<char16_t *>(path.data()) + start;
    for (const QChar c : name) {
        const char16_t unit = c.unicode();
        if (unit >= table.size() || unit == 0x130) {
            path.truncate(start);
            path += name.toLower();
            return;
        }
        *out++ = table[unit];
    }
}

} // namespace

int ScanDirIntoGrid(TStringGrid *grid, const QString &directory, const QString &mask, unsigned char nameMode)
{
    if (!grid)
        return 0;
    const QString dir = TrimLower(directory);
    const QString lowerMask = TrimLower(mask);
    int count = 0;
    std::optional<PathIndex> listed; // built at the first file: a missing folder costs nothing
    QString path = dir;
    path.detach();
    files::ForEachEntry(dir, lowerMask, [&](const files::Entry &entry) {
        if (entry.isDirectory)
            return;
        // The name as listed, lower-cased but not trimmed: a name with leading blanks must
        // still lead to its file.
        path.truncate(dir.size()); // keeps the buffer: no allocation per entry
        AppendLower(path, entry.name);
        const std::uint32_t tag = PathIndex::TagOf(TStringGrid::FoldedHash(path));
        if (!listed)
            listed.emplace(*grid, kPathColumn);
        if (listed->find(path, tag) >= 0)
            return;
        ++count;
        const int row = grid->RowCount() - 1;
        grid->setCell(0, row, Numbered(count));
        grid->setCell(kPathColumn, row, path);
        if (nameMode == 1 || nameMode == 2) {
            QStringView name = QStringView(path).sliced(LastSeparatorIndex(path) + 1);
            if (nameMode == 2) {
                const qsizetype dot = name.lastIndexOf(u'.');
                if (dot >= 0)
                    name = name.first(dot);
            }
            grid->setCell(2, row, name);
        }
        listed->add(tag, row);
        AppendRowIfLastUsed(grid);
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
        grid->setCell(0, row, Numbered(n));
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
