// Fuzzes files::MatchesMask, the "*"/"?" matcher of the directory search. The input is split at
// its first NUL byte into a name and a mask (both UTF-8). Besides crashes, the result is checked
// against a plain dynamic-programming matcher: the search must list exactly the names that the
// mask describes, so a wrong answer is as much a fault as a crash.
#include "platform/files/files.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

bool ReferenceMatch(const QString &name, const QString &mask)
{
    const auto n = static_cast<size_t>(name.size());
    const auto m = static_cast<size_t>(mask.size());
    // row[j]: the first i characters of the name match the first j characters of the mask.
    std::vector<char> previous(m + 1, 0);
    std::vector<char> current(m + 1, 0);
    previous[0] = 1;
    for (size_t j = 1; j <= m; ++j)
        previous[j] = previous[j - 1] && mask.at(static_cast<qsizetype>(j - 1)) == u'*';
    for (size_t i = 1; i <= n; ++i) {
        current[0] = 0;
        const QChar c = name.at(static_cast<qsizetype>(i - 1));
        for (size_t j = 1; j <= m; ++j) {
            const QChar p = mask.at(static_cast<qsizetype>(j - 1));
            if (p == u'*')
                current[j] = static_cast<char>(current[j - 1] || previous[j]);
            else
                current[j] = static_cast<char>(previous[j - 1] && (p == u'?' || p == c));
        }
        previous.swap(current);
    }
    return previous[m] != 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Names and masks are short in practice; long inputs only slow the reference down.
    if (size > 512)
        return 0;
    const char *bytes = reinterpret_cast<const char *>(data);
    std::size_t split = 0;
    while (split < size && bytes[split] != '\0')
        ++split;
    const QString name = QString::fromUtf8(bytes, static_cast<qsizetype>(split));
    const QString mask =
        split < size ? QString::fromUtf8(bytes + split + 1, static_cast<qsizetype>(size - split - 1)) : QString();

    const bool got = files::MatchesMask(name, mask);
    const bool everything = mask == QStringLiteral(u"*.*") || mask == QStringLiteral(u"*");
    const bool want = everything || ReferenceMatch(name.toLower(), mask.toLower());
    if (got != want) {
        std::fprintf(stderr, "MatchesMask(\"%s\", \"%s\") = %d, the mask describes %d\n", name.toUtf8().constData(),
                     mask.toUtf8().constData(), got, want);
        std::abort();
    }
    return 0;
}
