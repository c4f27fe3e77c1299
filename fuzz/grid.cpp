// Fuzzes the song list's text store (TStringGrid): file names from the disk go into it, and the
// scan and the search compare them folded, without allocating, through an index the store
// keeps. The input is split at its first NUL into two names a and b, taken as raw bytes as a
// folder listing gives them. Checked, besides crashes: a cell gives back what was written, a
// cell is found by its own text, the file-name writer lower-cases a name as Qt does (its own
// fast path included) and agrees with the text look-up on what is listed already, and the
// look-up follows overwritten and emptied cells.
#include "platform/files/files.h"
#include "platform/grid/stringgrid.h"

#include <QApplication>
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

TStringGrid *grid = nullptr;

[[noreturn]] void Fail(const char *what, const QString &a, const QString &b)
{
    std::fprintf(stderr, "TStringGrid: %s; a = \"%s\", b = \"%s\"\n", what, a.toUtf8().constData(),
                 b.toUtf8().constData());
    std::abort();
}

// The folder of the written paths; its dot must not be taken for a name's.
const QString kDir = QStringLiteral(u"/muzyka.d/");

// Writes a name as the scan does, checks the path and name against Qt's lower-casing of the
// decoded name, and returns whether it was written.
bool AddChecked(TFileNameWriter &writer, int row, const QByteArray &name, const QString &a, const QString &b)
{
    const QString expected = kDir + files::DecodeName(name).toLower();
    const int listed = grid->FindFolded(1, expected);
    const bool written = writer.Add(row, name.constData(), static_cast<std::size_t>(name.size()));
    if (written != (listed < 0))
        Fail("the writer and the text look-up disagree on a listed path", a, b);
    if (written && grid->Cells(1, row) != expected)
        Fail("a written path is not the folder and the name lower-cased as Qt does", a, b);
    if (written && grid->Cells(2, row) != expected.mid(kDir.size()))
        Fail("a written name is not the path's file-name part", a, b);
    return written;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication app(*argc, *argv);
    static TStringGrid store;
    store.setColCount(3);
    store.setRowCount(4);
    grid = &store;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 4096)
        return 0;
    const char *bytes = reinterpret_cast<const char *>(data);
    std::size_t split = 0;
    while (split < size && bytes[split] != '\0')
        ++split;
    const QByteArray rawA(bytes, static_cast<qsizetype>(split));
    const QByteArray rawB =
        split < size ? QByteArray(bytes + split + 1, static_cast<qsizetype>(size - split - 1)) : QByteArray();
    const QString a = QString::fromUtf8(rawA);
    const QString b = QString::fromUtf8(rawB);

    grid->setCell(1, 1, a);
    if (grid->Cells(1, 1) != a)
        Fail("a cell does not give back its text", a, b);
    const bool blank = grid->CellIsBlank(1, 1);
    if (grid->FindFolded(1, a) != (blank ? -1 : 1))
        Fail("a cell is not found by its own text", a, b);

    // a and b as listed names, into rows 2 and 3 of a column that holds the text a in row 1.
    grid->setCell(1, 2, QString());
    grid->setCell(1, 3, QString());
    TFileNameWriter writer(*grid, kDir, 1, 2, TFileNameWriter::Name::WithExtension);
    const bool wroteA = AddChecked(writer, 2, rawA, a, b);
    AddChecked(writer, 3, rawB, a, b);
    if (wroteA && AddChecked(writer, 3, rawA, a, b))
        Fail("a name just written is not found again", a, b);

    // The text b written into the row below, a found there once row 1 is emptied: the index
    // follows the column's changes.
    const int found = grid->FindFolded(1, b);
    grid->setCell(1, 3, QString());
    grid->setCell(1, 2, b);
    grid->setCell(1, 1, QString());
    if (!blank && grid->FindFolded(1, a) != (found == 1 ? 2 : -1))
        Fail("the look-up does not follow the column's changes", a, b);
    (void)grid->CellStartsWithLower(1, 2, b);
    return 0;
}
