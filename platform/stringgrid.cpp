#include "platform/stringgrid.h"

#include "platform/strings.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScopedValueRollback>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>


// The model shows the shape it last told the view (m_rows, m_cols, m_fixedRows) and reads the
// grid's texts live; TStringGrid::SyncView moves that shape to the store's.
class TStringGridModel : public QAbstractTableModel {
public:
    explicit TStringGridModel(TStringGrid *grid)
        : QAbstractTableModel(grid), m_grid(grid)
    {
    }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : m_rows; }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : m_cols; }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || !holds(index))
            return {};
        return m_grid->Cells(index.column(), index.row() + m_fixedRows);
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::DisplayRole || section < 0)
            return {};
        if (orientation == Qt::Vertical)
            return section < m_rows ? QVariant(section + m_fixedRows) : QVariant();
        if (section >= m_cols || m_fixedRows == 0)
            return {};
        return m_grid->Cells(section, 0);
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        if (!holds(index))
            return Qt::NoItemFlags;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    }

    bool holds(const QModelIndex &index) const
    {
        return index.isValid() && index.model() == this && index.row() < m_rows && index.column() < m_cols;
    }

    TStringGrid *m_grid;
    int m_rows = 0;
    int m_cols = 0;
    int m_fixedRows = 0;

    using QAbstractTableModel::beginInsertRows;
    using QAbstractTableModel::beginRemoveRows;
    using QAbstractTableModel::beginResetModel;
    using QAbstractTableModel::endInsertRows;
    using QAbstractTableModel::endRemoveRows;
    using QAbstractTableModel::endResetModel;
};

namespace {

// A character's small letter, as QChar gives it; ASCII without the call.
inline char32_t Fold(char32_t c)
{
    if (c < 0x80)
        return (c >= U'A' && c <= U'Z') ? c + 32 : c;
    return QChar::toLower(c);
}

// The cell bytes were written by EncodeInto, so every sequence is complete.
inline char32_t NextCodePoint(const unsigned char *&p)
{
    const unsigned c = *p++;
    if (c < 0x80)
        return c;
    if (c < 0xE0) {
        const char32_t cp = ((c & 0x1Fu) << 6) | (p[0] & 0x3Fu);
        p += 1;
        return cp;
    }
    if (c < 0xF0) {
        const char32_t cp = ((c & 0x0Fu) << 12) | ((p[0] & 0x3Fu) << 6) | (p[1] & 0x3Fu);
        p += 2;
        return cp;
    }
    const char32_t cp = ((c & 0x07u) << 18) | ((p[0] & 0x3Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    p += 3;
    return cp;
}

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

constexpr std::uint64_t kHashSeed = 14695981039346656037ULL;

} // namespace

// ---- the grid ----------------------------------------------------------------------------------

TStringGrid::TStringGrid(QWidget *parent)
    : QTableView(parent)
{
    m_model = new TStringGridModel(this);
    for (int c = 0; c < m_colCount; ++c)
        m_columns.push_back(std::make_unique<Column>());
    setModel(m_model);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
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
    while (static_cast<int>(m_columns.size()) < count)
        m_columns.push_back(std::make_unique<Column>());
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
    horizontalHeader()->setSectionResizeMode(m_options.testFlag(goColSizing) ? QHeaderView::Interactive : QHeaderView::Fixed);
}

int TStringGrid::ColWidths(int col) const
{
    if (col < 0 || col >= static_cast<int>(m_columns.size()))
        return 0;
    return m_columns[static_cast<std::size_t>(col)]->width;
}

void TStringGrid::setColWidth(int col, int width)
{
    if (col < 0 || col >= m_colCount)
        return;
    width = std::max(width, 0);
    m_columns[static_cast<std::size_t>(col)]->width = width;
    if (col < m_model->m_cols) {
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
    for (int c = 0; c < m_model->m_cols; ++c) {
        const int width = m_columns[static_cast<std::size_t>(c)]->width;
        setColumnHidden(c, width == 0);
        if (width > 0)
            setColumnWidth(c, width);
    }
    m_widthsDirty = false;
}

TStringGrid::CellText TStringGrid::cellText(int col, int row) const
{
    if (col < 0 || row < 0 || col >= static_cast<int>(m_columns.size()))
        return {};
    const Column &column = *m_columns[static_cast<std::size_t>(col)];
    if (static_cast<std::size_t>(row) >= column.cells.size())
        return {};
    const CellRef &ref = column.cells[static_cast<std::size_t>(row)];
    if (ref.size() == 0)
        return {};
    const auto *p = reinterpret_cast<const unsigned char *>(column.bytes.data()) + ref.offset;
    return {p, p + ref.size()};
}

QString TStringGrid::Cells(int col, int row) const
{
    auto [p, end] = cellText(col, row);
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

std::size_t TStringGrid::EncodeCellText(QStringView text, char *out)
{
    return EncodeInto(text, out);
}

void TStringGrid::setCell(int col, int row, QStringView text)
{
    if (col < 0 || row < 0)
        return;
    if (text.isEmpty()) {
        storeCell(col, row, nullptr, 0);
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
    storeCell(col, row, encoded, EncodeInto(text, encoded));
}

void TStringGrid::setCellUtf8(int col, int row, const char *bytes, std::size_t size)
{
    if (col < 0 || row < 0)
        return;
    storeCell(col, row, bytes, size);
}

// A refresh writes 300,000 cells: the common paths of these helpers are inline.
inline TStringGrid::Column &TStringGrid::columnAt(int col)
{
    if (col >= static_cast<int>(m_columns.size())) [[unlikely]] {
        while (static_cast<int>(m_columns.size()) <= col)
            m_columns.push_back(std::make_unique<Column>());
    }
    return *m_columns[static_cast<std::size_t>(col)];
}

void TStringGrid::ReserveCells(int col, int rows, std::size_t bytes)
{
    if (col < 0 || rows <= 0)
        return;
    Column &column = columnAt(col);
    column.cells.reserve(static_cast<std::size_t>(rows));
    column.bytes.reserve(column.bytes.size() + bytes);
}

inline TStringGrid::CellRef &TStringGrid::cellForWrite(Column &column, int row)
{
    const auto index = static_cast<std::size_t>(row);
    if (index >= column.cells.size()) [[unlikely]]
        column.cells.resize(index + 1);
    return column.cells[index];
}

// Empties `ref`, a cell of `column`: its bytes become garbage.
void TStringGrid::dropCell(Column &column, CellRef &ref)
{
    column.garbage += ref.size();
    ref = CellRef{};
}

// A column whose every text is gone gives up its bytes at once. Partly emptied columns are
// packed by the next write that needs room, so emptying a list does not pack it over and over.
void TStringGrid::releaseIfEmpty(Column &column)
{
    if (column.garbage != column.bytes.size())
        return;
    column.bytes.discard();
    column.cells.discard();
    column.garbage = 0;
}

namespace {

// The grids live on the UI thread.
std::uint64_t NextColumnVersion()
{
    static std::uint64_t last = 0;
    return ++last;
}

} // namespace

std::uint64_t TStringGrid::ColumnVersion(int col) const
{
    if (col < 0 || col >= static_cast<int>(m_columns.size()))
        return 0;
    return m_columns[static_cast<std::size_t>(col)]->version;
}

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

void TStringGrid::storeCell(int col, int row, const char *bytes, std::size_t size)
{
    Column &column = columnAt(col);
    const auto index = static_cast<std::size_t>(row);
    if (index >= column.cells.size() && size == 0)
        return;
    CellRef &ref = cellForWrite(column, row);
    if (size == 0 && ref.size() == 0)
        return;
    if (size > UINT32_MAX)
        throw std::length_error("grid cell text too long");
    column.version = NextColumnVersion();
    if (size <= ref.size()) {
        // In place: renumbering and rewriting the same texts must not grow the column.
        if (size > 0)
            std::memcpy(column.bytes.data() + ref.offset, bytes, size);
        column.garbage += ref.size() - size;
        ref.length = static_cast<std::uint32_t>(size);
        if (size == 0)
            ref.offset = 0;
        releaseIfEmpty(column); // `ref` may be gone with the cells
    } else {
        dropCell(column, ref);
        if (size == 0) {
            releaseIfEmpty(column);
        } else {
            if (column.garbage > 4096 && column.garbage > column.bytes.size() - column.garbage)
                compact(column);
            char *at = column.bytes.grow(size);
            std::memcpy(at, bytes, size);
            // `ref` may have moved with the cells only if they grew, which they did not here.
            ref.offset = static_cast<std::uint32_t>(at - column.bytes.data());
            ref.length = static_cast<std::uint32_t>(size);
        }
    }
    markWritten(row);
}

void TStringGrid::compact(Column &column)
{
    PagedArray<char> packed;
    packed.grow(column.bytes.size() - column.garbage);
    std::size_t at = 0;
    for (std::size_t i = 0; i < column.cells.size(); ++i) {
        CellRef &ref = column.cells[i];
        if (ref.size() == 0)
            continue;
        std::memcpy(packed.data() + at, column.bytes.data() + ref.offset, ref.size());
        ref.offset = static_cast<std::uint32_t>(at);
        at += ref.size();
    }
    column.bytes.swap(packed);
    column.garbage = 0;
}

bool TStringGrid::CellIsBlank(int col, int row) const
{
    for (auto [p, end] = cellText(col, row); p < end; ++p)
        if (*p > 0x20)
            return false;
    return true;
}

bool TStringGrid::CellStartsWithLower(int col, int row, QStringView lowerKey) const
{
    auto [p, end] = cellText(col, row);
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

bool TStringGrid::CellEqualsFolded(int col, int row, QStringView text) const
{
    TrimView(text);
    auto [p, end] = cellText(col, row);
    TrimBytes(p, end);
    qsizetype k = 0;
    while (k < text.size() && p < end)
        if (Fold(NextCodePoint(p)) != Fold(NextCodePoint(text, k)))
            return false;
    return k == text.size() && p == end;
}

bool TStringGrid::CellEqualsFoldedUtf8(int col, int row, const char *bytes, std::size_t size) const
{
    const auto *q = reinterpret_cast<const unsigned char *>(bytes);
    const unsigned char *qEnd = q + size;
    TrimBytes(q, qEnd);
    auto [p, end] = cellText(col, row);
    TrimBytes(p, end);
    // Equal bytes are equal texts; only a difference needs folding to decide.
    if (end - p == qEnd - q && (p == end || std::memcmp(p, q, static_cast<std::size_t>(end - p)) == 0))
        return true;
    while (q < qEnd && p < end)
        if (Fold(NextCodePoint(p)) != Fold(NextCodePoint(q)))
            return false;
    return q == qEnd && p == end;
}

namespace {

// Hashes a text's folded form as UTF-8 bytes, eight at a time. Both forms of a text are first
// folded into a small buffer of such bytes, so both give the same bytes and the same hash
// however the buffer splits them.
class FoldedBytesHash {
public:
    void bytes(const unsigned char *p, std::size_t n)
    {
        for (; n >= 8; p += 8, n -= 8) {
            std::uint64_t eight;
            std::memcpy(&eight, p, sizeof eight);
            word(eight);
        }
        for (; n > 0; ++p, --n) {
            m_buffer |= std::uint64_t(*p) << (8 * m_pending);
            if (++m_pending == 8) {
                mix(m_buffer);
                m_buffer = 0;
                m_pending = 0;
            }
        }
    }
    std::uint64_t result()
    {
        mix(m_buffer ^ (std::uint64_t(m_pending) << 59));
        std::uint64_t h = m_hash;
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDULL;
        h ^= h >> 33;
        return h;
    }

private:
    void word(std::uint64_t eight)
    {
        if (m_pending == 0) {
            mix(eight);
            return;
        }
        mix(m_buffer | (eight << (8 * m_pending)));
        m_buffer = eight >> (8 * (8 - m_pending));
    }
    void mix(std::uint64_t eight)
    {
        m_hash = (m_hash ^ eight) * 0x9E3779B97F4A7C15ULL;
        m_hash ^= m_hash >> 29;
    }

    std::uint64_t m_hash = kHashSeed;
    std::uint64_t m_buffer = 0;
    unsigned m_pending = 0;
};

// Folded bytes wait here until a batch is worth hashing.
struct FoldBuffer {
    static constexpr std::size_t kFlushAt = 96;
    unsigned char bytes[kFlushAt + 64 + 8]; // a run of 64 bytes at most past kFlushAt
    unsigned char *end = bytes;

    void flushInto(FoldedBytesHash &hash)
    {
        hash.bytes(bytes, static_cast<std::size_t>(end - bytes));
        end = bytes;
    }
    void flushIfFull(FoldedBytesHash &hash)
    {
        if (end - bytes >= static_cast<std::ptrdiff_t>(kFlushAt))
            flushInto(hash);
    }
    void append(char32_t cp) { PutUtf8(cp, end); }
};

// Where the file-name part of a path begins.
inline const unsigned char *AfterLastSlash(const unsigned char *begin, const unsigned char *end)
{
#ifdef __GLIBC__
    // A vectorised search: the byte-by-byte walk back was a quarter of the hash's time.
    const void *slash = begin < end ? ::memrchr(begin, '/', static_cast<std::size_t>(end - begin)) : nullptr;
    return slash ? static_cast<const unsigned char *>(slash) + 1 : begin;
#else
    while (end > begin && end[-1] != '/')
        --end;
    return end;
#endif
}

} // namespace

// Only the file-name part is hashed: the paths of one list share their folder, and hashing it
// for every song would cost more than the rest of the look-up. The whole name is hashed, so
// names that share a long ending (" - remastered.mp3") still spread over the index.
std::uint64_t TStringGrid::FoldedHashUtf8(const char *bytes, std::size_t size)
{
    const auto *begin = reinterpret_cast<const unsigned char *>(bytes);
    const unsigned char *end = begin + size;
    TrimBytes(begin, end);
    const unsigned char *p = AfterLastSlash(begin, end);
    FoldedBytesHash hash;
    FoldBuffer folded;
    while (p < end) {
        folded.append(Fold(NextCodePoint(p)));
        folded.flushIfFull(hash);
    }
    folded.flushInto(hash);
    return hash.result();
}

std::uint64_t TStringGrid::CellFoldedHash(int col, int row) const
{
    const auto [p, end] = cellText(col, row);
    return FoldedHashUtf8(reinterpret_cast<const char *>(p), static_cast<std::size_t>(end - p));
}

std::uint64_t TStringGrid::FoldedHash(QStringView text)
{
    TrimView(text);
    qsizetype k = text.size();
    while (k > 0 && text[k - 1] != u'/')
        --k;
    FoldedBytesHash hash;
    FoldBuffer folded;
    while (k < text.size()) {
        folded.append(Fold(NextCodePoint(text, k)));
        folded.flushIfFull(hash);
    }
    folded.flushInto(hash);
    return hash.result();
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
        for (int c = 0; c < m_model->m_cols && isColumnHidden(visibleCol); ++c)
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
    const int modelRow = m_row - m_model->m_fixedRows;
    const int modelCol = m_col;
    QModelIndex wanted;
    if (modelRow >= 0 && modelRow < m_model->m_rows && modelCol >= 0 && modelCol < m_model->m_cols)
        wanted = m_model->index(modelRow, modelCol);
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

void TStringGrid::SyncView()
{
    if (m_syncing)
        return;
    QScopedValueRollback guard(m_syncing, true);
    TStringGridModel &model = *m_model;
    const int rows = std::max(0, m_rowCount - m_fixedRows);
    const int cols = m_colCount;
    bool shapeChanged = false;
    if (model.m_fixedRows != m_fixedRows || model.m_cols != cols) {
        model.beginResetModel();
        model.m_rows = rows;
        model.m_cols = cols;
        model.m_fixedRows = m_fixedRows;
        model.endResetModel();
        m_widthsDirty = true;
        m_headerDirty = false;
        shapeChanged = true;
    } else {
        const int oldRows = model.m_rows;
        if (rows > oldRows) {
            model.beginInsertRows(QModelIndex(), oldRows, rows - 1);
            model.m_rows = rows;
            model.endInsertRows();
            shapeChanged = true;
        } else if (rows < oldRows) {
            model.beginRemoveRows(QModelIndex(), rows, oldRows - 1);
            model.m_rows = rows;
            model.endRemoveRows();
            shapeChanged = true;
        }
        // Rows new to the view are read when shown; only the ones it already had are stale.
        if (m_dirtyFirst >= 0 && cols > 0) {
            const int first = std::max(m_dirtyFirst - m_fixedRows, 0);
            const int last = std::min(m_dirtyLast - m_fixedRows, std::min(oldRows, rows) - 1);
            if (first <= last)
                emit model.dataChanged(model.index(first, 0), model.index(last, cols - 1), {Qt::DisplayRole});
        }
        if (m_headerDirty && cols > 0)
            emit model.headerDataChanged(Qt::Horizontal, 0, cols - 1);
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
    SyncView();
    {
        QScopedValueRollback pressing(m_inMousePress, true);
        QTableView::mousePressEvent(event);
    }
    // A press on a cell is a click even when it does not move the current cell, and one
    // press fires one click however the current cell moved.
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid())
        emit Click();
}

void TStringGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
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
    const int row = current.row() + m_model->m_fixedRows;
    const int col = m_options.testFlag(goRowSelect) ? m_fixedCols : current.column();
    if (row == m_row && col == m_col)
        return;
    m_row = row;
    m_col = col;
    if (!m_inMousePress)
        emit Click();
}
