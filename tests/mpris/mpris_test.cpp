// The desktop's player controls as a client on the bus sees them: a private dbus-daemon, the
// service on one connection, the client on another, the playback over the fake player.
#include "app/mpris.h"
#include "app/playback.h"
#include "support/window_fixture.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <limits>

namespace {

const QString kPath = u"/org/mpris/MediaPlayer2"_s;
const QString kPlayer = u"org.mpris.MediaPlayer2.Player"_s;
const QString kProperties = u"org.freedesktop.DBus.Properties"_s;
// Goes with the leading 1 of the song that Song() builds. A path ending in song2 therefore names a
// track that is not the current one.
const QString kTrack = u"/org/mpris/MediaPlayer2/grajnik/song1"_s;
// Microseconds, as are the positions and offsets here: 180'000'000 is three minutes.
constexpr qint64 kLength = 180'000'000;

// What the client hears: the properties announced and the seeks.
class Listener : public QObject {
    Q_OBJECT
public:
    // Kept in order of arrival. Tests take from the front, so a later wait for a non-empty list is
    // a wait for the next announcement.
    QList<QVariantMap> changes;
    std::vector<qlonglong> seeks;
public slots:
    // The parameter types must match both the signal's D-Bus signature and the SLOT() text used to
    // connect, or nothing is delivered.
    void PropertiesChanged(const QString &, const QVariantMap &changed, const QStringList &) { changes << changed; }
    void Seeked(qlonglong position) { seeks.push_back(position); }
};

// The daemon is shared by a suite, while each test gets its own connections, playback and service.
// The service runs on the test's own thread, so it can answer only while that thread processes
// events.
class MprisTest : public ::testing::Test {
protected:
    // BusCommands inherits this, so each of the two suites starts a daemon of its own and
    // overwrites the static address.
    static void SetUpTestSuite()
    {
        s_daemon = new QProcess;
        // Without forking, the daemon stays the direct child that terminate() reaches. The 1 makes
        // it print its address on standard output, which is read below.
        s_daemon->start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--nopidfile"_s, u"--print-address=1"_s});
        ASSERT_TRUE(s_daemon->waitForStarted());
        // Waits for a whole line, because a partly written address would not connect.
        ASSERT_TRUE(QTest::qWaitFor([] { return s_daemon->canReadLine(); }, 10000));
        // The line still ends in a newline, which must not become part of the address.
        s_address = QString::fromUtf8(s_daemon->readLine()).trimmed();
    }
    static void TearDownTestSuite()
    {
        s_daemon->terminate();
        s_daemon->waitForFinished();
        delete s_daemon;
    }

    void SetUp() override
    {
        // An empty address means that the daemon never printed one, and connecting would be
        // pointless.
        ASSERT_FALSE(s_address.isEmpty());
        ASSERT_TRUE(m_dir.isValid());
        // The file stays empty, as the player in these tests is a fake that has no sound to read
        // from it.
        QFile song(m_dir.filePath(u"a.wav"_s));
        ASSERT_TRUE(song.open(QIODevice::WriteOnly));
        // Connections are known by name throughout the process, and connecting under a name in use
        // gives back the old one. Counting gives service1 and client1 to the first test, service2
        // and client2 to the next.
        static int connections = 0;
        m_serviceName = u"service%1"_s.arg(++connections);
        m_clientName = u"client%1"_s.arg(connections);
        // Two connections make calls and signals travel through the daemon, as they do between
        // separate programs.
        m_serviceBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(s_address, m_serviceName));
        m_clientBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(s_address, m_clientName));
        ASSERT_TRUE(m_serviceBus->isConnected());
        m_playback = std::make_unique<TPlayback>(m_player);
        // The window's part: its Play plays the current row.
        QObject::connect(m_playback.get(), &TPlayback::playCurrentRow,
                         [this] { m_playback->Play(m_playback->currentSong()); });
        // A current song and an enabled Play are the "stopped" state of the cases: nothing is
        // open, but Play has something to start.
        m_playback->setCurrentSong(Song());
        m_playback->setPlayEnabled(true);
        m_service = std::make_unique<TMprisService>(*m_playback, m_window);
        // The name is asked for after registering, and the subscriptions and calls below are
        // addressed to it.
        ASSERT_TRUE(m_service->Register(*m_serviceBus));
        m_name = m_service->ServiceName();
        // Subscribed before any command is sent, so the first change of a test is heard too.
        m_clientBus->connect(m_name, kPath, kProperties, u"PropertiesChanged"_s, &m_heard,
                             SLOT(PropertiesChanged(QString, QVariantMap, QStringList)));
        m_clientBus->connect(m_name, kPath, kPlayer, u"Seeked"_s, &m_heard, SLOT(Seeked(qlonglong)));
    }

    void TearDown() override
    {
        // The service goes first, while the connection it is registered on is still open.
        m_service.reset();
        QDBusConnection::disconnectFromBus(m_serviceName);
        QDBusConnection::disconnectFromBus(m_clientName);
    }

    TPlayback::Song Song() const { return {1, u"a.wav"_s, m_dir.filePath(u"a.wav"_s).toLower()}; }

    // Sends the call and waits for its answer; the command runs at the next turn of the event
    // loop, which has come when the answer returns here and Settle has run.
    QDBusMessage Call(const QString &interface, const QString &method, const QVariantList &args = {})
    {
        // Sent without blocking: the service lives on this same thread, so a blocking call would
        // keep it from ever answering. The wait runs the event loop, which serves the request and
        // then receives the answer.
        QDBusMessage message = QDBusMessage::createMethodCall(m_name, kPath, interface, method);
        message.setArguments(args);
        QDBusPendingCallWatcher watcher(m_clientBus->asyncCall(message));
        EXPECT_TRUE(QTest::qWaitFor([&watcher] { return watcher.isFinished(); }, 10000));
        // Runs the command itself, which follows its answer. Without this, a caller would look at
        // the player too early.
        Settle();
        return watcher.reply();
    }
    QDBusMessage Command(const QString &method, const QVariantList &args = {}) { return Call(kPlayer, method, args); }
    QVariant Property(const QString &name)
    {
        // The answer to Get wraps the value in a D-Bus variant, which is taken off here.
        const QDBusMessage reply = Call(kProperties, u"Get"_s, {kPlayer, name});
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    // Everything posted so far has run (posted events run in order).
    static void Settle()
    {
        // The wait below keeps this local alive while the timer's callback refers to it.
        bool done = false;
        QTimer::singleShot(0, [&done] { done = true; });
        EXPECT_TRUE(QTest::qWaitFor([&done] { return done; }, 10000));
    }
    // A song playing from the start of the test, or paused, or ended.
    void Reach(const QString &state)
    {
        // SetUp already leaves this state, and the player has been told nothing yet.
        if (state == u"stopped")
            return;
        if (state == u"disabled") {
            m_playback->setPlayEnabled(false);
            return;
        }
        m_playback->setCurrentSong(Song());
        ASSERT_TRUE(m_playback->Play(Song()));
        // A quarter of a second in. A seek by 1'000'000 thus lands on 1'250'000, and one by
        // -1'000'000 would fall before the start.
        m_player.positionUs = 250'000;
        if (state == u"paused")
            m_playback->Pause();
        if (state == u"ended")
            m_player.End();
        // A round trip: what the service sent before its answer has been heard.
        Property(u"PlaybackStatus"_s);
        // Cleared last, after the round trip, so what a test finds later comes from its own
        // commands and not from getting here.
        m_player.calls.clear();
        m_heard.changes.clear();
        m_heard.seeks.clear();
    }

    static inline QProcess *s_daemon = nullptr;
    static inline QString s_address;
    QTemporaryDir m_dir;
    // Declared before the playback built on it, so it is destroyed after it.
    FakePlayer m_player;
    QWidget m_window;
    QString m_serviceName, m_clientName, m_name;
    std::unique_ptr<QDBusConnection> m_serviceBus, m_clientBus;
    std::unique_ptr<TPlayback> m_playback;
    std::unique_ptr<TMprisService> m_service;
    Listener m_heard;
};

// One command sent from one starting state, with everything it may visibly change.
struct BusCase {
    const char *name;
    const char *from; // stopped, disabled (the window's Play is disabled), playing, paused, ended
    QString method;
    // The types matter as much as the values: the bus picks the method by its signature, so
    // offsets are written as qlonglong.
    QVariantList args;
    QString status;
    // Empty where the command must not reach the player.
    QStringList told;             // what the player was told
    std::vector<qlonglong> seeks; // the Seeked signals heard
};

class BusCommands : public MprisTest, public ::testing::WithParamInterface<BusCase> {};

TEST_P(BusCommands, FollowTheInterfacesRules)
{
    const BusCase &c = GetParam();
    Reach(QString::fromLatin1(c.from));
    const QDBusMessage reply = Command(c.method, c.args);
    // A command that has no effect in the current state still gets a normal answer, not an error.
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(Property(u"PlaybackStatus"_s).toString().toStdString(), c.status.toStdString());
    // A copy, so the player's own list is left alone. The temporary folder differs from run to
    // run, hence the file name is masked before comparing.
    QStringList told = m_player.calls;
    for (QString &call : told)
        if (call.startsWith(u"FileName="))
            call = u"FileName=*"_s;
    EXPECT_EQ(told.join(u'|').toStdString(), c.told.join(u'|').toStdString());
    // Signals may arrive after the answer. With none expected this wait ends at once, so Settle
    // gives an extra one a chance to show up before the exact comparison.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_heard.seeks.size() >= c.seeks.size(); }, 5000));
    Settle();
    EXPECT_EQ(m_heard.seeks, c.seeks);
}

// Starting a song closes what was open, names the file, opens it and plays. Each row that expects
// these calls also expects a Seeked signal with 0.
const QStringList kPlays{u"Close"_s, u"FileName=*"_s, u"Open"_s, u"Play"_s};
// Added to the position 250'000, this passes the top of the 64-bit range. The row expects the
// song's end, not a wrapped negative position.
const qlonglong kMax = std::numeric_limits<qlonglong>::max();
// 250'000 plus this is far below zero but still fits, and the row expects the start of the song.
const qlonglong kMin = std::numeric_limits<qlonglong>::min();
// Wrapped as an object path, since a plain string would have another D-Bus type and not match
// SetPosition.
QVariant Track(const QString &path = kTrack)
{
    return QVariant::fromValue(QDBusObjectPath(path));
}

// Seek and SetPosition treat their limits differently. Seek is clamped: 250'000 + 180'000'000
// becomes 180'000'000, which ends the song. SetPosition ignores a target outside the song, so -1
// and 180'000'001 do nothing, while exactly 180'000'000 is accepted and ends it. A stale track or
// a song already over is ignored as well.
INSTANTIATE_TEST_SUITE_P(
    Player, BusCommands,
    ::testing::Values(
        BusCase{"PlayFromStopped", "stopped", u"Play"_s, {}, u"Playing"_s, kPlays, {0}},
        BusCase{"PlayWhileDisabled", "disabled", u"Play"_s, {}, u"Stopped"_s, {}, {}},
        BusCase{"PlayPauseFromStopped", "stopped", u"PlayPause"_s, {}, u"Playing"_s, kPlays, {0}},
        BusCase{"PlayAfterTheEndPlaysTheRowAgain", "ended", u"Play"_s, {}, u"Playing"_s, kPlays, {0}},
        BusCase{"PauseWhileStopped", "stopped", u"Pause"_s, {}, u"Stopped"_s, {}, {}},
        BusCase{"Pause", "playing", u"Pause"_s, {}, u"Paused"_s, {u"Pause"_s}, {}},
        BusCase{"PlayPausePauses", "playing", u"PlayPause"_s, {}, u"Paused"_s, {u"Pause"_s}, {}},
        BusCase{"PlayWhilePlayingChangesNothing", "playing", u"Play"_s, {}, u"Playing"_s, {}, {}},
        BusCase{"PlayResumes", "paused", u"Play"_s, {}, u"Playing"_s, {u"Resume"_s}, {}},
        BusCase{"PlayPauseResumes", "paused", u"PlayPause"_s, {}, u"Playing"_s, {u"Resume"_s}, {}},
        BusCase{"Stop", "playing", u"Stop"_s, {}, u"Stopped"_s, {u"Stop"_s}, {}},
        BusCase{"StopWhilePaused", "paused", u"Stop"_s, {}, u"Stopped"_s, {u"Stop"_s}, {}},
        BusCase{"SeekForward",
                "playing",
                u"Seek"_s,
                {qlonglong(1'000'000)},
                u"Playing"_s,
                {u"SeekTo=1250000"_s},
                {1'250'000}},
        BusCase{
            "SeekBackBeforeTheStart", "paused", u"Seek"_s, {qlonglong(-1'000'000)}, u"Paused"_s, {u"SeekTo=0"_s}, {0}},
        BusCase{"SeekPastTheEndEndsTheSong",
                "playing",
                u"Seek"_s,
                {qlonglong(kLength)},
                u"Stopped"_s,
                {u"SeekTo=180000000"_s},
                {kLength}},
        BusCase{
            "SeekByTheLargestOffset", "playing", u"Seek"_s, {kMax}, u"Stopped"_s, {u"SeekTo=180000000"_s}, {kLength}},
        BusCase{"SeekByTheSmallestOffset", "playing", u"Seek"_s, {kMin}, u"Playing"_s, {u"SeekTo=0"_s}, {0}},
        BusCase{"SeekWithNothingOpen", "stopped", u"Seek"_s, {qlonglong(5)}, u"Stopped"_s, {}, {}},
        BusCase{"SetPosition",
                "paused",
                u"SetPosition"_s,
                {Track(), qlonglong(5'000'000)},
                u"Paused"_s,
                {u"SeekTo=5000000"_s},
                {5'000'000}},
        BusCase{"SetPositionToTheEnd",
                "playing",
                u"SetPosition"_s,
                {Track(), qlonglong(kLength)},
                u"Stopped"_s,
                {u"SeekTo=180000000"_s},
                {kLength}},
        BusCase{"SetPositionOfAStaleTrack",
                "playing",
                u"SetPosition"_s,
                {Track(u"/org/mpris/MediaPlayer2/grajnik/song2"_s), qlonglong(5)},
                u"Playing"_s,
                {},
                {}},
        BusCase{
            "SetPositionBeforeTheStart", "playing", u"SetPosition"_s, {Track(), qlonglong(-1)}, u"Playing"_s, {}, {}},
        BusCase{"SetPositionPastTheEnd",
                "playing",
                u"SetPosition"_s,
                {Track(), qlonglong(kLength + 1)},
                u"Playing"_s,
                {},
                {}},
        BusCase{"SetPositionWithNothingOpen", "ended", u"SetPosition"_s, {Track(), qlonglong(5)}, u"Stopped"_s, {}, {}},
        BusCase{"NextIsNotOffered", "playing", u"Next"_s, {}, u"Playing"_s, {}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// Found by GoogleTest through the argument's namespace, so that a failing case is printed by name
// instead of as raw bytes.
void PrintTo(const BusCase &c, std::ostream *out)
{
    *out << c.name;
}

// Calls of types or values the interface does not define: the bus's error, nothing done.
TEST_F(MprisTest, BadCallsGetTheBussErrorAndChangeNothing)
{
    // Leaves the player's call list empty, which the check after the loop relies on.
    Reach(u"playing"_s);
    // The expected error depends on what is wrong: wrong or missing arguments count as an unknown
    // method, just as a name that does not exist does. A known member that cannot be used has an
    // error of its own.
    const struct {
        QString interface;
        QString method;
        QVariantList args;
        QString error;
    } calls[] = {
        {kPlayer, u"Seek"_s, {u"10"_s}, u"org.freedesktop.DBus.Error.UnknownMethod"_s},
        {kPlayer, u"Seek"_s, {}, u"org.freedesktop.DBus.Error.UnknownMethod"_s},
        {kPlayer, u"SetPosition"_s, {qlonglong(1), qlonglong(1)}, u"org.freedesktop.DBus.Error.UnknownMethod"_s},
        {kPlayer, u"Play"_s, {1}, u"org.freedesktop.DBus.Error.UnknownMethod"_s},
        {kPlayer, u"Rewind"_s, {}, u"org.freedesktop.DBus.Error.UnknownMethod"_s},
        {kPlayer, u"OpenUri"_s, {u"file:///tmp/a.wav"_s}, u"org.freedesktop.DBus.Error.NotSupported"_s},
        {kProperties,
         u"Set"_s,
         {kPlayer, u"Volume"_s, QVariant::fromValue(QDBusVariant(0.5))},
         u"org.freedesktop.DBus.Error.PropertyReadOnly"_s},
        {kProperties,
         u"Set"_s,
         {kPlayer, u"PlaybackStatus"_s, QVariant::fromValue(QDBusVariant(u"Paused"_s))},
         u"org.freedesktop.DBus.Error.PropertyReadOnly"_s},
        {kProperties, u"Get"_s, {kPlayer, u"LoopStatus"_s}, u"org.freedesktop.DBus.Error.UnknownProperty"_s},
    };
    for (const auto &call : calls) {
        const QDBusMessage reply = Call(call.interface, call.method, call.args);
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage) << call.method.toStdString();
        EXPECT_EQ(reply.errorName().toStdString(), call.error.toStdString()) << call.method.toStdString();
    }
    // Checked once for the whole run: none of the calls may have reached the player, and the song
    // is still where Reach left it.
    EXPECT_TRUE(m_player.calls.isEmpty()) << m_player.calls.join(u'|').toStdString();
    EXPECT_EQ(m_playback->state(), TPlayback::State::Playing);
    EXPECT_EQ(m_playback->positionUs(), 250'000);
}

// What an applet reads and is told: the status, what it may do, the song's length and the
// position heard, each change announced as it comes.
TEST_F(MprisTest, PropertiesFollowThePlaybackAndEachChangeIsAnnounced)
{
    // Before anything plays, the status is Stopped, pausing and seeking are not on offer, and the
    // metadata names no length.
    EXPECT_EQ(Property(u"PlaybackStatus"_s).toString(), u"Stopped"_s);
    EXPECT_FALSE(Property(u"CanPause"_s).toBool());
    EXPECT_FALSE(Property(u"CanSeek"_s).toBool());
    // A nested map arrives still packed in its D-Bus form, so qdbus_cast is needed to unpack it.
    EXPECT_FALSE(qdbus_cast<QVariantMap>(Property(u"Metadata"_s)).contains(u"mpris:length"_s));

    // Reach is not used here, because it would throw away the announcement that this start makes.
    Command(u"Play"_s);
    m_player.positionUs = 42'000'000;
    // The position is asked of the player at the moment of reading, not remembered from the start.
    EXPECT_EQ(Property(u"Position"_s).toLongLong(), 42'000'000);
    const QVariantMap metadata = qdbus_cast<QVariantMap>(Property(u"Metadata"_s));
    EXPECT_EQ(metadata.value(u"mpris:length"_s).toLongLong(), kLength);
    EXPECT_EQ(qdbus_cast<QDBusObjectPath>(metadata.value(u"mpris:trackid"_s)).path(), kTrack);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_heard.changes.isEmpty(); }, 5000));
    // Taken off the list, so the wait after Pause cannot be satisfied by this same announcement.
    const QVariantMap started = m_heard.changes.takeFirst();
    EXPECT_EQ(started.value(u"PlaybackStatus"_s).toString(), u"Playing"_s);
    EXPECT_TRUE(started.value(u"CanPause"_s).toBool());
    EXPECT_TRUE(started.value(u"CanSeek"_s).toBool());
    EXPECT_TRUE(started.contains(u"Metadata"_s));

    Command(u"Pause"_s);
    m_player.positionUs = 99; // a paused player's position is what it says, not moved on by us
    EXPECT_EQ(Property(u"Position"_s).toLongLong(), 99);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_heard.changes.isEmpty(); }, 5000));
    // The whole map is compared: pausing announces the status alone and does not repeat what
    // stayed the same.
    EXPECT_EQ(m_heard.changes.takeFirst(), (QVariantMap{{u"PlaybackStatus"_s, u"Paused"_s}}));

    // The sound server takes the device away: nothing plays, and the bus hears it.
    m_player.Lose();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_heard.changes.isEmpty(); }, 5000));
    const QVariantMap lost = m_heard.changes.takeFirst();
    EXPECT_EQ(lost.value(u"PlaybackStatus"_s).toString(), u"Stopped"_s);
    EXPECT_FALSE(lost.value(u"CanPause"_s).toBool());
    EXPECT_FALSE(lost.value(u"CanSeek"_s).toBool());
    // With nothing open the position reads 0, not the 99 set above.
    EXPECT_EQ(Property(u"Position"_s).toLongLong(), 0);
}

// A call is answered before it is carried out: the player's Open below (where a real player
// waits for the sound device) goes on only once the caller, on a thread of its own, has its answer.
TEST_F(MprisTest, TheAnswerDoesNotWaitForTheSoundDevice)
{
    // Starts with nothing to acquire, so Open can go on early only after the caller has released
    // it.
    QSemaphore answered;
    bool openedAfterTheAnswer = false;
    // Runs inside the player's Open and holds up the test thread. If the service opened before
    // answering, the caller would still be waiting, the 10 seconds would pass and the flag would
    // stay false.
    m_player.whileOpening = [&] { openedAfterTheAnswer = answered.tryAcquire(1, 10000); };
    QThread caller;
    // Copies for the other thread, so it does not touch the fixture.
    const QString address = s_address, name = m_name;
    QObject context;
    // Moved before the call below, which is therefore queued for that thread and runs there once
    // it has started.
    context.moveToThread(&caller);
    QMetaObject::invokeMethod(&context, [&answered, address, name] {
        QDBusConnection bus = QDBusConnection::connectToBus(address, u"caller"_s);
        // Blocking works here, as the service answers from the test thread. The 20 seconds outlast
        // the 10 that Open may wait, so a late answer fails the flag before this call gives up.
        bus.call(QDBusMessage::createMethodCall(name, kPath, kPlayer, u"Play"_s), QDBus::Block, 20000);
        answered.release();
        QDBusConnection::disconnectFromBus(u"caller"_s);
    });
    caller.start();
    // Also runs the event loop in which the service receives the call and carries it out.
    EXPECT_TRUE(QTest::qWaitFor([this] { return m_playback->state() == TPlayback::State::Playing; }, 20000));
    EXPECT_TRUE(openedAfterTheAnswer);
    // The thread must have finished before its object is destroyed at the end of the test.
    caller.quit();
    caller.wait();
}

// Many calls in a row are all answered, and what they leave is what they meant: an odd number
// of PlayPause after a run of Play and Pause pauses the song.
TEST_F(MprisTest, ThousandsOfCallsInARowAreAnsweredAndEndWhereTheyMeant)
{
    Reach(u"playing"_s);
    std::vector<std::unique_ptr<QDBusPendingCallWatcher>> calls;
    // Of the first 500 calls, even ones pause and odd ones play, so call 499 leaves the song
    // playing. The 1500 toggles that follow are an even number and leave it playing again.
    for (int i = 0; i < 2000; ++i) {
        const QString method = i < 500 ? (i % 2 ? u"Play"_s : u"Pause"_s) : u"PlayPause"_s;
        // Nothing is awaited between the calls, so they pile up at the service. The watchers are
        // held by pointer, since a QObject cannot be moved within a vector.
        calls.push_back(std::make_unique<QDBusPendingCallWatcher>(
            m_clientBus->asyncCall(QDBusMessage::createMethodCall(m_name, kPath, kPlayer, method))));
    }
    // The toggle that makes their number odd, 1501, and so ends in a pause.
    calls.push_back(std::make_unique<QDBusPendingCallWatcher>(
        m_clientBus->asyncCall(QDBusMessage::createMethodCall(m_name, kPath, kPlayer, u"PlayPause"_s))));
    ASSERT_TRUE(QTest::qWaitFor(
        [&calls] { return std::all_of(calls.begin(), calls.end(), [](const auto &c) { return c->isFinished(); }); },
        60000));
    for (const auto &call : calls)
        ASSERT_FALSE(call->isError()) << call->error().message().toStdString();
    // The last answer may arrive before its command has run.
    Settle();
    EXPECT_EQ(m_playback->state(), TPlayback::State::Paused);
    // value() gives an empty string for an empty list, so a player told nothing fails the
    // comparison instead of reading out of range.
    EXPECT_EQ(m_player.calls.value(m_player.calls.size() - 1), u"Pause"_s);
    EXPECT_FALSE(m_player.playing);
}

} // namespace

#include "mpris_test.moc"
