#pragma once

#include <QString>

class TStringGrid;

// Helpers for a grid laid out as the song list: row 0 the header, the columns below, and an
// empty spare row at the end. Functions that add or look something up return -1 when there was
// nothing to do.

// The song list's columns.
constexpr int kNumberColumn = 0; // the row's number: " 1", " 2", ...
constexpr int kPathColumn = 1;   // the file's full path, lower-cased; hidden
constexpr int kNameColumn = 2;   // the display name

// Lists the files of `directory` (which ends with the separator) matching `mask` into the
// spare row and the rows appended after it; folders are never listed, links are followed. A
// file whose path the grid already holds in the path column is skipped. nameMode 1 writes the
// file name into the name column, 2 the name without its extension, anything else leaves that
// column alone.
// Returns the number of rows added; a missing or unreadable directory adds none, quietly.
int ScanDirIntoGrid(TStringGrid *grid, const QString &directory, const QString &mask, unsigned char nameMode);

// The first row from 1 on whose cell in `column` equals `text` (both through TrimLower), or -1.
// A non-blank warning is shown as a warning box before a found row is returned.
int FindGridRow(TStringGrid *grid, int column, const QString &text, const QString &warning);

// Appends a row when the number or the path of the last row holds text; returns the new
// RowCount or -1.
int AppendRowIfLastUsed(TStringGrid *grid);

// Empties every cell of the rows from the last one up to `firstRow`; RowCount stays.
void ClearGridRows(TStringGrid *grid, int firstRow);

// Two rows, `colCount` columns, one fixed row, no fixed column, the row height (at least 18),
// grid lines and whole-row selection; then AppendRowIfLastNumbered.
void SetUpGrid(TStringGrid *grid, int colCount, int rowHeight);

// Writes " " + the trimmed title into the first column whose header cell is blank and gives
// that column `width`; a blank title or a full header row writes nothing. Then
// AppendRowIfLastNumbered.
void AddColumnHeader(TStringGrid *grid, const QString &title, int width);

// Appends a row when the number of the last row holds text; returns the new RowCount or -1.
int AppendRowIfLastNumbered(TStringGrid *grid);

// Numbers the rows that hold a path from 1 on (" 1", " 2", ...); returns how many.
int NumberGridRows(TStringGrid *grid);

// Makes the first row whose cell in `column` begins with the trimmed, lower-cased text current
// and returns it. With no match the first row below the header is current and the result is 0;
// a blank text selects that row too and gives -1. The grid's click fires on every move.
int SearchGridByPrefix(TStringGrid *grid, int column, const QString &text);
