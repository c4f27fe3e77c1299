// Paths on Windows: a file dialog or a dropped file may hand over "\" or "/", and a drive's
// colon ends its part of a path as a separator does.

#include "platform/text/strings.h"

qsizetype LastSeparatorIndex(const QString &path)
{
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        const char16_t c = path.at(i).unicode();
        if (c == u'\\' || c == u'/' || c == u':')
            return i;
    }
    return -1;
}
