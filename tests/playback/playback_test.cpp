// The SDL_mixer player against real files: what comes out of SDL's disk driver, what a damaged
// file does to Open, and the player's states. SDL reads its driver settings when the audio
// device opens; the player opens it at the first Open and closes it with the last player, and
// every test runs in its own process under CTest, so a test sets them before its first Open.
#include "platform/mediaplayer.h"
#include "platform/wavcheck.h"
#include "tools/wavwriter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

namespace {

constexpr std::uint32_t kRate = 44100;

bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray ToneWav(double frequency, double seconds)
{
    return wav::Make(wav::Tone(frequency, seconds, kRate), kRate, 1);
}

// Encodes `wavPath` to MP3 with the lame encoder; an empty string when lame is missing.
QString MakeMp3(const QString &wavPath, const QString &mp3Path, QString *why)
{
    const QString lame = QStandardPaths::findExecutable(QStringLiteral(u"lame"));
    if (lame.isEmpty()) {
        *why = QStringLiteral(u"the lame encoder is not installed");
        return {};
    }
    QProcess process;
    process.start(lame, {QStringLiteral(u"--silent"), QStringLiteral(u"-b"), QStringLiteral(u"128"), wavPath, mp3Path});
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        *why = QStringLiteral(u"lame failed: ") + QString::fromLocal8Bit(process.readAllStandardError());
        return {};
    }
    return mp3Path;
}

// SDL's disk driver writes the device's samples, in the format SDL obtained, to a file.
void UseDiskDriver(const QString &outputPath, int delayMs)
{
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(outputPath));
    qputenv("SDL_DISKAUDIODELAY", QByteArray::number(delayMs));
}

struct DeviceFormat {
    int rate = 0;
    Uint16 format = 0;
    int channels = 0;
    int bytesPerFrame() const { return channels * static_cast<int>(SDL_AUDIO_BITSIZE(format) / 8); }
};

DeviceFormat QueryDevice()
{
    DeviceFormat device;
    EXPECT_EQ(Mix_QuerySpec(&device.rate, &device.format, &device.channels), 1) << "the audio device is not open";
    return device;
}

// The first channel of raw device samples, scaled to -1..1.
std::vector<double> FirstChannel(const QByteArray &raw, const DeviceFormat &device)
{
    std::vector<double> samples;
    const int frameBytes = device.bytesPerFrame();
    if (frameBytes <= 0)
        return samples;
    const auto frames = raw.size() / frameBytes;
    samples.reserve(static_cast<size_t>(frames));
    for (qsizetype i = 0; i < frames; ++i) {
        const char *p = raw.constData() + i * frameBytes;
        if (device.format == AUDIO_S16LSB) {
            std::int16_t v;
            std::memcpy(&v, p, 2);
            samples.push_back(v / 32768.0);
        } else if (device.format == AUDIO_F32LSB) {
            float v;
            std::memcpy(&v, p, 4);
            samples.push_back(v);
        } else if (device.format == AUDIO_S32LSB) {
            std::int32_t v;
            std::memcpy(&v, p, 4);
            samples.push_back(v / 2147483648.0);
        } else {
            ADD_FAILURE() << "device sample format 0x" << std::hex << device.format << " is not handled here";
            return {};
        }
    }
    return samples;
}

// Amplitude of the `frequency` component of `samples` (a sine of amplitude A gives about A).
double Goertzel(const std::vector<double> &samples, size_t from, size_t count, double frequency, double rate)
{
    const double coeff = 2.0 * std::cos(2.0 * std::numbers::pi * frequency / rate);
    double s1 = 0;
    double s2 = 0;
    for (size_t i = from; i < from + count; ++i) {
        const double s = samples[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(count);
}

size_t FirstSound(const std::vector<double> &samples)
{
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::abs(samples[i]) > 0.01)
            return i;
    return samples.size();
}

qint64 FileSize(const QString &path)
{
    return QFileInfo(path).size();
}

// Waits (without judging how long it took) until the disk driver has written `bytes`.
bool WaitForOutput(const QString &path, qint64 bytes)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (FileSize(path) < bytes) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QThread::msleep(5);
    }
    return true;
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class PlaybackTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Plays `song` (the program's lower-cased path) to the end through the disk driver and
    // checks that the output holds a clear 440 Hz tone and no 1000 Hz one.
    void ExpectTone(const QString &song, double seconds)
    {
        const QString output = path(QStringLiteral(u"out.raw"));
        UseDiskDriver(output, 5);
        DeviceFormat device;
        {
            auto player = CreateSdlMediaPlayer();
            player->setFileName(song);
            ASSERT_NO_THROW(player->Open());
            device = QueryDevice();
            ASSERT_GT(device.bytesPerFrame(), 0);
            player->Play(); // returns while the song goes on in SDL's audio thread
            ASSERT_TRUE(WaitForOutput(output, static_cast<qint64>((seconds + 0.5) * device.rate) * device.bytesPerFrame()))
                << "the disk driver stopped writing";
        } // the last player closes the device, which flushes the output file
        const std::vector<double> samples = FirstChannel(ReadAll(output), device);
        const size_t start = FirstSound(samples);
        const auto window = static_cast<size_t>(device.rate); // one second: 440 and 1000 Hz fall on bins
        ASSERT_GE(samples.size(), start + window / 10 + window) << "no sound in the output";
        const double at440 = Goertzel(samples, start + window / 10, window, 440.0, device.rate);
        const double at1000 = Goertzel(samples, start + window / 10, window, 1000.0, device.rate);
        EXPECT_GT(at440, 0.3) << "the 440 Hz tone is missing or faint";
        EXPECT_LT(at1000, 0.01) << "the output holds what the song does not";
    }

    QTemporaryDir m_dir;
};

TEST_F(PlaybackTest, WavToneComesOutOfTheDevice)
{
    // Mixed-case real name; the program asks for the lower-cased path.
    ASSERT_TRUE(WriteBytes(path(QStringLiteral(u"Ton A.WAV")), ToneWav(440.0, 2.0)));
    ExpectTone(path(QStringLiteral(u"ton a.wav")), 2.0);
}

TEST_F(PlaybackTest, Mp3ToneComesOutOfTheDevice)
{
    const QString wavPath = path(QStringLiteral(u"source.wav"));
    ASSERT_TRUE(WriteBytes(wavPath, ToneWav(440.0, 2.0)));
    QString why;
    if (MakeMp3(wavPath, path(QStringLiteral(u"Ton A.mp3")), &why).isEmpty())
        GTEST_SKIP() << why.toStdString();
    ExpectTone(path(QStringLiteral(u"ton a.mp3")), 2.0);
}

TEST_F(PlaybackTest, StopSilencesTheOutputAndKeepsTheSongOpen)
{
    const QString output = path(QStringLiteral(u"out.raw"));
    UseDiskDriver(output, 5);
    ASSERT_TRUE(WriteBytes(path(QStringLiteral(u"long.wav")), ToneWav(440.0, 60.0)));
    DeviceFormat device;
    qint64 stoppedAt = 0;
    qint64 margin = 0;
    {
        auto player = CreateSdlMediaPlayer();
        player->setFileName(path(QStringLiteral(u"long.wav")));
        ASSERT_NO_THROW(player->Open());
        device = QueryDevice();
        const qint64 second = static_cast<qint64>(device.rate) * device.bytesPerFrame();
        player->Play();
        ASSERT_TRUE(WaitForOutput(output, second));
        ASSERT_NO_THROW(player->Stop());
        stoppedAt = FileSize(output);
        // Buffers mixed before Stop may still be on their way to the file.
        margin = 4 * 2048 * device.bytesPerFrame();
        ASSERT_TRUE(WaitForOutput(output, stoppedAt + margin + second / 2));
        EXPECT_NO_THROW(player->Stop()) << "a stopped song is still open";
        EXPECT_NO_THROW(player->Play()) << "a stopped song can be played again";
        EXPECT_NO_THROW(player->Close());
    }
    const QByteArray raw = ReadAll(output);
    const std::vector<double> before = FirstChannel(raw.left(stoppedAt), device);
    const size_t start = FirstSound(before);
    ASSERT_LT(start, before.size()) << "the song never sounded before Stop";
    const auto window = static_cast<size_t>(device.rate / 4);
    ASSERT_GE(before.size(), start + window);
    EXPECT_GT(Goertzel(before, start, window, 440.0, device.rate), 0.3) << "the song was not playing when stopped";

    const qint64 silentFrom = stoppedAt + margin - (stoppedAt + margin) % device.bytesPerFrame();
    const qint64 second = static_cast<qint64>(device.rate) * device.bytesPerFrame();
    const std::vector<double> after = FirstChannel(raw.mid(silentFrom, second / 2), device);
    ASSERT_EQ(after.size(), static_cast<size_t>(device.rate / 2));
    double loudest = 0;
    for (const double s : after)
        loudest = std::max(loudest, std::abs(s));
    EXPECT_LT(loudest, 1e-3) << "sound went on after Stop";
}

// Files that cannot be played, each as its own case: Open must refuse them without crashing,
// leave nothing open and leave the player usable.
struct BadFile {
    const char *name;
    QByteArray bytes;
};

QByteArray Patched(QByteArray bytes, int offset, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFFu);
    return bytes;
}

QByteArray RandomBytes(qsizetype size, std::uint32_t seed)
{
    std::mt19937 random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes)
        c = static_cast<char>(random() & 0xFFu);
    return bytes;
}

std::vector<BadFile> BadFiles()
{
    const QByteArray good = ToneWav(440.0, 0.2);
    // The canonical 44-byte header: RIFF size @4, "WAVE" @8, "fmt " @12, its size @16, format
    // @20, channels @22, rate @24, bytes per second @28, block align @32, bits @34, "data" @36,
    // data size @40.
    return {
        {"empty.wav", QByteArray()},
        {"empty.mp3", QByteArray()},
        {"random.wav", RandomBytes(65536, 1)},
        {"random.mp3", RandomBytes(65536, 2)},
        {"random-riff.wav", QByteArray("RIFF") + RandomBytes(65532, 3)},
        {"text.mp3", QByteArray("To nie jest piosenka, tylko tekst.\r\n").repeated(100)},
        {"id3-only.mp3", QByteArray("ID3\x04\x00\x00\x00\x00\x00\x10", 10) + QByteArray(16, '\0')},
        {"cut-in-header.wav", good.left(30)},
        {"header-only.wav", good.left(44)},
        {"streamed-header-only.wav", Patched(Patched(good, 4, 0xFFFFFFFFu, 4), 40, 0xFFFFFFFFu, 4).left(44)},
        {"less-than-a-frame.wav", Patched(Patched(Patched(good, 22, 2, 2), 32, 4, 2), 28, 44100u * 4u, 4).left(47)},
        {"riff-magic.wav", Patched(good, 0, 0x58464952 /* RIFX */, 4)},
        {"wave-magic.wav", Patched(good, 8, 0x58564157 /* WAVX */, 4)},
        {"no-fmt.wav", good.left(12) + good.mid(36)},
        {"data-before-fmt.wav", good.left(12) + good.mid(36) + good.mid(12, 24)},
        {"no-data.wav", good.left(36) + QByteArray("LIST\x04\0\0\0INFO", 12)},
        {"fmt-id.wav", Patched(good, 12, 0x786D6620 /* " fmx" */, 4)},
        {"fmt-size-small.wav", Patched(good, 16, 2, 4)},
        {"fmt-size-huge.wav", Patched(good, 16, 0xFFFFFFF0u, 4)},
        {"format-zero.wav", Patched(good, 20, 0, 2)},
        {"format-unknown.wav", Patched(good, 20, 0x1234, 2)},
        {"channels-zero.wav", Patched(good, 22, 0, 2)},
        {"channels-256.wav", Patched(Patched(Patched(good, 22, 256, 2), 32, 512, 2), 28, 44100u * 512u, 4)},
        {"rate-zero.wav", Patched(good, 24, 0, 4)},
        {"rate-huge.wav", Patched(good, 24, 0xFFFFFFFFu, 4)},
        {"block-align-zero.wav", Patched(good, 32, 0, 2)},
        {"block-align-odd.wav", Patched(good, 32, 3, 2)},
        {"block-align-large.wav", Patched(good, 32, 4, 2)},
        {"bits-zero.wav", Patched(good, 34, 0, 2)},
        {"bits-odd.wav", Patched(good, 34, 7, 2)},
        {"bits-huge.wav", Patched(good, 34, 0xFFFF, 2)},
        {"data-id.wav", Patched(good, 36, 0x20746164 /* "dat " */, 4)},
        {"junk-chunk-huge.wav", good.left(12) + QByteArray("JUNK\xF0\xFF\xFF\xFF", 8) + good.mid(12)},
        {"list-past-the-end.wav", good.left(36) + QByteArray("LIST\xF0\xFF\x00\x00", 8) + good.mid(36)},
    };
}

TEST_F(PlaybackTest, OpenRefusesFilesItCannotPlay)
{
    auto player = CreateSdlMediaPlayer();
    // The same player opens a good file between the bad ones: a refusal leaves it usable.
    const QString good = path(QStringLiteral(u"good.wav"));
    ASSERT_TRUE(WriteBytes(good, ToneWav(440.0, 0.2)));
    for (const BadFile &bad : BadFiles()) {
        SCOPED_TRACE(bad.name);
        const QString file = path(QString::fromLatin1(bad.name));
        ASSERT_TRUE(WriteBytes(file, bad.bytes));
        player->setFileName(file);
        EXPECT_THROW(player->Open(), MediaError);
        EXPECT_EQ(player->FileName(), file);
        EXPECT_THROW(player->Play(), MediaError) << "nothing is open after a refused file";
        EXPECT_EQ(Mix_PlayingMusic(), 0);
        EXPECT_THROW(player->Stop(), MediaError);
        EXPECT_NO_THROW(player->Close());

        player->setFileName(good);
        EXPECT_NO_THROW(player->Open());
        EXPECT_NO_THROW(player->Play());
        EXPECT_NO_THROW(player->Close());
    }
}

TEST_F(PlaybackTest, OpenRefusesWhatIsNotAFile)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral(u"Folder.wav")));
    auto player = CreateSdlMediaPlayer();
    for (const QString &name : {QStringLiteral(u"folder.wav"), QStringLiteral(u"missing.wav"), QStringLiteral(u"missing.mp3")}) {
        SCOPED_TRACE(name.toStdString());
        player->setFileName(path(name));
        EXPECT_THROW(player->Open(), MediaError);
        EXPECT_THROW(player->Play(), MediaError);
    }
    player->setFileName(QString());
    EXPECT_THROW(player->Open(), MediaError);
}

// WAV variants that SDL_mixer plays must still play: the header check may not be stricter than
// the files people have.
TEST_F(PlaybackTest, OpenAcceptsWellFormedWavVariants)
{
    const QByteArray good = ToneWav(440.0, 0.2);
    const QByteArray fmtBody = good.mid(20, 16);
    const QByteArray data = good.mid(44);
    auto wavOf = [](const QByteArray &chunks) {
        QByteArray out("RIFF");
        wav::AppendLe(out, static_cast<std::uint32_t>(4 + chunks.size()), 4);
        return out + "WAVE" + chunks;
    };
    auto chunk = [](const char *id, const QByteArray &body) {
        QByteArray out(id, 4);
        wav::AppendLe(out, static_cast<std::uint32_t>(body.size()), 4);
        out += body;
        if (body.size() % 2)
            out += '\0';
        return out;
    };
    auto format = [](std::uint16_t tag, std::uint16_t channels, std::uint16_t bits) {
        QByteArray body;
        wav::AppendLe(body, tag, 2);
        wav::AppendLe(body, channels, 2);
        wav::AppendLe(body, kRate, 4);
        wav::AppendLe(body, kRate * channels * bits / 8u, 4);
        wav::AppendLe(body, channels * bits / 8u, 2);
        wav::AppendLe(body, bits, 2);
        return body;
    };
    QByteArray extensible = format(0xFFFE, 2, 16);
    wav::AppendLe(extensible, 22, 2);
    wav::AppendLe(extensible, 16, 2);
    wav::AppendLe(extensible, 3, 4);
    extensible += QByteArray("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16);
    const QByteArray someData(4410 * 8, '\x10');
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"pcm16.wav", good},
        {"pcm8.wav", wavOf(chunk("fmt ", format(1, 1, 8)) + chunk("data", someData))},
        {"pcm24-stereo.wav", wavOf(chunk("fmt ", format(1, 2, 24)) + chunk("data", someData.left(4410 * 6)))},
        {"pcm32.wav", wavOf(chunk("fmt ", format(1, 1, 32)) + chunk("data", someData))},
        {"float32.wav", wavOf(chunk("fmt ", format(3, 1, 32)) + chunk("data", QByteArray(4410 * 4, '\0')))},
        {"alaw.wav", wavOf(chunk("fmt ", format(6, 1, 8)) + chunk("data", someData))},
        {"mulaw.wav", wavOf(chunk("fmt ", format(7, 1, 8)) + chunk("data", someData))},
        {"extensible.wav", wavOf(chunk("fmt ", extensible) + chunk("data", someData))},
        {"list-before-data.wav", wavOf(chunk("fmt ", fmtBody) + chunk("LIST", QByteArray("INFOINAM\x05\0\0\0Song\0", 17)) + chunk("data", data))},
        {"chunks-after-data.wav", wavOf(chunk("fmt ", fmtBody) + chunk("data", data) + chunk("smpl", QByteArray(60, '\xFF')))},
        {"odd-data-size.wav", wavOf(chunk("fmt ", fmtBody) + chunk("data", data.left(data.size() - 1)))},
        // The sizes as real writers leave them.
        {"streamed.wav", Patched(Patched(good, 4, 0xFFFFFFFFu, 4), 40, 0xFFFFFFFFu, 4)},
        {"streamed-zero.wav", Patched(Patched(good, 4, 0, 4), 40, 0, 4)},
        {"riff-size-huge.wav", Patched(good, 4, 0xFFFFFFFFu, 4)},
        {"riff-size-zero.wav", Patched(good, 4, 0, 4)},
        {"riff-size-counts-header.wav", Patched(good, 4, static_cast<std::uint32_t>(good.size()), 4)},
        {"data-size-huge.wav", Patched(good, 40, 0xFFFFFFFFu, 4)},
        {"data-size-zero.wav", Patched(good, 40, 0, 4)},
        {"cut-in-data.wav", good.left(good.size() / 2 + 1)},
        {"byte-rate-zero.wav", Patched(good, 28, 0, 4)},
    };
    auto player = CreateSdlMediaPlayer();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromLatin1(c.name));
        ASSERT_TRUE(WriteBytes(file, c.bytes));
        player->setFileName(file);
        EXPECT_NO_THROW(player->Open());
        EXPECT_NO_THROW(player->Play());
        EXPECT_NO_THROW(player->Close());
    }
}

// Where the header check says the samples are: the sizes that writers leave wrong are taken as
// far as the file holds samples, never further, and never beyond what a canonical header can
// state.
TEST(WavHeaderTest, SamplesRunAsFarAsTheFileHoldsThem)
{
    const QByteArray good = ToneWav(440.0, 0.2);
    const qint64 samples = good.size() - 44;
    QByteArray withTrailer = good;
    withTrailer += QByteArray("smpl\x04\0\0\0\xFF\xFF\xFF\xFF", 12);
    const QByteArray streamedHeader = Patched(Patched(good, 4, 0xFFFFFFFFu, 4), 40, 0xFFFFFFFFu, 4).left(44);
    const qint64 eightGigabytes = qint64(8) << 30;
    const struct {
        const char *name;
        QByteArray head;
        qint64 fileSize;
        qint64 dataSize;
    } cases[] = {
        {"as written", good, good.size(), samples},
        {"streamed, all ones", Patched(Patched(good, 4, 0xFFFFFFFFu, 4), 40, 0xFFFFFFFFu, 4), good.size(), samples},
        {"streamed, zeros", Patched(Patched(good, 4, 0, 4), 40, 0, 4), good.size(), samples},
        {"RIFF size counts its own header", Patched(good, 4, static_cast<std::uint32_t>(good.size()), 4), good.size(), samples},
        {"cut download", good.left(44 + 1001), 44 + 1001, 1000},
        {"chunk after the samples", withTrailer, withTrailer.size(), samples},
        {"data size below the file's", Patched(good, 40, 200, 4), good.size(), 200},
        {"streamed, larger than a header can state", streamedHeader, eightGigabytes, 0xFFFFFFFFLL - 36 - 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<WavLayout> layout = ParseWavHeader(c.head, c.fileSize);
        ASSERT_TRUE(layout.has_value());
        EXPECT_EQ(layout->dataOffset, 44);
        EXPECT_EQ(layout->dataSize, c.dataSize);
        EXPECT_LE(layout->dataOffset + layout->dataSize, c.fileSize);
        // What the decoder gets describes the same samples.
        const QByteArray canonical = CanonicalWavHeader(*layout);
        const std::optional<WavLayout> again = ParseWavHeader(canonical, canonical.size() + layout->dataSize);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->dataSize, layout->dataSize);
        EXPECT_EQ(canonical.mid(40, 4), Patched(QByteArray(4, '\0'), 0, static_cast<std::uint32_t>(layout->dataSize), 4));
    }
}

// An MP3 that a RIFF/WAVE wrapper holds, as some tools write it.
QByteArray RiffWrappedMp3(const QByteArray &mp3)
{
    QByteArray fmt;
    wav::AppendLe(fmt, 0x55, 2); // MPEG layer 3
    wav::AppendLe(fmt, 1, 2);
    wav::AppendLe(fmt, kRate, 4);
    wav::AppendLe(fmt, 16000, 4);
    wav::AppendLe(fmt, 1, 2);
    wav::AppendLe(fmt, 0, 2);
    wav::AppendLe(fmt, 12, 2);
    wav::AppendLe(fmt, 1, 2);
    wav::AppendLe(fmt, 2, 4);
    wav::AppendLe(fmt, 417, 2);
    wav::AppendLe(fmt, 1, 2);
    wav::AppendLe(fmt, 1393, 2);
    QByteArray body = QByteArray("WAVEfmt ");
    wav::AppendLe(body, static_cast<std::uint32_t>(fmt.size()), 4);
    body += fmt;
    body += "data";
    wav::AppendLe(body, static_cast<std::uint32_t>(mp3.size()), 4);
    body += mp3;
    if (mp3.size() % 2)
        body += '\0';
    QByteArray out("RIFF");
    wav::AppendLe(out, static_cast<std::uint32_t>(body.size()), 4);
    return out + body;
}

TEST_F(PlaybackTest, RiffWrappedMp3GoesToTheMp3Decoder)
{
    const QString wavPath = path(QStringLiteral(u"source.wav"));
    ASSERT_TRUE(WriteBytes(wavPath, ToneWav(440.0, 2.0)));
    QString why;
    const QString mp3Path = MakeMp3(wavPath, path(QStringLiteral(u"plain.mp3")), &why);
    if (mp3Path.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QByteArray wrapped = RiffWrappedMp3(ReadAll(mp3Path));
    ASSERT_TRUE(WriteBytes(path(QStringLiteral(u"Wrapped.MP3")), wrapped));
    // The same bytes named as a WAV are a WAV of a format the player does not decode.
    ASSERT_TRUE(WriteBytes(path(QStringLiteral(u"wrapped.wav")), wrapped));
    {
        auto player = CreateSdlMediaPlayer();
        player->setFileName(path(QStringLiteral(u"wrapped.wav")));
        EXPECT_THROW(player->Open(), MediaError);
    }
    ExpectTone(path(QStringLiteral(u"wrapped.mp3")), 2.0);
}

TEST_F(PlaybackTest, StreamedWavPlaysItsSamples)
{
    ASSERT_TRUE(WriteBytes(path(QStringLiteral(u"streamed.wav")), Patched(Patched(ToneWav(440.0, 2.0), 4, 0xFFFFFFFFu, 4), 40, 0xFFFFFFFFu, 4)));
    ExpectTone(path(QStringLiteral(u"streamed.wav")), 2.0);
}

TEST_F(PlaybackTest, StopAndCloseWithNothingOpen)
{
    auto player = CreateSdlMediaPlayer();
    EXPECT_NO_THROW(player->Close());
    EXPECT_NO_THROW(player->Close());
    EXPECT_THROW(player->Stop(), MediaError);

    // Closed again after a song was open: Stop refuses once more.
    ASSERT_TRUE(WriteBytes(path(QStringLiteral(u"a.wav")), ToneWav(440.0, 0.2)));
    player->setFileName(path(QStringLiteral(u"a.wav")));
    ASSERT_NO_THROW(player->Open());
    EXPECT_NO_THROW(player->Stop());
    player->Close();
    EXPECT_THROW(player->Stop(), MediaError);
    EXPECT_NO_THROW(player->Close());
}

// A device that cannot be opened at the first song (a sound server not up yet) is tried again at
// the next one: the disk driver fails while its output folder is missing.
TEST_F(PlaybackTest, TheDeviceIsTriedAgainAtTheNextOpen)
{
    const QString output = path(QStringLiteral(u"later/out.raw"));
    UseDiskDriver(output, 5);
    ASSERT_TRUE(WriteBytes(path(QStringLiteral(u"song.wav")), ToneWav(440.0, 1.0)));
    DeviceFormat device;
    {
        auto player = CreateSdlMediaPlayer();
        player->setFileName(path(QStringLiteral(u"song.wav")));
        EXPECT_THROW(player->Open(), MediaError);
        EXPECT_EQ(SDL_GetCurrentAudioDriver(), nullptr) << "settled on a driver that was not asked for";
        EXPECT_THROW(player->Play(), MediaError);

        ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral(u"later")));
        ASSERT_NO_THROW(player->Open());
        ASSERT_NE(SDL_GetCurrentAudioDriver(), nullptr);
        EXPECT_STREQ(SDL_GetCurrentAudioDriver(), "disk");
        device = QueryDevice();
        ASSERT_GT(device.bytesPerFrame(), 0);
        player->Play();
        ASSERT_TRUE(WaitForOutput(output, static_cast<qint64>(device.rate / 2) * device.bytesPerFrame()));
    }
    const std::vector<double> samples = FirstChannel(ReadAll(output), device);
    const size_t start = FirstSound(samples);
    const auto window = static_cast<size_t>(device.rate / 4);
    ASSERT_GE(samples.size(), start + window) << "no sound in the output";
    EXPECT_GT(Goertzel(samples, start, window, 440.0, device.rate), 0.3);
}

// With no device at all, every Open says so; nothing plays in silence instead.
TEST_F(PlaybackTest, NoDeviceFailsEveryOpen)
{
    qputenv("SDL_AUDIODRIVER", "no-such-driver");
    ASSERT_TRUE(WriteBytes(path(QStringLiteral(u"song.wav")), ToneWav(440.0, 0.2)));
    auto player = CreateSdlMediaPlayer();
    player->setFileName(path(QStringLiteral(u"song.wav")));
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_THROW(player->Open(), MediaError);
        EXPECT_EQ(SDL_GetCurrentAudioDriver(), nullptr);
        EXPECT_THROW(player->Play(), MediaError);
    }
}

} // namespace
