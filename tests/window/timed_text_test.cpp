// A timed song text in the main window, played on the fake player: the line heard is marked as
// the position moves, at once after a pause, a resume or a seek, nothing once the song has ended,
// and plain and formatted texts show as they always did.
#include "support/window_fixture.h"

#include "common/u_timedview.h"
#include "ui_Unit1.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

namespace {

const QByteArray kTimed = "[ti:Piosenka]\r\n"
                          "[00:01.00]Pierwsza\r\n"
                          "[00:02.00]Druga\r\n"
                          "[00:04.00]Trzecia\r\n";

class TimedTextInWindow : public ProgramTest {
protected:
    QTextEdit *view() { return form().ui().RichEdit1; }
    TimedTextView &timed() { return form().TimedText(); }
    // The marked texts as the view draws them.
    QStringList Marked()
    {
        QStringList texts;
        for (const QTextEdit::ExtraSelection &selection : view()->extraSelections())
            texts << selection.cursor.selectedText();
        return texts;
    }
    // The heard position moves on; the view looks at it when its timer fires, as here.
    void HearUntil(qint64 us)
    {
        player().positionUs = us;
        ASSERT_TRUE(timed().PlannedWakeMs()) << "the view must be waiting for the next line";
        timed().Refresh();
    }
    void PlayRow(int row)
    {
        form().ui().StringGrid1->setRow(row);
        form().pm1_OdtworzClick();
    }
};

struct TimedFileCase {
    const char *name;
    const char16_t *textFile; // beside utwory/piosenka.wav
};

void PrintTo(const TimedFileCase &c, std::ostream *out)
{
    *out << c.name;
}

class TimedSong : public TimedTextInWindow, public ::testing::WithParamInterface<TimedFileCase> {};

TEST_P(TimedSong, MarksTheLineHeardThroughPauseSeekEndAndStop)
{
    WriteFile(u"utwory/piosenka.wav"_s);
    WriteFile(QString::fromUtf16(GetParam().textFile), kTimed);
    Start();
    TPlayback &playback = form().Playback();
    player().positionUs = 7'000'000; // where an earlier song was
    PlayRow(1);
    EXPECT_EQ(view()->toPlainText(), u"Piosenka\n\nPierwsza\nDruga\nTrzecia"_s);
    EXPECT_TRUE(Marked().isEmpty());
    EXPECT_EQ(timed().PlannedWakeMs(), 1000) << "the timing starts from the song's beginning";

    HearUntil(1'500'000);
    EXPECT_EQ(Marked(), QStringList{u"Pierwsza"_s});
    EXPECT_EQ(view()->textCursor().blockNumber(), 2) << "the caret stands on the line heard";

    // Pause holds the mark at the moment held, and nothing wakes while paused.
    player().positionUs = 2'500'000;
    playback.Pause();
    EXPECT_EQ(Marked(), QStringList{u"Druga"_s});
    EXPECT_FALSE(timed().PlannedWakeMs());
    // A seek while paused moves the mark at once; the resume goes on from there.
    playback.SeekTo(1'200'000);
    EXPECT_EQ(Marked(), QStringList{u"Pierwsza"_s});
    EXPECT_FALSE(timed().PlannedWakeMs());
    playback.Resume();
    EXPECT_EQ(Marked(), QStringList{u"Pierwsza"_s});
    EXPECT_EQ(timed().PlannedWakeMs(), 800) << "the next line is waited for from the resumed position";
    playback.SeekTo(4'200'000);
    EXPECT_EQ(Marked(), QStringList{u"Trzecia"_s});
    playback.SeekTo(500'000);
    EXPECT_TRUE(Marked().isEmpty()) << "before the first stamp nothing is marked";
    EXPECT_EQ(timed().PlannedWakeMs(), 500);

    // The song's end leaves the text without a mark; a seek to the end is an end too.
    player().End();
    EXPECT_TRUE(Marked().isEmpty());
    EXPECT_FALSE(timed().PlannedWakeMs());
    EXPECT_EQ(view()->toPlainText(), u"Piosenka\n\nPierwsza\nDruga\nTrzecia"_s);
    PlayRow(1);
    HearUntil(4'500'000);
    playback.SeekTo(player().lengthUs);
    EXPECT_EQ(playback.state(), TPlayback::State::Ended);
    EXPECT_TRUE(Marked().isEmpty());
    EXPECT_FALSE(timed().PlannedWakeMs());

    // A lost device leaves the text unmarked; Stop empties the view.
    PlayRow(1);
    HearUntil(1'200'000);
    player().Lose();
    EXPECT_TRUE(Marked().isEmpty());
    EXPECT_FALSE(timed().PlannedWakeMs());
    PlayRow(1);
    HearUntil(2'200'000);
    form().pm1_StopClick();
    EXPECT_TRUE(view()->toPlainText().isEmpty());
    EXPECT_TRUE(Marked().isEmpty());
    EXPECT_FALSE(timed().PlannedWakeMs());
    EXPECT_FALSE(timed().HasText());
}

INSTANTIATE_TEST_SUITE_P(Files, TimedSong,
                         ::testing::Values(TimedFileCase{"txt", u"utwory/piosenka.txt"},
                                           TimedFileCase{"lrcOnly", u"utwory/piosenka.lrc"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(TimedTextInWindow, TheMarkTakesNewColoursFromTheOptionsAtOnce)
{
    WriteFile(u"utwory/piosenka.wav"_s);
    WriteFile(u"utwory/piosenka.txt"_s, kTimed);
    WriteFile(u"brzmik.ini"_s, "KolorTla=16777215\r\nKolorCzcionki=0\r\n");
    Start();
    PlayRow(1);
    HearUntil(1'500'000);
    ASSERT_EQ(view()->extraSelections().size(), 1);
    EXPECT_EQ(view()->extraSelections()[0].format.background().color(), QColor(Qt::black));
    // Dark blue text on light yellow, as the options window saves them.
    WriteFile(u"brzmik.ini"_s, "KolorTla=13434879\r\nKolorCzcionki=8388608\r\n");
    ASSERT_TRUE(options().LoadSettings().ok);
    form().FormResize();
    ASSERT_EQ(view()->extraSelections().size(), 1);
    EXPECT_EQ(view()->extraSelections()[0].format.background().color(), QColor(0, 0, 128));
    EXPECT_EQ(view()->extraSelections()[0].format.foreground().color(), QColor(255, 255, 204));
}

TEST_F(TimedTextInWindow, AnUnplayableSongShowsItsTimedTextUnmarked)
{
    WriteFile(u"utwory/zepsuta.wav"_s);
    WriteFile(u"utwory/zepsuta.txt"_s, kTimed);
    Start();
    player().unplayable << (SongsFolder() + u"/zepsuta.wav"_s).toLower();
    PlayRow(1);
    EXPECT_EQ(view()->toPlainText(), u"Piosenka\n\nPierwsza\nDruga\nTrzecia"_s);
    EXPECT_TRUE(Marked().isEmpty());
    EXPECT_FALSE(timed().PlannedWakeMs()) << "nothing plays: nothing wakes";
}

TEST_F(TimedTextInWindow, PlainAndFormattedTextsShowAsBeforeEvenAfterATimedOne)
{
    const struct {
        const char16_t *song;
        QByteArray content;
        const char16_t *shown;
    } cases[] = {
        {u"b_zwrotki", "[Refren]\r\nLa la la\r\n[x2]", u"[Refren]\nLa la la\n[x2]"},
        {u"c_proza", "Nagrane [01:23.45] na żywo", u"Nagrane [01:23.45] na żywo"},
        {u"d_zera", "[00:00.00]Raz\n[00:00.00]Dwa", u"[00:00.00]Raz\n[00:00.00]Dwa"},
        {u"e_rtf", R"({\rtf1\ansi [00:01.00]{\b Gruba} linia\par})", u"[00:01.00]Gruba linia\n"},
    };
    WriteFile(u"utwory/a_czasowa.wav"_s);
    WriteFile(u"utwory/a_czasowa.txt"_s, kTimed);
    for (const auto &c : cases) {
        WriteFile(u"utwory/"_s + QString::fromUtf16(c.song) + u".wav"_s);
        WriteFile(u"utwory/"_s + QString::fromUtf16(c.song) + u".txt"_s, c.content);
    }
    Start();
    int row = 2;
    for (const auto &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.song).toStdString());
        PlayRow(1);
        HearUntil(1'500'000);
        ASSERT_EQ(Marked(), QStringList{u"Pierwsza"_s});
        PlayRow(row++);
        EXPECT_EQ(view()->toPlainText(), QString::fromUtf16(c.shown));
        EXPECT_TRUE(Marked().isEmpty());
        EXPECT_FALSE(timed().HasText());
        EXPECT_FALSE(timed().PlannedWakeMs());
        player().positionUs = 1'500'000;
        form().Playback().SeekTo(2'500'000);
        EXPECT_TRUE(Marked().isEmpty()) << "a seek marks nothing in an untimed text";
    }
    // The formatted text keeps its formatting.
    QTextCursor bold(view()->document());
    bold.setPosition(static_cast<int>(view()->toPlainText().indexOf(u"Gruba"_s)) + 1);
    EXPECT_TRUE(bold.charFormat().font().bold());
}

} // namespace
