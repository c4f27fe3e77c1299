// Fuzzes the settings file reader: the bytes of a brzmik.ini as KeyValueLinesFromBytes splits
// them, then every key lookup and conversion that loading the settings makes on that list. The
// list's promises are checked too: items trimmed, no line breaks left in them, no two equal
// after lower-casing; and a cut file's whole lines end at its last line end.
#include "common/u_textfiles.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void Fail(const char *what, const QString &item)
{
    std::fprintf(stderr, "KeyValueLinesFromBytes: %s: \"%s\"\n", what, item.toUtf8().constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QStringList list = KeyValueLinesFromBytes(bytes);

    // The whole lines of a cut file end at its last line end, and nothing after them is one.
    const qsizetype whole = WholeLinesLength(bytes);
    if (whole < 0 || whole > bytes.size() || (whole > 0 && bytes[whole - 1] != '\r' && bytes[whole - 1] != '\n'))
        Fail("the whole lines end elsewhere than at a line end", QString::number(whole));
    if (bytes.indexOf('\r', whole) >= 0 || bytes.indexOf('\n', whole) >= 0)
        Fail("a line end is left after the whole lines", QString::number(whole));

    QSet<QString> seen;
    for (const QString &item : list) {
        if (!item.isEmpty() && (item.front() <= u' ' || item.back() <= u' '))
            Fail("an item is not trimmed", item);
        if (item.contains(u'\r') || item.contains(u'\n'))
            Fail("an item holds a line break", item);
        const QString folded = item.toLower();
        if (seen.contains(folded))
            Fail("two items are equal after lower-casing", item);
        seen.insert(folded);
    }

    static const char *const keys[] = {
        "WybierzKatalog=",          "CzcionkaWTP=",        "RozmiarWTP=", "KolorTla=", "KolorCzcionki=",
        "ListaUtworowPrawaStrona=", "ListaUtworowSzerWys="};
    for (const char *key : keys) {
        const QString value = FindKeyValue(list, QString::fromLatin1(key));
        if (!value.isEmpty() && (value.front() <= u' ' || value.back() <= u' '))
            Fail("a value is not trimmed", value);
        std::int32_t number = 0;
        (void)ConvertIntegerValue(value, &number);
        (void)ReadTextKey(list, QString::fromLatin1(key), QStringLiteral(u"domyślnie"));
    }
    return 0;
}
