#pragma once

#include "app/playback.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <deque>

class QWidget;

// The desktop's player controls (the keyboard's media keys, the shell's sound menu, playerctl)
// reach the program over the session bus through the MPRIS 2 interfaces, under the name
// org.mpris.MediaPlayer2.grajnik. They drive the playback, never the window itself: Play goes
// on with a paused song, does nothing while one plays and otherwise asks for the window's Play
// of its current row (only while that command is enabled); Pause, PlayPause, Seek and
// SetPosition follow freedesktop's rules; Stop is the window's Stop. There is no next song.
//
// A call over the bus is answered at once and carried out at the next turn of the event loop,
// in the order the calls came: starting a song waits for the sound device, and a caller must
// not. Calls that pile up meanwhile are carried out as one where their end is the same (a run
// of pauses and resumes, the commands a Stop undoes).
class TMprisService : public QObject {
    Q_OBJECT

public:
    // `window` is the window that Raise brings up.
    TMprisService(TPlayback &playback, QWidget &window, QObject *parent = nullptr);
    ~TMprisService() override;

    // Offers the interfaces on the session bus, if the session has one. False, with nothing else
    // done, when there is none; when another copy of the program holds the name, this one takes
    // a name of its own beside it, as the interfaces ask.
    bool Register();
    bool Register(const QDBusConnection &bus);
    // The name the interfaces were offered under; empty before Register.
    const QString &ServiceName() const { return m_serviceName; }

    // What the interfaces show: "Playing", "Paused" or "Stopped"; the song that is open or else
    // the one the current row holds (a track id, the listed name, the file's URL and, for an
    // open song, its length; no track on a row that holds no song); the position heard.
    QString PlaybackStatus() const;
    QVariantMap Metadata() const;
    qint64 Position() const { return m_playback.positionUs(); }
    bool CanPlay() const;
    bool CanPause() const { return m_playback.isOpen(); }
    bool CanSeek() const { return m_playback.isOpen(); }

    // The commands, carried out at once.
    void Raise();
    void Play();
    void Pause();
    void PlayPause();
    void Stop();
    // Moves the position by `offsetUs`: not before the start; past the end the song ends.
    void Seek(qint64 offsetUs);
    // Moves the open song `trackId` to `positionUs`; a stale track or a position outside the
    // song changes nothing.
    void SetPosition(const QString &trackId, qint64 positionUs);

    // What the adaptors do with a call: keep it for the next turn of the event loop.
    enum class Command { Play, Pause, PlayPause, Stop, Seek, SetPosition };
    void Queue(Command command, qint64 value = 0, const QString &trackId = QString());

private:
    struct Pending {
        Command command;
        qint64 value;
        QString trackId;
    };
    void RunQueued();
    // Carries out the run of Play, Pause and PlayPause at the queue's front in one step while a
    // song is open; false when there is none or nothing is open.
    bool RunPauseAndResume();
    void Run(const Pending &pending);

    // Tells the bus of each property that differs from what it last told.
    void AnnounceChanges();
    void AnnounceSeek(qint64 positionUs);
    QString TrackId(const TPlayback::Song &song) const;

    TPlayback &m_playback;
    QWidget &m_window;
    QObject *m_root = nullptr; // the object registered on the bus; the two adaptors hang on it
    QDBusConnection m_bus;
    QString m_serviceName;
    QVariantMap m_lastTold;
    std::deque<Pending> m_queue;
    bool m_runQueued = false;
};
