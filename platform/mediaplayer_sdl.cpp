#include "platform/files.h"
#include "platform/mediaplayer.h"
#include "platform/songdecoder.h"
#include "platform/songformats.h"
#include "platform/sound_library.h"

#include <QObject>

#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

namespace {

constexpr qint64 kBlockFrames = 4096;
// Silent buffers played after a song's last samples before its device closes: what the sound
// server still holds of the song must come out first.
constexpr int kTailBuffers = 3;

// A song as the audio callback plays it: decoded a block at a time, converted by SDL to the
// device's rate, layout and sample format.
struct Playback {
    std::unique_ptr<SongDecoder> decoder;
    std::vector<float> block;
    SDL_AudioStream *stream = nullptr;
    int streamOpening = 0;           // the opening of the device the stream converts for
    bool flushed = false;            // the decoder is done; the stream gives out what it still holds
    bool ended = false;              // every sample has gone to the device
    int tail = 0;                    // silent buffers since
    std::function<void()> tellEnded; // on the players' thread, once the tail is out

    ~Playback()
    {
        if (stream)
            Sdl().SDL_FreeAudioStream(stream);
    }
};

// The one sound device of the process, shared by every player. It is open only while a song
// plays: SDL wakes its audio thread for every buffer, silent or not, and an idle program must
// not wake at all. Stop, Close and a song's end hand the device back later on the players'
// thread (so that Close, Open, Play of the next song finds it still open). SDL's audio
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

// From any thread.
void ReleaseDeviceLater()
{
    if (g_output.context)
        QMetaObject::invokeMethod(g_output.context, &ReleaseIdleDevice, Qt::QueuedConnection);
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

// SDL's audio thread, with the device's lock held.
void SDLCALL FillDevice(void *, Uint8 *out, int length)
{
    Playback *playback = g_output.playing;
    int filled = 0;
    if (playback && !playback->ended)
        filled = Fill(*playback, out, length);
    if (filled < length)
        std::memset(out + filled, g_output.spec.silence, static_cast<size_t>(length - filled));
    if (playback && playback->ended && filled == 0 && ++playback->tail == kTailBuffers)
        ReleaseDeviceLater();
}

// About a fifth of a second per buffer: the fewer the wake-ups, the less a song costs, and Stop
// is heard at once all the same, since it closes the device with what the sound server holds.
Uint16 DeviceFrames(int rate)
{
    Uint16 frames = 1024;
    while (frames < rate / 6 && frames < 16384)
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
        if (!m_playback)
            throw MediaError("Nic nie jest otwarte");
        Detach();
        Playback &playback = *m_playback;
        if (!playback.decoder->Rewind())
            throw MediaError("Nie można odtworzyć pliku od początku");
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
        sdl.SDL_AudioStreamClear(playback.stream);
        playback.flushed = false;
        playback.ended = false;
        playback.tail = 0;
        playback.tellEnded = [this] { TellEnded(); };
        sdl.SDL_LockAudioDevice(g_output.device);
        g_output.playing = &playback;
        sdl.SDL_UnlockAudioDevice(g_output.device);
        sdl.SDL_PauseAudioDevice(g_output.device, 0);
    }

    void Stop() override
    {
        if (!m_playback)
            throw MediaError("Nic nie jest otwarte");
        Detach();
    }

    // Interim: the pause, seek and heard position of this player are being written.
    void Pause() override { throw MediaError("Wstrzymanie nie jest jeszcze obsługiwane"); }
    void Resume() override { throw MediaError("Wznowienie nie jest jeszcze obsługiwane"); }
    void SeekTo(qint64) override { throw MediaError("Przewijanie nie jest jeszcze obsługiwane"); }
    qint64 PositionUs() const override { return 0; }
    qint64 LengthUs() const override { return 0; }

private:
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
