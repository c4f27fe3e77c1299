#pragma once

#include <QFlags>
#include <QString>
#include <QStringView>
#include <QTableView>

#include <cstddef>
#include <string>
#include <vector>

class TStringGridModel;

// A string grid in the manner of the designed toolkit's: a store of cell texts, a table model over
// it and this view. Row 0 is the header (shown as the view's horizontal header); the model's
// rows are the grid's rows below the fixed rows.
//
// The song list is written one cell and one row at a time, 100,000 rows in a refresh. Telling the
// view of each insert would cost the header quadratic work, so the model catches up with the
// store in one step: at the next turn of the event loop, or at once when Row or Col is set.
// Until then the view keeps the shape it was last told, and reads the store's current texts.
class TStringGrid : public QTableView {
    Q_OBJECT

public:
    enum GridOption {
        goFixedVertLine = 0x0001,
        goFixedHorzLine = 0x0002,
        goVertLine = 0x0004,
        goHorzLine = 0x0008,
        goRangeSelect = 0x0010,
        goDrawFocusSelected = 0x0020,
        goRowSizing = 0x0040,
        goColSizing = 0x0080,
        goRowMoving = 0x0100,
        goColMoving = 0x0200,
        goEditing = 0x0400,
        goTabs = 0x0800,
        goRowSelect = 0x1000,
        goAlwaysShowEditor = 0x2000,
        goThumbTracking = 0x4000,
    };
    Q_DECLARE_FLAGS(GridOptions, GridOption)

    explicit TStringGrid(QWidget *parent = nullptr);
    ~TStringGrid() override;

    int RowCount() const { return m_rowCount; }
    // Rows cut off keep their texts; they come back when the count grows again. A current row
    // that falls off moves to the new last row. At least one row stays; the fixed rows shrink
    // to leave one row that is not fixed.
    void setRowCount(int count);
    int ColCount() const { return m_colCount; }
    void setColCount(int count);
    int FixedRows() const { return m_fixedRows; }
    // Must stay below RowCount (a value that does not is ignored). Puts the current cell on the
    // first row and column that are not fixed.
    void setFixedRows(int count);
    int FixedCols() const { return m_fixedCols; }
    void setFixedCols(int count);
    int DefaultRowHeight() const { return m_defaultRowHeight; }
    void setDefaultRowHeight(int height);
    GridOptions Options() const { return m_options; }
    void setOptions(GridOptions options);

    // 0 hides the column.
    int ColWidths(int col) const;
    void setColWidth(int col, int width);

    // A cell never written reads empty. Cells outside ColCount/RowCount are kept as well.
    QString Cells(int col, int row) const;
    void setCell(int col, int row, const QString &text) { setCell(col, row, QStringView(text)); }
    void setCell(int col, int row, QStringView text);

    // Setting a different row or column scrolls the current row into view and fires Click;
    // setting the current one does nothing. With goRowSelect the current column stays
    // FixedCols, yet setting any other column counts as a move. Out-of-range values are ignored.
    int Row() const { return m_row; }
    void setRow(int row);
    int Col() const { return m_col; }
    void setCol(int col);

    // Allocation-free tests for searching long lists. A cell is compared as TrimText of it,
    // lower-cased character by character.
    bool CellIsBlank(int col, int row) const;
    // Whether the cell starts with `lowerKey` (a TrimLower'ed text).
    bool CellStartsWithLower(int col, int row, QStringView lowerKey) const;
    // The first row from 1 to RowCount - 1 whose cell in `col` equals `text`, both compared as
    // above; -1 when none does or the text is blank. The store keeps an index of the column
    // from the first call on, so that a look-up does not walk the list.
    int FindFolded(int col, QStringView text) const;

    // The row drawn in bold, the one the program marks out (the song that plays); -1 for none.
    // Its cell texts stay as they are; assistive technology hears `spoken` with each of its cells.
    int MarkedRow() const { return m_markedRow; }
    const QString &MarkedRowText() const { return m_markedRowText; }
    void setMarkedRow(int row, const QString &spoken = QString());

    // Brings the model and the view up to date with the store now (also done at the next
    // turn of the event loop).
    void SyncView();

signals:
    void Click();
    void DblClick();

protected:
    void keyboardSearch(const QString &search) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    friend class TFileNameWriter;

    // The store keeps texts as UTF-8, with an unpaired surrogate as its own three bytes, so
    // that any QString comes back as it went in; these take a text already in that form.
    void setCellUtf8(int col, int row, const char *bytes, std::size_t size);
    // Writes the text into (col, row) unless the column holds it (as FindFolded compares);
    // returns the row that does, or -1 once written. One look-up and one write for one hash.
    int setCellUnlessFoundUtf8(int col, int row, const char *bytes, std::size_t size);
    // Room in `col` for rows up to `rows` and for `bytes` more of text, so that filling a long
    // list takes its memory once instead of growing step by step.
    void reserve(int col, int rows, std::size_t bytes);
    void markWritten(int row);
    void scheduleSync();
    void moveToFirstNonFixedCell();
    void moveCurrent(int col, int row, bool fireClick);
    void applyCurrentToView();
    void applyOptions();
    void applyRowHeight();
    void applyColumnWidths();

    TStringGridModel *m_model = nullptr; // a child of the grid; owns the cell texts
    std::vector<int> m_colWidths;        // may outnumber ColCount: cut-off columns keep theirs
    int m_rowCount = 5;
    int m_colCount = 5;
    int m_fixedRows = 1;
    int m_fixedCols = 1;
    int m_defaultRowHeight = 24;
    GridOptions m_options = GridOptions(goFixedVertLine) | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect;
    int m_row = 1;
    int m_col = 1;
    int m_markedRow = -1;
    QString m_markedRowText;

    bool m_syncQueued = false;
    bool m_syncing = false; // the view's current-index changes come from us, not the user
    bool m_inMousePress = false;
    bool m_headerDirty = false;
    bool m_widthsDirty = true;
    bool m_currentDirty = true; // Row/Col moved by a change of shape
    bool m_scrollToTop = false;
    int m_dirtyFirst = -1; // grid rows written since the last sync
    int m_dirtyLast = -1;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TStringGrid::GridOptions)

// Writes the files of one folder into a grid from their names as the folder's listing gives them
// (bytes; a name that is no UTF-8 is read as windows-1250): the full path, the folder followed by
// the name lower-cased as QString::toLower would, into the path column unless that column holds
// it already, and the name into the name column. The name is not trimmed, so that a name with
// leading blanks still leads to its file. A refresh writes 100,000 of them, most without a
// conversion beyond lower-casing.
class TFileNameWriter {
public:
    enum class Name {
        None,             // the name column is not written
        WithExtension,    // the file-name part of the path
        WithoutExtension, // the same without its last "." and what follows it
    };

    // `directory` ends with the separator; the path is `directory` + the lower-cased name.
    TFileNameWriter(TStringGrid &grid, QStringView directory, int pathColumn, int nameColumn, Name name);

    // Makes room, before the first Add, for `names` names of `nameBytes` bytes in all below the
    // grid's rows. `namesInFolder` (at least `names`) is how many names the folder holds: the
    // same folder is often written in several batches, one per mask, into one list, and the
    // path column's look-up index is then sized once for them all.
    void Expect(std::size_t names, std::size_t nameBytes, std::size_t namesInFolder);

    // Writes the file into `row` unless the path column holds its path (trimmed, letter case
    // ignored) in a row from 1 to RowCount - 1; returns whether it wrote.
    bool Add(int row, const char *name, std::size_t size);

private:
    TStringGrid &m_grid;
    int m_pathColumn;
    int m_nameColumn;
    Name m_name;
    std::string m_path;          // the folder, then the name of the entry being written
    std::size_t m_dirSize = 0;   // bytes of the folder in m_path
    std::size_t m_nameStart = 0; // where the file-name part of a path begins
    std::vector<char> m_encoded;
};
