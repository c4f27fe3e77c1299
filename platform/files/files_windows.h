#pragma once

// What the Windows parts of the file services share: paths as the system's UTF-16 names and
// its error codes as the reasons the program gives.

#include "platform/files/files_internal.h"

#include <string>

#include <windows.h>

// files::ReplaceFile is ours, not the system's ReplaceFileW.
#undef ReplaceFile

namespace files::detail {

// The native path (UTF-8, "/" or "\" between names) as a name for the …W calls.
std::wstring Wide(const QByteArray &native);
// A name from the system back as the program's native path.
QByteArray Narrow(const wchar_t *name, qsizetype size = -1);

// GetLastError's code as the errno value whose reason says the same (kUsedElsewhere for a
// sharing violation); a code with none is kept above kWindowsErrorBase for SystemReason.
constexpr int kWindowsErrorBase = 1 << 20;
int ErrnoOf(DWORD error);
inline int LastErrno()
{
    return ErrnoOf(::GetLastError());
}

// Closes a handle when it goes.
class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : m_handle(handle) {}
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    ~Handle() { reset(); }
    HANDLE get() const { return m_handle; }
    bool valid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
    void reset(HANDLE handle = INVALID_HANDLE_VALUE)
    {
        if (valid())
            ::CloseHandle(m_handle);
        m_handle = handle;
    }

private:
    HANDLE m_handle;
};

// Opens `native` for reading when it is a file on a disk: a folder, a pipe, a console or a
// device (NUL, CON) is refused with the reason, never waited on. Every other program may go on
// reading, writing or renaming it meanwhile.
int OpenDiskFile(const QByteArray &native, Handle *handle, LARGE_INTEGER *size);

} // namespace files::detail
