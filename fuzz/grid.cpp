// Fuzzes the song list's text store (TStringGrid): file names from the disk go into it, and the
// scan and the search compare them with allocation-free folded comparisons and hashes of their
// own. The input is split at its first NUL into two texts a and b. Checked, besides crashes:
// a cell gives back what was written (as text and as UTF-8), a cell equals itself folded, the
// text and UTF-8 forms of every comparison agree, and equal texts have equal hashes, as the
// scan's index relies on.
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
    store.setRowCount(3);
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

    if (!grid->CellEqualsFolded(1, 1, a) || !grid->CellEqualsFoldedUtf8(1, 1, a8.data(), a8.size()))
        Fail("a cell is not equal to its own text", a, b);
    const bool equal = grid->CellEqualsFolded(1, 1, b);
    if (equal != grid->CellEqualsFoldedUtf8(1, 1, b8.data(), b8.size()))
        Fail("the text and UTF-8 comparisons disagree", a, b);
    const std::uint64_t hash = grid->CellFoldedHash(1, 1);
    if (hash != TStringGrid::FoldedHash(a) || hash != TStringGrid::FoldedHashUtf8(a8.data(), a8.size()))
        Fail("a cell's hash differs from its text's", a, b);
    if (equal && (TStringGrid::FoldedHash(b) != hash || TStringGrid::FoldedHashUtf8(b8.data(), b8.size()) != hash))
        Fail("texts that compare equal have different hashes", a, b);
    (void)grid->CellIsBlank(1, 1);
    (void)grid->CellStartsWithLower(1, 1, b);

    return 0;
}
