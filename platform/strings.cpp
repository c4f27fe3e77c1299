/*
 * Trims and lower-cases text and finds a path's last separator, -1 when there is none.
 */
#include "platform/strings.h"

#include <algorithm>

QString TrimText(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 0x20)
        ++begin;
    // Stops at begin, so all-blank text gives an empty string.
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
    // In C:\a/b the finds are 2, 4 and 1; 4 wins.
    for (const QChar separator : {u'\\', u'/', u':'})
        index = std::max(index, path.lastIndexOf(separator));
    return index;
#else
    return path.lastIndexOf(u'/');
#endif
}
