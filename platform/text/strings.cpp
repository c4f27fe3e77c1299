/*
 * Trims by moving two indexes inward, so text of blanks alone comes out empty; text with nothing
 * to trim is returned unchanged.
 */
#include "platform/text/strings.h"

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
