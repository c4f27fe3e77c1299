/*
 * Publishes the playback on the D-Bus session bus as an MPRIS 2 player. Calls from the bus enter
 * through two adaptors: property reads go straight to the service, while the player's commands
 * wait in a queue that a zero-delay timer empties. In the other direction, signals of the playback
 * lead to messages about changed properties and jumps of position. Register has to succeed before
 * anything is sent; until then the root object is null, which the sending methods and the
 * destructor test. The last announced values are kept, so that only differences go out.
 */
#include "app/mpris.h"

#include "platform/files/files.h"
#include "platform/log.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <limits>

namespace {

const QString kObjectPath = QStringLiteral(u"/org/mpris/MediaPlayer2");
const QString kServiceName = QStringLiteral(u"org.mpris.MediaPlayer2.grajnik");
const QString kPlayerInterface = QStringLiteral(u"org.mpris.MediaPlayer2.Player");
// The path MPRIS reserves for "no track"; Metadata gives it when there is no song to describe.
const QString kNoTrack = QStringLiteral(u"/org/mpris/MediaPlayer2/TrackList/NoTrack");

// The object registered on the bus; the two adaptors hang on it. A call's own context (its
// message, its error reply) is its.
class RootObject : public QObject, public QDBusContext {
    Q_OBJECT
public:
    using QObject::QObject;
};

// org.mpris.MediaPlayer2: who the player is.
class RootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(bool CanQuit READ False)
    Q_PROPERTY(bool CanRaise READ True)
    Q_PROPERTY(bool HasTrackList READ False)
    Q_PROPERTY(QStringList SupportedUriSchemes READ None)
    Q_PROPERTY(QStringList SupportedMimeTypes READ None)

public:
    RootAdaptor(QObject *root, TMprisService &service) : QDBusAbstractAdaptor(root), m_service(service) {}
    QString Identity() const { return QStringLiteral(u"Grajnik"); }
    QString DesktopEntry() const { return QString::fromLatin1(GRAJNIK_APP_ID); }
    // A Q_PROPERTY needs a member function to read, so the constant answers are functions too.
    bool False() const { return false; }
    bool True() const { return true; }
    QStringList None() const { return {}; }

public slots:
    void Raise() { m_service.Raise(); }
    // Does nothing, in line with CanQuit, which answers false.
    void Quit() {}

private:
    TMprisService &m_service;
};

// org.mpris.MediaPlayer2.Player: what plays and the commands. Each command is answered at once
// and carried out at the next turn of the event loop. A call whose types the interface does not
// name gets the bus's own error (no such method), with nothing done.
class PlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Rate READ One)
    Q_PROPERTY(double MinimumRate READ One)
    Q_PROPERTY(double MaximumRate READ One)
    Q_PROPERTY(double Volume READ One)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(bool CanPlay READ CanPlay)
    Q_PROPERTY(bool CanControl READ True)
    Q_PROPERTY(bool CanPause READ CanPause)
    Q_PROPERTY(bool CanSeek READ CanSeek)
    Q_PROPERTY(bool CanGoNext READ False)
    Q_PROPERTY(bool CanGoPrevious READ False)

public:
    using Command = TMprisService::Command;
    PlayerAdaptor(QObject *root, TMprisService &service) : QDBusAbstractAdaptor(root), m_service(service) {}
    QString PlaybackStatus() const { return m_service.PlaybackStatus(); }
    QVariantMap Metadata() const { return m_service.Metadata(); }
    // Minimum, maximum and current rate are all 1.0, and neither Rate nor Volume has a WRITE
    // function, so a client cannot set them.
    double One() const { return 1.0; }
    // Read afresh at each request. AnnounceChanges leaves it out because it moves all the time;
    // clients reckon it from the rate and correct themselves on Seeked.
    qlonglong Position() const { return m_service.Position(); }
    bool CanPlay() const { return m_service.CanPlay(); }
    bool CanPause() const { return m_service.CanPause(); }
    bool CanSeek() const { return m_service.CanSeek(); }
    bool True() const { return true; }
    bool False() const { return false; }

public slots:
    void Play() { m_service.Queue(Command::Play); }
    void Pause() { m_service.Queue(Command::Pause); }
    void PlayPause() { m_service.Queue(Command::PlayPause); }
    void Stop() { m_service.Queue(Command::Stop); }
    void Seek(qlonglong offset) { m_service.Queue(Command::Seek, offset); }
    // The track id travels with the command and is compared only when the command runs, since
    // another song may be open by then.
    void SetPosition(const QDBusObjectPath &trackId, qlonglong position)
    {
        m_service.Queue(Command::SetPosition, position, trackId.path());
    }
    // There is no next or previous song (CanGoNext and CanGoPrevious say so): nothing happens.
    void Next() {}
    void Previous() {}
    // The player opens no address (SupportedUriSchemes is empty).
    void OpenUri(const QString &)
    {
        // The call's message belongs to the RootObject, not to the adaptor, so the error has to be
        // sent through the parent. The cast holds because Register creates this adaptor on a
        // RootObject. Once the error is sent, Qt sends no ordinary reply.
        static_cast<RootObject *>(parent())->sendErrorReply(
            QDBusError::NotSupported, QStringLiteral(u"Grajnik plays the songs of its own list only"));
    }

signals:
    // Declares the signal as part of the interface; AnnounceSeek builds the message itself instead
    // of emitting this.
    void Seeked(qlonglong Position);

private:
    TMprisService &m_service;
};

} // namespace

TMprisService::TMprisService(TPlayback &playback, QWidget &window, QObject *parent)
    : QObject(parent), m_playback(playback), m_window(window), m_bus(QString())
{
    for (const auto signal : {&TPlayback::songChanged, &TPlayback::currentSongChanged})
        connect(&playback, signal, this, &TMprisService::AnnounceChanges);
    connect(&playback, &TPlayback::stateChanged, this, &TMprisService::AnnounceChanges);
    connect(&playback, &TPlayback::playEnabledChanged, this, &TMprisService::AnnounceChanges);
    connect(&playback, &TPlayback::seeked, this, &TMprisService::AnnounceSeek);
    // A song from its start is a jump of the position the bus was told of, even when it is the
    // same song again.
    connect(&playback, &TPlayback::songChanged, this, [this] {
        // Slots run in the order they were connected, so AnnounceChanges has already sent the new
        // metadata when Seeked(0) follows. When the song changed because it was closed, nothing is
        // open and no position is sent.
        if (m_playback.isOpen())
            AnnounceSeek(0);
    });
}

TMprisService::~TMprisService()
{
    // Without a root object nothing was registered, and m_bus is still the placeholder from the
    // constructor.
    if (!m_root)
        return;
    m_bus.unregisterObject(kObjectPath);
    m_bus.unregisterService(m_serviceName);
}

namespace {

// Where the session names no bus, libdbus would launch one of its own (dbus-launch
// --autolaunch): a program started outside a desktop session must not, and it costs the start.
bool SessionHasBus()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The fallback is the socket in the user's runtime folder: with XDG_RUNTIME_DIR at
    // /run/user/1000 it looks for /run/user/1000/bus. Only its existence is tested, not whether a
    // connection succeeds.
    return !runtime.isEmpty() && QFileInfo(runtime + QStringLiteral(u"/bus")).exists();
}

} // namespace

bool TMprisService::Register()
{
    // This test must come before sessionBus(), since that call already tries to connect.
    if (!SessionHasBus()) {
        qCDebug(lcGrajnik) << "Player controls: the session has no bus";
        return false;
    }
    return Register(QDBusConnection::sessionBus());
}

bool TMprisService::Register(const QDBusConnection &bus)
{
    // A second registration is refused and leaves the first one as it is.
    if (m_root || !bus.isConnected())
        return false;
    QString name = kServiceName;
    QDBusConnection connection = bus;
    if (!connection.registerService(name)) {
        // The plain name is refused while another instance owns it, so this one adds its process
        // id: process 4321 becomes org.mpris.MediaPlayer2.grajnik.instance4321. The word before
        // the number is needed because no part of a bus name may begin with a digit.
        name = kServiceName + QStringLiteral(u".instance%1").arg(QCoreApplication::applicationPid());
        if (!connection.registerService(name))
            return false;
    }
    m_root = new RootObject(this);
    // The adaptors are children of the root object and are deleted with it. Both exist before
    // registerObject, so the first call finds its interface.
    new RootAdaptor(m_root, *this);
    new PlayerAdaptor(m_root, *this);
    if (!connection.registerObject(kObjectPath, m_root, QDBusConnection::ExportAdaptors)) {
        // Gives the name back, so that no player is listed on the bus without an object behind it.
        // The null root object lets Register be tried again.
        connection.unregisterService(name);
        delete m_root;
        m_root = nullptr;
        return false;
    }
    m_bus = connection;
    m_serviceName = name;
    // The starting point for AnnounceChanges, which compares by key: a key it uses but which is
    // absent here would count as changed at the first announcement.
    m_lastTold = {{QStringLiteral(u"PlaybackStatus"), PlaybackStatus()},
                  {QStringLiteral(u"Metadata"), Metadata()},
                  {QStringLiteral(u"CanPlay"), CanPlay()},
                  {QStringLiteral(u"CanPause"), CanPause()},
                  {QStringLiteral(u"CanSeek"), CanSeek()}};
    return true;
}

QString TMprisService::PlaybackStatus() const
{
    switch (m_playback.state()) {
    case TPlayback::State::Playing:
        return QStringLiteral(u"Playing");
    case TPlayback::State::Paused:
        return QStringLiteral(u"Paused");
    // MPRIS knows three states only, so a song that ran to its end reads as stopped.
    case TPlayback::State::Stopped:
    case TPlayback::State::Ended:
        break;
    }
    return QStringLiteral(u"Stopped");
}

QString TMprisService::TrackId(const TPlayback::Song &song) const
{
    // The track id names the song's place in the list, the one thing that tells two songs apart
    // that D-Bus allows in a path.
    return QStringLiteral(u"/org/mpris/MediaPlayer2/grajnik/song%1").arg(song.row);
}

QVariantMap TMprisService::Metadata() const
{
    const bool open = m_playback.isOpen();
    // An open song goes before the current row: moving through the list while a song plays does
    // not change what the desktop shows.
    const TPlayback::Song &song = open ? m_playback.song() : m_playback.currentSong();
    if (song.path.isEmpty())
        return {{QStringLiteral(u"mpris:trackid"), QVariant::fromValue(QDBusObjectPath(kNoTrack))}};
    const QString realPath = files::DecodeName(files::Resolve(song.path));
    QVariantMap metadata{{QStringLiteral(u"mpris:trackid"), QVariant::fromValue(QDBusObjectPath(TrackId(song)))},
                         {QStringLiteral(u"xesam:title"), song.title},
                         {QStringLiteral(u"xesam:url"), QUrl::fromLocalFile(realPath).toString(QUrl::FullyEncoded)}};
    // The length is given only for the open song and only once it is known, in microseconds as
    // MPRIS counts.
    if (open && m_playback.lengthUs() > 0)
        metadata.insert(QStringLiteral(u"mpris:length"), qlonglong(m_playback.lengthUs()));
    return metadata;
}

bool TMprisService::CanPlay() const
{
    // A paused song can go on even while the Play command is disabled for the current row.
    return m_playback.state() == TPlayback::State::Paused || m_playback.playEnabled();
}

void TMprisService::Raise()
{
    // A minimized window comes back as it was before it was minimized.
    m_window.setWindowState((m_window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    m_window.show();
    m_window.raise();
    m_window.activateWindow();
}

void TMprisService::Play()
{
    switch (m_playback.state()) {
    case TPlayback::State::Paused:
        m_playback.Resume();
        break;
    case TPlayback::State::Playing:
        // Already playing: freedesktop's Play changes nothing then.
        break;
    case TPlayback::State::Stopped:
    case TPlayback::State::Ended:
        m_playback.PlayCurrentRow();
        break;
    }
}

void TMprisService::Pause()
{
    m_playback.Pause();
}

void TMprisService::PlayPause()
{
    if (m_playback.state() == TPlayback::State::Playing)
        m_playback.Pause();
    else
        Play();
}

void TMprisService::Stop()
{
    m_playback.Stop();
}

void TMprisService::Seek(qint64 offsetUs)
{
    if (!m_playback.isOpen())
        return;
    const qint64 from = m_playback.positionUs();
    qint64 to = 0;
    // The sum may overflow, because the offset is whatever the client sent; it is then held at the
    // largest value, or at 0 for a negative offset. A target before the start becomes 0: from
    // 5,000,000 with an offset of -8,000,000 the sum is -3,000,000, so the song goes to its start.
    if (__builtin_add_overflow(from, offsetUs, &to))
        to = offsetUs > 0 ? std::numeric_limits<qint64>::max() : 0;
    m_playback.SeekTo(std::max<qint64>(to, 0));
}

void TMprisService::SetPosition(const QString &trackId, qint64 positionUs)
{
    // Unlike Seek, a position out of range is dropped, not clamped. The id check drops requests
    // meant for an earlier song: an id ending in song3 does nothing while the song of row 4 is
    // open.
    if (!m_playback.isOpen() || trackId != TrackId(m_playback.song()) || positionUs < 0 ||
        positionUs > m_playback.lengthUs()) {
        qCDebug(lcGrajnik) << "Player controls: SetPosition ignored:" << trackId << positionUs;
        return;
    }
    m_playback.SeekTo(positionUs);
}

void TMprisService::Queue(Command command, qint64 value, const QString &trackId)
{
    if (command == Command::Stop) {
        // Whatever waits before a Stop would end stopped all the same.
        m_queue.clear();
    } else if (!m_queue.empty() && m_queue.back().command == command &&
               (command == Command::Play || command == Command::Pause)) {
        // A second Play or Pause in a row adds nothing. PlayPause is not dropped this way, since
        // two of them cancel out, nor is Seek, whose offsets add up.
        return;
    }
    // The value is an offset for Seek and an absolute position for SetPosition, both in
    // microseconds.
    m_queue.push_back({command, value, trackId});
    if (m_runQueued)
        return;
    m_runQueued = true;
    QTimer::singleShot(0, this, &TMprisService::RunQueued);
}

void TMprisService::RunQueued()
{
    // Cleared before the loop, so that a command queued while another runs can set a timer of its
    // own.
    m_runQueued = false;
    while (!m_queue.empty()) {
        if (RunPauseAndResume())
            continue;
        // Copied and removed before it runs: the queue may change meanwhile, and a Stop queued
        // then clears it.
        const Pending pending = m_queue.front();
        m_queue.pop_front();
        Run(pending);
    }
}

bool TMprisService::RunPauseAndResume()
{
    const auto inRun = [](const Pending &pending) {
        return pending.command == Command::Play || pending.command == Command::Pause ||
               pending.command == Command::PlayPause;
    };
    // With no song open, Play must start the current row, so RunQueued runs that command singly;
    // the commands after it may then be folded here.
    if (!m_playback.isOpen() || !inRun(m_queue.front()))
        return false;
    // While a song is open, Play resumes (or changes nothing), Pause pauses and PlayPause turns
    // one into the other: only where the run ends matters.
    bool playing = m_playback.state() == TPlayback::State::Playing;
    // Stops at the first Seek, SetPosition or Stop, which keeps the order of commands. Example:
    // while playing, PlayPause, PlayPause, Pause gives false, true, false, and the playback gets a
    // single Pause.
    while (!m_queue.empty() && inRun(m_queue.front())) {
        const Command command = m_queue.front().command;
        playing = command == Command::Play || (command == Command::PlayPause && !playing);
        m_queue.pop_front();
    }
    if (playing)
        m_playback.Resume();
    else
        m_playback.Pause();
    return true;
}

void TMprisService::Run(const Pending &pending)
{
    switch (pending.command) {
    case Command::Play:
        Play();
        break;
    case Command::Pause:
        Pause();
        break;
    case Command::PlayPause:
        PlayPause();
        break;
    case Command::Stop:
        Stop();
        break;
    case Command::Seek:
        Seek(pending.value);
        break;
    case Command::SetPosition:
        SetPosition(pending.trackId, pending.value);
        break;
    }
}

void TMprisService::AnnounceChanges()
{
    if (!m_root)
        return;
    const QVariantMap now{{QStringLiteral(u"PlaybackStatus"), PlaybackStatus()},
                          {QStringLiteral(u"Metadata"), Metadata()},
                          {QStringLiteral(u"CanPlay"), CanPlay()},
                          {QStringLiteral(u"CanPause"), CanPause()},
                          {QStringLiteral(u"CanSeek"), CanSeek()}};
    QVariantMap changed;
    // One event of the playback may raise several signals; after the first announcement the others
    // find no difference and send nothing.
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (m_lastTold.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    if (changed.isEmpty())
        return;
    m_lastTold = now;
    QDBusMessage message = QDBusMessage::createSignal(kObjectPath, QStringLiteral(u"org.freedesktop.DBus.Properties"),
                                                      QStringLiteral(u"PropertiesChanged"));
    // The last argument lists properties whose value is withheld; it is empty because each changed
    // value is sent along.
    message << kPlayerInterface << changed << QStringList();
    m_bus.send(message);
}

void TMprisService::AnnounceSeek(qint64 positionUs)
{
    if (!m_root)
        return;
    QDBusMessage message = QDBusMessage::createSignal(kObjectPath, kPlayerInterface, QStringLiteral(u"Seeked"));
    message << qlonglong(positionUs);
    m_bus.send(message);
}

#include "mpris.moc"
