// Fuzzes the song list's text store (TStringGrid): file names from the disk go into it, and the
// scan and the search compare them folded, without allocating, through an index the store
// keeps. The input is split at its first NUL into two texts a and b. Checked, besides crashes:
// a cell gives back what was written (as text and as UTF-8), a cell is found by its own text,
// the text and UTF-8 look-ups agree, and the look-up follows overwritten and emptied cells.
#include "platform/stringgrid.h"

#include <QApplication>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

TStringGrid *grid = nullptr;

[[noreturn]] void Fail(const char *what, const QString &a, const QString &b)
{
    std::fprintf(stderr, "TStringGrid: %s; a = \"%s\", b = \"%s\"\n", what, a.toUtf8().constData(), b.toUtf8().constData());
    std::abort();
}

std::vector<char> Encode(const QString &text)
{
    std::vector<char> out(static_cast<std::size_t>(text.size()) * 3 + 1);
    out.resize(TStringGrid::EncodeCellText(text, out.data()));
    return out;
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
    const QString a = QString::fromUtf8(bytes, static_cast<qsizetype>(split));
    const QString b = split < size ? QString::fromUtf8(bytes + split + 1, static_cast<qsizetype>(size - split - 1)) : QString();
    const std::vector<char> a8 = Encode(a);
    const std::vector<char> b8 = Encode(b);

    grid->setCell(1, 1, a);
    if (grid->Cells(1, 1) != a)
        Fail("a cell does not give back its text", a, b);
    grid->setCellUtf8(1, 2, a8.data(), a8.size());
    if (grid->Cells(1, 2) != a)
        Fail("a cell written as UTF-8 does not give back its text", a, b);

    // Both forms find a's row (when a is not blank), and agree on b.
    const bool blank = grid->CellIsBlank(1, 1);
    if (grid->FindFolded(1, a) != (blank ? -1 : 1) || grid->FindFoldedUtf8(1, a8.data(), a8.size()) != (blank ? -1 : 1))
        Fail("a cell is not found by its own text", a, b);
    const int found = grid->FindFolded(1, b);
    if (found != grid->FindFoldedUtf8(1, b8.data(), b8.size()))
        Fail("the text and UTF-8 look-ups disagree", a, b);
    // b written into the row below, a found there once row 1 is emptied: the index follows.
    grid->setCell(1, 2, b);
    grid->setCell(1, 1, QString());
    if (!blank && grid->FindFolded(1, a) != (found == 1 ? 2 : -1))
        Fail("the look-up does not follow the column's changes", a, b);
    (void)grid->CellStartsWithLower(1, 2, b);
    return 0;
}
