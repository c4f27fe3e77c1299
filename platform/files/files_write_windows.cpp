// Writing files safely on Windows: a hidden file of ours beside the target, flushed, then moved
// over the old file (a save) or to a name that must still be free (a copy).

#include "platform/files/files_windows.h"

namespace files {

using namespace detail;

namespace {

// A hidden file of ours in `dir`, open for writing and shared with nobody but a rename (so
// that another start of the program never takes it for one left behind). Removed when it
// goes, unless it was moved to its name.
class NewFile {
public:
    explicit NewFile(QByteArray dir) : m_dir(std::move(dir)) {}
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;
    ~NewFile()
    {
        m_file.reset();
        if (!m_name.isEmpty()) {
            const std::wstring name = Wide(path());
            ::SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
            ::DeleteFileW(name.c_str());
        }
    }

    int create(const char *stem)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray name = TemporaryName(stem);
            m_file.reset(::CreateFileW(Wide(JoinNative(m_dir, name)).c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                       CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
            if (m_file.valid()) {
                m_name = name;
                return 0;
            }
            if (::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS)
                return LastErrno();
        }
        return EEXIST;
    }

    int write(const char *data, qint64 size)
    {
        while (size > 0) {
            DWORD written = 0;
            const auto chunk = static_cast<DWORD>(std::min<qint64>(size, 1 << 30));
            if (!::WriteFile(m_file.get(), data, chunk, &written, nullptr))
                return LastErrno();
            data += written;
            size -= written;
        }
        return 0;
    }

    // Flushes the data to the disk and closes the file, which then takes `attributes`.
    int finish(DWORD attributes)
    {
        if (!::FlushFileBuffers(m_file.get()))
            return LastErrno();
        m_file.reset();
        if (!::SetFileAttributesW(Wide(path()).c_str(), attributes))
            return LastErrno();
        return 0;
    }

    // Moves the finished file to `target`: over an old file only with `replace`, else failing
    // when the name is taken. The move reaches the disk before it returns.
    int moveTo(const QByteArray &target, bool replace)
    {
        const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
        if (!::MoveFileExW(Wide(path()).c_str(), Wide(target).c_str(), flags))
            return LastErrno();
        m_name.clear();
        return 0;
    }

private:
    QByteArray path() const { return JoinNative(m_dir, m_name); }

    QByteArray m_dir;
    QByteArray m_name;
    Handle m_file;
};

// What is at `native` when something is: a file on a disk (links followed) gives 0 and its
// attributes; a folder, a device, a pipe or a console gives the reason it is refused.
int ExistingFile(const QByteArray &native, bool *exists, DWORD *attributes)
{
    *exists = false;
    const std::wstring name = Wide(native);
    Handle file(::CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) {
        const DWORD code = ::GetLastError();
        return code == ERROR_FILE_NOT_FOUND ? 0 : ErrnoOf(code);
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileType(file.get()) != FILE_TYPE_DISK)
        return kNotRegularFile;
    if (!::GetFileInformationByHandle(file.get(), &info))
        return LastErrno();
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return EISDIR;
    *exists = true;
    *attributes = info.dwFileAttributes;
    return 0;
}

// The file a link leads to, as the system names it: saving through a link replaces that file
// and keeps the link.
QByteArray LinkTarget(const QByteArray &native)
{
    Handle file(::CreateFileW(Wide(native).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    wchar_t buffer[32768];
    const DWORD size = file.valid() ? ::GetFinalPathNameByHandleW(file.get(), buffer, 32768, FILE_NAME_NORMALIZED) : 0;
    if (size == 0 || size >= 32768)
        return native;
    return Narrow(buffer, static_cast<qsizetype>(size));
}

} // namespace

void ReplaceFile(const QString &path, const QByteArray &content, bool readOnly)
{
    const QString what = QStringLiteral(u"Nie można zapisać pliku");
    QByteArray native = Resolve(path);
    const DWORD linkAttributes = ::GetFileAttributesW(Wide(native).c_str());
    if (linkAttributes != INVALID_FILE_ATTRIBUTES && (linkAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        native = LinkTarget(native);
    // Only a file on a disk is ever replaced: a device (NUL, CON), a pipe or a folder is refused
    // before anything is written, as the read refuses it.
    bool existed = false;
    DWORD old = 0;
    if (int error = ExistingFile(native, &existed, &old))
        ThrowIo(what, native, error);

    NewFile file(DirectoryOf(native));
    if (int error = file.create(kSaveStem))
        ThrowIo(what, native, error);
    if (int error = file.write(content.constData(), content.size()))
        ThrowIo(what, native, error);
    // Between saves the file is read-only and ready for the archive, as SetReadOnly leaves it.
    const DWORD attributes = FILE_ATTRIBUTE_ARCHIVE | (readOnly ? FILE_ATTRIBUTE_READONLY : 0);
    if (int error = file.finish(attributes))
        ThrowIo(what, native, error);
    // A read-only file cannot be replaced: it loses that first, and gets it back should the
    // replacing fail.
    const std::wstring target = Wide(native);
    const bool wasReadOnly = existed && (old & FILE_ATTRIBUTE_READONLY);
    if (wasReadOnly && !::SetFileAttributesW(target.c_str(), old & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)))
        ThrowIo(what, native, LastErrno());
    if (int error = file.moveTo(native, true)) {
        if (wasReadOnly)
            ::SetFileAttributesW(target.c_str(), old);
        ThrowIo(what, native, error);
    }
}

bool CopyFileNoOverwrite(const QString &source, const QString &target, QString *error)
{
    auto fail = [&](int code) {
        if (error)
            *error = ReasonOf(code);
        return false;
    };
    const QByteArray from = Resolve(source);
    const QByteArray to = Resolve(target);
    if (Exists(to))
        return fail(EEXIST);
    Handle in;
    LARGE_INTEGER size{};
    if (int code = OpenDiskFile(from, &in, &size))
        return fail(code);
    // The copy is made under a hidden name of ours and moved to the target's name only when
    // complete; the move refuses a name that is taken, so a file that appeared meanwhile is
    // never replaced, and a failure removes the hidden copy.
    NewFile file(DirectoryOf(to));
    if (int code = file.create(kCopyStem))
        return fail(code);
    char buffer[1 << 16];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(in.get(), buffer, sizeof buffer, &got, nullptr))
            return fail(LastErrno());
        if (got == 0)
            break;
        if (int code = file.write(buffer, got))
            return fail(code);
    }
    if (int code = file.finish(FILE_ATTRIBUTE_ARCHIVE))
        return fail(code);
    if (int code = file.moveTo(to, false))
        return fail(code);
    return true;
}

bool IsReadOnly(const QString &path)
{
    const DWORD attributes = ::GetFileAttributesW(Wide(Resolve(path)).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

bool SetReadOnly(const QString &path, bool readOnly)
{
    const std::wstring name = Wide(Resolve(path));
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    const DWORD wanted =
        readOnly ? attributes | FILE_ATTRIBUTE_READONLY : attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    return ::SetFileAttributesW(name.c_str(), wanted == 0 ? FILE_ATTRIBUTE_NORMAL : wanted) != 0;
}

} // namespace files
