// Paths on Linux: "/" alone separates; a backslash or a colon is part of a name.

#include "platform/text/strings.h"

qsizetype LastSeparatorIndex(const QString &path)
{
    return path.lastIndexOf(u'/');
}
