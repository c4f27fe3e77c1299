#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstddef>
#include <functional>
#include <stdexcept>

// File services for a program that lower-cases every path it builds. On a case-sensitive file
// system each path is resolved to the entry that really exists: the exact name first, then a
// case-insensitive match, component by component. A path whose last part does not exist yet
// resolves its directory only. Every file operation of the program goes through here.
namespace files {

// An I/O failure; what() is a Polish message that names the file and the system's reason.
class IoError : public std::runtime_error {
public:
    explicit IoError(const QString &message);
    QString message() const { return QString::fromUtf8(what()); }
};

// The native (byte) path of `path` after case-insensitive resolution.
QByteArray Resolve(const QString &path);

// Decodes a name as the file system gave it: UTF-8 when valid, else windows-1250.
QString DecodeName(const QByteArray &name);

bool FileExists(const QString &path);      // a file (links followed); a directory does not count
bool DirectoryExists(const QString &path); // links followed

struct Entry {
    QString name;
    bool isDirectory = false; // links followed: a link to a folder is a directory, a broken link is not
    bool isHidden = false;    // a leading dot
};

// Calls `visit` for every entry of `dir` whose name matches `mask` ("*" and "?", letter case
// ignored; "*.*" matches every name), "." and ".." included, in the order of the names'
// upper-case forms compared UTF-16 unit by unit (each unit's capital; equal forms by their
// bytes), whatever order the file system keeps them in. Returns false when the directory
// cannot be listed; a listing that fails part-way visits the entries read until then first.
bool ForEachEntry(const QString &dir, const QString &mask, const std::function<void(const Entry &)> &visit);

// An entry with its name as the file system gave it: DecodeName makes it text.
struct RawEntry {
    const char *name = nullptr; // followed by a '\0'
    std::size_t size = 0;
    bool isDirectory = false; // a folder as the song search counts one (see ForEachRawEntry)
    bool isFolder = false;    // a folder of any attributes
    bool isHidden = false;
};

// What ForEachRawEntry tells before its first visit.
struct EntryCounts {
    std::size_t matching = 0;  // entries that will be visited, at most
    std::size_t nameBytes = 0; // the bytes of their names
    std::size_t listed = 0;    // entries in the folder, whatever their names
};

// ForEachEntry without decoding the names. Before the first visit, `before` learns the counts,
// so that the caller can make room for every entry at once. A name is valid until the next
// call into files.
bool ForEachRawEntry(const QString &dir, const QString &mask, const std::function<void(const EntryCounts &)> &before,
                     const std::function<void(const RawEntry &)> &visit);

// The sub-folders of `dir` of any attributes ("." and ".." included), each named as the program names paths
// (TrimLower of its decoded name), in the directory search's order. A folder is given only when
// that name leads back to it: a name that is not UTF-8 may read, once decoded and lower-cased,
// as another folder's name (or be trimmed into another), and would reach that one or none.
QStringList FoldersByProgramNames(const QString &dir);

// "*" and "?" wildcards, letter case ignored; "*.*" matches every name, as on the target system.
bool MatchesMask(const QString &name, const QString &mask);

// The whole file; throws IoError when it is missing, cannot be read or is no regular file: a
// folder, a FIFO, a device or a socket is refused at once, never waited on or read from.
QByteArray ReadFile(const QString &path);
// The same, but a file of more than `maxBytes` bytes is refused with IoError before it is read.
QByteArray ReadFile(const QString &path, qint64 maxBytes);

// The same, with the limit chosen by what the file begins with (its first kHeadBytes bytes, or
// all of a shorter file): a kind of file that carries pictures beside its text may be larger.
constexpr qsizetype kHeadBytes = 16;
QByteArray ReadFile(const QString &path, const std::function<qint64(QByteArrayView head)> &maxBytesFor);

// The first `maxBytes` bytes of the file, or all of a shorter one; otherwise as ReadFile (a file
// that is no regular file is refused at once). `*unreadBytes` learns how much of the file was
// left unread: its size at the open less what was read, and at least 1 when it grew past the
// limit while being read.
QByteArray ReadFileStart(const QString &path, qint64 maxBytes, qint64 *unreadBytes);

// What stands under a name now, links followed (a dangling link is nothing). `stamp` is the same for the same entry in
// the same state and changes when the entry is replaced, written to, or given another owner or mode.
struct EntryState {
    bool exists = false;
    bool regularFile = false;
    QByteArray stamp;
    bool operator==(const EntryState &) const = default;
};
EntryState StateOf(const QString &path);

// Far beyond any real settings file or song text: a larger one is an error, not something to
// hold the window up with. A word processor's song text may carry a picture (stored as hex,
// often twice), which its reader skips quickly; the text it shows is held to the plain limit.
constexpr qint64 kSettingsFileMaxBytes = 1024 * 1024;
constexpr qint64 kSongTextMaxBytes = 1024 * 1024;
constexpr qint64 kRtfSongTextMaxBytes = 32 * 1024 * 1024;

// Writes `content` to a new file beside `path`, flushes it to disk and renames it over `path`,
// then flushes the folder. The new file has the old one's owner, group and mode (a new one the
// mode 0666 less the umask), less the write bits when `readOnly` and with the owner's write bit
// otherwise (as SetReadOnly leaves it), before it takes the name. When
// `path` is a symbolic link (or a chain of them), the file it leads to is replaced that way and
// the link stays; a dangling link's file is created; a link to anything but a regular file (a
// device, a FIFO, a folder) is refused. On any failure the old file stays as it was, no
// temporary file is left, and IoError is thrown; only a folder that cannot be flushed after the
// rename fails the save with the new content already under the name (it may not outlive a
// power cut).
void ReplaceFile(const QString &path, const QByteArray &content, bool readOnly);

// Copies `source` to `target` only when no entry of the target's name exists (in any letter
// case). The source is taken exactly as given when it exists so; only a source that does not
// is looked for in another letter case. A source that is no regular file is not copied. The
// data go to an unnamed file in the target's folder, linked in under the target's name only
// when complete; on a file system that cannot do that, the target is created exclusively and
// removed again should the copy fail. A failed copy leaves nothing behind. Returns whether it
// copied; `error` receives the reason otherwise.
bool CopyFileNoOverwrite(const QString &source, const QString &target, QString *error = nullptr);

bool IsReadOnly(const QString &path);
bool SetReadOnly(const QString &path, bool readOnly);

// Removes the temporary files a killed run of the program left in `dir`, and nothing else: only
// our own hidden names, only regular files of this user, and none that a running program holds.
// PrefetchListing does the same for the folder it reads.
void RemoveStaleTemporaryFiles(const QString &dir);

// Drops the cached directory listings (tests that change folders behind the program's back).
void ForgetListings();

// Starts reading `dir`'s listing on a thread of its own, so that the first look into the folder
// (a refresh at start-up) finds it read while the program was busy with its windows; that look
// waits for it if need be, and checks it as any cached listing. One folder at a time: a call
// while one is still to be taken does nothing.
void PrefetchListing(const QString &dir);

} // namespace files
