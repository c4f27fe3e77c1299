#include "platform/files/files.h"
#include "platform/sound/mediaplayer.h"
#include "platform/sound/songdecoder.h"
#include "platform/sound/songformats.h"
#include "platform/sound/sound_library.h"

#include <QObject>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

constexpr qint64 kBlockFrames = 4096;
// Silent buffers played after a song's last samples before its device closes: what the sound
// server still holds of the song must come out first.
constexpr int kTailBuffers = 3;

qint64 NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// How far the song has been handed to the device, and when the device asked for the last of it:
// written by the audio callback, read on the players' thread, neither waiting for the other. A
// reader that meets a write half done (a few instructions) reads again.
class HandedClock {
public:
    void Publish(qint64 frames, qint64 atNs)
    {
        const unsigned sequence = m_sequence.load(std::memory_order_relaxed);
        m_sequence.store(sequence + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        m_frames.store(frames, std::memory_order_relaxed);
        m_atNs.store(atNs, std::memory_order_relaxed);
        m_sequence.store(sequence + 2, std::memory_order_release);
    }

    void Read(qint64 *frames, qint64 *atNs) const
    {
        for (;;) {
            const unsigned sequence = m_sequence.load(std::memory_order_acquire);
            *frames = m_frames.load(std::memory_order_relaxed);
            *atNs = m_atNs.load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (sequence % 2 == 0 && m_sequence.load(std::memory_order_relaxed) == sequence)
                return;
        }
    }

private:
    std::atomic<unsigned> m_sequence{0};
    std::atomic<qint64> m_frames{0};
    std::atomic<qint64> m_atNs{0};
};

// A song as the audio callback plays it: decoded a block at a time, converted by SDL to the
// device's rate, layout and sample format. Positions are in the song's own frames.
struct Playback {
    std::unique_ptr<SongDecoder> decoder;
    std::vector<float> block;
    SDL_AudioStream *stream = nullptr;
    int streamOpening = 0; // the opening of the device the stream converts for
    // Set on the players' thread while the callback does not hold the song:
    qint64 origin = 0;               // the frame the stream starts from
    double songPerDevice = 1.0;      // song frames per device frame
    qint64 heldAfterFill = 0;        // frames the device and the sound server hold once a buffer is filled
    std::function<void()> tellEnded; // on the players' thread, once the tail is out
    std::function<void()> tellLost;  // on the players' thread, once the device is found gone
    // The callback's own:
    qint64 deviceFrames = 0; // taken out of the stream since it started at `origin`
    bool flushed = false;    // the decoder is done; the stream gives out what it still holds
    bool ended = false;      // every sample has gone to the device
    int tail = 0;            // silent buffers since
    bool lost = false;       // the device was taken away while it played
    HandedClock handed;      // `origin` and deviceFrames, for the players' thread

    ~Playback()
    {
        if (stream)
            Sdl().SDL_FreeAudioStream(stream);
    }

    // Makes the song start at `frame` the next time the callback takes it.
    void StartAt(qint64 frame)
    {
        Sdl().SDL_AudioStreamClear(stream);
        origin = frame;
        deviceFrames = 0;
        flushed = false;
        ended = false;
        tail = 0;
        lost = false;
        handed.Publish(frame, 0);
    }

    // The frame that reaches the listener now: what was handed to the device, less what the
    // device and the sound server held when the device asked for the last buffer, plus the time
    // since; never more than was handed, never less than where the song started.
    qint64 HeardFrame() const
    {
        qint64 frames = 0;
        qint64 atNs = 0;
        handed.Read(&frames, &atNs);
        if (atNs == 0)
            return origin;
        const double since = static_cast<double>(NowNs() - atNs) / 1e9;
        const qint64 heard = frames - heldAfterFill + std::llround(since * decoder->Rate());
        return std::clamp(heard, origin, std::max(origin, frames));
    }
};

// The one sound device of the process, shared by every player. It is open only while a song
// plays: SDL wakes its audio thread for every buffer, silent or not, and an idle program must
// not wake at all. Stop, Pause, Close and a song's end hand the device back later on the
// players' thread (so that Close, Open, Play of the next song finds it still open). SDL's audio
// subsystem stays up between songs: it sleeps, and opens the next device sooner.
struct Output {
    SDL_AudioDeviceID device = 0;
    SDL_AudioSpec spec{}; // what the device took
    int wantedRate = 0;
    int wantedChannels = 0;
    int opening = 0;             // counts the device's openings
    Playback *playing = nullptr; // what the callback plays; changed under the device's lock
    QObject *context = nullptr;  // lives on the players' thread, while there are players
    int players = 0;
    bool subsystem = false;
};

Output g_output;

void CloseDevice()
{
    if (!g_output.device)
        return;
    Sdl().SDL_CloseAudioDevice(g_output.device);
    g_output.device = 0;
    g_output.playing = nullptr;
}

// Everything of SDL's audio: its driver is chosen and connects to the sound server anew at the
// next Play.
void CloseAudio()
{
    CloseDevice();
    if (g_output.subsystem) {
        Sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
        g_output.subsystem = false;
    }
}

void ReleaseIdleDevice()
{
    if (!g_output.device)
        return;
    const SdlLibrary &sdl = Sdl();
    sdl.SDL_LockAudioDevice(g_output.device);
    Playback *ended = g_output.playing && g_output.playing->ended && g_output.playing->tail >= kTailBuffers
                          ? g_output.playing
                          : nullptr;
    const bool idle = !g_output.playing || ended;
    sdl.SDL_UnlockAudioDevice(g_output.device);
    if (!idle)
        return;
    const std::function<void()> tellEnded = ended ? ended->tellEnded : nullptr;
    CloseDevice();
    if (tellEnded)
        tellEnded();
}

// The device the song played on is gone: nothing plays, and SDL's audio is set up anew at the
// next Play.
void ReleaseLostDevice()
{
    if (!g_output.device)
        return;
    const SdlLibrary &sdl = Sdl();
    sdl.SDL_LockAudioDevice(g_output.device);
    Playback *lost = g_output.playing && g_output.playing->lost ? g_output.playing : nullptr;
    sdl.SDL_UnlockAudioDevice(g_output.device);
    if (!lost)
        return;
    const std::function<void()> tellLost = lost->tellLost;
    CloseAudio();
    if (tellLost)
        tellLost();
}

// From any thread.
void Later(void (*function)())
{
    if (g_output.context)
        QMetaObject::invokeMethod(g_output.context, function, Qt::QueuedConnection);
}

void ReleaseDeviceLater()
{
    Later(&ReleaseIdleDevice);
}

int Fill(Playback &playback, Uint8 *out, int length)
{
    const SdlLibrary &sdl = Sdl();
    const int channels = playback.decoder->Channels();
    int filled = 0;
    while (filled < length) {
        const int got = sdl.SDL_AudioStreamGet(playback.stream, out + filled, length - filled);
        if (got < 0) {
            playback.ended = true;
            break;
        }
        filled += got;
        if (got > 0)
            continue;
        if (playback.flushed) {
            playback.ended = true;
            break;
        }
        const qint64 frames = playback.decoder->Read(playback.block.data(), kBlockFrames);
        if (frames <= 0) {
            sdl.SDL_AudioStreamFlush(playback.stream);
            playback.flushed = true;
        } else if (sdl.SDL_AudioStreamPut(playback.stream, playback.block.data(),
                                          static_cast<int>(frames * channels * qint64(sizeof(float)))) != 0) {
            playback.ended = true;
            break;
        }
    }
    return filled;
}

// SDL's audio thread, with the device's lock held. SDL goes on calling it, a buffer's time
// apart, after the sound server took the device away.
void SDLCALL FillDevice(void *, Uint8 *out, int length)
{
    const qint64 askedNs = NowNs();
    Playback *playback = g_output.playing;
    int filled = 0;
    if (playback && !playback->lost && Sdl().SDL_GetAudioDeviceStatus(g_output.device) == SDL_AUDIO_STOPPED) {
        playback->lost = true;
        Later(&ReleaseLostDevice);
    }
    if (playback && !playback->ended && !playback->lost) {
        filled = Fill(*playback, out, length);
        const int frameBytes = g_output.spec.channels * static_cast<int>(SDL_AUDIO_BITSIZE(g_output.spec.format) / 8);
        playback->deviceFrames += filled / frameBytes;
        playback->handed.Publish(
            playback->origin + std::llround(static_cast<double>(playback->deviceFrames) * playback->songPerDevice),
            askedNs);
    }
    if (filled < length)
        std::memset(out + filled, g_output.spec.silence, static_cast<size_t>(length - filled));
    if (playback && playback->ended && filled == 0 && ++playback->tail == kTailBuffers)
        ReleaseDeviceLater();
}

// About a fortieth of a second per buffer. The sound server holds about one and a half buffers,
// and SDL waits two buffers' time before it gives a closed device back: so Pause and Stop are
// heard within some 25 ms, the players' thread waits about 50 ms when the device goes, and the
// position is known that closely. Larger buffers wake the audio thread less often, but cost
// their length in all of these.
Uint16 DeviceFrames(int rate)
{
    Uint16 frames = 1024;
    while (frames < rate / 48 && frames < 16384)
        frames = static_cast<Uint16>(frames * 2);
    return frames;
}

bool TryOpenDevice(int rate, int channels, std::string *error)
{
    const SdlLibrary &sdl = Sdl();
    if (!g_output.subsystem) {
        if (sdl.SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            *error = sdl.SDL_GetError();
            return false;
        }
        g_output.subsystem = true;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = rate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = static_cast<Uint8>(channels);
    wanted.samples = DeviceFrames(rate);
    wanted.callback = FillDevice;
    g_output.device = sdl.SDL_OpenAudioDevice(nullptr, 0, &wanted, &g_output.spec, SDL_AUDIO_ALLOW_ANY_CHANGE);
    if (!g_output.device) {
        *error = sdl.SDL_GetError();
        return false;
    }
    g_output.wantedRate = rate;
    g_output.wantedChannels = channels;
    ++g_output.opening;
    return true;
}

// Opens the device for a song of `rate` and `channels`, or finds it open for one. A device the
// sound server took away (it restarted, a headset was pulled) is opened anew, and so is one
// that a sound server restarted while nothing played cannot give; one that cannot be opened is
// tried again at the next Play: a sound server may start late. Whoever wants no sound names
// SDL's silent driver in SDL_AUDIODRIVER; the player never settles for it itself.
void OpenDevice(int rate, int channels)
{
    const SdlLibrary &sdl = Sdl();
    if (g_output.device && sdl.SDL_GetAudioDeviceStatus(g_output.device) == SDL_AUDIO_STOPPED)
        CloseAudio();
    // The sound server converts better and cheaper than a second conversion here.
    if (g_output.device && (g_output.wantedRate != rate || g_output.wantedChannels != channels))
        CloseDevice();
    if (g_output.device)
        return;
    const bool wasUp = g_output.subsystem;
    std::string error;
    if (TryOpenDevice(rate, channels, &error))
        return;
    if (wasUp) {
        CloseAudio();
        if (TryOpenDevice(rate, channels, &error))
            return;
    }
    CloseAudio();
    throw MediaError("Nie można otworzyć urządzenia dźwiękowego: " + error);
}

[[noreturn]] void Fail(const QString &fileName, const std::string &reason)
{
    throw MediaError(QStringLiteral(u"Nie można otworzyć pliku „%1”: %2")
                         .arg(fileName, QString::fromStdString(reason))
                         .toStdString());
}

// What the device and the sound server hold of a song right after the callback filled a buffer,
// in the device's frames: the buffer itself, and what the server still has to play of the one
// before. SDL asks the server for a target of one buffer, and PulseAudio (PipeWire's pulse server
// likewise) asks for the next when about half of it is left: its null sink's monitor hears each
// sample about one and a half buffers after the callback that handed it over
// (bench/position.sh). SDL's disk driver writes each buffer as it is filled, and holds nothing.
qint64 HeldAfterFill(const SDL_AudioSpec &spec)
{
    const char *driver = Sdl().SDL_GetCurrentAudioDriver();
    if (driver && std::strcmp(driver, "disk") == 0)
        return 0;
    return spec.samples + spec.samples / 2;
}

class SdlMediaPlayer final : public TMediaPlayer {
public:
    SdlMediaPlayer()
    {
        if (g_output.players++ == 0)
            g_output.context = new QObject;
    }

    ~SdlMediaPlayer() override
    {
        Close();
        if (--g_output.players == 0) {
            if (g_output.device || g_output.subsystem)
                CloseAudio();
            delete g_output.context; // with the releases still posted to it
            g_output.context = nullptr;
        }
    }

    void Close() override
    {
        if (!m_playback)
            return;
        Detach();
        m_playback.reset();
        m_mode = Mode::Stopped;
        m_stand = 0;
    }

    void setFileName(const QString &fileName) override { m_fileName = fileName; }
    QString FileName() const override { return m_fileName; }

    void Open() override
    {
        Close();
        const SongFormat *format = SongFormatOf(m_fileName);
        if (!format)
            Fail(m_fileName, "nieznany rodzaj pliku");
        const QByteArray native = files::Resolve(m_fileName);
        std::string why;
        std::unique_ptr<SongBytes> bytes = OpenSongFile(native, &why);
        if (!bytes)
            Fail(m_fileName, why);
        std::unique_ptr<SongDecoder> decoder = SongDecoder::Open(std::move(bytes), format->reader, &why);
        if (!decoder)
            Fail(m_fileName, why);
        m_playback = std::make_unique<Playback>();
        m_playback->block.resize(static_cast<size_t>(kBlockFrames * decoder->Channels()));
        m_playback->decoder = std::move(decoder);
    }

    void Play() override
    {
        Require();
        Detach();
        m_mode = Mode::Stopped;
        m_stand = 0;
        if (!m_playback->decoder->Rewind())
            throw MediaError("Nie można odtworzyć pliku od początku");
        Start(0);
    }

    void Stop() override
    {
        Require();
        Detach();
        m_mode = Mode::Stopped;
        m_stand = 0;
    }

    void Pause() override
    {
        Require();
        if (m_mode != Mode::Playing)
            return;
        // With the callback held, what it handed is final: the song goes on from there.
        const SdlLibrary &sdl = Sdl();
        sdl.SDL_LockAudioDevice(g_output.device);
        m_stand = Heard();
        sdl.SDL_UnlockAudioDevice(g_output.device);
        Detach();
        m_mode = Mode::Paused;
    }

    void Resume() override
    {
        Require();
        if (m_mode == Mode::Playing)
            return;
        if (m_stand >= Frames()) {
            EndNow();
            return;
        }
        if (!m_playback->decoder->Seek(m_stand))
            throw MediaError("Nie można odtworzyć pliku od tego miejsca");
        Start(m_stand);
    }

    void SeekTo(qint64 positionUs) override
    {
        Require();
        const qint64 frame = std::max<qint64>(0, positionUs) * m_playback->decoder->Rate() / 1000000;
        if (frame >= Frames()) {
            EndNow();
            return;
        }
        if (m_mode != Mode::Playing) {
            m_stand = frame;
            if (m_mode == Mode::Ended)
                m_mode = Mode::Paused;
            return;
        }
        // The callback plays silence while the decoder moves; the device stays open.
        const SdlLibrary &sdl = Sdl();
        sdl.SDL_LockAudioDevice(g_output.device);
        g_output.playing = nullptr;
        sdl.SDL_UnlockAudioDevice(g_output.device);
        if (!m_playback->decoder->Seek(frame)) {
            ReleaseDeviceLater();
            m_mode = Mode::Stopped;
            m_stand = 0;
            throw MediaError("Nie można odtworzyć pliku od tego miejsca");
        }
        m_playback->StartAt(frame);
        m_lastHeard = frame;
        sdl.SDL_LockAudioDevice(g_output.device);
        g_output.playing = m_playback.get();
        sdl.SDL_UnlockAudioDevice(g_output.device);
    }

    qint64 PositionUs() const override
    {
        if (!m_playback)
            return 0;
        const qint64 frame = m_mode == Mode::Playing ? Heard() : m_stand;
        return FramesToUs(std::min(frame, Frames()));
    }

    qint64 LengthUs() const override { return m_playback ? FramesToUs(Frames()) : 0; }

private:
    enum class Mode { Stopped, Playing, Paused, Ended };

    void Require() const
    {
        if (!m_playback)
            throw MediaError("Nic nie jest otwarte");
    }

    qint64 Frames() const { return m_playback->decoder->Frames(); }

    qint64 FramesToUs(qint64 frames) const
    {
        return static_cast<qint64>(static_cast<double>(frames) * 1e6 / m_playback->decoder->Rate());
    }

    // The heard frame of the playing song; it never goes back between two readings.
    qint64 Heard() const
    {
        m_lastHeard = std::max(m_lastHeard, m_playback->HeardFrame());
        return m_lastHeard;
    }

    // Plays the song, its decoder standing at `frame`, on a device opened for it.
    void Start(qint64 frame)
    {
        Playback &playback = *m_playback;
        OpenDevice(playback.decoder->Rate(), playback.decoder->Channels());
        const SdlLibrary &sdl = Sdl();
        if (playback.streamOpening != g_output.opening) {
            if (playback.stream)
                sdl.SDL_FreeAudioStream(playback.stream);
            playback.stream = sdl.SDL_NewAudioStream(AUDIO_F32SYS, static_cast<Uint8>(playback.decoder->Channels()),
                                                     playback.decoder->Rate(), g_output.spec.format,
                                                     g_output.spec.channels, g_output.spec.freq);
            if (!playback.stream)
                throw MediaError(std::string("Nie można odtworzyć: ") + sdl.SDL_GetError());
            playback.streamOpening = g_output.opening;
        }
        playback.songPerDevice = static_cast<double>(playback.decoder->Rate()) / g_output.spec.freq;
        playback.heldAfterFill =
            std::llround(static_cast<double>(HeldAfterFill(g_output.spec)) * playback.songPerDevice);
        playback.StartAt(frame);
        playback.tellEnded = [this] {
            m_mode = Mode::Ended;
            m_stand = Frames();
            TellEnded();
        };
        playback.tellLost = [this] {
            m_stand = std::min(Heard(), Frames());
            m_mode = Mode::Stopped;
            TellLost();
        };
        m_lastHeard = frame;
        sdl.SDL_LockAudioDevice(g_output.device);
        g_output.playing = &playback;
        sdl.SDL_UnlockAudioDevice(g_output.device);
        sdl.SDL_PauseAudioDevice(g_output.device, 0);
        m_mode = Mode::Playing;
    }

    // A seek or resume at the end: the song ends as it would by itself, told on the players'
    // thread once this call has returned.
    void EndNow()
    {
        Detach();
        m_mode = Mode::Ended;
        m_stand = Frames();
        if (g_output.context)
            QMetaObject::invokeMethod(
                g_output.context,
                [this, alive = std::weak_ptr<bool>(m_alive)] {
                    if (!alive.expired() && m_mode == Mode::Ended)
                        TellEnded();
                },
                Qt::QueuedConnection);
    }

    // The callback lets go of this player's song, and the device is handed back once the
    // players' thread is free, unless something plays by then.
    void Detach()
    {
        if (!g_output.device || g_output.playing != m_playback.get())
            return;
        const SdlLibrary &sdl = Sdl();
        sdl.SDL_LockAudioDevice(g_output.device);
        g_output.playing = nullptr;
        sdl.SDL_UnlockAudioDevice(g_output.device);
        ReleaseDeviceLater();
    }

    QString m_fileName;
    std::unique_ptr<Playback> m_playback;
    Mode m_mode = Mode::Stopped;
    qint64 m_stand = 0;             // where the song stands while it does not play
    mutable qint64 m_lastHeard = 0; // the last heard frame told while it plays
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace

std::unique_ptr<TMediaPlayer> CreateSdlMediaPlayer()
{
    return std::make_unique<SdlMediaPlayer>();
}

bool OpenSoundDevice(SoundDeviceFormat *format)
{
    if (!g_output.device)
        return false;
    *format = {g_output.spec.freq, g_output.spec.channels, g_output.spec.format};
    return true;
}
