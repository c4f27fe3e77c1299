#include "platform/desktop/programfile.h"

#include <QDir>

#include <vector>

#include <windows.h>

QString ProgramFilePath()
{
    // A long path does not fit MAX_PATH: the buffer grows until the whole name fits.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD size = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (size == 0)
            return {};
        if (size < buffer.size())
            return QDir::fromNativeSeparators(QString::fromWCharArray(buffer.data(), static_cast<qsizetype>(size)));
        buffer.resize(buffer.size() * 2);
    }
}
