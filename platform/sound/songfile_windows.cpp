// A song's file on Windows: a file on a disk only (never a pipe, a console or a device), read
// by position.

#include "platform/sound/songdecoder.h"

#include <QString>

#include <string>

#include <windows.h>

namespace {

// OpenSongFile turns a UTF-8 path into a disk file's handle and size, which a FileBytes then
// keeps, closing the handle when destroyed. Reads pass their offset with each call and don't rely
// on the file pointer. When opening fails, Reason words the system's error code for *why.
class FileBytes final : public SongBytes {
public:
    FileBytes(HANDLE file, qint64 size) : m_file(file), m_size(size) {}
    ~FileBytes() override { ::CloseHandle(m_file); }
    qint64 Size() const override { return m_size; }
    qint64 ReadAt(qint64 offset, char *into, qint64 count) override
    {
        qint64 done = 0;
        while (done < count) {
            OVERLAPPED at{};
            // An offset of 5 GiB, 0x140000000, splits into Offset 0x40000000 and OffsetHigh 1. The
            // handle is opened without FILE_FLAG_OVERLAPPED, so ReadFile still waits for the data.
            at.Offset = static_cast<DWORD>(static_cast<quint64>(offset + done) & 0xFFFFFFFFu);
            at.OffsetHigh = static_cast<DWORD>(static_cast<quint64>(offset + done) >> 32);
            DWORD got = 0;
            // ReadFile counts in a DWORD, so a 3 GiB request goes in steps of at most 1 GiB.
            const auto wanted = static_cast<DWORD>(std::min<qint64>(count - done, 1 << 30));
            if (!::ReadFile(m_file, into + done, wanted, &got, &at) || got == 0)
                break;
            done += got;
        }
        return done;
    }

private:
    HANDLE m_file;
    qint64 m_size;
};

std::string Reason(DWORD code)
{
    wchar_t *text = nullptr;
    // The system allocates the text and stores its address through the cast pointer, hence
    // LocalFree below; inserts stay unexpanded because no arguments are passed.
    const DWORD size =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString reason = size > 0 ? QString::fromWCharArray(text, static_cast<qsizetype>(size)).trimmed()
                              : QStringLiteral(u"błąd systemu %1").arg(code);
    if (text)
        ::LocalFree(text);
    while (reason.endsWith(u'.'))
        reason.chop(1);
    return reason.toStdString();
}

} // namespace

std::unique_ptr<SongBytes> OpenSongFile(const QByteArray &native, std::string *why)
{
    if (native.isEmpty()) {
        *why = Reason(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    const std::wstring name = QString::fromUtf8(native).toStdWString();
    const HANDLE file =
        ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // Saved first, since GetFileAttributesW may overwrite the last error.
        const DWORD code = ::GetLastError();
        // CreateFileW refuses a directory without FILE_FLAG_BACKUP_SEMANTICS, so the attributes
        // tell that case from other failures.
        const DWORD attributes = ::GetFileAttributesW(name.c_str());
        *why = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? "to nie jest plik"
                                                                                                : Reason(code);
        return nullptr;
    }
    LARGE_INTEGER size{};
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileSizeEx(file, &size)) {
        ::CloseHandle(file);
        *why = "to nie jest plik";
        return nullptr;
    }
    if (size.QuadPart == 0) {
        ::CloseHandle(file);
        *why = "plik jest pusty";
        return nullptr;
    }
    return std::make_unique<FileBytes>(file, static_cast<qint64>(size.QuadPart));
}
