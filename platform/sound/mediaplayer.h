#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <stdexcept>

// The program's media player: no visible part. Close is harmless when nothing is open; Open
// fails with MediaError for a file it cannot play (nothing stays open); Play starts the song
// from its beginning and returns at once while it plays on; Stop fails with MediaError when
// nothing is open and leaves the song open, stopped. The end of a song changes nothing but what
// the player tells those who asked to know (setOnEnded).
//
// Pause holds a playing song at the sample being heard and hands the sound device back; Resume
// goes on from exactly that sample, nothing skipped or repeated. Pause changes nothing unless
// the song plays, Resume nothing while it plays; a song that does not play stands at a position
// (0 after Open and Stop, the length after its end, where it was when paused or lost, or where a
// seek put it) and Resume plays it from there, while Play always starts from the beginning.
// SeekTo moves an open song to a position (exact to the frame for WAV, within one frame for MP3)
// whether it plays, is paused or stopped, and leaves it playing or not as it was; a negative
// position is the start, and one at or past the end ends the song: the device is handed back,
// the position is the length and the end is told as a song's own end is (after SeekTo has
// returned). Pause, Resume and SeekTo fail with MediaError when nothing is open. Positions and
// lengths are in microseconds from the song's start; Position is the sample that reaches the
// listener now (what the device and the sound server still hold is not yet heard), never goes
// back while the song plays on, and may be read on the players' thread at any moment without
// waiting for the sound's own thread. Length is the song's frames over its rate (for an MP3 as
// its header tells), 0 while nothing is open.
class MediaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TMediaPlayer {
public:
    virtual ~TMediaPlayer() = default;
    virtual void Close() = 0;
    virtual void setFileName(const QString &fileName) = 0;
    virtual QString FileName() const = 0;
    virtual void Open() = 0;
    virtual void Play() = 0;
    virtual void Stop() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual void SeekTo(qint64 positionUs) = 0;
    virtual qint64 PositionUs() const = 0;
    virtual qint64 LengthUs() const = 0;

    // Called on the players' thread when the sound server took the device away from a song that
    // was playing, or the device could not be opened for it: nothing plays any more, the song
    // stands where it was heard last (where it started, when it never sounded), and the next
    // Play (or Resume) finds the server again.
    void setOnLost(std::function<void()> handler) { m_onLost = std::move(handler); }

    // Called on the players' thread when a song that was playing has ended by itself, its last
    // sample heard, or was sought to its end; not after Stop or Close.
    void setOnEnded(std::function<void()> handler) { m_onEnded = std::move(handler); }

    // The player has no window; these keep what the program asks of its place and visibility.
    void hide()
    {
        m_left = -999;
        m_top = -999;
        m_visible = false;
        m_tabStop = false;
    }
    bool isVisible() const { return m_visible; }
    bool tabStop() const { return m_tabStop; }
    int left() const { return m_left; }
    int top() const { return m_top; }

protected:
    void TellEnded() const
    {
        if (m_onEnded)
            m_onEnded();
    }
    void TellLost() const
    {
        if (m_onLost)
            m_onLost();
    }

private:
    std::function<void()> m_onEnded;
    std::function<void()> m_onLost;
    int m_left = 460;
    int m_top = 307;
    bool m_visible = true;
    bool m_tabStop = true;
};

// The player of the program: libsndfile decodes the song, with the reader that the song-format
// table names for its extension, and SDL's audio device plays it. The device is opened after a
// Play, on a thread of the player's own, and given back soon after nothing plays: no command
// waits for it, and until it opens the position stands where the song starts. When it cannot
// be opened, or the sound server took it away, the player tells so (setOnLost) and the next Play
// tries it again.
std::unique_ptr<TMediaPlayer> CreateSdlMediaPlayer();

// What the sound device took when it was opened (SDL's disk driver writes the samples in it):
// frames a second, channels and SDL's sample format, once an opening just asked for is done.
// False while no device is open, which is whenever nothing plays.
struct SoundDeviceFormat {
    int rate = 0;
    int channels = 0;
    unsigned short sdlFormat = 0;
};
bool OpenSoundDevice(SoundDeviceFormat *format);
