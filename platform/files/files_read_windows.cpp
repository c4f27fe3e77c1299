// Reading the whole of a file on Windows: only a file on a disk, read by position.

#include "platform/files/files_windows.h"

#include <algorithm>

namespace files {

namespace detail {

// Gives 0 with the handle open and *size filled in, or an error value with *handle left invalid,
// so a caller has nothing to close after a failure.
int OpenDiskFile(const QByteArray &native, Handle *handle, LARGE_INTEGER *size)
{
    const std::wstring name = Wide(native);
    handle->reset(::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!handle->valid()) {
        // Taken before GetFileAttributesW, which would overwrite the last error.
        const int error = LastErrno();
        // A folder does not open as a file: the system says only that access is denied.
        const DWORD attributes = ::GetFileAttributesW(name.c_str());
        if (error == EACCES && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return EISDIR;
        return error;
    }
    // A pipe or console can open without an error, so the type is checked on the open handle
    // before anything is read from it.
    if (::GetFileType(handle->get()) != FILE_TYPE_DISK) {
        handle->reset();
        return kNotRegularFile;
    }
    if (!::GetFileSizeEx(handle->get(), size)) {
        // Saved before the reset, since closing the handle may change the last error.
        const int error = LastErrno();
        handle->reset();
        return error;
    }
    return 0;
}

namespace {

// Up to `count` bytes from `offset`; -1 with the reason in *error.
long long ReadAt(HANDLE file, long long offset, char *into, DWORD count, int *error)
{
    // The handle is not opened for overlapped work, so the read still waits for its result; the
    // structure only carries the position. Offset 4294967301 splits into OffsetHigh 1 and Offset
    // 5.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<unsigned long long>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(offset) >> 32);
    DWORD got = 0;
    if (!::ReadFile(file, into, count, &got, &at)) {
        // A read by position that starts at or past the end fails with this code; it is turned
        // into 0, which the callers take as the end of the file.
        if (::GetLastError() == ERROR_HANDLE_EOF)
            return 0;
        *error = LastErrno();
        return -1;
    }
    return got;
}

} // namespace

} // namespace detail

using namespace detail;

// The limit may depend on the content: the first bytes go to `maxBytesFor`, and its answer holds
// for the whole file. Every failure is thrown, so a returned array is the content up to the end
// met while reading.
QByteArray ReadFile(const QString &path, const std::function<qint64(QByteArrayView head)> &maxBytesFor)
{
    const QByteArray native = Resolve(path);
    Handle file;
    LARGE_INTEGER size{};
    if (const int error = OpenDiskFile(native, &file, &size))
        ThrowIo(error == ENOENT || error == EACCES || error == EPERM ? QStringLiteral(u"Nie można otworzyć pliku")
                                                                     : QStringLiteral(u"Nie można odczytać pliku"),
                native, error);
    auto fail = [&native](int error) { ThrowIo(QStringLiteral(u"Nie można odczytać pliku"), native, error); };
    int error = 0;
    char head[kHeadBytes];
    // Reading the head uses up nothing, as the loop below starts again from offset 0. A short file
    // gives a shorter head, an empty one an empty head.
    const long long headSize = detail::ReadAt(file.get(), 0, head, sizeof head, &error);
    if (headSize < 0)
        fail(error);
    const qint64 maxBytes = maxBytesFor(QByteArrayView(head, static_cast<qsizetype>(headSize)));
    // Refuses a file already too large before memory is reserved for it.
    if (maxBytes >= 0 && size.QuadPart > maxBytes)
        ThrowTooLarge(native, maxBytes);
    QByteArray content;
    if (size.QuadPart > 0)
        content.reserve(static_cast<qsizetype>(size.QuadPart));
    char buffer[65536];
    for (;;) {
        // The bytes collected so far are the next offset. A file of 70000 bytes comes as 65536,
        // then 4464, then 0, which ends the loop.
        const long long got = detail::ReadAt(file.get(), content.size(), buffer, sizeof buffer, &error);
        if (got < 0)
            fail(error);
        if (got == 0)
            break;
        // A file that grows while it is read is held to the limit all the same.
        if (maxBytes >= 0 && content.size() + got > maxBytes)
            ThrowTooLarge(native, maxBytes);
        content.append(buffer, static_cast<qsizetype>(got));
    }
    return content;
}

// Unlike ReadFile, a file above the limit is cut there and not refused; `unreadBytes`, which may
// be null, receives how much was left.
QByteArray ReadFileStart(const QString &path, qint64 maxBytes, qint64 *unreadBytes)
{
    const QByteArray native = Resolve(path);
    Handle file;
    LARGE_INTEGER size{};
    if (const int error = OpenDiskFile(native, &file, &size))
        ThrowIo(error == ENOENT || error == EACCES || error == EPERM ? QStringLiteral(u"Nie można otworzyć pliku")
                                                                     : QStringLiteral(u"Nie można odczytać pliku"),
                native, error);
    // `maxBytes` must not be negative, since std::clamp needs its bounds in order. The bytes stay
    // uninitialized until read, and the truncate below cuts off those never filled.
    QByteArray content(static_cast<qsizetype>(std::clamp<qint64>(size.QuadPart, 0, maxBytes)), Qt::Uninitialized);
    qsizetype got = 0;
    // One byte past the limit tells whether the file had grown beyond it.
    char past = 0;
    bool more = false;
    int error = 0;
    for (;;) {
        const bool full = got >= maxBytes;
        // Reached at the start for a file reported as empty, or when it outgrows its reported
        // size. With a limit of 100000 the buffer goes from 0 to 65536 and then to 100000, not
        // 131072.
        if (!full && got == content.size())
            content.resize(static_cast<qsizetype>(std::min<qint64>(maxBytes, std::max<qint64>(2 * got, 65536))));
        // Once the limit is reached the extra byte goes to `past`, never into the content. With a
        // limit of 0 this is the first read.
        const long long read = full ? detail::ReadAt(file.get(), got, &past, 1, &error)
                                    : detail::ReadAt(file.get(), got, content.data() + got,
                                                     static_cast<DWORD>(content.size() - got), &error);
        if (read < 0)
            ThrowIo(QStringLiteral(u"Nie można odczytać pliku"), native, error);
        if (read == 0)
            break;
        if (full) {
            more = true;
            break;
        }
        got += static_cast<qsizetype>(read);
    }
    content.truncate(got);
    // A file of 100 bytes read up to 40 leaves 60. One that had 40 at the open and grew gives 1,
    // which then means at least one byte.
    if (unreadBytes)
        *unreadBytes = std::max<qint64>(size.QuadPart - got, more ? 1 : 0);
    return content;
}

// An entry that cannot be opened gives the default state, as a missing one does. If it opens but
// its details cannot be read, it exists with an empty stamp.
EntryState StateOf(const QString &path)
{
    const std::wstring name = Wide(Resolve(path));
    // Opened for its attributes only, links followed, sharing everything: nobody is held up.
    Handle entry(::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!entry.valid())
        return {};
    BY_HANDLE_FILE_INFORMATION info{};
    EntryState state;
    state.exists = true;
    if (!::GetFileInformationByHandle(entry.get(), &info))
        return state;
    state.regularFile =
        ::GetFileType(entry.get()) == FILE_TYPE_DISK && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    // Widening each value to 8 bytes leaves no padding, so equal values give equal stamps of 80
    // bytes. The last access time is left out, as merely reading the file could change it.
    const qint64 fields[] = {info.dwVolumeSerialNumber,
                             info.nFileIndexHigh,
                             info.nFileIndexLow,
                             info.dwFileAttributes,
                             info.nFileSizeHigh,
                             info.nFileSizeLow,
                             info.ftLastWriteTime.dwHighDateTime,
                             info.ftLastWriteTime.dwLowDateTime,
                             info.ftCreationTime.dwHighDateTime,
                             info.ftCreationTime.dwLowDateTime};
    state.stamp = QByteArray(reinterpret_cast<const char *>(fields), sizeof fields);
    return state;
}

} // namespace files
