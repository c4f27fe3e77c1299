#pragma once

#include <QString>
#include <QStringList>

#include <span>

// Which of libsndfile's habits-of-writers mendings a reader applies to a file libsndfile refuses.
enum class SongMending {
    None,
    WavChunks, // a BW64 name, an odd chunk without its pad byte, a streamed data size left at 0
    Mp3Frames, // junk before the first frame (a cut start, padding after a tag)
};

// How the player reads a kind of song: the libsndfile containers and codings it takes as that
// kind, what it says of a file of another kind, and what it mends.
struct SongReader {
    std::span<const int> containers; // SF_FORMAT_* major formats
    std::span<const int> codings;    // SF_FORMAT_* subformats, in whatever container
    const char *otherKind;           // the reason a file of another kind is refused
    SongMending mending;
};

// The kinds of song the program plays. One row per kind: the song list scans for its mask, the
// import dialog offers its filter, and the player opens its files with its reader, chosen by the
// extension alone, never by what the file holds. Adding a kind of song is adding a row.
struct SongFormat {
    const char16_t *extension; // with its dot, lower case
    const char16_t *name;      // as the import dialog names the kind
    SongReader reader;

    QString Mask() const;   // "*.mp3"
    QString Filter() const; // "Pliki muzyczne MP3 (*.mp3)"
};

// In the order the song list shows them.
std::span<const SongFormat> SongFormats();

// The row whose extension ends `fileName` (letter case ignored), or nullptr.
const SongFormat *SongFormatOf(const QString &fileName);

// The import dialog's filters: every kind together first, then each on its own.
QStringList SongFilters();
