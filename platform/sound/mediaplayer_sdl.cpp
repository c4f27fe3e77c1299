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
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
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
// device's rate, layout and sample format. Positions are in the song's own frames. Everything
// but the clock and `heldAfterFill` is touched under the output's lock, and the decoder also by
// its player while neither the callback nor the device's thread may take the song.
struct Playback {
    std::unique_ptr<SongDecoder> decoder;
    std::vector<float> block;
    std::weak_ptr<Playback> self;
    SDL_AudioStream *stream = nullptr;
    int streamOpening = 0;                // the opening of the device the stream converts for
    qint64 origin = 0;                    // the frame the stream starts from
    unsigned run = 0;                     // counts the starts, so that news of an earlier one is ignored
    double songPerDevice = 1.0;           // song frames per device frame
    std::atomic<qint64> heldAfterFill{0}; // frames the device and the sound server hold once a buffer is filled
    qint64 deviceFrames = 0;              // taken out of the stream since it started at `origin`
    bool flushed = false;                 // the decoder is done; the stream gives out what it still holds
    bool ended = false;                   // every sample has gone to the device
    int tail = 0;                         // silent buffers since
    bool lost = false;                    // the device was taken away while it played
    HandedClock handed;                   // `origin` and deviceFrames, for the players' thread
    // On the players' thread: news of the start `run` (see Tell).
    std::function<void(int news, unsigned run)> told;

    ~Playback()
    {
        if (stream)
            Sdl().SDL_FreeAudioStream(stream);
    }

    // Makes the song start at `frame` the next time the callback takes it.
    void StartAt(qint64 frame)
    {
        if (stream)
            Sdl().SDL_AudioStreamClear(stream);
        origin = frame;
        ++run;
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
        const qint64 heard =
            frames - heldAfterFill.load(std::memory_order_relaxed) + std::llround(since * decoder->Rate());
        return std::clamp(heard, origin, std::max(origin, frames));
    }
};

// The one sound device of the process, shared by every player, and its own thread. SDL's
// device opens in some tens of milliseconds (the first time, with the connection to the sound
// server, in almost half a second) and closes in two of its buffers: the players' thread only
// says what it wants played, and the device's thread opens, closes and hands over. The device is
// open only while a song plays: SDL wakes its audio thread for every buffer, silent or not, and
// an idle program must not wake at all; the device's thread sleeps while there is nothing to do.
// SDL's audio subsystem stays up between songs: it sleeps, and opens the next device sooner.
struct Output {
    std::mutex mutex; // over all but the thread's own; the callback holds it while it fills
    std::condition_variable wake;
    SDL_AudioDeviceID device = 0;
    SDL_AudioSpec spec{};            // what the device took
    int opening = 0;                 // counts the device's openings
    Playback *playing = nullptr;     // what the callback plays
    Playback *wanted = nullptr;      // what a player wants played, once the device is open for it
    bool attach = false;             // the device's thread has `wanted` to play
    bool attaching = false;          // and is at it
    std::condition_variable settled; // after each attempt
    bool release = false;            // the device may be idle
    bool lostDevice = false;         // the callback found the device gone
    bool quit = false;
    QObject *context = nullptr; // lives on the players' thread, while there are players
    int players = 0;
    std::thread thread;
    // The device's thread's own:
    int wantedRate = 0;
    int wantedChannels = 0;
    bool subsystem = false;
};

Output g_output;

// From any thread: `function` on the players' thread.
template <typename Function> void Later(Function function)
{
    if (g_output.context)
        QMetaObject::invokeMethod(g_output.context, std::move(function), Qt::QueuedConnection);
}

// The device's thread, the output's lock not held.
void CloseDevice()
{
    SDL_AudioDeviceID device = 0;
    {
        const std::lock_guard lock(g_output.mutex);
        device = g_output.device;
        g_output.playing = nullptr;
    }
    if (!device)
        return;
    Sdl().SDL_CloseAudioDevice(device); // once SDL's audio thread has ended
    const std::lock_guard lock(g_output.mutex);
    g_output.device = 0;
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

// SDL's audio thread. SDL goes on calling it, a buffer's time apart, after the sound server took
// the device away.
void SDLCALL FillDevice(void *, Uint8 *out, int length)
{
    const qint64 askedNs = NowNs();
    std::unique_lock lock(g_output.mutex);
    Playback *playback = g_output.playing;
    int filled = 0;
    if (playback && !playback->lost && Sdl().SDL_GetAudioDeviceStatus(g_output.device) == SDL_AUDIO_STOPPED) {
        playback->lost = true;
        g_output.lostDevice = true;
        g_output.wake.notify_one();
    }
    if (playback && !playback->ended && !playback->lost) {
        filled = Fill(*playback, out, length);
        const int frameBytes = g_output.spec.channels * static_cast<int>(SDL_AUDIO_BITSIZE(g_output.spec.format) / 8);
        playback->deviceFrames += filled / frameBytes;
        playback->handed.Publish(
            playback->origin + std::llround(static_cast<double>(playback->deviceFrames) * playback->songPerDevice),
            askedNs);
    }
    const Uint8 silence = g_output.spec.silence;
    if (playback && playback->ended && filled == 0 && ++playback->tail == kTailBuffers) {
        g_output.release = true;
        g_output.wake.notify_one();
    }
    lock.unlock();
    if (filled < length)
        std::memset(out + filled, silence, static_cast<size_t>(length - filled));
}

// About a fortieth of a second per buffer. The sound server holds about one and a half buffers,
// and SDL waits two buffers' time before it gives a closed device back: so Pause and Stop are
// heard within some 25 ms, the device's thread waits about 50 ms when the device goes, and the
// position is known that closely. Larger buffers wake the audio thread less often, but cost
// their length in all of these: with 2048 frames an MP3 plays on some 30 % less CPU (SDL's
// PulseAudio driver is woken several times a buffer), and Pause is heard up to some 70 ms late.
// SDL cannot take back what the server holds; a Pause heard at once is worth more.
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
    SDL_AudioSpec took{};
    const SDL_AudioDeviceID device = sdl.SDL_OpenAudioDevice(nullptr, 0, &wanted, &took, SDL_AUDIO_ALLOW_ANY_CHANGE);
    if (!device) {
        *error = sdl.SDL_GetError();
        return false;
    }
    g_output.wantedRate = rate;
    g_output.wantedChannels = channels;
    const std::lock_guard lock(g_output.mutex);
    g_output.device = device;
    g_output.spec = took;
    ++g_output.opening;
    return true;
}

// On the device's thread: opens the device for a song of `rate` and `channels`, or finds it
// open for one. A device the sound server took away (it restarted, a headset was pulled) is
// opened anew, and so is one that a sound server restarted while nothing played cannot give;
// one that cannot be opened is tried again at the next Play: a sound server may start late.
// Whoever wants no sound names SDL's silent driver in SDL_AUDIODRIVER; the player never settles
// for it itself.
bool OpenDevice(int rate, int channels, std::string *error)
{
    const SdlLibrary &sdl = Sdl();
    SDL_AudioDeviceID device = 0;
    {
        const std::lock_guard lock(g_output.mutex);
        device = g_output.device;
    }
    if (device && sdl.SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED) {
        CloseAudio();
        device = 0;
    }
    // The sound server converts better and cheaper than a second conversion here.
    if (device && (g_output.wantedRate != rate || g_output.wantedChannels != channels)) {
        CloseDevice();
        device = 0;
    }
    if (device)
        return true;
    const bool wasUp = g_output.subsystem;
    if (TryOpenDevice(rate, channels, error))
        return true;
    if (wasUp) {
        CloseAudio();
        if (TryOpenDevice(rate, channels, error))
            return true;
    }
    CloseAudio();
    return false;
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

// What a player is told, on the players' thread, of a start of its song: that it ended, the
// device went or could not be had. Ignored when the song was closed or started again since.
enum class News { Ended, Lost, Failed };
struct Tidings {
    std::weak_ptr<Playback> playback;
    unsigned run = 0;
    News news = News::Ended;
};
// With the output's lock held: what to tell of the start that plays now.
Tidings TidingsOf(const Playback *playback, News news)
{
    return {playback->self, playback->run, news};
}
void Tell(const Tidings &tidings)
{
    Later([tidings] {
        if (const std::shared_ptr<Playback> alive = tidings.playback.lock(); alive && alive->told)
            alive->told(static_cast<int>(tidings.news), tidings.run);
    });
}

// A device that stands idle is handed back after this long, so that the next song, or a Resume
// soon after a Pause, finds it open.
constexpr auto kIdleGrace = std::chrono::milliseconds(60);

// The device's thread, the output's lock held by `lock`: opens the device for the song wanted,
// and hands the song to the callback.
void Attach(std::unique_lock<std::mutex> &lock)
{
    Playback *playback = g_output.wanted;
    if (!playback || g_output.playing == playback)
        return;
    const int rate = playback->decoder->Rate();
    const int channels = playback->decoder->Channels();
    lock.unlock();
    std::string error;
    const bool opened = OpenDevice(rate, channels, &error);
    lock.lock();
    if (g_output.wanted != playback)
        return; // stopped, paused or closed meanwhile: the device may go idle
    if (opened && playback->streamOpening != g_output.opening) {
        const SdlLibrary &sdl = Sdl();
        if (playback->stream)
            sdl.SDL_FreeAudioStream(playback->stream);
        playback->stream = sdl.SDL_NewAudioStream(AUDIO_F32SYS, static_cast<Uint8>(channels), rate,
                                                  g_output.spec.format, g_output.spec.channels, g_output.spec.freq);
        playback->streamOpening = g_output.opening;
    }
    if (!opened || !playback->stream) {
        g_output.wanted = nullptr;
        Tell(TidingsOf(playback, News::Failed));
        g_output.release = true;
        return;
    }
    playback->songPerDevice = static_cast<double>(rate) / g_output.spec.freq;
    playback->heldAfterFill = std::llround(static_cast<double>(HeldAfterFill(g_output.spec)) * playback->songPerDevice);
    g_output.playing = playback;
    const SDL_AudioDeviceID device = g_output.device;
    lock.unlock();
    Sdl().SDL_PauseAudioDevice(device, 0);
    lock.lock();
}

// The device's thread: it sleeps until a player wants something of the device.
void RunDevice()
{
    std::unique_lock lock(g_output.mutex);
    for (;;) {
        g_output.wake.wait(lock,
                           [] { return g_output.quit || g_output.lostDevice || g_output.attach || g_output.release; });
        if (g_output.quit)
            break;
        if (g_output.lostDevice) {
            g_output.lostDevice = false;
            Playback *lost = g_output.playing && g_output.playing->lost ? g_output.playing : nullptr;
            if (!lost)
                continue;
            if (g_output.wanted == lost)
                g_output.wanted = nullptr;
            const Tidings tidings = TidingsOf(lost, News::Lost);
            lock.unlock();
            CloseAudio();
            Tell(tidings);
            lock.lock();
            continue;
        }
        if (g_output.attach) {
            g_output.attach = false;
            g_output.attaching = true;
            Attach(lock);
            g_output.attaching = false;
            g_output.settled.notify_all();
            continue;
        }
        // Idle, or a song that ended, its tail out: after a short while the device goes.
        g_output.release = false;
        Playback *ended = g_output.playing && g_output.playing->ended && g_output.playing->tail >= kTailBuffers
                              ? g_output.playing
                              : nullptr;
        if (!g_output.device || (g_output.wanted && !ended))
            continue;
        if (ended) {
            // Told once the device is handed back.
            g_output.playing = nullptr;
            if (g_output.wanted == ended)
                g_output.wanted = nullptr;
            const Tidings tidings = TidingsOf(ended, News::Ended);
            lock.unlock();
            CloseDevice();
            Tell(tidings);
            lock.lock();
            continue;
        }
        if (g_output.wake.wait_for(lock, kIdleGrace, [] { return g_output.quit || g_output.attach; }))
            continue;
        lock.unlock();
        CloseDevice();
        lock.lock();
    }
    lock.unlock();
    CloseAudio();
}

// The players' thread: `playback` plays once the device's thread has the device open for it.
void Want(Playback *playback)
{
    {
        const std::lock_guard lock(g_output.mutex);
        g_output.wanted = playback;
        g_output.attach = true;
    }
    g_output.wake.notify_one();
}

// The players' thread: the callback and the device's thread let go of `playback`, and the
// device is handed back unless something plays by then.
void LetGo(Playback *playback)
{
    {
        const std::lock_guard lock(g_output.mutex);
        if (g_output.wanted != playback && g_output.playing != playback)
            return;
        if (g_output.wanted == playback)
            g_output.wanted = nullptr;
        if (g_output.playing == playback)
            g_output.playing = nullptr;
        g_output.release = true;
    }
    g_output.wake.notify_one();
}

[[noreturn]] void Fail(const QString &fileName, const std::string &reason)
{
    throw MediaError(QStringLiteral(u"Nie można otworzyć pliku „%1”: %2")
                         .arg(fileName, QString::fromStdString(reason))
                         .toStdString());
}

class SdlMediaPlayer final : public TMediaPlayer {
public:
    SdlMediaPlayer()
    {
        if (g_output.players++ == 0) {
            g_output.context = new QObject;
            g_output.quit = false;
            g_output.thread = std::thread(RunDevice);
        }
    }

    ~SdlMediaPlayer() override
    {
        Close();
        if (--g_output.players == 0) {
            {
                const std::lock_guard lock(g_output.mutex);
                g_output.quit = true;
            }
            g_output.wake.notify_one();
            g_output.thread.join(); // with the device closed and SDL's audio ended
            g_output.attach = g_output.release = g_output.lostDevice = false;
            delete g_output.context; // with the news still posted to it
            g_output.context = nullptr;
        }
    }

    void Close() override
    {
        if (!m_playback)
            return;
        LetGo(m_playback.get());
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
        m_playback = std::make_shared<Playback>();
        m_playback->self = m_playback;
        m_playback->block.resize(static_cast<size_t>(kBlockFrames * decoder->Channels()));
        m_playback->decoder = std::move(decoder);
        m_playback->told = [this](int news, unsigned run) { Told(static_cast<News>(news), run); };
    }

    void Play() override
    {
        Require();
        LetGo(m_playback.get());
        m_mode = Mode::Stopped;
        m_stand = 0;
        if (!m_playback->decoder->Rewind())
            throw MediaError("Nie można odtworzyć pliku od początku");
        Start(0);
    }

    void Stop() override
    {
        Require();
        LetGo(m_playback.get());
        m_mode = Mode::Stopped;
        m_stand = 0;
    }

    void Pause() override
    {
        Require();
        if (m_mode != Mode::Playing)
            return;
        {
            // With the callback held, what it handed is final: the song goes on from there.
            const std::lock_guard lock(g_output.mutex);
            m_stand = Heard();
        }
        LetGo(m_playback.get());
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
        Playback *playback = m_playback.get();
        bool wasPlaying = false;
        {
            const std::lock_guard lock(g_output.mutex);
            wasPlaying = g_output.playing == playback;
            if (wasPlaying)
                g_output.playing = nullptr;
            if (g_output.wanted == playback)
                g_output.wanted = nullptr;
        }
        if (!m_playback->decoder->Seek(frame)) {
            LetGo(playback);
            m_mode = Mode::Stopped;
            m_stand = 0;
            throw MediaError("Nie można odtworzyć pliku od tego miejsca");
        }
        m_lastHeard = frame;
        {
            const std::lock_guard lock(g_output.mutex);
            playback->StartAt(frame);
            g_output.wanted = playback;
            if (wasPlaying)
                g_output.playing = playback;
            else
                g_output.attach = true;
        }
        g_output.wake.notify_one();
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

    // Plays the song, its decoder standing at `frame`, once the device's thread has the device
    // open for it; until then the position stands at `frame`.
    void Start(qint64 frame)
    {
        m_lastHeard = frame;
        {
            const std::lock_guard lock(g_output.mutex);
            m_playback->StartAt(frame);
            m_run = m_playback->run;
        }
        Want(m_playback.get());
        m_mode = Mode::Playing;
    }

    // News from the device's thread of the start `run`.
    void Told(News news, unsigned run)
    {
        if (run != m_run || m_mode != Mode::Playing)
            return;
        switch (news) {
        case News::Ended:
            m_mode = Mode::Ended;
            m_stand = Frames();
            TellEnded();
            break;
        case News::Lost:
            m_stand = std::min(Heard(), Frames());
            m_mode = Mode::Stopped;
            TellLost();
            break;
        case News::Failed:
            m_stand = std::min(m_lastHeard, Frames());
            m_mode = Mode::Stopped;
            TellLost();
            break;
        }
    }

    // A seek or resume at the end: the song ends as it would by itself, told on the players'
    // thread once this call has returned.
    void EndNow()
    {
        LetGo(m_playback.get());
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

    QString m_fileName;
    std::shared_ptr<Playback> m_playback;
    Mode m_mode = Mode::Stopped;
    unsigned m_run = 0;             // the start of the song that plays now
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
    // A song that was just told to play has its device once the device's thread is done.
    std::unique_lock lock(g_output.mutex);
    g_output.settled.wait_for(lock, std::chrono::seconds(10), [] { return !g_output.attach && !g_output.attaching; });
    if (!g_output.device)
        return false;
    *format = {g_output.spec.freq, g_output.spec.channels, g_output.spec.format};
    return true;
}
