#include "platform/files/files_internal.h"
#include "platform/log.h"
#include "platform/text/codepage.h"
#include "platform/text/strings.h"
#include "platform/text/utf8.h"

#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <list>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

namespace files {

namespace detail {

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
    case kUsedElsewhere:
        return QStringLiteral(u"plik jest używany przez inny program");
    default:
        return SystemReason(error);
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

QByteArray TemporaryName(const char *stem)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray name(stem);
    for (size_t i = 0; i < kTemporarySuffixSize; ++i)
        name += kLetters[QRandomGenerator::global()->bounded(static_cast<int>(sizeof kLetters - 1))];
    return name;
}

QByteArray JoinNative(const QByteArray &dir, const QByteArray &name)
{
    if (dir.isEmpty())
        return name;
    if (dir.endsWith('/'))
        return dir + name;
    return dir + '/' + name;
}

QByteArray DirectoryOf(const QByteArray &native)
{
    const qsizetype slash = native.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash < RootLength(native))
        return native.left(slash + 1);
    return native.left(slash);
}

} // namespace detail

using namespace detail;

namespace {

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
            const char32_t cp = NextCodePoint(p);
            if (cp < 0x10000) {
                put(static_cast<char16_t>(cp));
            } else {
                // Beyond the 16-bit range: a surrogate pair, which has no capital.
                m_keys.push_back(QChar::highSurrogate(cp));
                m_keys.push_back(QChar::lowSurrogate(cp));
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

// A change made right after the listing could leave the folder's time stamp as it was when the
// listing started within the same clock tick; such a listing is not trusted again.
bool IsRacy(const Listing &listing)
{
    const long long window = listing.stamp.modified % 1000000000LL == 0 ? 2000000000LL : 50000000LL;
    return listing.listedAt - listing.stamp.modified < window;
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
        FolderStamp info;
        if (!StampFolder(dirPath, &info))
            return nullptr;
        if (m_pending.valid())
            noteUntaken(dirPath, info);
        for (auto it = m_listings.begin(); it != m_listings.end(); ++it) {
            const Listing &cached = **it;
            if (cached.path != dirPath)
                continue;
            if (cached.stamp.device == info.device && cached.stamp.inode == info.inode &&
                cached.stamp.modified == info.modified && cached.stamp.changed == info.changed && !IsRacy(cached)) {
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
                FolderStamp info;
                if (!StampFolder(dirPath, &info))
                    return nullptr;
                auto listing = read(dirPath, info);
                if (listing && HoldsTemporaryName(*listing) && RemoveStaleTemporaryFilesIn(dirPath) > 0 &&
                    StampFolder(dirPath, &info))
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
    void noteUntaken(const QByteArray &dirPath, const FolderStamp &info)
    {
        FolderStamp pending;
        if (m_toldUntaken || !StampFolder(m_pendingPath, &pending) || pending.device != info.device ||
            pending.inode != info.inode)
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

    static std::shared_ptr<Listing> read(const QByteArray &dirPath, const FolderStamp &info)
    {
        auto listing = std::make_shared<Listing>();
        listing->path = dirPath;
        listing->stamp = info;
        listing->listedAt = NowNanoseconds();
        // A folder's size is about what its names take (more on most file systems), so it
        // sizes the blocks up front; it is only a hint.
        const auto hint = static_cast<size_t>(std::clamp<long long>(info.size, 0, 64 << 20));
        listing->names.reserve(hint);
        listing->offsets.reserve(hint / 32);
        if (!ReadEntries(*listing, dirPath))
            return nullptr;
        return listing;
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
    const QByteArray whole = EncodeName(path);
    QByteArray native = whole.left(RootLength(whole));
    const QStringList parts = path.mid(QString::fromUtf8(native).size()).split(u'/');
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
    return KindOf(Resolve(path)) == Kind::Other;
}

bool DirectoryExists(const QString &path)
{
    if (path.isEmpty())
        return false;
    return KindOf(Resolve(path)) == Kind::Directory;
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
        entry.isFolder = entry.isDirectory || IsAttributedFolder(listing->type(i));
        entry.isHidden = raw[0] == '.';
        visit(entry);
    }
    return listing->complete;
}

QStringList FoldersByProgramNames(const QString &dir)
{
    QList<QByteArray> folders;
    ForEachRawEntry(dir, QStringLiteral(u"*.*"), nullptr, [&folders](const RawEntry &entry) {
        if (entry.isFolder)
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
