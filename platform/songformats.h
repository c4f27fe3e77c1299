#pragma once

#include <QString>
#include <QStringList>

#include <span>

// The kinds of song the program plays. One row per kind: the song list scans for its mask, the
// import dialog offers its filter, and the player opens its files with its reader, chosen by the
// extension alone, never by what the file holds. Adding a kind of song is adding a row.
enum class SongReader {
    Mp3, // MPEG audio, whatever wraps it
    Wav, // RIFF, RF64 or BW64 WAVE, whatever coding it holds
};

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
