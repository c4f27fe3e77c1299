#include "app/mpris.h"

#include "app/Unit1.h"
#include "platform/files.h"
#include "platform/log.h"
#include "ui_Unit1.h"

#include <QAction>
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFileInfo>
#include <QUrl>

namespace {

const QString kObjectPath = QStringLiteral(u"/org/mpris/MediaPlayer2");
const QString kServiceName = QStringLiteral(u"org.mpris.MediaPlayer2.grajnik");
const QString kPlayerInterface = QStringLiteral(u"org.mpris.MediaPlayer2.Player");
const QString kNoTrack = QStringLiteral(u"/org/mpris/MediaPlayer2/TrackList/NoTrack");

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
    bool False() const { return false; }
    bool True() const { return true; }
    QStringList None() const { return {}; }

public slots:
    void Raise() { m_service.Raise(); }
    void Quit() {}

private:
    TMprisService &m_service;
};

// org.mpris.MediaPlayer2.Player: play and stop, and what plays.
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
    Q_PROPERTY(bool CanPlay READ True)
    Q_PROPERTY(bool CanControl READ True)
    Q_PROPERTY(bool CanPause READ False)
    Q_PROPERTY(bool CanSeek READ False)
    Q_PROPERTY(bool CanGoNext READ False)
    Q_PROPERTY(bool CanGoPrevious READ False)

public:
    PlayerAdaptor(QObject *root, TMprisService &service) : QDBusAbstractAdaptor(root), m_service(service) {}
    QString PlaybackStatus() const { return m_service.PlaybackStatus(); }
    QVariantMap Metadata() const { return m_service.Metadata(); }
    double One() const { return 1.0; }
    qlonglong Position() const { return 0; }
    bool True() const { return true; }
    bool False() const { return false; }

public slots:
    void Play() { m_service.Play(); }
    void Stop() { m_service.Stop(); }
    void PlayPause() { m_service.PlayPause(); }
    // Not offered (the Can... properties say so): calls change nothing.
    void Pause() {}
    void Next() {}
    void Previous() {}
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath &, qlonglong) {}
    void OpenUri(const QString &) {}

private:
    TMprisService &m_service;
};

} // namespace

TMprisService::TMprisService(TForm1 &form, QObject *parent) : QObject(parent), m_form(form), m_bus(QString())
{
    connect(&form, &TForm1::PlaybackChanged, this, &TMprisService::AnnounceChanges);
}

TMprisService::~TMprisService()
{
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
    return !runtime.isEmpty() && QFileInfo(runtime + QStringLiteral(u"/bus")).exists();
}

} // namespace

bool TMprisService::Register()
{
    if (!SessionHasBus()) {
        qCDebug(lcGrajnik) << "Player controls: the session has no bus";
        return false;
    }
    return Register(QDBusConnection::sessionBus());
}

bool TMprisService::Register(const QDBusConnection &bus)
{
    if (m_root || !bus.isConnected())
        return false;
    QString name = kServiceName;
    QDBusConnection connection = bus;
    if (!connection.registerService(name)) {
        name = kServiceName + QStringLiteral(u".instance%1").arg(QCoreApplication::applicationPid());
        if (!connection.registerService(name))
            return false;
    }
    m_root = new QObject(this);
    new RootAdaptor(m_root, *this);
    new PlayerAdaptor(m_root, *this);
    if (!connection.registerObject(kObjectPath, m_root, QDBusConnection::ExportAdaptors)) {
        connection.unregisterService(name);
        delete m_root;
        m_root = nullptr;
        return false;
    }
    m_bus = connection;
    m_serviceName = name;
    m_lastStatus = PlaybackStatus();
    m_lastMetadata = Metadata();
    return true;
}

QString TMprisService::PlaybackStatus() const
{
    return m_form.PlayingSong().path.isEmpty() ? QStringLiteral(u"Stopped") : QStringLiteral(u"Playing");
}

QVariantMap TMprisService::Metadata() const
{
    const TForm1::Song song = m_form.PlayingSong().path.isEmpty() ? m_form.CurrentSong() : m_form.PlayingSong();
    if (song.path.isEmpty())
        return {{QStringLiteral(u"mpris:trackid"), QVariant::fromValue(QDBusObjectPath(kNoTrack))}};
    // The track id names the song's place in the list, the one thing that tells two songs apart
    // that D-Bus allows in a path.
    const QString trackId = QStringLiteral(u"/org/mpris/MediaPlayer2/grajnik/song%1").arg(song.row);
    const QString realPath = files::DecodeName(files::Resolve(song.path));
    return {{QStringLiteral(u"mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackId))},
            {QStringLiteral(u"xesam:title"), song.title},
            {QStringLiteral(u"xesam:url"), QUrl::fromLocalFile(realPath).toString(QUrl::FullyEncoded)}};
}

void TMprisService::Raise()
{
    // A minimized window comes back as it was before it was minimized.
    m_form.setWindowState((m_form.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    m_form.show();
    m_form.raise();
    m_form.activateWindow();
}

void TMprisService::Play()
{
    // The command's menu item is the master: a disabled Play does nothing, as its button.
    m_form.ui().pm1_Odtworz->trigger();
}

void TMprisService::Stop()
{
    m_form.pm1_StopClick();
}

void TMprisService::PlayPause()
{
    if (m_form.PlayingSong().path.isEmpty())
        Play();
    else
        Stop();
}

void TMprisService::AnnounceChanges()
{
    if (!m_root)
        return;
    QVariantMap changed;
    if (const QString status = PlaybackStatus(); status != m_lastStatus) {
        m_lastStatus = status;
        changed.insert(QStringLiteral(u"PlaybackStatus"), status);
    }
    if (const QVariantMap metadata = Metadata(); metadata != m_lastMetadata) {
        m_lastMetadata = metadata;
        changed.insert(QStringLiteral(u"Metadata"), metadata);
    }
    if (changed.isEmpty())
        return;
    QDBusMessage message = QDBusMessage::createSignal(kObjectPath, QStringLiteral(u"org.freedesktop.DBus.Properties"),
                                                      QStringLiteral(u"PropertiesChanged"));
    message << kPlayerInterface << changed << QStringList();
    m_bus.send(message);
}

#include "mpris.moc"
