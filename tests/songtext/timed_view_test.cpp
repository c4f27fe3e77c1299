// A timed song text in the main window's text view, driven by a position the test sets: the
// line sung is marked in the user's colours, kept in view, reached by the caret, and the view
// wakes only when something changes.
#include "support/window_fixture.h"

#include "common/u_controls.h"
#include "common/u_timedview.h"
#include "ui_Unit1.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

namespace {

const QByteArray kLyrics = "[ti:Piosenka]\r\n"
                           "[00:01.00]Pierwsza linia\r\n"
                           "[00:02.00]<00:02.00>raz <00:02.50>dwa <00:03.00>trzy\r\n"
                           "[00:04.00]\r\n"
                           "[00:05.00]Orygina\xb3\r\n"
                           "[00:05.00]Przek\xb3"
                           "ad\r\n"
                           "[00:06.00]Ostatnia\r\n";

class TimedView : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // Green text on white: a contrast of about 5:1.
        WriteFile(u"brzmik.ini"_s, "RozmiarWTP=11\r\nKolorTla=16777215\r\nKolorCzcionki=32768\r\n");
        Start();
        form().resize(900, 600);
        m_timed = std::make_unique<TimedTextView>(view(), [this] { return positionUs; });
        m_timed->SetClock([this] { return nowMs; });
    }
    void TearDown() override
    {
        m_timed.reset();
        ProgramTest::TearDown();
    }

    QTextEdit *view() { return form().ui().RichEdit1; }
    TimedTextView &timed() { return *m_timed; }

    // The marked texts as the view draws them.
    QStringList MarkedTexts()
    {
        QStringList texts;
        for (const QTextEdit::ExtraSelection &selection : view()->extraSelections())
            texts << selection.cursor.selectedText();
        return texts;
    }
    int CaretLine() { return view()->textCursor().blockNumber(); }
    // Where a line's top stands in the view, in pixels from the view's top.
    int LineTopInView(int line)
    {
        const QTextBlock block = view()->document()->findBlockByNumber(line);
        return int(view()->document()->documentLayout()->blockBoundingRect(block).top()) -
               view()->verticalScrollBar()->value();
    }
    // Moves the song and the clock on together, then lets the view catch up as its timer would.
    void PlayTo(qint64 us)
    {
        nowMs += (us - positionUs) / 1000;
        positionUs = us;
        timed().Refresh();
    }

    qint64 positionUs = 0;
    qint64 nowMs = 1000;

private:
    std::unique_ptr<TimedTextView> m_timed;
};

TEST_F(TimedView, ShowsTheLinesWithoutStampsAndMarksTheLineSung)
{
    ASSERT_TRUE(timed().ShowSongText(kLyrics));
    EXPECT_EQ(view()->toPlainText(), u"Piosenka\n\nPierwsza linia\nraz dwa trzy\n\nOryginał\nPrzekład\nOstatnia"_s);
    EXPECT_TRUE(MarkedTexts().isEmpty());
    EXPECT_FALSE(timed().PlannedWakeMs()) << "nothing wakes before the song starts";

    timed().Started();
    EXPECT_EQ(timed().PlannedWakeMs(), 1000);
    const struct {
        qint64 us;
        QStringList marked;
        int caret;
    } cases[] = {
        {500'000, {}, 0},
        {1'000'000, {u"Pierwsza linia"_s}, 2},
        {2'000'000, {u"raz"_s}, 3},
        {2'700'000, {u"raz dwa"_s}, 3},
        {3'900'000, {u"raz dwa trzy"_s}, 3},
        {4'100'000, {}, 3},
        {5'000'000, {u"Oryginał"_s, u"Przekład"_s}, 5},
        {9'000'000, {u"Ostatnia"_s}, 7},
    };
    for (const auto &c : cases) {
        PlayTo(c.us);
        EXPECT_EQ(MarkedTexts(), c.marked) << c.us;
        EXPECT_EQ(CaretLine(), c.caret) << c.us;
    }
    // A screen reader finds the caret at the start of the line sung.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(view());
    ASSERT_TRUE(accessible && accessible->textInterface());
    EXPECT_EQ(accessible->textInterface()->cursorPosition(), view()->document()->findBlockByNumber(7).position());
    EXPECT_FALSE(timed().PlannedWakeMs()) << "after the last stamp nothing is left to wake for";

    // The mark is drawn in the user's two colours swapped.
    const QList<QTextEdit::ExtraSelection> selections = view()->extraSelections();
    ASSERT_EQ(selections.size(), 1);
    EXPECT_EQ(selections[0].format.foreground().color(), QColor(Qt::white));
    EXPECT_EQ(selections[0].format.background().color(), QColor(0, 128, 0));
    QTest::qWait(0);
    const QImage image = view()->viewport()->grab().toImage();
    const QRect line = view()->cursorRect(QTextCursor(view()->document()->findBlockByNumber(7)));
    int green = 0;
    for (int x = 0; x < image.width(); ++x)
        green += image.pixelColor(x, line.center().y()) == QColor(0, 128, 0);
    EXPECT_GT(green, 20) << "the marked line is drawn on the text colour";

    timed().Ended();
    EXPECT_TRUE(MarkedTexts().isEmpty());
    EXPECT_TRUE(view()->toPlainText().endsWith(u"Ostatnia"_s)) << "the text stays when the song ends";
    EXPECT_FALSE(timed().PlannedWakeMs());

    timed().Stopped();
    EXPECT_TRUE(view()->toPlainText().isEmpty());
    EXPECT_FALSE(timed().HasText());
}

TEST_F(TimedView, PauseHoldsTheMarkSeekAndResumeMoveItAtOnce)
{
    ASSERT_TRUE(timed().ShowSongText(kLyrics));
    timed().Started();
    PlayTo(1'500'000);
    timed().Paused();
    EXPECT_EQ(MarkedTexts(), QStringList{u"Pierwsza linia"_s});
    EXPECT_FALSE(timed().PlannedWakeMs()) << "nothing wakes while paused";

    // A seek while paused moves the mark, and still nothing wakes.
    positionUs = 6'500'000;
    timed().Seeked();
    EXPECT_EQ(MarkedTexts(), QStringList{u"Ostatnia"_s});
    EXPECT_FALSE(timed().PlannedWakeMs());

    positionUs = 2'600'000;
    timed().Seeked();
    timed().Resumed();
    EXPECT_EQ(MarkedTexts(), QStringList{u"raz dwa"_s});
    EXPECT_EQ(timed().PlannedWakeMs(), 400);

    // A new Play times the text from its beginning.
    positionUs = 0;
    timed().Started();
    EXPECT_TRUE(MarkedTexts().isEmpty());
    EXPECT_EQ(CaretLine(), 0);
}

TEST_F(TimedView, TheSungLineIsKeptInViewUnlessTheUserScrolled)
{
    QByteArray lyrics;
    for (int i = 0; i < 200; ++i)
        lyrics += QStringLiteral("[%1:%2.00]Linia %3\n")
                      .arg(i / 60, 2, 10, QChar(u'0'))
                      .arg(i % 60, 2, 10, QChar(u'0'))
                      .arg(i)
                      .toUtf8();
    ASSERT_TRUE(timed().ShowSongText(lyrics));
    QScrollBar *bar = view()->verticalScrollBar();
    const int third = view()->viewport()->height() / 3;
    timed().Started();
    for (const int line : {50, 120}) {
        PlayTo(qint64(line) * 1'000'000);
        EXPECT_NEAR(LineTopInView(line), third, 2) << line;
    }

    // The user scrolls to the top: the caret follows the song, the view stays for a while.
    bar->setValue(0);
    PlayTo(121'000'000);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(CaretLine(), 121);
    ASSERT_TRUE(timed().PlannedWakeMs());
    EXPECT_LE(*timed().PlannedWakeMs(), 1000);

    // Past the hold, the view goes back to the line, even with no new line to wake it.
    positionUs = 121'500'000;
    nowMs += TimedTextView::kFollowAgainMs;
    timed().Refresh();
    EXPECT_NEAR(LineTopInView(121), third, 2);

    // A seek follows at once, however recently the user scrolled.
    bar->setValue(0);
    positionUs = 10'000'000;
    timed().Seeked();
    EXPECT_NEAR(LineTopInView(10), third, 2);
}

TEST_F(TimedView, WakesOnlyForChangesAndNeverTooOften)
{
    // Changes 1 ms apart, then far apart: the view wakes for each but no sooner than the gap.
    ASSERT_TRUE(timed().ShowSongText("[00:00.001]a\n[00:00.002]b\n[00:00.003]c\n[00:00.030]d\n[00:05.000]e\n"));
    timed().Started();
    std::vector<qint64> wakes;
    while (const std::optional<int> delay = timed().PlannedWakeMs()) {
        PlayTo(positionUs + qint64(*delay) * 1000);
        wakes.push_back(nowMs);
    }
    ASSERT_GE(wakes.size(), 3u);
    for (size_t i = 1; i < wakes.size(); ++i)
        EXPECT_GE(wakes[i] - wakes[i - 1], TimedTextView::kMinWakeGapMs) << i;
    EXPECT_EQ(positionUs, 5'000'000) << "the last wake is at the last line, not before";
    EXPECT_EQ(MarkedTexts(), QStringList{u"e"_s});
}

TEST_F(TimedView, FollowsARealClock)
{
    QElapsedTimer clock;
    clock.start();
    TimedTextView real(view(), [&clock] { return clock.nsecsElapsed() / 1000; });
    ASSERT_TRUE(real.ShowSongText("[00:00.05]a\n[00:00.10]b\n[00:00.15]c\n"));
    clock.restart();
    real.Started();
    QTRY_COMPARE_WITH_TIMEOUT(real.MarkedLines(), std::vector<int>{2}, 5000);
    EXPECT_FALSE(real.PlannedWakeMs());
}

TEST_F(TimedView, PlainFormattedAndForeignTextsAreNotItsOwn)
{
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"plain", "Zwrotka\n[Refren]\n"},
        {"rtf with stamps", "{\\rtf1\\ansi [00:01.00]A\\par [00:02.00]B}"},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(timed().ShowSongText(kLyrics)) << c.name;
        EXPECT_FALSE(timed().ShowSongText(c.bytes)) << c.name;
        EXPECT_FALSE(timed().HasText()) << c.name;
        EXPECT_TRUE(view()->extraSelections().isEmpty()) << c.name;
    }

    // Another text put into the view makes the timed one let go at its next wake.
    ASSERT_TRUE(timed().ShowSongText(kLyrics));
    timed().Started();
    ShowPlainText(view(), u"BŁĄD -?Brak pliku z tekstem piosenki!"_s);
    PlayTo(1'000'000);
    EXPECT_FALSE(timed().HasText());
    EXPECT_TRUE(view()->extraSelections().isEmpty());
    EXPECT_FALSE(timed().PlannedWakeMs());
}

TEST(MarkColours, EveryPairReadsAtAGlance)
{
    EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(Qt::red, Qt::red), 1.0, 1e-9);
    const struct {
        QColor text, background;
        bool swapped;
    } cases[] = {
        {Qt::black, Qt::white, true},
        {QColor(0, 128, 0), Qt::white, true},
        {QColor(0x77, 0x77, 0x77), QColor(0x88, 0x88, 0x88), false},
        {Qt::yellow, Qt::white, false},
        {Qt::blue, Qt::blue, false},
        {QColor(0x20, 0x20, 0x20), Qt::black, false},
        {QColor(0xF0, 0xF0, 0xF0), QColor(0x80, 0x80, 0x80), false},
    };
    for (const auto &c : cases) {
        const MarkColours mark = MarkColoursFor(c.text, c.background);
        EXPECT_EQ(mark.background, c.text) << c.text.name().toStdString();
        EXPECT_GE(ContrastRatio(mark.text, mark.background), 4.5) << c.text.name().toStdString();
        if (c.swapped)
            EXPECT_EQ(mark.text, c.background) << c.text.name().toStdString();
    }
}

} // namespace
