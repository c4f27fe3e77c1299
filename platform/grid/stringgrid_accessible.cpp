/*
 * Presents a string grid to Qt's accessibility layer as a table whose cell objects are made on
 * demand. The factory wraps a grid in a GridAccessible, which answers tree and table queries by
 * building a Shape from the grid's present state, checking the asked place against it and handing
 * out a CellAccessible from its cache. A cell stores just a grid pointer, a table row and a grid
 * column, so text, rectangle and state are read at the time of the call. Table rows count from 0
 * below the header, which is -1; grid rows include the fixed ones.
 */
#include "platform/grid/stringgrid_accessible.h"

#include "platform/grid/stringgrid.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>
#include <QPointer>
#include <QWindow>

#include <algorithm>
#include <vector>

namespace {

// The grid's shape as a screen reader meets it, worked out from the grid's texts each time.
struct Shape {
    // Holds grid column numbers; the position in the vector is the table's column number. With
    // column 1 of three hidden it is {0, 2}, so table column 1 is grid column 2.
    std::vector<int> columns; // the grid's shown columns, left to right
    int firstRow = 0;         // the grid's first row below the header
    int rows = 0;             // rows up to the last one with a shown text
    int stride = 1;           // children per row, as Qt's item views count them

    explicit Shape(const TStringGrid &grid)
    {
        const int modelColumns = grid.model() ? grid.model()->columnCount() : 0;
        // The extra one is the slot of the row's header. It counts hidden columns too, so hiding a
        // column does not renumber the other cells.
        stride = modelColumns + 1;
        for (int col = 0; col < std::min(grid.ColCount(), modelColumns); ++col) {
            if (grid.ColWidths(col) > 0 && !grid.isColumnHidden(col))
                columns.push_back(col);
        }
        firstRow = grid.FixedRows();
        int last = grid.RowCount() - 1;
        // Blank rows between filled ones still count, since the search runs upwards from the end
        // and stops at the first row with text. When all are blank, or no column is shown, it
        // stops at firstRow - 1 and rows becomes 0.
        while (last >= firstRow && RowIsBlank(grid, last))
            --last;
        rows = last - firstRow + 1;
    }

    bool RowIsBlank(const TStringGrid &grid, int row) const
    {
        for (const int col : columns) {
            if (!grid.CellIsBlank(col, row))
                return false;
        }
        return true;
    }

    bool Shows(int col) const { return std::find(columns.begin(), columns.end(), col) != columns.end(); }
    int ColumnIndex(int col) const
    {
        const auto it = std::find(columns.begin(), columns.end(), col);
        return it == columns.end() ? -1 : static_cast<int>(it - columns.begin());
    }
    // The header row is row -1.
    int ChildIndex(int tableRow, int col) const { return (tableRow + 1) * stride + col + 1; }
};

// One cell, or a column's header cell (tableRow -1), known by its place in the grid.
class CellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    CellAccessible(TStringGrid *grid, int tableRow, int col) : m_grid(grid), m_tableRow(tableRow), m_col(col) {}

    int TableRow() const { return m_tableRow; }
    int Column() const { return m_col; }

    // A cell can outlive its place: its column may be hidden, or its row may join the blank tail.
    // A header cell passes the row test even with no rows, as -1 is below 0, but needs a fixed row
    // to read from.
    bool isValid() const override
    {
        if (!m_grid)
            return false;
        const Shape shape(*m_grid);
        return shape.Shows(m_col) && m_tableRow < shape.rows && (m_tableRow >= 0 || shape.firstRow > 0);
    }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_grid ? m_grid->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override
    {
        return m_grid ? QAccessible::queryAccessibleInterface(m_grid) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return QString();
        if (t == QAccessible::Name)
            return m_grid->Cells(m_col, GridRow()).trimmed();
        // The row the program marks out says why with each of its cells.
        if (t == QAccessible::Description && m_tableRow >= 0 && GridRow() == m_grid->MarkedRow())
            return m_grid->MarkedRowText();
        return QString();
    }
    void setText(QAccessible::Text, const QString &) override {}

    // Screen coordinates, as Qt's accessibility interfaces expect, hence the mapping through the
    // viewport that the local rectangle is measured in.
    QRect rect() const override
    {
        if (!m_grid)
            return QRect();
        if (m_tableRow < 0) {
            const QHeaderView *header = m_grid->horizontalHeader();
            if (!header->isVisible())
                return QRect();
            const QRect local(header->sectionViewportPosition(m_col), 0, header->sectionSize(m_col), header->height());
            return QRect(header->viewport()->mapToGlobal(local.topLeft()), local.size());
        }
        // The model has no fixed rows, so they are subtracted again: with one fixed row, table row
        // 2 is grid row 3 and model row 2.
        const QRect local = m_grid->visualRect(m_grid->model()->index(GridRow() - m_grid->FixedRows(), m_col));
        if (local.isEmpty())
            return QRect();
        return QRect(m_grid->viewport()->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::Role role() const override { return m_tableRow < 0 ? QAccessible::ColumnHeader : QAccessible::Cell; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!m_grid)
            return state;
        const QRect area = rect();
        const QRect gridArea(m_grid->mapToGlobal(QPoint(0, 0)), m_grid->size());
        // A cell scrolled out of sight can still have a rectangle with a size, so it is also
        // compared with the grid's own area.
        state.invisible = !m_grid->isVisible() || area.isEmpty() || !gridArea.intersects(area);
        if (m_tableRow < 0)
            return state;
        state.selectable = true;
        state.focusable = true;
        state.selected = isSelected();
        // Just one cell of the current row reports focus, the one in the first shown column. This
        // has to agree with GridAccessible::focusChild, which returns that same cell.
        state.focused = state.selected && m_grid->hasFocus() && Shape(*m_grid).ColumnIndex(m_col) == 0;
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: the table cell base lies at another address than the object's start,
        // and a void pointer would lose that difference. Header cells get no cell interface.
        if (type == QAccessible::TableCellInterface && m_tableRow >= 0)
            return static_cast<QAccessibleTableCellInterface *>(this);
        return nullptr;
    }

    // The grid selects whole rows: the current row is the selected one.
    bool isSelected() const override { return m_grid && m_tableRow >= 0 && GridRow() == m_grid->Row(); }
    QList<QAccessibleInterface *> columnHeaderCells() const override;
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_grid ? Shape(*m_grid).ColumnIndex(m_col) : -1; }
    int rowIndex() const override { return m_tableRow; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override { return parent(); }

private:
    // Reads m_grid without a test for body cells, so callers must have checked it first. The
    // header's text comes from grid row 0, however many fixed rows there are.
    int GridRow() const { return m_tableRow < 0 ? 0 : m_grid->FixedRows() + m_tableRow; }

    // Turns null when the grid is destroyed, which is why the methods test it before use.
    QPointer<TStringGrid> m_grid;
    int m_tableRow;
    int m_col;
};

class GridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit GridAccessible(TStringGrid *grid) : QAccessibleWidget(grid, QAccessible::Table) {}
    ~GridAccessible() override { ForgetCells(); }

    TStringGrid *Grid() const { return static_cast<TStringGrid *>(widget()); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // ---- the tree: the header cells, then the cells row by row --------------------------------

    int childCount() const override
    {
        // Counts numbered slots, not visible cells: 2 rows over 3 model columns give (2 + 1) * 4 =
        // 12, including the corner, the row header slots and those of hidden columns.
        const Shape shape(*Grid());
        return shape.columns.empty() ? 0 : (shape.rows + 1) * shape.stride;
    }

    QAccessibleInterface *child(int index) const override
    {
        const Shape shape(*Grid());
        if (index < 0 || shape.columns.empty())
            return nullptr;
        // Undoes Shape::ChildIndex. With a stride of 4, table row 0 and column 1 have index 1 * 4
        // + 1 + 1 = 6, and 6 / 4 - 1 = 0, 6 % 4 - 1 = 1 lead back. Index 4 gives column -1, a row
        // header slot, and so no child.
        const int tableRow = index / shape.stride - 1;
        const int col = index % shape.stride - 1;
        if (tableRow >= shape.rows || !shape.Shows(col) || (tableRow < 0 && shape.firstRow == 0))
            return nullptr;
        return Cell(tableRow, col);
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto *cell = dynamic_cast<const CellAccessible *>(child);
        // A cell of another grid is turned away, because its number would name a different cell
        // here.
        if (!cell || !cell->isValid() || cell->parent() != this)
            return -1;
        return Shape(*Grid()).ChildIndex(cell->TableRow(), cell->Column());
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        const TStringGrid *grid = Grid();
        const QPoint global(x, y);
        const QHeaderView *header = grid->horizontalHeader();
        // The header is tried first, as it lies outside the viewport that indexAt works in. Both
        // ways end in child(), so a point over the blank tail rows finds nothing.
        if (header->isVisible() && QRect(header->mapToGlobal(QPoint(0, 0)), header->size()).contains(global)) {
            const int col = header->logicalIndexAt(header->viewport()->mapFromGlobal(global));
            return col >= 0 ? child(Shape(*grid).ChildIndex(-1, col)) : nullptr;
        }
        const QModelIndex at = grid->indexAt(grid->viewport()->mapFromGlobal(global));
        return at.isValid() ? child(Shape(*grid).ChildIndex(at.row(), at.column())) : nullptr;
    }

    QAccessibleInterface *focusChild() const override
    {
        if (!Grid()->hasFocus())
            return nullptr;
        const Shape shape(*Grid());
        // A current row inside the fixed rows or the blank tail falls outside the range cellAt
        // accepts, and the result is null.
        const int row = Grid()->Row() - shape.firstRow;
        return shape.columns.empty() ? nullptr : cellAt(row, 0);
    }

    // ---- the table ----------------------------------------------------------------------------

    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }

    // Here column counts the shown columns, unlike the column in Cell and ChildIndex, which is the
    // grid's own number; the lookup in shape.columns translates.
    QAccessibleInterface *cellAt(int row, int column) const override
    {
        const Shape shape(*Grid());
        if (row < 0 || row >= shape.rows || column < 0 || column >= static_cast<int>(shape.columns.size()))
            return nullptr;
        return Cell(row, shape.columns[static_cast<std::size_t>(column)]);
    }

    int columnCount() const override { return static_cast<int>(Shape(*Grid()).columns.size()); }
    int rowCount() const override { return Shape(*Grid()).rows; }

    QString columnDescription(int column) const override
    {
        const Shape shape(*Grid());
        if (shape.firstRow == 0 || column < 0 || column >= static_cast<int>(shape.columns.size()))
            return QString();
        return Grid()->Cells(shape.columns[static_cast<std::size_t>(column)], 0).trimmed();
    }
    // The row's number is a column of its own.
    QString rowDescription(int) const override { return QString(); }

    int selectedCellCount() const override { return selectedRowCount() * columnCount(); }
    QList<QAccessibleInterface *> selectedCells() const override
    {
        QList<QAccessibleInterface *> cells;
        for (const int row : selectedRows()) {
            for (int column = 0; column < columnCount(); ++column)
                cells << cellAt(row, column);
        }
        return cells;
    }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
    QList<int> selectedColumns() const override { return {}; }
    // Holds one row or none, and the other selection answers build on it. A current row in the
    // blank tail counts as no selection.
    QList<int> selectedRows() const override
    {
        const Shape shape(*Grid());
        const int row = Grid()->Row() - shape.firstRow;
        return row >= 0 && row < shape.rows ? QList<int>{row} : QList<int>{};
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override { return selectedRows().contains(row); }
    bool selectRow(int row) override
    {
        const Shape shape(*Grid());
        if (row < 0 || row >= shape.rows)
            return false;
        // Row 2 with one fixed row makes grid row 3 current.
        Grid()->setRow(shape.firstRow + row);
        return true;
    }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }

    // Cells are known by their place, so a cell kept over a change still reads its place; the
    // cache is only let go of, not to keep cells of rows that went.
    void modelChange(QAccessibleTableModelChangeEvent *) override { ForgetCells(); }

private:
    QAccessibleInterface *Cell(int tableRow, int col) const
    {
        // Adding 1 puts the header row at 0, so the upper half is not negative; the column fills
        // the lower half. Row 0, column 2 gives (1 << 32) | 2.
        const qint64 key = (qint64(tableRow + 1) << 32) | qint64(col);
        if (const auto it = m_cells.constFind(key); it != m_cells.constEnd()) {
            // An id may outlast its interface; the lookup then gives null, and a new cell replaces
            // the entry.
            if (QAccessibleInterface *known = QAccessible::accessibleInterface(it.value()))
                return known;
        }
        auto *cell = new CellAccessible(Grid(), tableRow, col);
        // Registering hands the cell to Qt's accessibility cache, which owns it from then on. It
        // must be released by id, as ForgetCells does, not with delete.
        m_cells.insert(key, QAccessible::registerAccessibleInterface(cell));
        return cell;
    }

    void ForgetCells()
    {
        for (const QAccessible::Id id : std::as_const(m_cells))
            QAccessible::deleteAccessibleInterface(id);
        m_cells.clear();
    }

    // Mutable because const queries such as child() fill it.
    mutable QHash<qint64, QAccessible::Id> m_cells;
};

QList<QAccessibleInterface *> CellAccessible::columnHeaderCells() const
{
    if (!m_grid || m_grid->FixedRows() == 0)
        return {};
    // Going through the parent returns the same cached header cell that a walk of the tree finds.
    QAccessibleInterface *header = parent()->child(Shape(*m_grid).ChildIndex(-1, m_col));
    return header ? QList<QAccessibleInterface *>{header} : QList<QAccessibleInterface *>{};
}

QAccessibleInterface *GridAccessibleFactory(const QString &className, QObject *object)
{
    // Qt offers an object's class names from the most derived to the base, so subclasses of the
    // grid arrive here too. Null leaves the object to other factories.
    if (className != QLatin1StringView("TStringGrid"))
        return nullptr;
    auto *grid = qobject_cast<TStringGrid *>(object);
    return grid ? new GridAccessible(grid) : nullptr;
}

} // namespace

void InstallStringGridAccessibility()
{
    static bool installed = false;
    if (!installed)
        QAccessible::installFactory(GridAccessibleFactory);
    installed = true;
}
