#include "platform/files.h"

#include "platform/codepage.h"
#include "platform/log.h"
#include "platform/pagedarray.h"
#include "platform/strings.h"

#include <QRandomGenerator>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <list>
#include <memory>
#include <new>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace files {

namespace {

// Not an errno value: a FIFO, a device or a socket where a file is expected.
constexpr int kNotRegularFile = -1;

QString ReasonOf(int error)
{
    switch (error) {
    case ENOENT:
        return QStringLiteral(u"plik lub folder nie istnieje");
    case EACCES:
    case EPERM:
        return QStringLiteral(u"brak dostępu");
    case EROFS:
        return QStringLiteral(u"system plików jest tylko do odczytu");
    case ENOSPC:
        return QStringLiteral(u"brak miejsca na dysku");
#ifdef EDQUOT
    case EDQUOT:
        return QStringLiteral(u"przekroczony przydział miejsca na dysku");
#endif
    case EISDIR:
        return QStringLiteral(u"to jest folder, a nie plik");
    case ENOTDIR:
        return QStringLiteral(u"część ścieżki nie jest folderem");
    case EIO:
        return QStringLiteral(u"błąd wejścia/wyjścia");
    case EEXIST:
        return QStringLiteral(u"plik już istnieje");
    case ENAMETOOLONG:
        return QStringLiteral(u"za długa nazwa pliku");
    case ELOOP:
        return QStringLiteral(u"za dużo dowiązań symbolicznych po drodze");
    case ENXIO:
    case kNotRegularFile:
        return QStringLiteral(u"to nie jest zwykły plik");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

// The file is named as it is on disk, not as the program spelled it.
[[noreturn]] void ThrowIo(const QString &what, const QByteArray &native, const QString &reason)
{
    throw IoError(QStringLiteral(u"%1 „%2”: %3.").arg(what, DecodeName(native), reason));
}

[[noreturn]] void ThrowIo(const QString &what, const QByteArray &native, int error)
{
    ThrowIo(what, native, ReasonOf(error));
}

QByteArray EncodeName(const QString &name)
{
    return name.toUtf8();
}

bool IsAscii(const char *text, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80)
            return false;
    return true;
}

QString DecodeBytes(const char *text, qsizetype size)
{
    if (IsAscii(text, static_cast<size_t>(size)))
        return QString::fromLatin1(text, size);
    const QByteArrayView bytes(text, size);
    if (bytes.isValidUtf8())
        return QString::fromUtf8(bytes);
    return DecodeCp1250(bytes.toByteArray());
}

// The names our own temporary files may have (a hidden stem and six letters); the next start
// removes those that a killed program left behind (RemoveStaleTemporaryFiles).
constexpr char kSaveStem[] = ".grajnik-save.";
constexpr char kCopyStem[] = ".grajnik-copy.";
constexpr size_t kTemporarySuffixSize = 6;

bool IsTemporaryName(const char *name)
{
    const size_t size = std::strlen(name);
    for (const char *stem : {kSaveStem, kCopyStem}) {
        const size_t stemSize = std::strlen(stem);
        if (size == stemSize + kTemporarySuffixSize && std::strncmp(name, stem, stemSize) == 0)
            return true;
    }
    return false;
}

// Removes what a killed run left in `dir` under a temporary name of ours: a regular file of this
// user that no running program holds its lock on. Returns how many went.
int RemoveStaleTemporaryFilesIn(const QByteArray &dir)
{
    DIR *listing = ::opendir(dir.constData());
    if (!listing)
        return 0;
    const int dirFd = ::dirfd(listing);
    int removed = 0;
    while (const dirent *entry = ::readdir(listing)) {
        if (!IsTemporaryName(entry->d_name))
            continue;
        const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino && ::unlinkat(dirFd, entry->d_name, 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(listing);
    return removed;
}

// One directory's names as the file system listed them, kept while the directory is unchanged,
// so that the two scans of a refresh and every later lookup of a song's real name cost no
// further listing. Names live in one block, each after its entry type and before a '\0'; the
// case-insensitive index is built on first need.
struct Listing {
    QByteArray path;
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    timespec changed{};
    timespec listedAt{};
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

bool HoldsTemporaryName(const Listing &listing)
{
    for (size_t i = 0; i < listing.count(); ++i)
        if (listing.name(i)[0] == '.' && IsTemporaryName(listing.name(i)))
            return true;
    return false;
}

// The directory search returns a folder's names in the order of their upper-case forms,
// compared UTF-16 unit by unit, as the file system the program was designed for keeps them
// (its table maps each unit to one capital), so the list reads the same on every file system.
// Names with equal upper-case forms follow the order of their bytes.
class ListingSorter {
public:
    explicit ListingSorter(Listing &listing) : m_listing(listing)
    {
        const size_t count = listing.count();
        m_starts.reserve(count + 1);
        m_keys.reserve(listing.names.size());
        for (size_t i = 0; i < count; ++i) {
            m_starts.push_back(static_cast<std::uint32_t>(m_keys.size()));
            addKey(listing.name(i), listing.nameSize(i));
        }
        m_starts.push_back(static_cast<std::uint32_t>(m_keys.size()));
    }

    // The entries in key order.
    void sortInto(PagedArray<std::uint32_t> &order)
    {
        const size_t count = m_listing.count();
        PagedArray<Item> items;
        Item *begin = items.grow(count);
        for (size_t i = 0; i < count; ++i) {
            begin[i].entry = static_cast<std::uint32_t>(i);
            begin[i].start = m_starts[i];
            begin[i].size = m_starts[i + 1] - m_starts[i];
            begin[i].chunk = chunkAt(begin[i], 0);
        }
        std::sort(begin, begin + count, [](const Item &a, const Item &b) { return a.chunk < b.chunk; });
        // The keys laid out in this order, so that sorting a run further reads one stretch of
        // them instead of jumping about the whole block.
        PagedArray<char16_t> keys;
        keys.reserve(m_keys.size());
        for (Item *it = begin; it != begin + count; ++it) {
            char16_t *at = keys.grow(it->size);
            std::memcpy(at, m_keys.data() + it->start, it->size * sizeof(char16_t));
            it->start = static_cast<std::uint32_t>(at - keys.data());
        }
        m_keys.swap(keys);
        keys.release();
        sortRuns(begin, begin + count, 0);
        order.resize(count);
        for (size_t i = 0; i < count; ++i)
            order[i] = begin[i].entry;
    }

private:
    // An entry with four units of its key, from where the run being sorted differs.
    struct Item {
        std::uint64_t chunk;
        std::uint32_t start;
        std::uint32_t size;
        std::uint32_t entry;
    };

    void put(char16_t unit)
    {
        if (unit >= u'a' && unit <= u'z')
            unit = static_cast<char16_t>(unit - 32);
        else if (unit >= 0x80)
            unit = QChar(unit).toUpper().unicode();
        m_keys.push_back(unit);
    }

    void addKey(const char *name, size_t size)
    {
        const auto *p = reinterpret_cast<const unsigned char *>(name);
        const unsigned char *end = p + size;
        if (!QByteArrayView(name, static_cast<qsizetype>(size)).isValidUtf8()) {
            for (const QChar unit : DecodeBytes(name, static_cast<qsizetype>(size)))
                put(unit.unicode());
            return;
        }
        while (p < end) {
            const unsigned c = *p;
            if (c < 0x80) {
                put(static_cast<char16_t>(c));
                p += 1;
            } else if (c < 0xE0) {
                put(static_cast<char16_t>(((c & 0x1Fu) << 6) | (p[1] & 0x3Fu)));
                p += 2;
            } else if (c < 0xF0) {
                put(static_cast<char16_t>(((c & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu)));
                p += 3;
            } else {
                // Beyond the 16-bit range: a surrogate pair, which has no capital.
                const char32_t cp =
                    ((c & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
                m_keys.push_back(QChar::highSurrogate(cp));
                m_keys.push_back(QChar::lowSurrogate(cp));
                p += 4;
            }
        }
    }

    // Four units of the key from `depth` on, the first in the high bits; 0 past its end (no
    // name holds U+0000, so a key that ends sorts before every longer one).
    std::uint64_t chunkAt(const Item &item, size_t depth) const
    {
        std::uint64_t chunk = 0;
        for (size_t u = depth; u < depth + 4; ++u)
            chunk = (chunk << 16) | (u < item.size ? m_keys[item.start + u] : 0u);
        return chunk;
    }

    // Orders each run of equal chunks in [begin, end) (sorted by the chunk at `depth`) by the
    // rest of its keys: four units at a time, so a long shared beginning (an artist's name)
    // costs a pass per four units, not a comparison of it per pair.
    void sortRuns(Item *begin, Item *end, size_t depth)
    {
        for (Item *run = begin; run != end;) {
            Item *runEnd = run + 1;
            while (runEnd != end && runEnd->chunk == run->chunk)
                ++runEnd;
            if (runEnd - run > 1) {
                if ((run->chunk & 0xFFFF) == 0) { // every key of the run has ended: equal keys
                    std::sort(run, runEnd, [this](const Item &a, const Item &b) {
                        return std::strcmp(m_listing.name(a.entry), m_listing.name(b.entry)) < 0;
                    });
                } else {
                    for (Item *it = run; it != runEnd; ++it)
                        it->chunk = chunkAt(*it, depth + 4);
                    if (std::any_of(run + 1, runEnd, [run](const Item &item) { return item.chunk != run->chunk; }))
                        std::sort(run, runEnd, [](const Item &a, const Item &b) { return a.chunk < b.chunk; });
                    sortRuns(run, runEnd, depth + 4);
                }
            }
            run = runEnd;
        }
    }

    Listing &m_listing;
    PagedArray<char16_t> m_keys;
    PagedArray<std::uint32_t> m_starts;
};

// Puts the listing's entries in the directory search's order, once: later visits then read
// its names front to back.
void SortListing(Listing &listing)
{
    PagedArray<std::uint32_t> order;
    ListingSorter(listing).sortInto(order);
    Listing sorted;
    sorted.names.reserve(listing.names.size());
    sorted.offsets.reserve(listing.count());
    for (size_t k = 0; k < order.size(); ++k)
        sorted.add(listing.type(order[k]), listing.name(order[k]), listing.nameSize(order[k]));
    listing.names.swap(sorted.names);
    listing.offsets.swap(sorted.offsets);
    listing.foldedIndex.clear(); // entry numbers have changed
    listing.sorted = true;
}

bool SameTime(const timespec &a, const timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

long long Nanoseconds(const timespec &t)
{
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// A change made right after the listing could leave the folder's time stamp as it was when the
// listing started within the same clock tick; such a listing is not trusted again.
bool IsRacy(const Listing &listing)
{
    const long long window = listing.modified.tv_nsec == 0 ? 2000000000LL : 50000000LL;
    return Nanoseconds(listing.listedAt) - Nanoseconds(listing.modified) < window;
}

// Lives on the UI thread, but for the one listing that may be read ahead on a thread of its
// own (prefetch): get() of that folder takes it over, waiting for it if need be, and then
// checks it like any other cached listing.
class ListingCache {
public:
    ~ListingCache() { dropPending(); }

    std::shared_ptr<Listing> get(const QByteArray &dirPath)
    {
        if (m_pending.valid() && m_pendingPath == dirPath)
            takePending();
        struct stat info {};
        if (::stat(dirPath.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            return nullptr;
        if (m_pending.valid())
            noteUntaken(dirPath, info);
        for (auto it = m_listings.begin(); it != m_listings.end(); ++it) {
            const Listing &cached = **it;
            if (cached.path != dirPath)
                continue;
            if (cached.device == info.st_dev && cached.inode == info.st_ino &&
                SameTime(cached.modified, info.st_mtim) && SameTime(cached.changed, info.st_ctim) && !IsRacy(cached)) {
                m_listings.splice(m_listings.begin(), m_listings, it);
                return m_listings.front();
            }
            m_listings.erase(it);
            break;
        }
        auto listing = read(dirPath, info);
        // A listing cut short serves this look only: the next one reads the folder again.
        if (!listing || !listing->complete)
            return listing;
        m_listings.push_front(listing);
        if (m_listings.size() > kKept)
            m_listings.pop_back();
        return listing;
    }

    void clear()
    {
        dropPending();
        m_listings.clear();
    }

    void prefetch(const QByteArray &dirPath)
    {
        if (m_pending.valid())
            return;
        try {
            m_pending = std::async(std::launch::async, [dirPath]() -> std::shared_ptr<Listing> {
                struct stat info {};
                if (::stat(dirPath.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
                    return nullptr;
                auto listing = read(dirPath, info);
                if (listing && HoldsTemporaryName(*listing) && RemoveStaleTemporaryFilesIn(dirPath) > 0 &&
                    ::stat(dirPath.constData(), &info) == 0)
                    listing = read(dirPath, info);
                // The search's order is wanted at the first look anyway: sort it here too.
                if (listing && listing->complete)
                    SortListing(*listing);
                return listing;
            });
            m_pendingPath = dirPath;
        } catch (const std::system_error &) {
            // No thread to spare: the folder is read when it is asked for.
        }
    }

private:
    static constexpr size_t kKept = 8;

    void takePending()
    {
        std::shared_ptr<Listing> listing;
        try {
            listing = m_pending.get();
        } catch (const std::exception &) {
            // Read again now, where a failure reaches the caller.
        }
        m_pending = {};
        // A listing cut short is not kept: the look reads the folder again and meets the error.
        if (!listing || !listing->complete)
            return;
        m_listings.remove_if([&](const std::shared_ptr<Listing> &cached) { return cached->path == listing->path; });
        m_listings.push_front(listing);
        if (m_listings.size() > kKept)
            m_listings.pop_back();
    }

    // The folder read ahead looked at under another name: the read-ahead goes unused, which only
    // costs time, but says that two parts of the program disagree on the folder's path.
    void noteUntaken(const QByteArray &dirPath, const struct stat &info)
    {
        struct stat pending {};
        if (m_toldUntaken || ::stat(m_pendingPath.constData(), &pending) != 0 || pending.st_dev != info.st_dev ||
            pending.st_ino != info.st_ino)
            return;
        m_toldUntaken = true;
        qCDebug(lcGrajnik) << "Read-ahead untaken: the folder was read ahead as" << m_pendingPath << "and looked at as"
                           << dirPath;
    }

    void dropPending()
    {
        if (m_pending.valid())
            m_pending.wait();
        m_pending = {};
    }

    static std::shared_ptr<Listing> read(const QByteArray &dirPath, const struct stat &info)
    {
        auto listing = std::make_shared<Listing>();
        listing->path = dirPath;
        listing->device = info.st_dev;
        listing->inode = info.st_ino;
        listing->modified = info.st_mtim;
        listing->changed = info.st_ctim;
        clock_gettime(CLOCK_REALTIME, &listing->listedAt);
        // A folder's size is about what its names take (more on most file systems), so it
        // sizes the blocks up front; it is only a hint.
        const auto hint = static_cast<size_t>(std::clamp<off_t>(info.st_size, 0, 64 << 20));
        listing->names.reserve(hint);
        listing->offsets.reserve(hint / 32);
        if (!readEntries(*listing, dirPath))
            return nullptr;
        return listing;
    }

    // Reads the entries into `listing`; an error part-way keeps those read until then.
    // Returns false when the folder cannot be opened.
    static bool readEntries(Listing &listing, const QByteArray &dirPath)
    {
        DIR *dir = ::opendir(dirPath.constData());
        if (!dir)
            return false;
        for (;;) {
            errno = 0;
            const dirent *entry = ::readdir(dir);
            if (!entry)
                break;
            listing.add(entry->d_type, entry->d_name, std::strlen(entry->d_name));
        }
        listing.complete = errno == 0;
        ::closedir(dir);
        return true;
    }

    std::list<std::shared_ptr<Listing>> m_listings;
    std::future<std::shared_ptr<Listing>> m_pending;
    QByteArray m_pendingPath;
    bool m_toldUntaken = false;
};

ListingCache &Cache()
{
    static ListingCache cache;
    return cache;
}

size_t FoldedHash(const QString &folded)
{
    return qHash(folded);
}

void BuildFoldedIndex(Listing &listing)
{
    const size_t count = listing.count();
    size_t capacity = 16;
    while (capacity < count * 2)
        capacity *= 2;
    listing.foldedIndex.assign(capacity, 0);
    for (size_t i = 0; i < count; ++i) {
        const QString folded = DecodeBytes(listing.name(i), static_cast<qsizetype>(listing.nameSize(i))).toLower();
        size_t slot = FoldedHash(folded) & (capacity - 1);
        while (listing.foldedIndex[slot] != 0)
            slot = (slot + 1) & (capacity - 1);
        listing.foldedIndex[slot] = static_cast<std::uint32_t>(i + 1);
    }
}

// The real name in `listing` whose lower-cased form equals `folded`, or an empty array.
QByteArray FindFolded(Listing &listing, const QString &folded)
{
    if (listing.foldedIndex.empty())
        BuildFoldedIndex(listing);
    const size_t mask = listing.foldedIndex.size() - 1;
    for (size_t slot = FoldedHash(folded) & mask; listing.foldedIndex[slot] != 0; slot = (slot + 1) & mask) {
        const size_t i = listing.foldedIndex[slot] - 1;
        const auto size = static_cast<qsizetype>(listing.nameSize(i));
        if (DecodeBytes(listing.name(i), size).toLower() == folded)
            return QByteArray(listing.name(i), size);
    }
    return {};
}

bool Exists(const QByteArray &native)
{
    struct stat info {};
    return ::lstat(native.constData(), &info) == 0;
}

QByteArray JoinNative(const QByteArray &dir, const QByteArray &name)
{
    if (dir.isEmpty())
        return name;
    if (dir.endsWith('/'))
        return dir + name;
    return dir + '/' + name;
}

// "*.ext" with a plain ASCII extension: matched on the raw bytes, without decoding every name.
bool IsSimpleExtensionMask(const QString &mask, QByteArray *suffix)
{
    if (mask.size() < 2 || mask.at(0) != u'*')
        return false;
    for (qsizetype i = 1; i < mask.size(); ++i) {
        const char16_t c = mask.at(i).unicode();
        if (c >= 0x80 || c == u'*' || c == u'?' || c <= 0x20)
            return false;
    }
    if (mask == QStringLiteral(u"*.*"))
        return false;
    *suffix = mask.mid(1).toLatin1().toLower();
    return true;
}

bool EndsWithAsciiNoCase(const char *name, size_t size, const QByteArray &suffix)
{
    const auto suffixSize = static_cast<size_t>(suffix.size());
    if (size < suffixSize)
        return false;
    const char *tail = name + size - suffixSize;
    for (size_t i = 0; i < suffixSize; ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[static_cast<qsizetype>(i)])
            return false;
    }
    return true;
}

bool MatchFrom(const QString &name, qsizetype n, const QString &mask, qsizetype m)
{
    // Iterative wildcard match with one backtrack point for the last "*".
    qsizetype starMask = -1;
    qsizetype starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask.at(m) == u'*') {
            starMask = m++;
            starName = n;
        } else if (m < mask.size() && (mask.at(m) == u'?' || mask.at(m) == name.at(n))) {
            ++n;
            ++m;
        } else if (starMask >= 0) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask.at(m) == u'*')
        ++m;
    return m == mask.size();
}

bool IsDirectoryEntry(const QByteArray &dirPath, const char *name, unsigned char type)
{
    if (type == DT_DIR)
        return true;
    if (type != DT_LNK && type != DT_UNKNOWN)
        return false;
    struct stat info {};
    const QByteArray full = JoinNative(dirPath, QByteArray(name));
    return ::stat(full.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

int WriteAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return 0;
}

QByteArray TemporaryName(const char *stem)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray name(stem);
    for (size_t i = 0; i < kTemporarySuffixSize; ++i)
        name += kLetters[QRandomGenerator::global()->bounded(static_cast<int>(sizeof kLetters - 1))];
    return name;
}

bool Unsupported(int error)
{
    return error == EOPNOTSUPP || error == ENOTSUP || error == EINVAL || error == EISDIR || error == ENOSYS;
}

// What linkat() says on a file system that has no links (or no /proc to link through).
bool CannotLink(int error)
{
    return error == EPERM || error == EMLINK || error == ENOENT || error == EXDEV || Unsupported(error);
}

// A file being written in a folder that shows no name for it until it is complete. On Linux it
// has no name at all until it is linked in (O_TMPFILE): a kill leaves nothing behind. Where the
// file system cannot do that, it is a hidden name of ours, held under a lock so that another
// start of the program never takes it for one left behind.
class NewFile {
public:
    explicit NewFile(QByteArray dir) : m_dir(std::move(dir)) {}
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;
    ~NewFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_name.isEmpty())
            ::unlink(JoinNative(m_dir, m_name).constData());
    }

    int fd() const { return m_fd; }

    // The file is made with the mode 0666 less the umask, as any new file is. Without
    // `namedStem`, only an unnamed file will do.
    int create(const char *namedStem)
    {
#ifdef O_TMPFILE
        m_fd = ::open(m_dir.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (m_fd >= 0) {
            // Held while the file may show a name of ours (see RemoveStaleTemporaryFiles).
            ::flock(m_fd, LOCK_EX | LOCK_NB);
            return 0;
        }
        if (!Unsupported(errno) || !namedStem)
            return errno;
#else
        if (!namedStem)
            return EOPNOTSUPP;
#endif
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray name = TemporaryName(namedStem);
            m_fd =
                ::open(JoinNative(m_dir, name).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (m_fd >= 0) {
                m_name = name;
                ::flock(m_fd, LOCK_EX | LOCK_NB);
                return 0;
            }
            if (errno != EEXIST)
                return errno;
        }
        return EEXIST;
    }

    bool named() const
    {
        return !m_name.isEmpty();
    }

    // Flushes the data to the disk; a file system that cannot flush a file says so with EINVAL.
    int sync() const
    {
        return ::fsync(m_fd) != 0 && errno != EINVAL ? errno : 0;
    }

    // Gives the unnamed file the name `name` in its folder; fails with EEXIST when the name is
    // taken, and never replaces anything.
    int linkAs(const QByteArray &name)
    {
        if (named())
            return EINVAL;
        const QByteArray to = JoinNative(m_dir, name);
        // AT_EMPTY_PATH needs a privilege; the descriptor's entry in /proc serves everyone.
        if (::linkat(m_fd, "", AT_FDCWD, to.constData(), AT_EMPTY_PATH) == 0)
            return 0;
        if (errno == EEXIST)
            return EEXIST;
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
        return ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, to.constData(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    }

    // Renames the file over `target` in its folder. An unnamed file is first linked in under a
    // name of ours, which lives only until the rename.
    int replace(const QByteArray &target)
    {
        if (!named()) {
            for (int attempt = 0;; ++attempt) {
                const QByteArray name = TemporaryName(kSaveStem);
                const int error = linkAs(name);
                if (error == 0) {
                    m_name = name;
                    break;
                }
                if (error != EEXIST || attempt == 100)
                    return error;
            }
        }
        if (::rename(JoinNative(m_dir, m_name).constData(), target.constData()) != 0)
            return errno;
        m_name.clear();
        return 0;
    }

private:
    QByteArray m_dir;
    QByteArray m_name;
    int m_fd = -1;
};

// Makes a rename or a new name in `dir` last through a power cut. A file system that cannot
// flush a folder says so with EINVAL.
int SyncDirectory(const QByteArray &dir)
{
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = ::fsync(fd) != 0 && errno != EINVAL ? errno : 0;
    ::close(fd);
    return error;
}

QByteArray DirectoryOf(const QByteArray &native)
{
    const qsizetype slash = native.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return native.left(slash);
}

} // namespace

IoError::IoError(const QString &message) : std::runtime_error(message.toStdString()) {}

QString DecodeName(const QByteArray &name)
{
    return DecodeBytes(name.constData(), name.size());
}

QByteArray Resolve(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QStringList parts = path.split(u'/');
    QByteArray native = path.startsWith(u'/') ? QByteArrayLiteral("/") : QByteArray();
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        if (part.isEmpty())
            continue;
        const QByteArray exact = JoinNative(native, EncodeName(part));
        if (part == u"." || part == u".." || Exists(exact)) {
            native = exact;
            continue;
        }
        QByteArray found;
        if (auto listing = Cache().get(native.isEmpty() ? QByteArrayLiteral(".") : native))
            found = FindFolded(*listing, part.toLower());
        if (found.isEmpty()) {
            // Nothing of that name: the rest of the path is taken as it stands.
            native = exact;
            for (qsizetype j = i + 1; j < parts.size(); ++j)
                if (!parts.at(j).isEmpty())
                    native = JoinNative(native, EncodeName(parts.at(j)));
            if (path.endsWith(u'/'))
                native += '/';
            return native;
        }
        native = JoinNative(native, found);
    }
    if (path.endsWith(u'/') && !native.endsWith('/'))
        native += '/';
    return native;
}

bool FileExists(const QString &path)
{
    if (path.isEmpty())
        return false;
    struct stat info {};
    return ::stat(Resolve(path).constData(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool DirectoryExists(const QString &path)
{
    if (path.isEmpty())
        return false;
    struct stat info {};
    return ::stat(Resolve(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool MatchesMask(const QString &name, const QString &mask)
{
    if (mask == QStringLiteral(u"*.*") || mask == QStringLiteral(u"*"))
        return true;
    return MatchFrom(name.toLower(), 0, mask.toLower(), 0);
}

bool ForEachRawEntry(const QString &dir, const QString &mask, const std::function<void(const EntryCounts &)> &before,
                     const std::function<void(const RawEntry &)> &visit)
{
    QByteArray native = Resolve(dir);
    if (native.isEmpty())
        native = QByteArrayLiteral(".");
    const std::shared_ptr<Listing> listing = Cache().get(native);
    if (!listing)
        return false;
    QByteArray suffix;
    const bool simple = IsSimpleExtensionMask(mask, &suffix);
    const bool everything = !simple && (mask == QStringLiteral(u"*.*") || mask == QStringLiteral(u"*"));
    const QString lowerMask = mask.toLower();
    const size_t count = listing->count();
    if (!listing->sorted)
        SortListing(*listing);
    // With a simple mask the counting pass notes the matches, and the visits go through them
    // alone instead of testing every name again.
    PagedArray<std::uint32_t> matches;
    const bool noted = before && simple;
    if (before) {
        // A pass over the cached names is cheap beside what a caller does per entry.
        EntryCounts counts;
        counts.listed = count;
        if (noted)
            matches.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            const size_t size = listing->nameSize(i);
            if (simple && !EndsWithAsciiNoCase(listing->name(i), size, suffix))
                continue;
            if (noted)
                matches.push_back(static_cast<std::uint32_t>(i));
            ++counts.matching;
            counts.nameBytes += size;
        }
        before(counts);
    }
    RawEntry entry;
    const size_t visits = noted ? matches.size() : count;
    for (size_t k = 0; k < visits; ++k) {
        const size_t i = noted ? matches[k] : k;
        const char *raw = listing->name(i);
        const size_t size = listing->nameSize(i);
        const bool matching =
            noted || (simple ? EndsWithAsciiNoCase(raw, size, suffix)
                             : everything || MatchesMask(DecodeBytes(raw, static_cast<qsizetype>(size)), lowerMask));
        if (!matching)
            continue;
        entry.name = raw;
        entry.size = size;
        entry.isDirectory = IsDirectoryEntry(native, raw, listing->type(i));
        entry.isHidden = raw[0] == '.';
        visit(entry);
    }
    return listing->complete;
}

QStringList FoldersByProgramNames(const QString &dir)
{
    QList<QByteArray> folders;
    ForEachRawEntry(dir, QStringLiteral(u"*.*"), nullptr, [&folders](const RawEntry &entry) {
        if (entry.isDirectory)
            folders.append(QByteArray(entry.name, static_cast<qsizetype>(entry.size)));
    });
    const QByteArray nativeDir = Resolve(dir);
    QStringList names;
    for (const QByteArray &folder : std::as_const(folders)) {
        const QString name = TrimLower(DecodeName(folder));
        if (Resolve(dir + name) == JoinNative(nativeDir, folder))
            names.append(name);
        else
            qCDebug(lcGrajnik) << "Folder not offered, its name leads elsewhere:" << folder;
    }
    return names;
}

bool ForEachEntry(const QString &dir, const QString &mask, const std::function<void(const Entry &)> &visit)
{
    return ForEachRawEntry(dir, mask, nullptr, [&visit](const RawEntry &raw) {
        Entry entry;
        entry.name = DecodeBytes(raw.name, static_cast<qsizetype>(raw.size));
        entry.isDirectory = raw.isDirectory;
        entry.isHidden = raw.isHidden;
        visit(entry);
    });
}

namespace {

// Opens `native` for reading if it is a regular file (links followed), else gives the reason.
// The open itself must not wait: opening a FIFO for reading blocks until a writer comes, so it
// is made non-blocking, the type is checked on the open descriptor (no race with a rename), and
// only a regular file is read, in blocking mode again.
int OpenRegularFile(const QByteArray &native, int *fd, struct stat *info)
{
    *fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (*fd < 0)
        return errno;
    int error = 0;
    if (::fstat(*fd, info) != 0)
        error = errno;
    else if (S_ISDIR(info->st_mode))
        error = EISDIR;
    else if (!S_ISREG(info->st_mode))
        error = kNotRegularFile;
    else if (const int flags = ::fcntl(*fd, F_GETFL); flags < 0 || ::fcntl(*fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        error = errno;
    if (error != 0) {
        ::close(*fd);
        *fd = -1;
    }
    return error;
}

QString SizeText(qint64 bytes)
{
    constexpr qint64 kKilobyte = 1024;
    constexpr qint64 kMegabyte = 1024 * kKilobyte;
    if (bytes >= kMegabyte && bytes % kMegabyte == 0)
        return QStringLiteral(u"%1 MB").arg(bytes / kMegabyte);
    if (bytes >= kKilobyte && bytes % kKilobyte == 0)
        return QStringLiteral(u"%1 KB").arg(bytes / kKilobyte);
    return QStringLiteral(u"%1 B").arg(bytes);
}

[[noreturn]] void ThrowTooLarge(const QByteArray &native, qint64 maxBytes)
{
    ThrowIo(QStringLiteral(u"Nie można odczytać pliku"), native,
            QStringLiteral(u"plik jest za duży (więcej niż %1)").arg(SizeText(maxBytes)));
}

// The file a chain of symbolic links ends at, which need not exist yet (a dangling link names
// the file to be created). A path that is no link is its own end.
int FollowLinks(QByteArray native, QByteArray *end)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(native.constData(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            *end = native;
            return 0;
        }
        QByteArray target(static_cast<qsizetype>(info.st_size > 0 ? info.st_size + 1 : 4096), Qt::Uninitialized);
        const ssize_t size = ::readlink(native.constData(), target.data(), static_cast<size_t>(target.size()));
        if (size < 0)
            return errno;
        if (size >= target.size())
            return ENAMETOOLONG;
        target.truncate(static_cast<qsizetype>(size));
        native = target.startsWith('/') ? target : JoinNative(DirectoryOf(native), target);
    }
    return ELOOP;
}

} // namespace

QByteArray ReadFile(const QString &path)
{
    return ReadFile(path, -1);
}

QByteArray ReadFile(const QString &path, qint64 maxBytes)
{
    return ReadFile(path, [maxBytes](QByteArrayView) { return maxBytes; });
}

QByteArray ReadFile(const QString &path, const std::function<qint64(QByteArrayView head)> &maxBytesFor)
{
    const QByteArray native = Resolve(path);
    int fd = -1;
    struct stat info {};
    if (const int error = OpenRegularFile(native, &fd, &info))
        ThrowIo(error == ENOENT || error == EACCES || error == EPERM ? QStringLiteral(u"Nie można otworzyć pliku")
                                                                     : QStringLiteral(u"Nie można odczytać pliku"),
                native, error);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    auto fail = [&native](int error) { ThrowIo(QStringLiteral(u"Nie można odczytać pliku"), native, error); };
    char head[kHeadBytes];
    ssize_t headSize = 0;
    while ((headSize = ::pread(fd, head, sizeof head, 0)) < 0 && errno == EINTR) {
    }
    if (headSize < 0)
        fail(errno);
    const qint64 maxBytes = maxBytesFor(QByteArrayView(head, headSize));
    if (maxBytes >= 0 && info.st_size > maxBytes)
        ThrowTooLarge(native, maxBytes);
    QByteArray content;
    if (info.st_size > 0)
        content.reserve(static_cast<qsizetype>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        if (got == 0)
            break;
        // A file that grows while it is read is held to the limit all the same.
        if (maxBytes >= 0 && content.size() + got > maxBytes)
            ThrowTooLarge(native, maxBytes);
        content.append(buffer, static_cast<qsizetype>(got));
    }
    return content;
}

QByteArray ReadFileStart(const QString &path, qint64 maxBytes, qint64 *unreadBytes)
{
    const QByteArray native = Resolve(path);
    int fd = -1;
    struct stat info {};
    if (const int error = OpenRegularFile(native, &fd, &info))
        ThrowIo(error == ENOENT || error == EACCES || error == EPERM ? QStringLiteral(u"Nie można otworzyć pliku")
                                                                     : QStringLiteral(u"Nie można odczytać pliku"),
                native, error);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    QByteArray content(static_cast<qsizetype>(std::clamp<qint64>(info.st_size, 0, maxBytes)), Qt::Uninitialized);
    qsizetype size = 0;
    // One byte past the limit tells whether the file had grown beyond it.
    char past = 0;
    bool more = false;
    for (;;) {
        const bool full = size >= maxBytes;
        if (!full && size == content.size())
            content.resize(static_cast<qsizetype>(std::min<qint64>(maxBytes, std::max<qint64>(2 * size, 65536))));
        const ssize_t got =
            full ? ::read(fd, &past, 1) : ::read(fd, content.data() + size, static_cast<size_t>(content.size() - size));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ThrowIo(QStringLiteral(u"Nie można odczytać pliku"), native, errno);
        }
        if (got == 0)
            break;
        if (full) {
            more = true;
            break;
        }
        size += got;
    }
    content.truncate(size);
    if (unreadBytes)
        *unreadBytes = std::max<qint64>(info.st_size - size, more ? 1 : 0);
    return content;
}

EntryState StateOf(const QString &path)
{
    struct stat info {};
    const QByteArray native = Resolve(path);
    if (::stat(native.constData(), &info) != 0)
        return {};
    EntryState state;
    state.exists = true;
    state.regularFile = S_ISREG(info.st_mode);
    const qint64 fields[] = {static_cast<qint64>(info.st_dev),         static_cast<qint64>(info.st_ino),
                             static_cast<qint64>(info.st_mode),        static_cast<qint64>(info.st_uid),
                             static_cast<qint64>(info.st_gid),         static_cast<qint64>(info.st_size),
                             static_cast<qint64>(info.st_mtim.tv_sec), static_cast<qint64>(info.st_mtim.tv_nsec),
                             static_cast<qint64>(info.st_ctim.tv_sec), static_cast<qint64>(info.st_ctim.tv_nsec)};
    state.stamp = QByteArray(reinterpret_cast<const char *>(fields), sizeof fields);
    return state;
}

void ReplaceFile(const QString &path, const QByteArray &content, bool readOnly)
{
    const QString what = QStringLiteral(u"Nie można zapisać pliku");
    const QByteArray resolved = Resolve(path);
    // A link (kept in a shared folder, say) stays a link: the file it leads to is replaced.
    QByteArray native;
    if (int error = FollowLinks(resolved, &native))
        ThrowIo(what, resolved, error);
    // Only a regular file is ever replaced: a link to a device, a FIFO or a folder is refused
    // before anything is written, as the read refuses it.
    struct stat old {};
    const bool existed = ::stat(native.constData(), &old) == 0;
    if (!existed && errno != ENOENT)
        ThrowIo(what, native, errno);
    if (existed && !S_ISREG(old.st_mode))
        ThrowIo(what, native, S_ISDIR(old.st_mode) ? EISDIR : kNotRegularFile);

    const QByteArray dir = DirectoryOf(native);
    NewFile file(dir);
    if (int error = file.create(kSaveStem))
        ThrowIo(what, native, error);
    if (int error = WriteAll(file.fd(), content.constData(), static_cast<size_t>(content.size())))
        ThrowIo(what, native, error);
    // The new file takes the old one's owner and mode before it takes its name, so that no
    // moment shows it with other rights. Who may not give a file away keeps it as their own.
    mode_t mode = 0;
    if (existed) {
        if (::fchown(file.fd(), old.st_uid, old.st_gid) != 0)
            (void)::fchown(file.fd(), static_cast<uid_t>(-1), old.st_gid);
        mode = old.st_mode & 07777;
    } else {
        struct stat created {};
        if (::fstat(file.fd(), &created) != 0)
            ThrowIo(what, native, errno);
        mode = created.st_mode & 07777;
    }
    // As SetReadOnly would leave it.
    mode = readOnly ? mode & ~static_cast<mode_t>(0222) : mode | 0200;
    if (::fchmod(file.fd(), mode) != 0 && errno != EPERM && !Unsupported(errno))
        ThrowIo(what, native, errno);
    if (int error = file.sync())
        ThrowIo(what, native, error);
    if (int error = file.replace(native))
        ThrowIo(what, native, error);
    if (int error = SyncDirectory(dir))
        ThrowIo(what, native, error);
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
    struct stat info {};
    if (::lstat(to.constData(), &info) == 0)
        return fail(EEXIST);
    int in = -1;
    if (int code = OpenRegularFile(from, &in, &info))
        return fail(code);
    auto copyInto = [in](int out) {
        char buffer[1 << 16];
        for (;;) {
            const ssize_t got = ::read(in, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return errno;
            if (got == 0)
                return ::fsync(out) != 0 && errno != EINVAL ? errno : 0;
            if (int code = WriteAll(out, buffer, static_cast<size_t>(got)))
                return code;
        }
    };
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closeSource{in};

    // The copy is made unnamed and linked in under the target's name only when complete; the
    // link refuses a name that is taken, so a file that appeared meanwhile is never replaced.
    const QByteArray dir = DirectoryOf(to);
    const QByteArray name = to.mid(to.lastIndexOf('/') + 1);
    NewFile file(dir);
    int code = file.create(nullptr);
    if (code == 0) {
        if ((code = copyInto(file.fd())) == 0 && (code = file.linkAs(name)) == 0)
            return true;
        // A file system without links takes the exclusive create below; any other failure is final.
        if (!CannotLink(code))
            return fail(code);
        if (::lseek(in, 0, SEEK_SET) != 0)
            return fail(errno);
    } else if (!Unsupported(code)) {
        return fail(code);
    }
    // Where the file system can neither make an unnamed file nor link one in: the target is
    // created exclusively, filled, and removed again if anything fails.
    const int out = ::open(to.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (out < 0)
        return fail(errno);
    code = copyInto(out);
    if (::close(out) != 0 && code == 0)
        code = errno;
    if (code != 0) {
        ::unlink(to.constData());
        return fail(code);
    }
    return true;
}

bool IsReadOnly(const QString &path)
{
    struct stat info {};
    if (::stat(Resolve(path).constData(), &info) != 0)
        return false;
    return (info.st_mode & 0222) == 0;
}

bool SetReadOnly(const QString &path, bool readOnly)
{
    const QByteArray native = Resolve(path);
    struct stat info {};
    if (::stat(native.constData(), &info) != 0)
        return false;
    const mode_t mode = readOnly ? (info.st_mode & ~static_cast<mode_t>(0222)) : (info.st_mode | 0200);
    return ::chmod(native.constData(), mode & 07777) == 0;
}

void RemoveStaleTemporaryFiles(const QString &dir)
{
    const QByteArray native = Resolve(dir);
    RemoveStaleTemporaryFilesIn(native.isEmpty() ? QByteArrayLiteral(".") : native);
}

void ForgetListings()
{
    Cache().clear();
}

void PrefetchListing(const QString &dir)
{
    QByteArray native = Resolve(dir);
    if (native.isEmpty())
        native = QByteArrayLiteral(".");
    Cache().prefetch(native);
}

} // namespace files
