#pragma once

// What the parts of the file services share: the names of the files and the errors, the
// folder listings, and the calls each system makes its own way. Only platform/files_*.cpp
// include it.

#include "platform/files/files.h"
#include "platform/grid/pagedarray.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace files::detail {

// Not an errno value: a FIFO, a device or a socket where a file is expected.
constexpr int kNotRegularFile = -1;
// Not an errno value: another program holds the file open and will not share it.
constexpr int kUsedElsewhere = -2;

QString ReasonOf(int error);
// The system's own words for an error the list of reasons does not know.
QString SystemReason(int error);

[[noreturn]] void ThrowIo(const QString &what, const QByteArray &native, const QString &reason);
[[noreturn]] void ThrowIo(const QString &what, const QByteArray &native, int error);

QByteArray EncodeName(const QString &name);
bool IsAscii(const char *text, size_t size);
QString DecodeBytes(const char *text, qsizetype size);

// The names our own temporary files may have (a hidden stem and six letters); the next start
// removes those that a killed program left behind (RemoveStaleTemporaryFiles).
constexpr char kSaveStem[] = ".grajnik-save.";
constexpr char kCopyStem[] = ".grajnik-copy.";
constexpr size_t kTemporarySuffixSize = 6;

bool IsTemporaryName(const char *name);
QByteArray TemporaryName(const char *stem);
QByteArray JoinNative(const QByteArray &dir, const QByteArray &name);
// How many bytes of `native` name where the path starts (its root: "/" on Linux, a drive or a
// server's share on Windows), each ending in "/"; 0 for a relative path.
qsizetype RootLength(const QByteArray &native);
QByteArray DirectoryOf(const QByteArray &native);

// Removes what a killed run left in `dir` under a temporary name of ours: a regular file of this
// user that no running program holds its lock on. Returns how many went.
int RemoveStaleTemporaryFilesIn(const QByteArray &dir);

// What tells a folder's listing is still the folder's: its identity and time stamps.
struct FolderStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    long long modified = 0; // nanoseconds since 1970
    long long changed = 0;
    long long size = 0; // what the folder's names take, as a hint
};

// False when `native` is no folder (links followed).
bool StampFolder(const QByteArray &native, FolderStamp *stamp);
long long NowNanoseconds();

// One directory's names as the file system listed them, kept while the directory is unchanged,
// so that the two scans of a refresh and every later lookup of a song's real name cost no
// further listing. Names live in one block, each after its entry type and before a '\0'; the
// case-insensitive index is built on first need.
struct Listing {
    QByteArray path;
    FolderStamp stamp;
    long long listedAt = 0;
    PagedArray<char> names;
    PagedArray<std::uint32_t> offsets;
    std::vector<std::uint32_t> foldedIndex; // open addressing: entry + 1, 0 = empty
    bool sorted = false;                    // in the search's order (SortListing), once needed
    bool complete = true;                   // false: the listing failed after these entries

    size_t count() const { return offsets.size(); }
    const char *name(size_t i) const { return names.data() + offsets[i]; }
    // Each name lies between its entry type and a '\0', right before the next entry's type.
    size_t nameSize(size_t i) const { return (i + 1 < count() ? offsets[i + 1] : names.size() + 1) - offsets[i] - 2; }
    unsigned char type(size_t i) const { return static_cast<unsigned char>(names[offsets[i] - 1]); }

    void add(unsigned char type, const char *entryName, size_t size)
    {
        char *at = names.grow(size + 2);
        at[0] = static_cast<char>(type);
        std::memcpy(at + 1, entryName, size + 1);
        offsets.push_back(static_cast<std::uint32_t>(at + 1 - names.data()));
    }
};

// Reads the entries into `listing`, each with a type byte of the system's own; an error
// part-way keeps those read until then. Returns false when the folder cannot be opened.
bool ReadEntries(Listing &listing, const QByteArray &dirPath);
// Whether an entry of `dirPath` read with `type` is a folder, links followed. On Windows that is
// a folder whose attributes are the directory bit alone: the song search lists a folder with any
// other attribute as it lists a file.
bool IsDirectoryEntry(const QByteArray &dirPath, const char *name, unsigned char type);
// A folder that IsDirectoryEntry does not count, for its other attributes (never, on Linux).
bool IsAttributedFolder(unsigned char type);
// Whether anything has that name, a dangling link included.
bool Exists(const QByteArray &native);

enum class Kind { None, Directory, Other };
Kind KindOf(const QByteArray &native); // links followed

// "Nie można odczytać pliku": larger than `maxBytes`.
[[noreturn]] void ThrowTooLarge(const QByteArray &native, qint64 maxBytes);

} // namespace files::detail
