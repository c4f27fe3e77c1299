// The player against real files and SDL's disk driver: its states, what Stop and Play do to the
// sound, the files it refuses, and the sound device coming and going. SDL reads its driver
// settings when the device opens, at a Play; every test runs in its own process under CTest.
#include "disk_output.h"
#include "tools/wavwriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <SDL.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace {

constexpr std::uint32_t kRate = 44100;

QByteArray ToneWav(double frequency, double seconds)
{
    return wav::Make(wav::Tone(frequency, seconds, kRate), kRate, 1);
}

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

// The strongest of `frequencies` in samples [from, from + count).
double Loudest(const std::vector<double> &samples, size_t from, size_t count, int rate,
               std::initializer_list<double> frequencies)
{
    double best = 0;
    double loudest = 0;
    for (const double f : frequencies) {
        const double a = Goertzel(samples, from, count, f, rate);
        if (a > loudest) {
            loudest = a;
            best = f;
        }
    }
    return loudest > 0.3 ? best : 0;
}

class PlaybackTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

// Stop silences the song at once and gives the device back; Play after Stop starts the song
// from its beginning, not where it stopped.
TEST_F(PlaybackTest, StopSilencesAndPlayStartsFromTheBeginning)
{
    // Half a second of 440 Hz, then 1000 Hz: where the output starts tells where Play started.
    std::vector<std::int16_t> samples = wav::Tone(440.0, 0.5, kRate);
    const auto rest = wav::Tone(1000.0, 30.0, kRate);
    samples.insert(samples.end(), rest.begin(), rest.end());
    ASSERT_TRUE(WriteBytes(path(QStringLiteral(u"Dwa Tony.wav")), wav::Make(samples, kRate, 1)));
    const QString output = path(QStringLiteral(u"out.raw"));
    UseDiskDriver(output);
    auto player = CreateSdlMediaPlayer();
    player->setFileName(path(QStringLiteral(u"dwa tony.wav")));
    ASSERT_NO_THROW(player->Open());
    EXPECT_EQ(SdlAudioThreads(), 0) << "Open took the sound device before Play";

    SoundDeviceFormat device;
    ASSERT_NO_THROW(player->Play());
    ASSERT_TRUE(OpenSoundDevice(&device));
    const qint64 second = qint64(device.rate) * BytesPerFrame(device);
    ASSERT_TRUE(WaitForOutput(output, 2 * second)); // well into the 1000 Hz part
    ASSERT_NO_THROW(player->Stop());
    const qint64 stoppedAt = QFileInfo(output).size();
    ASSERT_TRUE(WaitForDeviceClosed()) << "a stopped song kept the device";
    EXPECT_EQ(SdlAudioThreads(), 0) << "SDL's audio thread runs on with nothing to play";
    // SDL may have had a buffer or two on their way when Stop came; no sound after them, however
    // long the device took to go.
    const QByteArray played = ReadAll(output);
    std::vector<double> before = FirstChannel(played, device);
    EXPECT_LE(EndOfSound(before), static_cast<size_t>(stoppedAt / BytesPerFrame(device) + 3 * 16384))
        << "the song went on after Stop";
    ASSERT_GE(before.size(), static_cast<size_t>(device.rate));
    EXPECT_EQ(Loudest(before, before.size() / 2, static_cast<size_t>(device.rate / 10), device.rate, {440.0, 1000.0}),
              1000.0);

    EXPECT_NO_THROW(player->Stop()) << "a stopped song is still open";
    ASSERT_NO_THROW(player->Play());
    // The device opened anew writes a new file; until it is open, the old one is still there.
    ASSERT_TRUE(OpenSoundDevice(&device));
    ASSERT_TRUE(WaitForOutput(output, second / 2));
    player->Close();
    ASSERT_TRUE(WaitForDeviceClosed());
    const std::vector<double> again = FirstChannel(ReadAll(output), device);
    const size_t start = FirstSound(again);
    ASSERT_LT(start + device.rate / 4, again.size());
    EXPECT_EQ(
        Loudest(again, start + device.rate / 20, static_cast<size_t>(device.rate / 10), device.rate, {440.0, 1000.0}),
        440.0)
        << "Play after Stop did not start from the beginning";
}

// A song that plays to its end tells so once, after its last sample; a stopped song tells
// nothing.
TEST_F(PlaybackTest, ASongTellsItsOwnEndAndAStoppedOneDoesNot)
{
    ASSERT_TRUE(WriteBytes(path(QStringLiteral(u"krótka.wav")), ToneWav(440.0, 0.3)));
    ASSERT_TRUE(WriteBytes(path(QStringLiteral(u"długa.wav")), ToneWav(440.0, 30.0)));
    const QString output = path(QStringLiteral(u"out.raw"));
    UseDiskDriver(output);
    auto player = CreateSdlMediaPlayer();
    int ended = 0;
    player->setOnEnded([&ended] { ++ended; });

    player->setFileName(path(QStringLiteral(u"krótka.wav")));
    ASSERT_NO_THROW(player->Open());
    ASSERT_NO_THROW(player->Play());
    ASSERT_TRUE(QTest::qWaitFor([&ended] { return ended > 0; }, 5000)) << "the end was never told";
    SoundDeviceFormat device;
    EXPECT_FALSE(OpenSoundDevice(&device)) << "the device outlived the song";
    EXPECT_GT(QFileInfo(output).size(), 0);

    player->setFileName(path(QStringLiteral(u"długa.wav")));
    ASSERT_NO_THROW(player->Open());
    ASSERT_NO_THROW(player->Play());
    ASSERT_TRUE(OpenSoundDevice(&device));
    ASSERT_NO_THROW(player->Stop());
    ASSERT_TRUE(WaitForDeviceClosed());
    QTest::qWait(200);
    EXPECT_EQ(ended, 1);
}

// Files that cannot be played: Open must refuse them at once, leave nothing open and leave the
// player usable.
struct BadFile {
    const char *name;
    QByteArray bytes;
};

std::vector<BadFile> BadFiles()
{
    const QByteArray good = ToneWav(440.0, 0.2);
    const QByteArray fmt = good.mid(12, 24);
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
        // The extension chooses the reader, whatever the bytes are.
        {"a-wav-named.mp3", good},
        {"without-extension", good},
        {"cut-in-header.wav", good.left(30)},
        {"header-only.wav", good.left(44)},
        {"streamed-header-only.wav", Patched(Patched(good, 4, 0xFFFFFFFFu, 4), 40, 0xFFFFFFFFu, 4).left(44)},
        {"less-than-a-frame.wav", Patched(Patched(Patched(good, 22, 2, 2), 32, 4, 2), 28, 44100u * 4u, 4).left(47)},
        {"empty-data-then-a-list.wav",
         good.left(36) + QByteArray("data\0\0\0\0LIST\x10\0\0\0INFO", 20) + RandomBytes(12, 4)},
        {"wave-magic.wav", Patched(good, 8, 0x58564157 /* WAVX */, 4)},
        {"no-fmt.wav", good.left(12) + good.mid(36)},
        {"data-before-fmt.wav", good.left(12) + good.mid(36) + fmt},
        {"no-data.wav", good.left(36) + QByteArray("LIST\x04\0\0\0INFO", 12)},
        {"fmt-id.wav", Patched(good, 12, 0x786D6620 /* " fmx" */, 4)},
        {"fmt-size-small.wav", Patched(good, 16, 2, 4)},
        {"format-zero.wav", Patched(good, 20, 0, 2)},
        {"format-unknown.wav", Patched(good, 20, 0x1234, 2)},
        {"channels-zero.wav", Patched(good, 22, 0, 2)},
        {"channels-256.wav", Patched(Patched(Patched(good, 22, 256, 2), 32, 512, 2), 28, 44100u * 512u, 4)},
        {"rate-zero.wav", Patched(good, 24, 0, 4)},
        {"rate-huge.wav", Patched(good, 24, 0xFFFFFFFFu, 4)},
        {"bits-zero.wav", Patched(good, 34, 0, 2)},
        {"bits-huge.wav", Patched(good, 34, 0xFFFF, 2)},
        {"data-id.wav", Patched(good, 36, 0x20746164 /* "dat " */, 4)},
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
        EXPECT_THROW(player->Stop(), MediaError);

        player->setFileName(good);
        EXPECT_NO_THROW(player->Open());
        EXPECT_NO_THROW(player->Play());
        player->Close();
        EXPECT_THROW(player->Stop(), MediaError) << "Close left the song open";
    }
}

TEST_F(PlaybackTest, OpenRefusesWhatIsNotAFileAtOnce)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral(u"Folder.wav")));
    // A FIFO without a writer: opening it to read would wait for one.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral(u"kolejka.mp3"))).constData(), 0644), 0);
    auto player = CreateSdlMediaPlayer();
    for (const QString &name : {QStringLiteral(u"folder.wav"), QStringLiteral(u"kolejka.mp3"),
                                QStringLiteral(u"missing.wav"), QStringLiteral(u"missing.mp3")}) {
        SCOPED_TRACE(name.toStdString());
        player->setFileName(path(name));
        EXPECT_THROW(player->Open(), MediaError);
        EXPECT_THROW(player->Play(), MediaError);
    }
    player->setFileName(QString());
    EXPECT_THROW(player->Open(), MediaError);
}

TEST_F(PlaybackTest, StopAndCloseWithNothingOpen)
{
    auto player = CreateSdlMediaPlayer();
    player->Close();
    for (const auto &command :
         std::vector<std::function<void()>>{[&] { player->Stop(); }, [&] { player->Play(); }, [&] { player->Pause(); },
                                            [&] { player->Resume(); }, [&] { player->SeekTo(0); }})
        EXPECT_THROW(command(), MediaError);
    EXPECT_EQ(player->PositionUs(), 0);
    EXPECT_EQ(player->LengthUs(), 0);

    // Closed again after a song was open: Stop refuses once more.
    ASSERT_TRUE(WriteBytes(path(QStringLiteral(u"a.wav")), ToneWav(440.0, 0.2)));
    player->setFileName(path(QStringLiteral(u"a.wav")));
    ASSERT_NO_THROW(player->Open());
    EXPECT_NO_THROW(player->Stop());
    EXPECT_EQ(player->LengthUs(), 200000);
    player->Close();
    EXPECT_THROW(player->Stop(), MediaError);
    EXPECT_EQ(player->LengthUs(), 0) << "Close left the song open";
}

// Plays `song` into the disk driver's `output` and checks that the 440 Hz tone comes out.
void ExpectToneFrom(TMediaPlayer &player, const QString &output)
{
    SoundDeviceFormat device;
    ASSERT_TRUE(OpenSoundDevice(&device));
    ASSERT_TRUE(WaitForOutput(output, qint64(device.rate / 2) * BytesPerFrame(device)));
    player.Close();
    ASSERT_TRUE(WaitForDeviceClosed());
    const std::vector<double> samples = FirstChannel(ReadAll(output), device);
    const size_t start = FirstSound(samples);
    const auto window = static_cast<size_t>(device.rate / 4);
    ASSERT_GE(samples.size(), start + window) << "no sound in the output";
    EXPECT_GT(Goertzel(samples, start, window, 440.0, device.rate), 0.3);
}

// A device that cannot be opened at a Play (a sound server not up yet) is told as lost, the
// song stopped at its start, and tried again at the next Play: the disk driver fails while its
// output folder is missing.
TEST_F(PlaybackTest, TheDeviceIsTriedAgainAtTheNextPlay)
{
    const QString output = path(QStringLiteral(u"later/out.raw"));
    UseDiskDriver(output);
    ASSERT_TRUE(WriteBytes(path(QStringLiteral(u"song.wav")), ToneWav(440.0, 1.0)));
    auto player = CreateSdlMediaPlayer();
    int lost = 0;
    player->setOnLost([&lost] { ++lost; });
    player->setFileName(path(QStringLiteral(u"song.wav")));
    ASSERT_NO_THROW(player->Open());
    ASSERT_NO_THROW(player->Play()) << "Play waits for no device";
    ASSERT_TRUE(QTest::qWaitFor([&lost] { return lost > 0; }, 30000)) << "the missing device was never told";
    EXPECT_EQ(SDL_GetCurrentAudioDriver(), nullptr) << "settled on a driver that was not asked for";
    EXPECT_EQ(player->PositionUs(), 0);
    EXPECT_NO_THROW(player->Stop()) << "the song stays open, stopped";

    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral(u"later")));
    ASSERT_NO_THROW(player->Play());
    SoundDeviceFormat device;
    ASSERT_TRUE(OpenSoundDevice(&device));
    EXPECT_STREQ(SDL_GetCurrentAudioDriver(), "disk");
    ExpectToneFrom(*player, output);
    EXPECT_EQ(lost, 1);
}

// With no device at all, every Play tells that nothing plays; nothing plays in silence instead.
TEST_F(PlaybackTest, NoDeviceFailsEveryPlay)
{
    qputenv("SDL_AUDIODRIVER", "no-such-driver");
    ASSERT_TRUE(WriteBytes(path(QStringLiteral(u"song.wav")), ToneWav(440.0, 0.2)));
    auto player = CreateSdlMediaPlayer();
    int lost = 0;
    player->setOnLost([&lost] { ++lost; });
    player->setFileName(path(QStringLiteral(u"song.wav")));
    ASSERT_NO_THROW(player->Open());
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_NO_THROW(player->Play());
        ASSERT_TRUE(QTest::qWaitFor([&lost, attempt] { return lost > attempt; }, 30000));
        SoundDeviceFormat device;
        EXPECT_FALSE(OpenSoundDevice(&device));
        EXPECT_EQ(SDL_GetCurrentAudioDriver(), nullptr);
    }
}

// A device that goes away while a song plays (the sound server restarts, a headset is pulled)
// is found gone at the next Play and opened again; when it cannot be, that Play fails rather
// than play into nothing. Here the disk driver writes into a FIFO whose reader goes away.
TEST_F(PlaybackTest, ADeviceThatWentAwayIsOpenedAgainAtTheNextPlay)
{
    std::signal(SIGPIPE, SIG_IGN); // the driver's write into the FIFO fails instead
    const QString fifo = path(QStringLiteral(u"device.fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    UseDiskDriver(fifo);
    ASSERT_TRUE(WriteBytes(path(QStringLiteral(u"song.wav")), ToneWav(440.0, 30.0)));
    auto player = CreateSdlMediaPlayer();
    int lost = 0;
    player->setOnLost([&lost] { ++lost; });
    player->setFileName(path(QStringLiteral(u"song.wav")));
    ASSERT_NO_THROW(player->Open());
    ASSERT_NO_THROW(player->Play());

    // The song reaches the device; then the device's other end goes away.
    QByteArray heard;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (heard.size() < 64 * 1024 && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{reader, POLLIN, 0};
        char buffer[16384];
        if (::poll(&ready, 1, 100) > 0) {
            const ssize_t n = ::read(reader, buffer, sizeof buffer);
            if (n > 0)
                heard.append(buffer, n);
        }
    }
    ::close(reader);
    SoundDeviceFormat device;
    ASSERT_GE(heard.size(), 64 * 1024) << "the song never reached the device";
    // SDL finds its device gone at its next write, and the player tells that nothing plays.
    ASSERT_TRUE(QTest::qWaitFor([&lost] { return lost > 0; }, 30000)) << "the lost device was never told";
    EXPECT_FALSE(OpenSoundDevice(&device)) << "the lost device was kept";
    const qint64 lostAt = player->PositionUs();
    EXPECT_GT(lostAt, 0);
    EXPECT_EQ(player->PositionUs(), lostAt) << "the position moves on with nothing playing";

    // The device cannot be had now (the disk driver's folder is missing): Play tells so.
    UseDiskDriver(path(QStringLiteral(u"back/out.raw")));
    ASSERT_NO_THROW(player->Play());
    ASSERT_TRUE(QTest::qWaitFor([&lost] { return lost > 1; }, 30000)) << "Play succeeded on a device that is gone";
    EXPECT_FALSE(OpenSoundDevice(&device));
    // Once it can be had, the next Play opens it and the song is heard again.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral(u"back")));
    ASSERT_NO_THROW(player->Play());
    ExpectToneFrom(*player, path(QStringLiteral(u"back/out.raw")));
    EXPECT_EQ(lost, 2);
}

// SDL would take SIGINT and SIGTERM for itself once its audio starts, and the program could no
// longer be ended by kill or by the end of a desktop session.
TEST_F(PlaybackTest, PlayLeavesTheSignalsToTheProgram)
{
    UseDiskDriver(path(QStringLiteral(u"out.raw")));
    ASSERT_TRUE(WriteBytes(path(QStringLiteral(u"song.wav")), ToneWav(440.0, 5.0)));
    auto player = CreateSdlMediaPlayer();
    player->setFileName(path(QStringLiteral(u"song.wav")));
    ASSERT_NO_THROW(player->Open());
    ASSERT_NO_THROW(player->Play());
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        struct sigaction action {};
        ASSERT_EQ(::sigaction(signal, nullptr, &action), 0);
        EXPECT_EQ(action.sa_handler, SIG_DFL);
    }
}

// A song whose every stretch of samples is its own: noise that is never exactly 0, so the
// device's silence can be told from the song, and each sample's place found in the output.
std::vector<std::int16_t> Noise(double seconds)
{
    std::mt19937 random(7);
    std::vector<std::int16_t> samples(static_cast<size_t>(seconds * kRate));
    for (std::int16_t &s : samples)
        s = static_cast<std::int16_t>(static_cast<int>(random() % 20001) - 10000);
    for (std::int16_t &s : samples)
        if (s == 0)
            s = 1;
    return samples;
}

// The song's samples in the device's output, its silence left out.
std::vector<double> Heard(const QString &output, const SoundDeviceFormat &device)
{
    std::vector<double> samples = FirstChannel(ReadAll(output), device);
    std::erase(samples, 0.0);
    return samples;
}

// How many of `heard` are the song's samples from `from` on, one after another.
size_t MatchingFrom(const std::vector<double> &heard, const std::vector<std::int16_t> &song, size_t from)
{
    size_t n = 0;
    while (n < heard.size() && from + n < song.size() && std::abs(heard[n] - song[from + n] / 32768.0) < 1e-6)
        ++n;
    return n;
}

class PlayerPositionTest : public PlaybackTest {
protected:
    void SetUp() override
    {
        PlaybackTest::SetUp();
        m_song = Noise(20.0);
        ASSERT_TRUE(WriteBytes(path(QStringLiteral(u"szum.wav")), wav::Make(m_song, kRate, 1)));
        m_output = path(QStringLiteral(u"out.raw"));
        UseDiskDriver(m_output);
        m_player = CreateSdlMediaPlayer();
        m_player->setOnEnded([this] { ++m_ended; });
        m_player->setFileName(path(QStringLiteral(u"szum.wav")));
        ASSERT_NO_THROW(m_player->Open());
    }

    // Plays until the device has written `seconds` of the song; the device's format in m_device.
    void PlayFor(double seconds)
    {
        ASSERT_TRUE(OpenSoundDevice(&m_device));
        ASSERT_EQ(m_device.rate, int(kRate));
        ASSERT_TRUE(WaitForOutput(m_output, qint64(seconds * kRate) * BytesPerFrame(m_device)));
    }

    qint64 FrameUs(qint64 frame) const { return static_cast<qint64>(static_cast<double>(frame) * 1e6 / kRate); }

    std::vector<std::int16_t> m_song;
    QString m_output;
    std::unique_ptr<TMediaPlayer> m_player;
    SoundDeviceFormat m_device;
    int m_ended = 0;
};

// Paused, the device goes and the position stands at the last sample written; resumed, the
// song goes on from the next one: nothing skipped, nothing heard twice.
TEST_F(PlayerPositionTest, PauseAndResumeGoOnFromTheSampleWhereItStopped)
{
    EXPECT_EQ(m_player->LengthUs(), 20000000);
    EXPECT_EQ(m_player->PositionUs(), 0);
    ASSERT_NO_THROW(m_player->Play());
    PlayFor(1.0);
    ASSERT_NO_THROW(m_player->Pause());
    const qint64 pausedAt = m_player->PositionUs();
    ASSERT_TRUE(WaitForDeviceClosed()) << "a paused song kept the device";
    EXPECT_EQ(SdlAudioThreads(), 0) << "SDL's audio thread runs on while paused";
    const std::vector<double> before = Heard(m_output, m_device);
    ASSERT_EQ(MatchingFrom(before, m_song, 0), before.size()) << "the song did not come out as it is";
    EXPECT_EQ(pausedAt, FrameUs(qint64(before.size()))) << "the position is not the last sample heard";
    EXPECT_NO_THROW(m_player->Pause()) << "a second Pause changes nothing";
    EXPECT_EQ(m_player->PositionUs(), pausedAt);

    ASSERT_NO_THROW(m_player->Resume());
    PlayFor(1.0); // the device opened anew writes a new file
    m_player->Close();
    const std::vector<double> after = Heard(m_output, m_device);
    ASSERT_GT(after.size(), size_t(kRate));
    EXPECT_EQ(MatchingFrom(after, m_song, before.size()), after.size())
        << "Resume did not go on from the sample after the last one heard";
    EXPECT_EQ(m_ended, 0);
}

// A seek lands on its frame whether the song plays, is paused or stopped; the position says so
// at once and moves on from there, never back.
TEST_F(PlayerPositionTest, SeekLandsOnItsFrame)
{
    enum class Before { Playing, Paused, Stopped };
    const struct {
        const char *name;
        Before before;
        qint64 toUs;
    } cases[] = {
        {"playing, forwards", Before::Playing, 12345678},
        {"playing, backwards", Before::Playing, 250000},
        {"paused", Before::Paused, 7000000},
        {"stopped", Before::Stopped, 15500000},
        {"negative: the start", Before::Stopped, -5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_THROW(m_player->Play());
        PlayFor(0.5);
        if (c.before == Before::Paused)
            m_player->Pause();
        if (c.before == Before::Stopped)
            m_player->Stop();
        if (c.before != Before::Playing)
            ASSERT_TRUE(WaitForDeviceClosed());
        const qint64 written = QFileInfo(m_output).size();
        ASSERT_NO_THROW(m_player->SeekTo(c.toUs));
        const qint64 frame = std::max<qint64>(0, c.toUs) * kRate / 1000000;
        EXPECT_EQ(m_player->PositionUs(), FrameUs(frame));
        if (c.before != Before::Playing) {
            EXPECT_FALSE(OpenSoundDevice(&m_device)) << "a seek of a song that does not play played it";
            ASSERT_NO_THROW(m_player->Resume());
            ASSERT_TRUE(OpenSoundDevice(&m_device));
        }
        ASSERT_TRUE(WaitForOutput(m_output, (c.before == Before::Playing ? written : 0) +
                                                qint64(kRate / 2) * BytesPerFrame(m_device)));
        qint64 last = 0;
        for (int i = 0; i < 20; ++i) {
            const qint64 now = m_player->PositionUs();
            EXPECT_GE(now, std::max(last, FrameUs(frame)));
            EXPECT_LE(now, m_player->LengthUs());
            last = now;
        }
        m_player->Stop();
        ASSERT_TRUE(WaitForDeviceClosed());
        std::vector<double> heard = Heard(m_output, m_device);
        // While it played, the song came out as it is up to the seek; then from the frame.
        const size_t played = c.before == Before::Playing ? MatchingFrom(heard, m_song, 0) : 0;
        heard.erase(heard.begin(), heard.begin() + static_cast<std::ptrdiff_t>(played));
        ASSERT_GT(heard.size(), size_t(kRate / 4));
        EXPECT_EQ(MatchingFrom(heard, m_song, static_cast<size_t>(frame)), heard.size())
            << "after the seek the output is not the song from frame " << frame;
    }
    EXPECT_EQ(m_ended, 0);
}

// A seek to the end or past it ends the song as its own end does: told once, the device
// given back, the position at the length; the song stays open and plays again.
TEST_F(PlayerPositionTest, ASeekPastTheEndEndsTheSong)
{
    for (const qint64 toUs : {qint64(20000000), qint64(1) << 40}) {
        SCOPED_TRACE(toUs);
        const int ended = m_ended;
        ASSERT_NO_THROW(m_player->Play());
        PlayFor(0.2);
        ASSERT_NO_THROW(m_player->SeekTo(toUs));
        EXPECT_EQ(m_player->PositionUs(), m_player->LengthUs());
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_ended > ended; }, 5000)) << "the end was never told";
        ASSERT_TRUE(WaitForDeviceClosed());
        QCoreApplication::processEvents();
        EXPECT_EQ(m_ended, ended + 1);
        EXPECT_EQ(m_player->PositionUs(), m_player->LengthUs());
    }
    ASSERT_NO_THROW(m_player->Play());
    EXPECT_LT(m_player->PositionUs(), 1000000) << "Play after the end starts from the beginning";
}

// An MP3 seeks within one of its frames (1152 samples): the sound after the seek is the song
// decoded from its start, at that place.
TEST_F(PlaybackTest, AnMp3SeeksWithinOneFrame)
{
    const QString mp3 = path(QStringLiteral(u"szum.mp3"));
    {
        SF_INFO info{};
        info.samplerate = kRate;
        info.channels = 1;
        info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
        SNDFILE *file = sf_open(QFile::encodeName(mp3).constData(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        std::vector<float> noise;
        for (const std::int16_t s : Noise(12.0))
            noise.push_back(static_cast<float>(s) / 32768.0f);
        ASSERT_EQ(sf_writef_float(file, noise.data(), static_cast<sf_count_t>(noise.size())),
                  static_cast<sf_count_t>(noise.size()));
        sf_close(file);
    }
    // The song as it decodes from its start.
    std::vector<float> decoded;
    {
        SF_INFO info{};
        SNDFILE *file = sf_open(QFile::encodeName(mp3).constData(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        decoded.resize(static_cast<size_t>(info.frames));
        decoded.resize(static_cast<size_t>(sf_readf_float(file, decoded.data(), info.frames)));
        sf_close(file);
    }
    const QString output = path(QStringLiteral(u"out.raw"));
    UseDiskDriver(output);
    auto player = CreateSdlMediaPlayer();
    player->setFileName(mp3);
    ASSERT_NO_THROW(player->Open());
    for (const qint64 toUs : {qint64(8765432), qint64(3000000)}) {
        SCOPED_TRACE(toUs);
        ASSERT_NO_THROW(player->Play());
        ASSERT_NO_THROW(player->Pause());
        ASSERT_TRUE(WaitForDeviceClosed());
        ASSERT_NO_THROW(player->SeekTo(toUs));
        ASSERT_NO_THROW(player->Resume());
        SoundDeviceFormat device;
        ASSERT_TRUE(OpenSoundDevice(&device));
        ASSERT_TRUE(WaitForOutput(output, qint64(kRate) * BytesPerFrame(device)));
        player->Stop();
        ASSERT_TRUE(WaitForDeviceClosed());
        const std::vector<double> heard = FirstChannel(ReadAll(output), device);
        const size_t start = FirstSound(heard);
        constexpr size_t kCompared = 4096;
        ASSERT_GE(heard.size(), start + kCompared);
        const auto frame = static_cast<std::ptrdiff_t>(toUs * kRate / 1000000);
        // Where in the decoded song the output fits best, looked for three frames either side.
        std::ptrdiff_t best = 0;
        double bestError = 1e300;
        for (std::ptrdiff_t at = frame - 3 * 1152; at <= frame + 3 * 1152; ++at) {
            double error = 0;
            for (size_t i = 0; i < kCompared && error < bestError; ++i) {
                const double d = heard[start + i] - decoded[static_cast<size_t>(at) + i];
                error += d * d;
            }
            if (error < bestError) {
                bestError = error;
                best = at;
            }
        }
        EXPECT_LE(std::abs(best - frame), 1152) << "the seek landed at " << best << ", not " << frame;
        EXPECT_LT(std::sqrt(bestError / kCompared), 0.01) << "the output after the seek is not the song";
    }
}

} // namespace
