#pragma once

#include "platform/sound/mediaplayer.h"

#include <QObject>
#include <QString>
#include <QtGlobal>

// The one owner of what the program plays: the song, its state, its length and its position as
// heard. Every command that plays, stops, pauses or seeks goes through it: the main window's
// Play and Stop, the desktop's player controls, and any view that follows the song in time.
// It drives the media player it is given (and takes its news of the song's end and of a lost
// device); it knows no window. Everything runs on the players' (UI) thread.
//
// States:
//   Stopped  nothing plays: at the start, after Stop, after a Play that failed, after the sound
//            server took the device away;
//   Playing  a song plays (Play, Resume);
//   Paused   a song is held at the sample heard when it paused (Pause); Resume goes on from there;
//   Ended    the song played (or was moved) to its end by itself; nothing plays.
// A song is open while Playing or Paused: only then can it pause or seek.
//
// A view that follows the song in time (a song text kept in step with the sound) reads
// positionUs() and state() and follows stateChanged, songChanged and seeked: songChanged says
// another song starts from its beginning (or none is left), seeked that the heard position
// jumped, stateChanged every other change; between these the position moves on by itself while
// Playing and stands still otherwise.
class TPlayback : public QObject {
    Q_OBJECT

public:
    enum class State { Stopped, Playing, Paused, Ended };
    Q_ENUM(State)

    // A song of the list: its row, its name as listed and its file (trimmed, lower-cased); no
    // path for no song.
    struct Song {
        int row = 0;
        QString title;
        QString path;
        bool operator==(const Song &) const = default;
    };

    explicit TPlayback(TMediaPlayer &player, QObject *parent = nullptr);
    ~TPlayback() override;

    State state() const { return m_state; }
    // Playing or Paused.
    bool isOpen() const { return m_state == State::Playing || m_state == State::Paused; }
    // The song that plays, is paused or has just ended; none while Stopped.
    const Song &song() const { return m_song; }
    // The song's length in microseconds, as the player told it at Play; 0 while Stopped.
    qint64 lengthUs() const { return m_state == State::Stopped ? 0 : m_lengthUs; }
    // The position heard now, in microseconds from the song's start (the player's): moving while
    // Playing, still while Paused, the length once Ended, 0 while Stopped. Cheap; read it at will.
    qint64 positionUs() const;

    // The window's Play command is enabled (mirrored from its action by the window).
    bool playEnabled() const { return m_playEnabled; }
    void setPlayEnabled(bool enabled);
    // The song the window's Play would play now (its current row); none on a row without one.
    const Song &currentSong() const { return m_currentSong; }
    void setCurrentSong(const Song &song);

    // Closes what was open, then plays `song` from its beginning. A song file that does not exist
    // changes nothing (what played plays on) and gives false; one the player cannot play leaves
    // nothing playing (Stopped) and gives false.
    bool Play(const Song &song);
    // Stops whatever is open (nothing open is no error) and then says so with `stopped`, also
    // when nothing was open: those who show the song empty their view.
    void Stop();
    // Holds a playing song; anything else is left as it is. A player that cannot pause leaves
    // the song playing.
    void Pause();
    // Goes on with a paused song from where it was held; anything else is left as it is.
    void Resume();
    // Moves an open song to `positionUs` (a negative one to its start); at or past its length the
    // song ends (the player is moved to the length, never beyond). Says `seeked` with the position
    // heard afterwards. Nothing open: nothing happens; a player that cannot seek changes nothing.
    void SeekTo(qint64 positionUs);
    // Asks the window to play its current row as its own Play command does (`playCurrentRow`),
    // only while that command is enabled.
    void PlayCurrentRow();

signals:
    void stateChanged(TPlayback::State state);
    // Another song starts from its beginning (also the same one again), or none is left (Stop,
    // a failed Play, a lost device).
    void songChanged();
    // The heard position jumped to `positionUs` (a seek); not sent for a Play from the start.
    void seeked(qint64 positionUs);
    void playEnabledChanged(bool enabled);
    void currentSongChanged();
    // The Stop command ran.
    void stopped();
    // Someone (the desktop's player controls) asks for the window's Play command.
    void playCurrentRow();

private:
    void SetState(State state);
    // The song is gone: Stopped, no song.
    void Clear();
    void Ended();
    void Lost();

    TMediaPlayer &m_player;
    State m_state = State::Stopped;
    Song m_song;
    Song m_currentSong;
    qint64 m_lengthUs = 0;
    bool m_playEnabled = false;
};
