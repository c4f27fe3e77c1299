#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

class TForm1;

// The desktop's player controls (the keyboard's media keys, the shell's sound menu, playerctl)
// reach the program over the session bus through the MPRIS 2 interfaces, under the name
// org.mpris.MediaPlayer2.grajnik. They stand for the main window's own commands: Play plays
// the current row as the Play command does (and only while it is enabled), Stop is the Stop
// command; there is no pause, seeking or next song.
class TMprisService : public QObject {
    Q_OBJECT

public:
    explicit TMprisService(TForm1 &form, QObject *parent = nullptr);
    ~TMprisService() override;

    // Offers the interfaces on the session bus, if the session has one. False, with nothing else
    // done, when there is none; when another copy of the program holds the name, this one takes
    // a name of its own beside it, as the interfaces ask.
    bool Register();
    bool Register(const QDBusConnection &bus);

    // What the interfaces show: "Playing" or "Stopped", and the song playing or else the one
    // the current row holds (a track id, the listed name, the file's URL; no track on a row
    // that holds no song).
    QString PlaybackStatus() const;
    QVariantMap Metadata() const;

    void Raise();
    void Play();
    void Stop();
    void PlayPause();

private:
    // Tells the bus of each property that differs from what it last told.
    void AnnounceChanges();

    TForm1 &m_form;
    QObject *m_root = nullptr; // the object registered on the bus; the two adaptors hang on it
    QDBusConnection m_bus;
    QString m_serviceName;
    QString m_lastStatus;
    QVariantMap m_lastMetadata;
};
