// The playback owner on its own, over the fake player: what each run of commands leaves (its
// state, position and length), what the player was told, and what the owner said of it.
#include "app/playback.h"
#include "support/window_fixture.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

using State = TPlayback::State;

// One row of the table. Its commands run in order on a fresh owner and player, and the
// expectations describe what is left after the last of them.
struct CommandCase {
    const char *name;
    // play (the song), other (a second song), missing (a song whose file is gone), bad (one the
    // player cannot open), stop, pause, resume, seek=N, end (the song's own end), lose (the
    // device taken away), nopause (the player cannot pause from now on)
    QStringList commands;
    // Also decides two checks at the end of the test: isOpen() must be true just for Playing and
    // Paused, and the song's path must be empty just for Stopped. An Ended song is therefore
    // closed but still named.
    State state;
    // A row that plays a.wav and neither seeks, ends nor stops expects 250000, the position the
    // test gives the player after each "play".
    qint64 positionUs;
    qint64 lengthUs;
    // What the player was told, after the first play's Close, FileName and Open.
    QStringList told;
    // What the owner said, in order: state:S, song, seeked=N, stopped.
    QStringList said;
};

// The four calls of a first play, joined the way the test joins what it recorded. %1 takes the
// lower-cased temporary folder, and the count of four matches the part the test cuts off before it
// compares the rest.
const QString kFirstPlay = u"Close|FileName=%1/a.wav|Open|Play"_s;

// The player is a member and the owner is a local of the test body, so the player outlives the
// owner that holds on to it.
class PlaybackCommands : public ::testing::TestWithParam<CommandCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Empty files are enough, because the fake player does not need sound in them; they just
        // have to exist. "nie-ma.wav" is left out on purpose, which is what makes the "missing"
        // command fail.
        for (const char *name : {"a.wav", "b.wav", "zepsuta.wav"}) {
            QFile file(m_dir.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        m_player.lengthUs = 1'000'000;
        // Lower-cased because the owner hands the player lower-cased paths; in the folder's own
        // case the entry would not match and "bad" would play.
        m_player.unplayable << m_dir.filePath(u"zepsuta.wav"_s).toLower();
    }

    // The path keeps the case of the temporary folder. The lower case expected in the player's
    // calls therefore has to come from behind Play, not from here.
    TPlayback::Song SongOf(const QString &name, int row) const { return {row, name, m_dir.filePath(name)}; }

    QTemporaryDir m_dir;
    FakePlayer m_player;
};

TEST_P(PlaybackCommands, LeaveTheirStateAndTellThePlayer)
{
    const CommandCase &c = GetParam();
    TPlayback playback(m_player);
    // All four signals write to this one list, so a row checks their order among each other and
    // not just how often each one came.
    QStringList said;
    QObject::connect(&playback, &TPlayback::stateChanged, [&said](State state) {
        // valueToKey turns the value into the enumerator's own name, so State::Playing is recorded
        // as "state:Playing".
        said << u"state:"_s + QString::fromLatin1(QMetaEnum::fromType<State>().valueToKey(int(state)));
    });
    QObject::connect(&playback, &TPlayback::songChanged, [&said] { said << u"song"_s; });
    QObject::connect(&playback, &TPlayback::seeked, [&said](qint64 at) { said << u"seeked="_s + QString::number(at); });
    QObject::connect(&playback, &TPlayback::stopped, [&said] { said << u"stopped"_s; });

    // The last branch fails and leaves the test, so a misspelt command in a row cannot pass as one
    // that did nothing.
    for (const QString &command : c.commands) {
        if (command == u"play")
            playback.Play(SongOf(u"a.wav"_s, 1));
        else if (command == u"other")
            playback.Play(SongOf(u"b.wav"_s, 2));
        else if (command == u"missing")
            EXPECT_FALSE(playback.Play(SongOf(u"nie-ma.wav"_s, 3)));
        else if (command == u"bad")
            EXPECT_FALSE(playback.Play(SongOf(u"zepsuta.wav"_s, 4)));
        else if (command == u"stop")
            playback.Stop();
        else if (command == u"pause")
            playback.Pause();
        else if (command == u"resume")
            playback.Resume();
        else if (command.startsWith(u"seek="))
            playback.SeekTo(command.mid(5).toLongLong());
        else if (command == u"end")
            m_player.End();
        else if (command == u"lose")
            m_player.Lose();
        else if (command == u"nopause")
            m_player.cannotPause = true;
        else
            FAIL() << "no such command " << command.toStdString();
        // Moves the player off zero, so that holding a position can be told from resetting it.
        // "other" gets no such push, which is why the row that ends with it expects position 0.
        if (command == u"play")
            m_player.positionUs = 250'000; // heard by the next command
    }

    QStringList told = m_player.calls;
    // Rows that begin with "play" have their first four calls checked with the real path and then
    // removed. A row that begins otherwise keeps all its calls, so it lists Close, FileName=*,
    // Open and Play itself.
    if (c.commands.value(0) == u"play") {
        // The player is given the path lower-cased, as the list holds it.
        ASSERT_EQ(told.mid(0, 4).join(u'|').toStdString(), kFirstPlay.arg(m_dir.path().toLower()).toStdString());
        told = told.mid(4);
    }
    // The names vary with the temporary folder: the later ones are compared by the command alone.
    for (QString &call : told)
        if (call.startsWith(u"FileName="))
            call = u"FileName=*"_s;
    EXPECT_EQ(playback.state(), c.state);
    EXPECT_EQ(playback.positionUs(), c.positionUs);
    EXPECT_EQ(playback.lengthUs(), c.lengthUs);
    // Joined into one string, so a failure shows the whole sequence at once.
    EXPECT_EQ(told.join(u'|').toStdString(), c.told.join(u'|').toStdString());
    EXPECT_EQ(said.join(u'|').toStdString(), c.said.join(u'|').toStdString());
    EXPECT_EQ(playback.isOpen(), c.state == State::Playing || c.state == State::Paused);
    EXPECT_EQ(playback.song().path.isEmpty(), c.state == State::Stopped);
}

// The rows fix the limits of a seek: 1000001 reaches the player as 1000000 and -5 as 0, and
// landing on the length ends the song, with state:Ended told before seeked. Stop says "stopped"
// even with nothing open, while a lost device gives state:Stopped and song without it.
INSTANTIATE_TEST_SUITE_P(
    Owner, PlaybackCommands,
    ::testing::Values(
        CommandCase{"Play", {u"play"_s}, State::Playing, 250'000, 1'000'000, {}, {u"song"_s, u"state:Playing"_s}},
        CommandCase{"PauseHoldsThePositionHeard",
                    {u"play"_s, u"pause"_s},
                    State::Paused,
                    250'000,
                    1'000'000,
                    {u"Pause"_s},
                    {u"song"_s, u"state:Playing"_s, u"state:Paused"_s}},
        CommandCase{"ResumeGoesOn",
                    {u"play"_s, u"pause"_s, u"resume"_s},
                    State::Playing,
                    250'000,
                    1'000'000,
                    {u"Pause"_s, u"Resume"_s},
                    {u"song"_s, u"state:Playing"_s, u"state:Paused"_s, u"state:Playing"_s}},
        CommandCase{"PauseAndResumeOnlyWhereTheyMeanSomething",
                    {u"pause"_s, u"resume"_s, u"play"_s, u"resume"_s, u"pause"_s, u"pause"_s},
                    State::Paused,
                    250'000,
                    1'000'000,
                    {u"Close"_s, u"FileName=*"_s, u"Open"_s, u"Play"_s, u"Pause"_s},
                    {u"song"_s, u"state:Playing"_s, u"state:Paused"_s}},
        CommandCase{"APlayerThatCannotPausePlaysOn",
                    {u"play"_s, u"nopause"_s, u"pause"_s},
                    State::Playing,
                    250'000,
                    1'000'000,
                    {u"Pause"_s},
                    {u"song"_s, u"state:Playing"_s}},
        CommandCase{"StopWhilePaused",
                    {u"play"_s, u"pause"_s, u"stop"_s},
                    State::Stopped,
                    0,
                    0,
                    {u"Pause"_s, u"Stop"_s},
                    {u"song"_s, u"state:Playing"_s, u"state:Paused"_s, u"state:Stopped"_s, u"song"_s, u"stopped"_s}},
        CommandCase{
            "StopWithNothingOpenIsStillTheCommand", {u"stop"_s}, State::Stopped, 0, 0, {u"Stop"_s}, {u"stopped"_s}},
        CommandCase{"SeekWhilePlayingAndPaused",
                    {u"play"_s, u"seek=600000"_s, u"pause"_s, u"seek=-5"_s},
                    State::Paused,
                    0,
                    1'000'000,
                    {u"SeekTo=600000"_s, u"Pause"_s, u"SeekTo=0"_s},
                    {u"song"_s, u"state:Playing"_s, u"seeked=600000"_s, u"state:Paused"_s, u"seeked=0"_s}},
        CommandCase{"SeekPastTheEndEndsTheSong",
                    {u"play"_s, u"seek=1000001"_s},
                    State::Ended,
                    1'000'000,
                    1'000'000,
                    {u"SeekTo=1000000"_s},
                    {u"song"_s, u"state:Playing"_s, u"state:Ended"_s, u"seeked=1000000"_s}},
        CommandCase{"SeekWhilePausedToTheEndEndsTheSong",
                    {u"play"_s, u"pause"_s, u"seek=1000000"_s},
                    State::Ended,
                    1'000'000,
                    1'000'000,
                    {u"Pause"_s, u"SeekTo=1000000"_s},
                    {u"song"_s, u"state:Playing"_s, u"state:Paused"_s, u"state:Ended"_s, u"seeked=1000000"_s}},
        CommandCase{"NothingOpenSeeksNothing", {u"seek=10"_s}, State::Stopped, 0, 0, {}, {}},
        CommandCase{"TheSongsOwnEnd",
                    {u"play"_s, u"end"_s, u"pause"_s, u"seek=5"_s},
                    State::Ended,
                    1'000'000,
                    1'000'000,
                    {},
                    {u"song"_s, u"state:Playing"_s, u"state:Ended"_s}},
        CommandCase{"TheDeviceTakenAwayStopsIt",
                    {u"play"_s, u"lose"_s},
                    State::Stopped,
                    0,
                    0,
                    {},
                    {u"song"_s, u"state:Playing"_s, u"state:Stopped"_s, u"song"_s}},
        CommandCase{"PlayAgainRestartsAndAnotherSongReplacesIt",
                    {u"play"_s, u"pause"_s, u"play"_s, u"other"_s},
                    State::Playing,
                    0,
                    1'000'000,
                    {u"Pause"_s, u"Close"_s, u"FileName=*"_s, u"Open"_s, u"Play"_s, u"Close"_s, u"FileName=*"_s,
                     u"Open"_s, u"Play"_s},
                    {u"song"_s, u"state:Playing"_s, u"state:Paused"_s, u"song"_s, u"state:Playing"_s, u"song"_s}},
        CommandCase{"AMissingSongLeavesWhatPlays",
                    {u"play"_s, u"missing"_s},
                    State::Playing,
                    250'000,
                    1'000'000,
                    {},
                    {u"song"_s, u"state:Playing"_s}},
        CommandCase{"AnUnplayableSongLeavesNothingPlaying",
                    {u"play"_s, u"bad"_s},
                    State::Stopped,
                    0,
                    0,
                    {u"Close"_s, u"FileName=*"_s, u"Open"_s},
                    {u"song"_s, u"state:Playing"_s, u"song"_s, u"state:Stopped"_s}}),
    [](const auto &info) { return std::string(info.param.name); });

// GoogleTest finds this through the namespace of CommandCase and prints the row's name instead of
// its raw bytes.
void PrintTo(const CommandCase &c, std::ostream *out)
{
    *out << c.name;
}

TEST(PlaybackOwner, MirrorsThePlayCommandAndAsksForItOnlyWhileEnabled)
{
    FakePlayer player;
    TPlayback playback(player);
    QSignalSpy enabled(&playback, &TPlayback::playEnabledChanged);
    QSignalSpy asked(&playback, &TPlayback::playCurrentRow);
    // Nobody has enabled the command yet, so the request must be dropped; this also fixes that the
    // owner starts disabled.
    playback.PlayCurrentRow();
    EXPECT_EQ(asked.count(), 0);
    playback.setPlayEnabled(true);
    playback.setPlayEnabled(true);
    playback.PlayCurrentRow();
    EXPECT_EQ(asked.count(), 1);
    playback.setPlayEnabled(false);
    // Two announcements for three calls: the second setPlayEnabled(true) changes nothing and must
    // stay silent.
    EXPECT_EQ(enabled.count(), 2);
    EXPECT_FALSE(playback.playEnabled());
    // Asking for the current row is just a signal for someone else to answer; the player must not
    // be touched by it.
    EXPECT_TRUE(player.calls.isEmpty());
}

} // namespace
