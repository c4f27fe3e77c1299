#include "platform/strings.h"

#include <array>

QString TrimText(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 0x20)
        --end;
    if (begin == 0 && end == text.size())
        return text;
    return text.mid(begin, end - begin);
}

QString TrimLower(const QString &text)
{
    return TrimText(text).toLower();
}

qsizetype LastSeparatorIndex(const QString &path)
{
#ifdef Q_OS_WIN
    qsizetype index = -1;
    for (const QChar separator : {u'\\', u'/', u':'})
        index = std::max(index, path.lastIndexOf(separator));
    return index;
#else
    return path.lastIndexOf(u'/');
#endif
}

const char16_t *SmallLetterTable()
{
    static const auto table = [] {
        std::array<char16_t, 0x180> small{};
        for (char16_t c = 0; c < small.size(); ++c)
            small[c] = static_cast<char16_t>(QChar::toLower(char32_t(c)));
        return small;
    }();
    return table.data();
}
