/*
 * Keeps one constant table of song kinds and derives from it the look-up by file extension and the
 * import dialog's filter texts. The table has static storage, so the span from SongFormats and the
 * pointer from SongFormatOf stay valid for the whole run and nobody frees them.
 */
#include "platform/sound/songformats.h"

#include <sndfile.h>

namespace {

// MPEG audio, also inside a RIFF wrapper, as some tools write it.
constexpr int kMp3Containers[] = {SF_FORMAT_MPEG};
constexpr int kMp3Codings[] = {SF_FORMAT_MPEG_LAYER_I, SF_FORMAT_MPEG_LAYER_II, SF_FORMAT_MPEG_LAYER_III};
// RIFF, RF64 or BW64 WAVE, whatever coding it holds.
constexpr int kWavContainers[] = {SF_FORMAT_WAV, SF_FORMAT_WAVEX, SF_FORMAT_RF64};

constexpr SongFormat kFormats[] = {
    {.extension = u".mp3",
     .name = u"MP3",
     .reader = {.containers = kMp3Containers,
                .codings = kMp3Codings,
                .otherKind = "to nie jest plik MP3",
                .mending = SongMending::Mp3Frames}},
    {.extension = u".wav",
     .name = u"WAV",
     .reader = {.containers = kWavContainers,
                .codings = {},
                .otherKind = "to nie jest plik WAV",
                .mending = SongMending::WavChunks}},
};

} // namespace

QString SongFormat::Mask() const
{
    return QStringLiteral(u"*") + QString::fromUtf16(extension);
}

QString SongFormat::Filter() const
{
    return QStringLiteral(u"Pliki muzyczne %1 (%2)").arg(QString::fromUtf16(name), Mask());
}

std::span<const SongFormat> SongFormats()
{
    return kFormats;
}

// Rows are tried in table order and the first match wins. Only the end of the name counts, so
// "a.mp3.WAV" gives the WAV row.
const SongFormat *SongFormatOf(const QString &fileName)
{
    for (const SongFormat &format : kFormats)
        if (fileName.endsWith(QString::fromUtf16(format.extension), Qt::CaseInsensitive))
            return &format;
    return nullptr;
}

QStringList SongFilters()
{
    // "MP3 i WAV", and "MP3, WAV i FLAC" once there are three.
    QStringList names;
    QStringList masks;
    QStringList filters;
    for (const SongFormat &format : kFormats) {
        names << QString::fromUtf16(format.name);
        masks << format.Mask();
        filters << format.Filter();
    }
    // constLast needs a non-empty list, so the table must keep at least one row. With two rows,
    // "WAV" is set aside here, then "MP3" and " i " go before it.
    QString all = names.constLast();
    if (names.size() > 1)
        all = names.mid(0, names.size() - 1).join(QStringLiteral(u", ")) + QStringLiteral(u" i ") + all;
    filters.prepend(QStringLiteral(u"Pliki muzyczne %1 (%2)").arg(all, masks.join(u';')));
    return filters;
}
