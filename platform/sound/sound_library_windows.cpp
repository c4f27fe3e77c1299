// Opening the sound libraries on Windows: from the program's own folder (and the system's)
// only, never from the current folder or the PATH, where another library of the same name
// could wait.

#include "platform/sound/sound_library_open.h"

#include <QString>

#include <windows.h>

const char kSdlLibraryFile[] = "SDL2.dll";
const char kSndfileLibraryFile[] = "libsndfile-1.dll";

void *OpenLibrary(const char *fileName, const char *what, std::string *error)
{
    const std::wstring name = QString::fromUtf8(fileName).toStdWString();
    HMODULE library =
        ::LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!library) {
        const DWORD code = ::GetLastError();
        wchar_t *text = nullptr;
        const DWORD size = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                                FORMAT_MESSAGE_IGNORE_INSERTS,
                                            nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
        const QString reason = size > 0 ? QString::fromWCharArray(text, static_cast<qsizetype>(size)).trimmed()
                                        : QStringLiteral(u"błąd systemu %1").arg(code);
        if (text)
            ::LocalFree(text);
        *error = std::string("Nie można wczytać biblioteki ") + what + ": " + fileName + ": " + reason.toStdString();
    }
    return library;
}

void *LibrarySymbol(void *library, const char *name)
{
    return reinterpret_cast<void *>(::GetProcAddress(static_cast<HMODULE>(library), name));
}
