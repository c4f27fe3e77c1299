#include "platform/files.h"
#include "platform/mediaplayer.h"
#include "platform/sdl_library.h"
#include "platform/wavcheck.h"


#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// One audio device serves every player of the process; it opens at the first Open and closes
// when the last player goes.
int g_players = 0;
bool g_audioOpen = false;

bool TryOpenAudio()
{
    if (Sdl().SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    if (Sdl().Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, 2, 2048) == 0)
        return true;
    Sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
}

// Tried again at every Open while no device is open: a sound server that starts late, or a
// device that was busy, is found at the next song. Whoever wants no sound names SDL's silent
// driver in SDL_AUDIODRIVER; the player never settles for it on its own.
void EnsureAudio()
{
    if (g_audioOpen)
        return;
    if (!TryOpenAudio())
        throw MediaError(std::string("Nie można otworzyć urządzenia dźwiękowego: ") + Sdl().SDL_GetError());
    g_audioOpen = true;
}

void CloseAudio()
{
    if (!g_audioOpen)
        return;
    Sdl().Mix_CloseAudio();
    Sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g_audioOpen = false;
}

[[noreturn]] void Fail(const QString &fileName, const char *reason)
{
    throw MediaError(QStringLiteral(u"Nie można otworzyć pliku „%1”: %2")
                         .arg(fileName, QString::fromUtf8(reason))
                         .toStdString());
}

QByteArray ReadHead(SDL_RWops *rw, qint64 fileSize)
{
    const qint64 wanted = std::min<qint64>(kWavHeadBytes, fileSize);
    if (wanted <= 0 || Sdl().SDL_RWseek(rw, 0, RW_SEEK_SET) != 0)
        return {};
    QByteArray head(static_cast<qsizetype>(wanted), Qt::Uninitialized);
    const size_t got = Sdl().SDL_RWread(rw, head.data(), 1, static_cast<size_t>(wanted));
    head.truncate(static_cast<qsizetype>(got));
    return head;
}

// A WAV file as SDL_mixer gets to see it: a canonical header made from the checked one, then
// the data chunk straight from the file. Whatever else the file holds (lists, loop points,
// chunks after the data) never reaches the decoder.
struct WavView {
    QByteArray header;
    SDL_RWops *file = nullptr;
    Sint64 dataOffset = 0;
    Sint64 dataSize = 0;
    Sint64 position = 0;

    Sint64 size() const { return header.size() + dataSize; }
};

WavView *ViewOf(SDL_RWops *rw)
{
    return static_cast<WavView *>(rw->hidden.unknown.data1);
}

Sint64 SDLCALL WavViewSize(SDL_RWops *rw)
{
    return ViewOf(rw)->size();
}

Sint64 SDLCALL WavViewSeek(SDL_RWops *rw, Sint64 offset, int whence)
{
    WavView *view = ViewOf(rw);
    Sint64 base = 0;
    if (whence == RW_SEEK_CUR)
        base = view->position;
    else if (whence == RW_SEEK_END)
        base = view->size();
    else if (whence != RW_SEEK_SET)
        return Sdl().SDL_SetError("bad seek origin");
    const Sint64 target = base + offset;
    if (target < 0)
        return Sdl().SDL_SetError("seek before the start");
    view->position = target;
    return target;
}

size_t SDLCALL WavViewRead(SDL_RWops *rw, void *buffer, size_t size, size_t count)
{
    WavView *view = ViewOf(rw);
    if (size == 0 || count == 0 || view->position >= view->size())
        return 0;
    const Sint64 available = view->size() - view->position;
    const auto wanted = static_cast<Sint64>(std::min<size_t>(size * count, static_cast<size_t>(available)));
    auto *out = static_cast<char *>(buffer);
    Sint64 done = 0;
    const Sint64 headerSize = view->header.size();
    if (view->position < headerSize) {
        const Sint64 n = std::min(wanted, headerSize - view->position);
        std::memcpy(out, view->header.constData() + view->position, static_cast<size_t>(n));
        done = n;
    }
    if (done < wanted) {
        const Sint64 from = view->dataOffset + view->position + done - headerSize;
        if (Sdl().SDL_RWseek(view->file, from, RW_SEEK_SET) == from)
            done += static_cast<Sint64>(Sdl().SDL_RWread(view->file, out + done, 1, static_cast<size_t>(wanted - done)));
    }
    view->position += done;
    return static_cast<size_t>(done) / size;
}

size_t SDLCALL WavViewWrite(SDL_RWops *, const void *, size_t, size_t)
{
    Sdl().SDL_SetError("read only");
    return 0;
}

int SDLCALL WavViewClose(SDL_RWops *rw)
{
    WavView *view = ViewOf(rw);
    const int result = Sdl().SDL_RWclose(view->file);
    delete view;
    Sdl().SDL_FreeRW(rw);
    return result;
}

// Takes over `file` (closed with the view, or here on failure).
SDL_RWops *MakeWavView(SDL_RWops *file, const WavLayout &layout)
{
    SDL_RWops *rw = Sdl().SDL_AllocRW();
    if (!rw) {
        Sdl().SDL_RWclose(file);
        return nullptr;
    }
    auto *view = new WavView;
    view->header = CanonicalWavHeader(layout);
    view->file = file;
    view->dataOffset = layout.dataOffset;
    view->dataSize = layout.dataSize;
    rw->type = SDL_RWOPS_UNKNOWN;
    rw->size = WavViewSize;
    rw->seek = WavViewSeek;
    rw->read = WavViewRead;
    rw->write = WavViewWrite;
    rw->close = WavViewClose;
    rw->hidden.unknown.data1 = view;
    return rw;
}

bool HasExtension(const QString &fileName, const QString &extension)
{
    return fileName.endsWith(extension, Qt::CaseInsensitive);
}

class SdlMediaPlayer final : public TMediaPlayer {
public:
    SdlMediaPlayer() { ++g_players; }
    ~SdlMediaPlayer() override
    {
        Close();
        if (--g_players == 0)
            CloseAudio();
    }

    void Close() override
    {
        if (!m_music)
            return;
        Sdl().Mix_HaltMusic();
        Sdl().Mix_FreeMusic(m_music);
        m_music = nullptr;
    }

    void setFileName(const QString &fileName) override { m_fileName = fileName; }
    QString FileName() const override { return m_fileName; }

    void Open() override
    {
        Close();
        EnsureAudio();
        const QByteArray native = files::Resolve(m_fileName);
        struct stat info {};
        if (native.isEmpty() || ::stat(native.constData(), &info) != 0)
            Fail(m_fileName, "plik nie istnieje");
        if (!S_ISREG(info.st_mode))
            Fail(m_fileName, "to nie jest plik");
        if (info.st_size == 0)
            Fail(m_fileName, "plik jest pusty");
        SDL_RWops *rw = Sdl().SDL_RWFromFile(native.constData(), "rb");
        if (!rw)
            Fail(m_fileName, Sdl().SDL_GetError());
        const qint64 fileSize = info.st_size;
        Mix_MusicType type = MUS_NONE;
        const QByteArray head = ReadHead(rw, fileSize);
        // The extension names the decoder, as it does for the system's players: an MP3 in a
        // RIFF wrapper is an MP3. A file named neither way that looks like a WAV is checked as
        // one, since SDL_mixer would take it for a WAV by itself.
        const bool mp3 = HasExtension(m_fileName, QStringLiteral(u".mp3"));
        if (HasExtension(m_fileName, QStringLiteral(u".wav")) || (!mp3 && head.startsWith("RIFF"))) {
            const std::optional<WavLayout> layout = ParseWavHeader(head, fileSize);
            if (!layout) {
                Sdl().SDL_RWclose(rw);
                Fail(m_fileName, "uszkodzony lub nieobsługiwany plik WAV");
            }
            rw = MakeWavView(rw, *layout);
            if (!rw)
                Fail(m_fileName, Sdl().SDL_GetError());
            type = MUS_WAV;
        } else if (mp3) {
            // The MP3 decoder wants several consistent frames before it accepts a file, so
            // random bytes and text are refused there.
            type = MUS_MP3;
        }
        Sdl().SDL_RWseek(rw, 0, RW_SEEK_SET);
        // freesrc: SDL_mixer closes the stream with the music, or at once when loading fails.
        Mix_Music *music = Sdl().Mix_LoadMUSType_RW(rw, type, 1);
        if (!music)
            Fail(m_fileName, Sdl().SDL_GetError());
        m_music = music;
    }

    void Play() override
    {
        if (!m_music)
            throw MediaError("Nic nie jest otwarte");
        if (Sdl().Mix_PlayMusic(m_music, 1) != 0)
            throw MediaError(std::string("Nie można odtworzyć: ") + Sdl().SDL_GetError());
    }

    void Stop() override
    {
        if (!m_music)
            throw MediaError("Nic nie jest otwarte");
        Sdl().Mix_HaltMusic();
    }

private:
    QString m_fileName;
    Mix_Music *m_music = nullptr;
};

} // namespace

std::unique_ptr<TMediaPlayer> CreateSdlMediaPlayer()
{
    return std::make_unique<SdlMediaPlayer>();
}
