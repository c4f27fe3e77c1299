// The file services' listing and look-up on Windows: the directory search with the entries'
// real attributes, names as UTF-16.

#include "platform/files/files_windows.h"

#include <cerrno>

namespace files::detail {

// Both separators end up as a backslash, so callers may pass either.
std::wstring Wide(const QByteArray &native)
{
    std::wstring name = QString::fromUtf8(native).toStdWString();
    for (wchar_t &c : name)
        if (c == L'/')
            c = L'\\';
    return name;
}

// With the default size of -1 the name is read up to its terminating null.
QByteArray Narrow(const wchar_t *name, qsizetype size)
{
    return QString::fromWCharArray(name, size).toUtf8();
}

// Several system codes share one errno value, so callers can test for ENOENT or EACCES as on
// Linux. A code without a counterpart is shifted, not lost: 1234 becomes 1048576 + 1234 = 1049810,
// and SystemReason subtracts the base again.
int ErrnoOf(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
        return EACCES;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
        return ENAMETOOLONG;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return kUsedElsewhere;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
        return EIO;
    case ERROR_CANT_RESOLVE_FILENAME:
        return ELOOP;
    default:
        return kWindowsErrorBase + static_cast<int>(error);
    }
}

QString SystemReason(int error)
{
    if (error < kWindowsErrorBase)
        return QString::fromLocal8Bit(std::strerror(error));
    wchar_t *text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address in
    // `text`, hence the cast and the LocalFree below. Inserts are ignored because no arguments are
    // passed for them.
    const DWORD size = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(error - kWindowsErrorBase), 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString reason = size > 0 ? QString::fromWCharArray(text, static_cast<qsizetype>(size)).trimmed()
                              : QStringLiteral(u"błąd systemu %1").arg(error - kWindowsErrorBase);
    if (text)
        ::LocalFree(text);
    // Full stops at the end are dropped, so the reason can stand inside a longer sentence.
    while (reason.endsWith(u'.'))
        reason.chop(1);
    return reason;
}

// The length of the part that names no entry of its own: "C:/a" gives 3, "C:a" 2, "//srv/share/x"
// 12, "/a" 1 and "a" 0.
qsizetype RootLength(const QByteArray &native)
{
    // Checks the bounds itself, so it may be asked about a position past the end.
    auto separator = [&native](qsizetype i) { return i < native.size() && (native[i] == '/' || native[i] == '\\'); };
    // "C:/", and "C:" alone (the drive's own current folder).
    if (native.size() >= 2 && native[1] == ':' && ((native[0] | 0x20) >= 'a' && (native[0] | 0x20) <= 'z'))
        return separator(2) ? 3 : 2;
    // "//server/share/"
    if (separator(0) && separator(1)) {
        // Starts after the two leading separators and passes two names, each with one separator if
        // it has one. "//srv" without a share therefore gives its whole length, 5.
        qsizetype i = 2;
        for (int part = 0; part < 2; ++part) {
            while (i < native.size() && !separator(i))
                ++i;
            if (i < native.size())
                ++i;
        }
        return i;
    }
    return separator(0) ? 1 : 0;
}

namespace {

// A time equal to the constant gives 0, and one tick later gives 100.
long long UnixNanoseconds(const FILETIME &time)
{
    ULARGE_INTEGER ticks;
    ticks.LowPart = time.dwLowDateTime;
    ticks.HighPart = time.dwHighDateTime;
    // 100 ns ticks since 1601.
    return (static_cast<long long>(ticks.QuadPart) - 116444736000000000LL) * 100;
}

// The type byte of a listed entry: its attributes are the directory bit and nothing else (the
// directory search's rule for a folder that is no song), another folder, or anything else.
constexpr unsigned char kPlainFolder = 1;
constexpr unsigned char kOtherFolder = 2;
constexpr unsigned char kNotFolder = 3;

unsigned char TypeOf(DWORD attributes)
{
    // An exact comparison, not a bit test: a folder that is also hidden has a second bit set and
    // falls through to kOtherFolder.
    if (attributes == FILE_ATTRIBUTE_DIRECTORY)
        return kPlainFolder;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? kOtherFolder : kNotFolder;
}

// Searches `dir` for every entry, "." and ".." included.
HANDLE FindFirst(const QByteArray &dir, WIN32_FIND_DATAW *found)
{
    std::wstring pattern = Wide(dir);
    // "C:\a" becomes "C:\a\*", but "C:" becomes "C:*": a backslash there would turn the drive's
    // current folder into its root.
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L':')
        pattern += L'\\';
    pattern += L'*';
    // The basic level leaves out the short 8.3 names, which nothing here reads, and the large
    // fetch asks for bigger batches per query.
    return ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, found, FindExSearchNameMatch, nullptr,
                              FIND_FIRST_EX_LARGE_FETCH);
}

} // namespace

// Gives the number of files marked for deletion, 0 when the search cannot start. A file that
// cannot be opened or marked is passed over and the search goes on.
int RemoveStaleTemporaryFilesIn(const QByteArray &dir)
{
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirst(dir, &found);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    int removed = 0;
    do {
        const QByteArray name = Narrow(found.cFileName);
        // Folders and reparse points, symbolic links among them, are left alone even when their
        // name matches.
        if (!IsTemporaryName(name.constData()) || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
            (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        // A running program holds its temporary file open without sharing it for deletion, so the
        // open fails for that one; the file opened is the one deleted, through its handle.
        Handle file(::CreateFileW(Wide(JoinNative(dir, name)).c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!file.valid() || ::GetFileType(file.get()) != FILE_TYPE_DISK)
            continue;
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        // A hidden or read-only left-over must lose that first.
        ::SetFileAttributesW(Wide(JoinNative(dir, name)).c_str(), FILE_ATTRIBUTE_NORMAL);
        // This only marks the file; it goes when its handle closes, which `file` does at the end
        // of each round.
        if (::SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof disposition))
            ++removed;
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return removed;
}

bool StampFolder(const QByteArray &native, FolderStamp *stamp)
{
    // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS. Full sharing lets other
    // programs go on using or renaming it.
    Handle folder(::CreateFileW(Wide(native).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!folder.valid() || !::GetFileInformationByHandle(folder.get(), &info) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    FILE_BASIC_INFO basic{};
    const bool hasBasic = ::GetFileInformationByHandleEx(folder.get(), FileBasicInfo, &basic, sizeof basic);
    stamp->device = info.dwVolumeSerialNumber;
    // The two 32-bit halves form one number: high 1 and low 5 give 4294967301.
    stamp->inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    stamp->modified = UnixNanoseconds(info.ftLastWriteTime);
    stamp->changed = hasBasic ? basic.ChangeTime.QuadPart : stamp->modified;
    // Set to a constant, so the size never tells two folder stamps apart on Windows.
    stamp->size = 0;
    return true;
}

// In the same unit and from the same epoch as the `modified` time of StampFolder, so the two can
// be compared.
long long NowNanoseconds()
{
    FILETIME now;
    ::GetSystemTimePreciseAsFileTime(&now);
    return UnixNanoseconds(now);
}

bool ReadEntries(Listing &listing, const QByteArray &dirPath)
{
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirst(dirPath, &found);
    // That one error counts as a folder read without entries; any other makes the call fail.
    if (search == INVALID_HANDLE_VALUE)
        return ::GetLastError() == ERROR_FILE_NOT_FOUND; // an empty drive's root has no "." either
    do {
        const QByteArray name = Narrow(found.cFileName);
        listing.add(TypeOf(found.dwFileAttributes), name.constData(), static_cast<size_t>(name.size()));
    } while (::FindNextFileW(search, &found));
    // FindNextFileW returns false both at the end and on a failure, so the last error decides. It
    // must be read before FindClose, which may change it.
    listing.complete = ::GetLastError() == ERROR_NO_MORE_FILES;
    ::FindClose(search);
    return true;
}

// The type byte from TypeOf settles it without asking the system again. A folder with further
// attributes gives false here and true from IsAttributedFolder.
bool IsDirectoryEntry(const QByteArray &, const char *, unsigned char type)
{
    return type == kPlainFolder;
}

bool IsAttributedFolder(unsigned char type)
{
    return type == kOtherFolder;
}

bool Exists(const QByteArray &native)
{
    return ::GetFileAttributesW(Wide(native).c_str()) != INVALID_FILE_ATTRIBUTES;
}

Kind KindOf(const QByteArray &native)
{
    // These are the attributes of the name itself: a symbolic link is not followed, so one to a
    // missing folder still gives Kind::Directory.
    const DWORD attributes = ::GetFileAttributesW(Wide(native).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return Kind::None;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::Directory : Kind::Other;
}

} // namespace files::detail
