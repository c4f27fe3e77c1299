/*
 * Derives song masks, dialog filter texts and extension look-ups from one constant table, so a row
 * added there reaches them all.
 */
#include "platform/songformats.h"

namespace {

constexpr SongFormat kFormats[] = {
    {u".mp3", u"MP3", SongReader::Mp3},
    {u".wav", u"WAV", SongReader::Wav},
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

// The result points into the constant table, so callers must not free it; the first matching row
// wins, and "A.MP3" finds the MP3 row.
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
    // The table needs at least one row, as constLast requires a non-empty list.
    QString all = names.constLast();
    if (names.size() > 1)
        all = names.mid(0, names.size() - 1).join(QStringLiteral(u", ")) + QStringLiteral(u" i ") + all;
    // With the two rows this gives "Pliki muzyczne MP3 i WAV (*.mp3;*.wav)".
    filters.prepend(QStringLiteral(u"Pliki muzyczne %1 (%2)").arg(all, masks.join(u';')));
    return filters;
}
