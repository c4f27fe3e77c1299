#include "platform/grid/stringgrid.h"

#include "platform/files/files.h"
#include "platform/grid/pagedarray.h"
#include "platform/text/strings.h"
#include "platform/text/utf8.h"

#include <QAbstractTableModel>
#include <QFont>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScopedValueRollback>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A character's small letter, as QChar gives it; ASCII without the call.
inline char32_t Fold(char32_t c)
{
    if (c < 0x80)
        return (c >= U'A' && c <= U'Z') ? c + 32 : c;
    return QChar::toLower(c);
}

using ::NextCodePoint; // the cell bytes were written by EncodeInto, so every sequence is complete

inline char32_t NextCodePoint(QStringView text, qsizetype &i)
{
    const char16_t c = text[i++].unicode();
    if (QChar::isHighSurrogate(c) && i < text.size() && QChar::isLowSurrogate(text[i].unicode()))
        return QChar::surrogateToUcs4(c, text[i++].unicode());
    return c;
}

// Writes one character as UTF-8 (an unpaired surrogate as its own three bytes) and moves `o`
// past it.
inline void PutUtf8(char32_t cp, unsigned char *&o)
{
    if (cp < 0x80) {
        *o++ = static_cast<unsigned char>(cp);
    } else if (cp < 0x800) {
        *o++ = static_cast<unsigned char>(0xC0 | (cp >> 6));
        *o++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *o++ = static_cast<unsigned char>(0xE0 | (cp >> 12));
        *o++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        *o++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    } else {
        *o++ = static_cast<unsigned char>(0xF0 | (cp >> 18));
        *o++ = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
        *o++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        *o++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    }
}

// Writes `text` as UTF-8 into `out`, which has room for three bytes per UTF-16 unit; returns
// the bytes written. Runs of ASCII, which most names and every path are mostly made of, go four
// units at a time.
std::size_t EncodeInto(QStringView text, char *out)
{
    auto *o = reinterpret_cast<unsigned char *>(out);
    const char16_t *units = text.utf16();
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        while (i + 4 <= size) {
            std::uint64_t four;
            std::memcpy(&four, units + i, sizeof four);
            if (four & 0xFF80FF80FF80FF80ULL)
                break;
            o[0] = static_cast<unsigned char>(units[i]);
            o[1] = static_cast<unsigned char>(units[i + 1]);
            o[2] = static_cast<unsigned char>(units[i + 2]);
            o[3] = static_cast<unsigned char>(units[i + 3]);
            o += 4;
            i += 4;
        }
        if (i >= size)
            break;
        PutUtf8(NextCodePoint(text, i), o);
    }
    return static_cast<std::size_t>(o - reinterpret_cast<unsigned char *>(out));
}

// Bytes up to 0x20 are always whole characters in UTF-8, so trimming works on bytes.
void TrimBytes(const unsigned char *&begin, const unsigned char *&end)
{
    while (begin < end && *begin <= 0x20)
        ++begin;
    while (end > begin && end[-1] <= 0x20)
        --end;
}

void TrimView(QStringView &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 0x20)
        --end;
    text = text.sliced(begin, end - begin);
}

// Equal bytes are equal texts; only a difference needs folding to decide.
bool EqualFolded(const unsigned char *p, const unsigned char *end, const unsigned char *q, const unsigned char *qEnd)
{
    if (end - p == qEnd - q && (p == end || std::memcmp(p, q, static_cast<std::size_t>(end - p)) == 0))
        return true;
    while (q < qEnd && p < end)
        if (Fold(NextCodePoint(p)) != Fold(NextCodePoint(q)))
            return false;
    return q == qEnd && p == end;
}

// A hash of a trimmed text's folded characters after its last '/': the paths of one list share
// their folder, and hashing it for every song would cost more than the rest of a look-up.
// Texts that fold equal hash equal, whatever their form.
std::uint32_t FoldedTag(const unsigned char *begin, const unsigned char *end)
{
    TrimBytes(begin, end);
    const unsigned char *p = end;
    while (p > begin && p[-1] != '/')
        --p;
    std::uint64_t h = 14695981039346656037ULL;
    while (p < end)
        h = (h ^ Fold(NextCodePoint(p))) * 0x100000001B3ULL;
    h ^= h >> 31;
    h *= 0x9E3779B97F4A7C15ULL;
    return static_cast<std::uint32_t>(h >> 32);
}

// The grid's texts, column by column. Each column keeps its texts in UTF-8 in one block;
// overwritten texts leave garbage behind until it outweighs the live ones, then the column is
// packed anew. A column that has been looked up in (find) keeps an index of its texts' folded
// hashes: a text written into an empty cell joins it, any other change marks it stale, and a
// stale index is built anew at the next look-up.
class CellStore {
public:
    struct Text {
        const unsigned char *begin = nullptr;
        const unsigned char *end = nullptr;
    };

    Text text(int col, int row) const
    {
        if (col < 0 || row < 0 || col >= static_cast<int>(m_columns.size()))
            return {};
        const Column &column = *m_columns[static_cast<std::size_t>(col)];
        if (static_cast<std::size_t>(row) >= column.cells.size())
            return {};
        const CellRef &ref = column.cells[static_cast<std::size_t>(row)];
        const auto *p = reinterpret_cast<const unsigned char *>(column.bytes.data()) + ref.offset;
        return {p, p + ref.length};
    }

    // `tag`, when given, is FoldedTag of the text, already worked out by the caller.
    void set(int col, int row, const char *bytes, std::size_t size, std::optional<std::uint32_t> tag = std::nullopt)
    {
        if (size > UINT32_MAX)
            throw std::length_error("grid cell text too long");
        Column &column = columnAt(col);
        const auto index = static_cast<std::size_t>(row);
        if (index >= column.cells.size()) {
            if (size == 0)
                return;
            column.cells.resize(index + 1);
        }
        CellRef &ref = column.cells[index];
        if (size == 0 && ref.length == 0)
            return;
        if (column.index.current) {
            if (ref.length == 0)
                column.index.add(tag ? *tag
                                     : FoldedTag(reinterpret_cast<const unsigned char *>(bytes),
                                                 reinterpret_cast<const unsigned char *>(bytes) + size),
                                 row);
            else
                column.index.current = false;
        }
        if (size <= ref.length) {
            // In place: renumbering and rewriting the same texts must not grow the column.
            if (size > 0)
                std::memcpy(column.bytes.data() + ref.offset, bytes, size);
            column.garbage += ref.length - size;
            ref.length = static_cast<std::uint32_t>(size);
            if (size == 0)
                ref.offset = 0;
            releaseIfEmpty(column); // `ref` may be gone with the cells
            return;
        }
        column.garbage += ref.length;
        ref = CellRef{};
        if (column.garbage > 4096 && column.garbage > column.bytes.size() - column.garbage)
            compact(column);
        char *at = column.bytes.grow(size);
        std::memcpy(at, bytes, size);
        ref.offset = static_cast<std::uint32_t>(at - column.bytes.data());
        ref.length = static_cast<std::uint32_t>(size);
    }

    void reserve(int col, int rows, std::size_t bytes)
    {
        if (col < 0 || rows <= 0)
            return;
        Column &column = columnAt(col);
        column.rowsExpected = std::max(column.rowsExpected, static_cast<std::size_t>(rows));
        column.cells.reserve(static_cast<std::size_t>(rows));
        column.bytes.reserve(column.bytes.size() + bytes);
        if (column.index.current)
            column.index.makeRoomFor(static_cast<std::size_t>(rows));
    }

    // The first row in [first, end) whose text equals the trimmed `q`, folded; -1 when none.
    int find(int col, const unsigned char *q, const unsigned char *qEnd, int first, int end)
    {
        return q == qEnd ? -1 : findTagged(col, q, qEnd, FoldedTag(q, qEnd), first, end);
    }

    // find, and when it finds nothing, set(col, row, ...) of the same text: hashed once.
    int findOrSet(int col, int row, const char *bytes, std::size_t size, int first, int end)
    {
        const auto *q = reinterpret_cast<const unsigned char *>(bytes);
        const unsigned char *qEnd = q + size;
        TrimBytes(q, qEnd);
        const std::uint32_t tag = FoldedTag(q, qEnd);
        if (q != qEnd) {
            if (const int found = findTagged(col, q, qEnd, tag, first, end); found >= 0)
                return found;
        }
        set(col, row, bytes, size, tag);
        return -1;
    }

private:
    int findTagged(int col, const unsigned char *q, const unsigned char *qEnd, std::uint32_t tag, int first, int end)
    {
        if (col < 0 || col >= static_cast<int>(m_columns.size()))
            return -1;
        Column &column = *m_columns[static_cast<std::size_t>(col)];
        if (!column.index.current)
            rebuildIndex(column);
        int found = -1;
        column.index.forEachRow(tag, [&](int row) {
            if (row < first || row >= end || (found >= 0 && row > found))
                return;
            auto [p, pEnd] = text(col, row);
            TrimBytes(p, pEnd);
            if (EqualFolded(p, pEnd, q, qEnd))
                found = row;
        });
        return found;
    }

    struct CellRef {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
    };

    // Open addressing: a slot holds a tag and the row + 1, and is chosen by the tag, so growing
    // needs no text. Two slots in three at most are in use.
    struct Index {
        PagedArray<std::uint64_t> buckets;
        std::size_t count = 0;
        bool current = false;

        void clear(std::size_t entries)
        {
            buckets.discard();
            buckets.resize(std::max<std::size_t>(64, entries * 3 / 2 + 1));
            count = 0;
            current = true;
        }
        void makeRoomFor(std::size_t entries)
        {
            if (entries * 3 > buckets.size() * 2)
                regrow(entries);
        }
        void add(std::uint32_t tag, int row)
        {
            if ((count + 1) * 3 > buckets.size() * 2)
                regrow(std::max<std::size_t>(count * 2, 64));
            place((static_cast<std::uint64_t>(tag) << 32) | static_cast<std::uint32_t>(row + 1));
            ++count;
        }
        template <typename Visit> void forEachRow(std::uint32_t tag, Visit visit) const
        {
            for (std::size_t slot = slotOf(tag); buckets[slot] != 0; slot = next(slot))
                if (static_cast<std::uint32_t>(buckets[slot] >> 32) == tag)
                    visit(static_cast<int>(static_cast<std::uint32_t>(buckets[slot]) - 1));
        }

    private:
        // Spread over any number of buckets by a multiply instead of a mask.
        std::size_t slotOf(std::uint32_t tag) const
        {
            return static_cast<std::size_t>((std::uint64_t(tag) * buckets.size()) >> 32);
        }
        std::size_t next(std::size_t slot) const { return slot + 1 == buckets.size() ? 0 : slot + 1; }
        void regrow(std::size_t entries)
        {
            const std::vector<std::uint64_t> old(buckets.data(), buckets.data() + buckets.size());
            const std::size_t kept = count;
            clear(entries);
            for (const std::uint64_t item : old)
                if (item != 0)
                    place(item);
            count = kept;
        }
        void place(std::uint64_t item)
        {
            std::size_t slot = slotOf(static_cast<std::uint32_t>(item >> 32));
            while (buckets[slot] != 0)
                slot = next(slot);
            buckets[slot] = item;
        }
    };

    struct Column {
        PagedArray<char> bytes;
        PagedArray<CellRef> cells;
        std::size_t garbage = 0;
        std::size_t rowsExpected = 0; // the most rows a reserve has made room for
        Index index;
    };

    Column &columnAt(int col)
    {
        while (static_cast<int>(m_columns.size()) <= col)
            m_columns.push_back(std::make_unique<Column>());
        return *m_columns[static_cast<std::size_t>(col)];
    }

    void rebuildIndex(Column &column)
    {
        // Room for the rows a reserve announced: an index built at the first look of a long
        // scan would otherwise be grown again and again by the rows the scan adds.
        column.index.clear(std::max(column.cells.size(), column.rowsExpected));
        for (std::size_t row = 0; row < column.cells.size(); ++row) {
            const CellRef &ref = column.cells[row];
            const auto *p = reinterpret_cast<const unsigned char *>(column.bytes.data()) + ref.offset;
            if (ref.length != 0)
                column.index.add(FoldedTag(p, p + ref.length), static_cast<int>(row));
        }
    }

    // A column whose every text is gone gives up its bytes at once. Partly emptied columns are
    // packed by the next write that needs room, so emptying a list does not pack it over and over.
    static void releaseIfEmpty(Column &column)
    {
        if (column.garbage != column.bytes.size())
            return;
        column.bytes.discard();
        column.cells.discard();
        column.garbage = 0;
    }

    static void compact(Column &column)
    {
        PagedArray<char> packed;
        packed.grow(column.bytes.size() - column.garbage);
        std::size_t at = 0;
        for (std::size_t i = 0; i < column.cells.size(); ++i) {
            CellRef &ref = column.cells[i];
            if (ref.length == 0)
                continue;
            std::memcpy(packed.data() + at, column.bytes.data() + ref.offset, ref.length);
            ref.offset = static_cast<std::uint32_t>(at);
            at += ref.length;
        }
        column.bytes.swap(packed);
        column.garbage = 0;
    }

    std::vector<std::unique_ptr<Column>> m_columns;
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

// A cell's text as the grid was given it.
QString DecodeCell(CellStore::Text cell)
{
    auto [p, end] = cell;
    if (p == end)
        return {};
    QString text(static_cast<qsizetype>(end - p), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    char16_t *o = out;
    while (p < end) {
        const char32_t cp = NextCodePoint(p);
        if (cp >= 0x10000) {
            *o++ = QChar::highSurrogate(cp);
            *o++ = QChar::lowSurrogate(cp);
        } else {
            *o++ = static_cast<char16_t>(cp);
        }
    }
    text.truncate(o - out);
    return text;
}

} // namespace

// The grid's texts, and the shape the view was last told (rows below the fixed rows, columns,
// fixed rows). The grid writes into the store and then tells the model what the view must learn;
// the model reads its texts from its own store only.
class TStringGridModel : public QAbstractTableModel {
public:
    explicit TStringGridModel(QObject *parent) : QAbstractTableModel(parent) {}

    CellStore &Store() { return m_store; }
    const CellStore &Store() const { return m_store; }
    // The text of a grid cell (row 0 is the header), shown or not.
    QString Cell(int col, int row) const { return DecodeCell(m_store.text(col, row)); }
    int ShownFixedRows() const { return m_fixedRows; }

    // A new number of columns or fixed rows: every index the view holds is gone.
    void ResetShape(int rows, int cols, int fixedRows)
    {
        beginResetModel();
        m_rows = rows;
        m_cols = cols;
        m_fixedRows = fixedRows;
        endResetModel();
    }

    // Rows appended or cut off at the end; returns whether the number changed.
    bool ResizeRows(int rows)
    {
        if (rows > m_rows) {
            beginInsertRows(QModelIndex(), m_rows, rows - 1);
            m_rows = rows;
            endInsertRows();
        } else if (rows < m_rows) {
            beginRemoveRows(QModelIndex(), rows, m_rows - 1);
            m_rows = rows;
            endRemoveRows();
        } else {
            return false;
        }
        return true;
    }

    // Texts of the rows first to last (the model's) changed; rows the view has not been told of
    // yet are read when shown, so only those it has are announced.
    void RowsChanged(int first, int last)
    {
        first = std::max(first, 0);
        last = std::min(last, m_rows - 1);
        if (first <= last && m_cols > 0)
            emit dataChanged(index(first, 0), index(last, m_cols - 1), {Qt::DisplayRole});
    }

    void HeaderChanged()
    {
        if (m_cols > 0)
            emit headerDataChanged(Qt::Horizontal, 0, m_cols - 1);
    }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : m_rows; }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : m_cols; }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!holds(index))
            return {};
        if (role == Qt::DisplayRole)
            return Cell(index.column(), index.row() + m_fixedRows);
        if (role == Qt::FontRole && index.row() + m_fixedRows == m_markedRow) {
            // Only the weight: the rest comes from the view's own font.
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    }

    // The grid row drawn in bold; -1 for none.
    void MarkRow(int row)
    {
        const int previous = m_markedRow;
        m_markedRow = row;
        for (const int changed : {previous, row})
            if (changed >= m_fixedRows && changed - m_fixedRows < m_rows && m_cols > 0)
                emit dataChanged(index(changed - m_fixedRows, 0), index(changed - m_fixedRows, m_cols - 1),
                                 {Qt::FontRole});
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::DisplayRole || section < 0)
            return {};
        if (orientation == Qt::Vertical)
            return section < m_rows ? QVariant(section + m_fixedRows) : QVariant();
        if (section >= m_cols || m_fixedRows == 0)
            return {};
        return Cell(section, 0);
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        if (!holds(index))
            return Qt::NoItemFlags;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    }

private:
    bool holds(const QModelIndex &index) const
    {
        return index.isValid() && index.model() == this && index.row() < m_rows && index.column() < m_cols;
    }

    CellStore m_store;
    int m_rows = 0;
    int m_cols = 0;
    int m_fixedRows = 0;
    int m_markedRow = -1;
};

// ---- the grid ----------------------------------------------------------------------------------

TStringGrid::TStringGrid(QWidget *parent) : QTableView(parent)
{
    m_model = new TStringGridModel(this);
    m_colWidths.assign(static_cast<std::size_t>(m_colCount), 64);
    setModel(m_model);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    // The designed grid draws a header's title at the left, as every cell, after its own spaces.
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    // A long text ends at the cell's edge, as the designed grid draws it, not with "...".
    setTextElideMode(Qt::ElideNone);
    setTabKeyNavigation(false);
    applyRowHeight();
    applyOptions();
    SyncView();
}

TStringGrid::~TStringGrid() = default;

void TStringGrid::scheduleSync()
{
    if (m_syncQueued)
        return;
    m_syncQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_syncQueued = false;
            SyncView();
        },
        Qt::QueuedConnection);
}

void TStringGrid::setRowCount(int count)
{
    count = std::max(count, 1);
    if (count == m_rowCount)
        return;
    if (count <= m_fixedRows)
        setFixedRows(count - 1);
    m_rowCount = count;
    if (m_row >= count) {
        m_row = count - 1;
        m_currentDirty = true;
    }
    scheduleSync();
}

void TStringGrid::setColCount(int count)
{
    count = std::max(count, 1);
    if (count == m_colCount)
        return;
    if (count <= m_fixedCols)
        setFixedCols(count - 1);
    m_colCount = count;
    if (static_cast<int>(m_colWidths.size()) < count)
        m_colWidths.resize(static_cast<std::size_t>(count), 64);
    if (m_col >= count) {
        m_col = count - 1;
        m_currentDirty = true;
    }
    m_widthsDirty = true;
    scheduleSync();
}

void TStringGrid::setFixedRows(int count)
{
    if (count < 0 || count >= m_rowCount || count == m_fixedRows)
        return;
    m_fixedRows = count;
    moveToFirstNonFixedCell();
}

void TStringGrid::setFixedCols(int count)
{
    if (count < 0 || count >= m_colCount || count == m_fixedCols)
        return;
    m_fixedCols = count;
    moveToFirstNonFixedCell();
}

void TStringGrid::moveToFirstNonFixedCell()
{
    // A change of the fixed rows or columns puts the current and the top cell on the first
    // cell below and right of them.
    m_row = m_fixedRows;
    m_col = m_fixedCols;
    m_currentDirty = true;
    m_scrollToTop = true;
    scheduleSync();
}

void TStringGrid::setDefaultRowHeight(int height)
{
    height = std::max(height, 1);
    if (height == m_defaultRowHeight)
        return;
    m_defaultRowHeight = height;
    applyRowHeight();
}

void TStringGrid::applyRowHeight()
{
    verticalHeader()->setMinimumSectionSize(std::min(m_defaultRowHeight, verticalHeader()->minimumSectionSize()));
    verticalHeader()->setDefaultSectionSize(m_defaultRowHeight);
    horizontalHeader()->setFixedHeight(m_defaultRowHeight);
}

void TStringGrid::setOptions(GridOptions options)
{
    m_options = options;
    if (m_options.testFlag(goRowSelect) && m_col != m_fixedCols) {
        m_col = m_fixedCols;
        m_currentDirty = true;
        scheduleSync();
    }
    applyOptions();
}

void TStringGrid::applyOptions()
{
    // Editing is not offered: every cell is written by the program.
    setSelectionBehavior(m_options.testFlag(goRowSelect) ? SelectRows : SelectItems);
    setSelectionMode(m_options.testFlag(goRangeSelect) ? ContiguousSelection : SingleSelection);
    setShowGrid(m_options & (GridOptions(goVertLine) | goHorzLine));
    horizontalHeader()->setSectionsMovable(m_options.testFlag(goColMoving));
    horizontalHeader()->setSectionResizeMode(m_options.testFlag(goColSizing) ? QHeaderView::Interactive
                                                                             : QHeaderView::Fixed);
}

int TStringGrid::ColWidths(int col) const
{
    if (col < 0 || col >= static_cast<int>(m_colWidths.size()))
        return 0;
    return m_colWidths[static_cast<std::size_t>(col)];
}

void TStringGrid::setColWidth(int col, int width)
{
    if (col < 0 || col >= m_colCount)
        return;
    width = std::max(width, 0);
    m_colWidths[static_cast<std::size_t>(col)] = width;
    if (col < m_model->columnCount()) {
        setColumnHidden(col, width == 0);
        if (width > 0)
            setColumnWidth(col, width);
    } else {
        m_widthsDirty = true;
        scheduleSync();
    }
}

void TStringGrid::applyColumnWidths()
{
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const int width = m_colWidths[static_cast<std::size_t>(c)];
        setColumnHidden(c, width == 0);
        if (width > 0)
            setColumnWidth(c, width);
    }
    m_widthsDirty = false;
}

QString TStringGrid::Cells(int col, int row) const
{
    return m_model->Cell(col, row);
}

void TStringGrid::setCell(int col, int row, QStringView text)
{
    if (col < 0 || row < 0)
        return;
    if (text.isEmpty()) {
        m_model->Store().set(col, row, nullptr, 0);
        markWritten(row);
        return;
    }
    // Short texts are encoded once, on the stack; long ones into a buffer of their own first.
    char local[768];
    std::unique_ptr<char[]> heap;
    char *encoded = local;
    if (static_cast<std::size_t>(text.size()) * 3 > sizeof local) {
        heap.reset(new char[static_cast<std::size_t>(text.size()) * 3]);
        encoded = heap.get();
    }
    setCellUtf8(col, row, encoded, EncodeInto(text, encoded));
}

void TStringGrid::setCellUtf8(int col, int row, const char *bytes, std::size_t size)
{
    if (col < 0 || row < 0)
        return;
    m_model->Store().set(col, row, bytes, size);
    markWritten(row);
}

void TStringGrid::reserve(int col, int rows, std::size_t bytes)
{
    m_model->Store().reserve(col, rows, bytes);
}

// A refresh writes 300,000 cells: the common path is inline.
inline void TStringGrid::markWritten(int row)
{
    if (row < m_fixedRows) {
        if (row == 0)
            m_headerDirty = true;
    } else {
        m_dirtyFirst = m_dirtyFirst < 0 ? row : std::min(m_dirtyFirst, row);
        m_dirtyLast = std::max(m_dirtyLast, row);
    }
    if (!m_syncQueued)
        scheduleSync();
}

bool TStringGrid::CellIsBlank(int col, int row) const
{
    for (auto [p, end] = m_model->Store().text(col, row); p < end; ++p)
        if (*p > 0x20)
            return false;
    return true;
}

bool TStringGrid::CellStartsWithLower(int col, int row, QStringView lowerKey) const
{
    auto [p, end] = m_model->Store().text(col, row);
    // Blanks at the end cannot decide a match: the key ends in a character above them.
    while (p < end && *p <= 0x20)
        ++p;
    for (qsizetype k = 0; k < lowerKey.size();) {
        if (p == end)
            return false;
        if (Fold(NextCodePoint(p)) != Fold(NextCodePoint(lowerKey, k)))
            return false;
    }
    return true;
}

int TStringGrid::FindFolded(int col, QStringView text) const
{
    TrimView(text);
    std::string encoded(static_cast<std::size_t>(text.size()) * 3, '\0');
    encoded.resize(EncodeInto(text, encoded.data()));
    const auto *q = reinterpret_cast<const unsigned char *>(encoded.data());
    return m_model->Store().find(col, q, q + encoded.size(), 1, m_rowCount);
}

int TStringGrid::setCellUnlessFoundUtf8(int col, int row, const char *bytes, std::size_t size)
{
    if (col < 0 || row < 0)
        return -1;
    const int found = m_model->Store().findOrSet(col, row, bytes, size, 1, m_rowCount);
    if (found < 0)
        markWritten(row);
    return found;
}

// ---- current cell ------------------------------------------------------------------------------

void TStringGrid::setRow(int row)
{
    if (row < m_fixedRows || row >= m_rowCount || row == m_row)
        return;
    moveCurrent(m_col, row, true);
}

void TStringGrid::setCol(int col)
{
    if (col < m_fixedCols || col >= m_colCount || col == m_col)
        return;
    moveCurrent(col, m_row, true);
}

void TStringGrid::moveCurrent(int col, int row, bool fireClick)
{
    SyncView();
    m_row = row;
    m_col = m_options.testFlag(goRowSelect) ? m_fixedCols : col;
    applyCurrentToView();
    const QModelIndex current = currentIndex();
    if (current.isValid()) {
        // Scrolling to a hidden column would not scroll at all.
        int visibleCol = current.column();
        for (int c = 0; c < m_model->columnCount() && isColumnHidden(visibleCol); ++c)
            visibleCol = c;
        scrollTo(m_model->index(current.row(), visibleCol));
    }
    if (fireClick)
        emit Click();
}

void TStringGrid::applyCurrentToView()
{
    QScopedValueRollback guard(m_syncing, true);
    m_currentDirty = false;
    const QModelIndex wanted = m_model->index(m_row - m_model->ShownFixedRows(), m_col);
    QItemSelectionModel *selection = selectionModel();
    if (!wanted.isValid()) {
        selection->clear();
        return;
    }
    if (selection->currentIndex() == wanted && selection->isSelected(wanted))
        return;
    QItemSelectionModel::SelectionFlags how = QItemSelectionModel::ClearAndSelect;
    if (m_options.testFlag(goRowSelect))
        how |= QItemSelectionModel::Rows;
    selection->setCurrentIndex(wanted, how);
}

void TStringGrid::setMarkedRow(int row, const QString &spoken)
{
    row = row > 0 ? row : -1;
    m_markedRowText = row > 0 ? spoken : QString();
    if (row == m_markedRow)
        return;
    m_markedRow = row;
    m_model->MarkRow(row);
}

void TStringGrid::SyncView()
{
    if (m_syncing)
        return;
    QScopedValueRollback guard(m_syncing, true);
    TStringGridModel &model = *m_model;
    const int rows = std::max(0, m_rowCount - m_fixedRows);
    const int cols = m_colCount;
    bool shapeChanged = false;
    if (model.ShownFixedRows() != m_fixedRows || model.columnCount() != cols) {
        model.ResetShape(rows, cols, m_fixedRows);
        m_widthsDirty = true;
        m_headerDirty = false;
        shapeChanged = true;
    } else {
        if (m_dirtyFirst >= 0)
            model.RowsChanged(m_dirtyFirst - m_fixedRows, std::min(m_dirtyLast - m_fixedRows, rows - 1));
        shapeChanged = model.ResizeRows(rows);
        if (m_headerDirty)
            model.HeaderChanged();
    }
    m_dirtyFirst = m_dirtyLast = -1;
    m_headerDirty = false;
    horizontalHeader()->setVisible(m_fixedRows > 0);
    if (m_widthsDirty)
        applyColumnWidths();
    if (shapeChanged || m_currentDirty)
        applyCurrentToView();
    if (m_scrollToTop) {
        m_scrollToTop = false;
        scrollToTop();
    }
}

// ---- the user's moves --------------------------------------------------------------------------

void TStringGrid::keyboardSearch(const QString &)
{
    // Typed characters belong to the program's own search; they never move the current row.
}

void TStringGrid::mousePressEvent(QMouseEvent *event)
{
    // Only the left button selects: a right or middle press leaves the current row alone.
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    SyncView();
    {
        QScopedValueRollback pressing(m_inMousePress, true);
        QTableView::mousePressEvent(event);
    }
    // A press on a cell is a click even when it does not move the current cell, and one
    // press fires one click however the current cell moved.
    if (indexAt(event->position().toPoint()).isValid())
        emit Click();
}

void TStringGrid::mouseMoveEvent(QMouseEvent *event)
{
    // Dragging selects with the left button only, as pressing does.
    if (event->buttons() != Qt::NoButton && !(event->buttons() & Qt::LeftButton)) {
        event->accept();
        return;
    }
    QTableView::mouseMoveEvent(event);
}

void TStringGrid::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    QTableView::mouseReleaseEvent(event);
}

void TStringGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
    emit DblClick();
}

void TStringGrid::keyPressEvent(QKeyEvent *event)
{
    SyncView();
    QTableView::keyPressEvent(event);
}

void TStringGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    if (m_syncing || !current.isValid())
        return;
    const int row = current.row() + m_model->ShownFixedRows();
    const int col = m_options.testFlag(goRowSelect) ? m_fixedCols : current.column();
    if (row == m_row && col == m_col)
        return;
    m_row = row;
    m_col = col;
    if (!m_inMousePress)
        emit Click();
}

// ---- filling from a folder listing ---------------------------------------------------------------

TFileNameWriter::TFileNameWriter(TStringGrid &grid, QStringView directory, int pathColumn, int nameColumn, Name name)
    : m_grid(grid), m_pathColumn(pathColumn), m_nameColumn(nameColumn), m_name(name)
{
    // The path is built in the store's UTF-8, in one buffer for every entry.
    m_path.resize(static_cast<std::size_t>(directory.size()) * 3);
    m_path.resize(EncodeInto(directory, m_path.data()));
    m_dirSize = m_path.size();
    // The separator is ASCII, so the text's index maps to a byte one.
    const QString dir = directory.toString();
    m_nameStart = EncodeInto(QStringView(dir).first(LastSeparatorIndex(dir) + 1), m_path.data());
    m_path.reserve(m_dirSize + 1024);
}

void TFileNameWriter::Expect(std::size_t names, std::size_t nameBytes, std::size_t namesInFolder)
{
    if (names == 0)
        return;
    // Room for every name at once: growing a column by steps would copy and fault it in again
    // and again.
    const int rows = m_grid.RowCount() + static_cast<int>(names) + 1;
    m_grid.reserve(m_pathColumn, std::max(rows, static_cast<int>(namesInFolder) + 1), names * m_dirSize + nameBytes);
    if (m_name != Name::None)
        m_grid.reserve(m_nameColumn, rows, nameBytes);
}

bool TFileNameWriter::Add(int row, const char *name, std::size_t size)
{
    m_path.resize(m_dirSize); // keeps the buffer: no allocation per entry
    if (!AppendLowerUtf8(m_path, name, size)) {
        const QString lowered =
            files::DecodeName(QByteArray::fromRawData(name, static_cast<qsizetype>(size))).toLower();
        m_encoded.resize(static_cast<std::size_t>(lowered.size()) * 3);
        m_path.append(m_encoded.data(), EncodeInto(lowered, m_encoded.data()));
    }
    if (m_grid.setCellUnlessFoundUtf8(m_pathColumn, row, m_path.data(), m_path.size()) >= 0)
        return false;
    if (m_name == Name::None)
        return true;
    std::size_t nameEnd = m_path.size();
    if (m_name == Name::WithoutExtension) {
        const std::size_t dot = m_path.rfind('.');
        if (dot != std::string::npos && dot >= m_nameStart)
            nameEnd = dot;
    }
    m_grid.setCellUtf8(m_nameColumn, row, m_path.data() + m_nameStart, nameEnd - m_nameStart);
    return true;
}
