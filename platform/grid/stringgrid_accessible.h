#pragma once

// What assistive technology (a screen reader over AT-SPI) finds in a TStringGrid: a table of
// what a sighted user sees. Hidden columns (width 0) and the blank rows at the end of the grid
// are left out; the header row's texts are the column headers; each cell reads as its trimmed
// text. The current row is the selected row, and selecting a row makes it current.
//
// Qt's item views announce the current and the selected cell by a child number counted over
// every column of the view's model, with a slot for the corner and for each row's header. The
// grid's children keep that numbering so those announcements name the right cell; the slots
// of what is not shown hold no child.
void InstallStringGridAccessibility();
