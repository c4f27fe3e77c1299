#include "platform/desktop/programfile.h"

#include <QFileInfo>

QString ProgramFilePath()
{
    // As Qt finds it on Linux.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}
