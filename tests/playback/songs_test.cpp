// Every kind of MP3 and WAV that people's tools write, made here from a pure tone (by libsndfile
// or the project's own WAV writer, then bent the way real writers bend them), played to its end
// through the real player and SDL's disk driver: the tone must come out, alone and as long as
// the song holds it.
#include "disk_output.h"
#include "platform/sound/songdecoder.h"
#include "tools/soundwriter.h"
#include "tools/wavwriter.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>

namespace {

constexpr double kTone = 440.0;
constexpr double kSeconds = 0.4;

QByteArray Le32(std::uint32_t value)
{
    QByteArray bytes;
    wav::AppendLe(bytes, value, 4);
    return bytes;
}

QByteArray Patched(QByteArray bytes, qsizetype at, const QByteArray &with)
{
    return bytes.replace(at, with.size(), with);
}

QByteArray Chunk(const char *id, const QByteArray &body, bool pad = true)
{
    QByteArray out = QByteArray(id, 4) + Le32(static_cast<std::uint32_t>(body.size())) + body;
    return pad && body.size() % 2 ? out + '\0' : out;
}

QByteArray Riff(const QByteArray &chunks)
{
    return "RIFF" + Le32(static_cast<std::uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

// The project's own writer: 16-bit mono, the canonical 44-byte header (sizes at 4 and 40).
QByteArray Pcm16(double seconds = kSeconds)
{
    return wav::Make(wav::Tone(kTone, seconds, 44100, 0.5), 44100, 1);
}
QByteArray Fmt16()
{
    return Pcm16().mid(20, 16);
}
QByteArray Samples16(double seconds = kSeconds)
{
    return Pcm16(seconds).mid(44);
}

// MP3 frames (with lame's Info frame) as libsndfile writes them.
QByteArray Mp3(const QString &dir, QString *error)
{
    const QString path = dir + QStringLiteral(u"/source.mp3");
    if (!sound::WriteTone(path, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 1, kTone, kSeconds, error))
        return {};
    return ReadAll(path);
}

QByteArray RiffWrappedMp3(const QByteArray &mp3)
{
    // MPEGLAYER3WAVEFORMAT: format, channels, rate, bytes a second, block align, bits, extra
    // size, id, flags, block size, frames per block, codec delay; each value with its width.
    const std::pair<std::uint32_t, int> fields[] = {{0x55, 2}, {1, 2}, {44100, 4}, {16000, 4}, {1, 2}, {0, 2},
                                                    {12, 2},   {1, 2}, {2, 4},     {417, 2},   {1, 2}, {1393, 2}};
    QByteArray fmt;
    for (const auto &[value, bytes] : fields)
        wav::AppendLe(fmt, value, bytes);
    return Riff(Chunk("fmt ", fmt) + Chunk("data", mp3));
}

QByteArray Id3v2(qsizetype pictureBytes)
{
    QByteArray picture = QByteArray("\0image/jpeg\0\3\0", 14) + QByteArray(pictureBytes, '\xD8');
    QByteArray frame = "APIC";
    for (int shift = 24; shift >= 0; shift -= 8)
        frame += static_cast<char>((picture.size() >> shift) & 0xFF);
    frame += QByteArray(2, '\0') + picture;
    QByteArray tag("ID3\3\0\0", 6);
    for (int shift = 21; shift >= 0; shift -= 7)
        tag += static_cast<char>((frame.size() >> shift) & 0x7F);
    return tag + frame;
}

QByteArray ApeTag()
{
    const QByteArray item = Le32(5) + Le32(0) + "Title" + '\0' + "Tytuł";
    auto header = [&](std::uint32_t flags) {
        return "APETAGEX" + Le32(2000) + Le32(static_cast<std::uint32_t>(item.size() + 32)) + Le32(1) + Le32(flags) +
               QByteArray(8, '\0');
    };
    return header(0xA0000000u) + item + header(0x80000000u);
}

// An ID3v2.4 tag with a footer (its header again, "3DI" first) and no padding of its own.
QByteArray Id3v24WithFooter()
{
    const QByteArray frame = "TIT2" + QByteArray("\0\0\0\x09\0\0\x03", 7) + "Tytu\xC5\x82.";
    QByteArray size;
    for (int shift = 21; shift >= 0; shift -= 7)
        size += static_cast<char>((frame.size() >> shift) & 0x7F);
    return QByteArray("ID3\4\0\x10", 6) + size + frame + QByteArray("3DI\4\0\x10", 6) + size;
}

// Junk that a frame search meets: runs of up to three MPEG-1 layer III frames of the song's own
// kind, full of noise, each run ended by bytes that are no frame.
QByteArray FalseSyncs(int runs)
{
    QByteArray junk = "junk";
    std::uint32_t noise = 12345;
    for (int run = 0; run < runs; ++run) {
        for (int frame = 0; frame < 1 + run % 3; ++frame) {
            junk += QByteArray("\xFF\xFB\x90\x64", 4); // 128 kbit/s at 44,100 Hz: 417 bytes
            for (int i = 4; i < 417; ++i) {
                noise = noise * 1103515245u + 12345u;
                junk += static_cast<char>((noise >> 16) % 0xFF); // never 0xFF
            }
        }
        junk += QByteArray(100, 'z');
    }
    return junk;
}

QByteArray Id3v1()
{
    return "TAG" + QByteArray("Tytuł").leftJustified(30, '\0') + QByteArray(95, '\0');
}

using Make = std::function<QByteArray(const QString &dir, QString *error)>;

// A song written by libsndfile in `format`, tone on every channel.
Make Written(int format, int rate, int channels = 1)
{
    return [=](const QString &dir, QString *error) {
        const QString path = dir + QStringLiteral(u"/written");
        return sound::WriteTone(path, format, rate, channels, kTone, kSeconds, error) ? ReadAll(path) : QByteArray();
    };
}

Make Bytes(const std::function<QByteArray()> &make)
{
    return [=](const QString &, QString *) { return make(); };
}

Make FromMp3(const std::function<QByteArray(const QByteArray &)> &bend)
{
    return [=](const QString &dir, QString *error) {
        const QByteArray mp3 = Mp3(dir, error);
        return mp3.isEmpty() ? mp3 : bend(mp3);
    };
}

struct SongCase {
    const char *name; // its extension chooses the reader
    Make make;
    double seconds = kSeconds; // of tone that must come out
};

void PrintTo(const SongCase &song, std::ostream *out)
{
    *out << song.name;
}

const SongCase kSongs[] = {
    // Codings, each as libsndfile writes it.
    {"pcm_u8.wav", Written(SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 22050)},
    {"pcm16.wav", Bytes([] { return Pcm16(); })},
    {"pcm24_stereo_48k.wav", Written(SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 2)},
    {"pcm32.wav", Written(SF_FORMAT_WAV | SF_FORMAT_PCM_32, 44100)},
    {"float32.wav", Written(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100)},
    {"float64.wav", Written(SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 44100)},
    {"alaw.wav", Written(SF_FORMAT_WAV | SF_FORMAT_ALAW, 8000)},
    {"mulaw.wav", Written(SF_FORMAT_WAV | SF_FORMAT_ULAW, 8000)},
    {"ima_adpcm.wav", Written(SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 22050)},
    // The writer fills the last block of 1012 frames with what decodes as sound.
    {"ms_adpcm_stereo.wav", Written(SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 22050, 2), kSeconds + 0.05},
    {"gsm610.wav", Written(SF_FORMAT_WAV | SF_FORMAT_GSM610, 8000)},
    {"extensible_stereo.wav", Written(SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 44100, 2)},
    {"extensible_float_5_1.wav", Written(SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 48000, 6)},
    {"rf64.wav", Written(SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 44100)},
    {"bw64.wav",
     [](const QString &dir, QString *error) {
         const QByteArray rf64 = Written(SF_FORMAT_RF64 | SF_FORMAT_PCM_24, 48000)(dir, error);
         return rf64.isEmpty() ? rf64 : Patched(rf64, 0, "BW64");
     }},
    {"mpeg_inside.wav", FromMp3(RiffWrappedMp3)},
    // The sizes and chunks as writers leave them.
    {"streamed_all_ones.wav", Bytes([] { return Patched(Patched(Pcm16(), 4, Le32(~0u)), 40, Le32(~0u)); })},
    {"streamed_zeros.wav", Bytes([] { return Patched(Patched(Pcm16(), 4, Le32(0)), 40, Le32(0)); })},
    {"riff_size_zero.wav", Bytes([] { return Patched(Pcm16(), 4, Le32(0)); })},
    {"riff_size_counts_header.wav",
     Bytes([] { return Patched(Pcm16(), 4, Le32(static_cast<std::uint32_t>(Pcm16().size()))); })},
    {"data_size_past_the_end.wav", Bytes([] { return Patched(Pcm16(), 40, Le32(0x7FFFFFF0u)); })},
    {"cut_download.wav", Bytes([] { return Pcm16().left(44 + 2 * 44100 / 5); }), 0.2},
    {"list_of_100k_before_data.wav", Bytes([] {
         return Riff(Chunk("fmt ", Fmt16()) + Chunk("LIST", "INFO" + QByteArray(100000, 'x')) +
                     Chunk("data", Samples16()));
     })},
    {"odd_chunk_padded.wav",
     Bytes([] { return Riff(Chunk("fmt ", Fmt16()) + Chunk("junk", "abc") + Chunk("data", Samples16())); })},
    // Half a second: the data size's first byte, 'D', reads as the end of a chunk's name
    // where the pad byte should have been.
    {"odd_chunk_unpadded.wav",
     Bytes([] { return Riff(Chunk("fmt ", Fmt16()) + Chunk("junk", "abc", false) + Chunk("data", Samples16(0.5))); }),
     0.5},
    {"chunks_after_data.wav", Bytes([] {
         return Riff(Chunk("fmt ", Fmt16()) + Chunk("data", Samples16()) + Chunk("smpl", QByteArray(60, '\xFF')) +
                     Chunk("LIST", "INFO" + QByteArray(200000, 'y')));
     })},
    {"odd_data_padded.wav", Bytes([] {
         return Riff(Chunk("fmt ", Fmt16()) + Chunk("data", Samples16().chopped(1)) + Chunk("LIST", "INFOx"));
     })},
    {"odd_data_unpadded.wav", Bytes([] {
         return Riff(Chunk("fmt ", Fmt16()) + Chunk("data", Samples16().chopped(1), false) + Chunk("LIST", "INFOx"));
     })},
    // MP3 as it is found.
    {"plain.mp3", FromMp3([](const QByteArray &mp3) { return mp3; })},
    {"riff_wrapped.mp3", FromMp3(RiffWrappedMp3)},
    {"id3v2_with_a_large_picture.mp3", FromMp3([](const QByteArray &mp3) { return Id3v2(3 << 20) + mp3; })},
    {"id3v1.mp3", FromMp3([](const QByteArray &mp3) { return mp3 + Id3v1(); })},
    {"ape_tag.mp3", FromMp3([](const QByteArray &mp3) { return mp3 + ApeTag(); })},
    {"every_tag.mp3", FromMp3([](const QByteArray &mp3) { return Id3v2(100000) + mp3 + ApeTag() + Id3v1(); })},
    {"padding_after_the_tag.mp3",
     FromMp3([](const QByteArray &mp3) { return Id3v2(1000) + QByteArray(3000, '\0') + mp3; })},
    // The first frame as far from the end of the tag, footer and all, as the search reaches.
    {"id3v24_footer_then_padding.mp3",
     FromMp3([](const QByteArray &mp3) { return Id3v24WithFooter() + QByteArray(128 * 1024 - 5, '\0') + mp3; })},
    {"mpeg2_22050_after_junk.mp3",
     [](const QString &dir, QString *error) {
         const QByteArray mp3 = Written(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 22050)(dir, error);
         return mp3.isEmpty() ? mp3 : QByteArray(1500, 'j') + mp3;
     }},
    {"false_syncs_before_the_first_frame.mp3", FromMp3([](const QByteArray &mp3) { return FalseSyncs(12) + mp3; })},
    // Cut in the fourth frame: the frames after a cut sound only once the bits they borrow from
    // the frames before them come round again.
    {"cut_start.mp3", FromMp3([](const QByteArray &mp3) { return mp3.mid(700); }), 0.3},
    {"cut_end.mp3", FromMp3([](const QByteArray &mp3) { return mp3.left(mp3.size() / 2); }), kSeconds / 2},
};

class SongsTest : public ::testing::TestWithParam<SongCase> {};

TEST_P(SongsTest, ItsToneComesOutAloneAndWhole)
{
    const SongCase &song = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString error;
    const QByteArray bytes = song.make(dir.path(), &error);
    ASSERT_FALSE(bytes.isEmpty()) << error.toStdString();
    const QString file = dir.filePath(QString::fromLatin1(song.name));
    ASSERT_TRUE(WriteBytes(file, bytes));
    const QString output = dir.filePath(QStringLiteral(u"out.raw"));
    UseDiskDriver(output);

    SoundDeviceFormat device;
    auto player = CreateSdlMediaPlayer();
    player->setFileName(file);
    ASSERT_NO_THROW(player->Open());
    ASSERT_NO_THROW(player->Play());
    ASSERT_TRUE(OpenSoundDevice(&device));
    ASSERT_GT(BytesPerFrame(device), 0);
    // The song plays to its end and the device closes by itself, which writes out the file.
    ASSERT_TRUE(WaitForDeviceClosed()) << "the device stayed open after the song";
    EXPECT_EQ(SdlAudioThreads(), 0);
    EXPECT_NO_THROW(player->Stop()) << "a song that ended is still open";

    const std::vector<double> samples = FirstChannel(ReadAll(output), device);
    const size_t start = FirstSound(samples);
    const size_t end = EndOfSound(samples);
    ASSERT_LT(start, end) << "no sound came out";
    const double seconds = static_cast<double>(end - start) / device.rate;
    EXPECT_NEAR(seconds, song.seconds, 0.03 + 0.03 * song.seconds) << "the sound is not as long as the song";
    // A stretch from the middle of the sound: the tone, and nothing beside it.
    const auto window = static_cast<size_t>(std::min(0.1, song.seconds / 3) * device.rate);
    ASSERT_GE(end - start, window);
    const size_t from = start + (end - start - window) / 2;
    const double tone = Goertzel(samples, from, window, kTone, device.rate);
    EXPECT_GT(tone, 0.4) << "the tone is missing or faint";
    EXPECT_GT(tone, 0.85 * Rms(samples, from, window) * std::sqrt(2.0)) << "something other than the tone sounds";
}

INSTANTIATE_TEST_SUITE_P(Kinds, SongsTest, ::testing::ValuesIn(kSongs), [](const auto &song) {
    std::string name = song.param.name;
    for (char &c : name)
        if (c == '.')
            c = '_';
    return name;
});

const SongReader &ReaderOf(const char *name)
{
    const SongFormat *format = SongFormatOf(QString::fromLatin1(name));
    EXPECT_TRUE(format) << name;
    return format->reader;
}

// A song no sound device takes is refused with its reason, before anything plays; one at the
// limits opens.
TEST(SongDecoderLimits, RefuseRatesAndChannelsNoDeviceTakes)
{
    const struct {
        std::uint32_t rate;
        std::uint16_t channels;
        const char *why; // empty: opens
    } cases[] = {
        {999, 1, "nieobsługiwana częstotliwość próbkowania"},
        {1000, 1, ""},
        {384000, 2, ""},
        {384001, 1, "nieobsługiwana częstotliwość próbkowania"},
        {44100, 8, ""},
        {44100, 9, "nieobsługiwana liczba kanałów"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
        std::vector<std::int16_t> samples;
        for (const std::int16_t sample : wav::Tone(kTone, 0.05, c.rate))
            samples.insert(samples.end(), c.channels, sample);
        std::string why;
        const auto song =
            SongDecoder::Open(SongBytesInMemory(wav::Make(samples, c.rate, c.channels)), ReaderOf("a.wav"), &why);
        EXPECT_EQ(why, c.why);
        ASSERT_EQ(song != nullptr, *c.why == '\0');
        if (song) {
            EXPECT_EQ(song->Rate(), static_cast<int>(c.rate));
            EXPECT_EQ(song->Channels(), c.channels);
        }
    }
}

// The decoder knows no kind of its own: what a reader takes, what it says of a file of another
// kind and what it mends all come from its row, so that a kind is added by a row alone.
TEST(SongDecoderReaders, EachReaderKeepsToItsRowsRules)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString error;
    const QByteArray mp3 = Mp3(dir.path(), &error);
    ASSERT_FALSE(mp3.isEmpty()) << error.toStdString();
    const QByteArray flac = Written(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100)(dir.path(), &error);
    ASSERT_FALSE(flac.isEmpty()) << error.toStdString();
    const QByteArray streamed = Patched(Patched(Pcm16(), 4, Le32(0)), 40, Le32(0));

    static constexpr int kFlac[] = {SF_FORMAT_FLAC};
    static constexpr int kMpeg[] = {SF_FORMAT_MPEG};
    static constexpr int kWave[] = {SF_FORMAT_WAV};
    const SongReader flacReader{kFlac, {}, "to nie jest plik FLAC", SongMending::None};
    const SongReader mp3Unmended{kMpeg, {}, "to nie jest plik MP3", SongMending::None};
    const SongReader wavUnmended{kWave, {}, "to nie jest plik WAV", SongMending::None};
    const struct {
        const char *name;
        QByteArray bytes;
        const SongReader &reader;
        const char *why; // empty: opens; nullptr: refused, in libsndfile's words
    } cases[] = {
        {"a WAV as MP3", Pcm16(), ReaderOf("a.mp3"), "to nie jest plik MP3"},
        {"an MP3 as WAV", mp3, ReaderOf("a.wav"), "to nie jest plik WAV"},
        {"FLAC by a row of its own", flac, flacReader, ""},
        {"a WAV by that row", Pcm16(), flacReader, "to nie jest plik FLAC"},
        {"FLAC as WAV", flac, ReaderOf("a.wav"), "to nie jest plik WAV"},
        {"junk before the frames, mended", QByteArray(1500, 'j') + mp3, ReaderOf("a.mp3"), ""},
        {"junk before the frames, by a reader that mends nothing", QByteArray(1500, 'j') + mp3, mp3Unmended, nullptr},
        {"a streamed WAV, mended", streamed, ReaderOf("a.wav"), ""},
        {"a streamed WAV, by a reader that mends nothing", streamed, wavUnmended, nullptr},
        {"a streamed WAV by the MP3 reader", streamed, ReaderOf("a.mp3"), nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        const auto song = SongDecoder::Open(SongBytesInMemory(c.bytes), c.reader, &why);
        const bool opens = c.why && *c.why == '\0';
        ASSERT_EQ(song != nullptr, opens) << why;
        if (c.why)
            EXPECT_EQ(why, c.why);
        else
            EXPECT_FALSE(why.empty());
    }
}

} // namespace
