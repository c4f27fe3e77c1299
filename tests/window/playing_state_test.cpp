// The window while a song is paused, and the mark on the row of the song that plays.
#include "support/window_fixture.h"

#include "platform/grid/stringgrid.h"
#include "ui_Unit1.h"

#include <QAccessible>
#include <QFont>
#include <QTextEdit>

namespace {

// The row's cells as a screen reader hears them: their names and what is said with them.
QString HeardRow(TStringGrid *grid, int row)
{
    QAccessibleTableInterface *table = QAccessible::queryAccessibleInterface(grid)->tableInterface();
    QStringList heard;
    for (int column = 0; column < table->columnCount(); ++column) {
        QAccessibleInterface *cell = table->cellAt(row - 1, column);
        heard << cell->text(QAccessible::Name) + u'/' + cell->text(QAccessible::Description);
    }
    return heard.join(u'|');
}

bool DrawnBold(TStringGrid *grid, int row)
{
    const QModelIndex index = grid->model()->index(row - 1, 2);
    return grid->model()->data(index, Qt::FontRole).value<QFont>().bold();
}

TEST_F(ProgramTest, APausedSongKeepsTheWindowAndStopOrPlayEndIt)
{
    WriteFile(u"utwory/Piosenka.wav"_s);
    WriteFile(u"utwory/Piosenka.txt"_s, "Zwrotka");
    Start();
    TPlayback &playback = form().Playback();
    form().ui().StringGrid1->setRow(1);
    form().pm1_OdtworzClick();
    player().positionUs = 5'000'000;
    playback.Pause();
    ASSERT_EQ(playback.state(), TPlayback::State::Paused);
    EXPECT_EQ(form().ui().RichEdit1->toPlainText(), u"Zwrotka"_s);
    EXPECT_TRUE(form().ui().sbStop->isEnabled());
    EXPECT_TRUE(form().ui().pm1_Stop->isEnabled());
    EXPECT_EQ(form().ui().StringGrid1->MarkedRow(), 1);
    EXPECT_EQ(playback.positionUs(), 5'000'000);

    // The window's Play restarts the row's song from its beginning.
    player().calls.clear();
    form().pm1_OdtworzClick();
    EXPECT_EQ(player().calls.join(u'|').toStdString(),
              "Close|FileName=" + (SongsFolder() + u"/piosenka.wav"_s).toLower().toStdString() + "|Open|Play");
    EXPECT_EQ(playback.state(), TPlayback::State::Playing);
    EXPECT_EQ(playback.positionUs(), 0);

    // Stop stops the paused song and empties the view, from the window or from outside.
    for (const bool fromOutside : {false, true}) {
        playback.Pause();
        player().calls.clear();
        if (fromOutside)
            playback.Stop();
        else
            form().pm1_StopClick();
        EXPECT_EQ(player().calls, QStringList{u"Stop"_s});
        EXPECT_EQ(playback.state(), TPlayback::State::Stopped);
        EXPECT_TRUE(form().ui().RichEdit1->toPlainText().isEmpty());
        EXPECT_FALSE(form().ui().sbStop->isEnabled());
        EXPECT_EQ(form().ui().StringGrid1->MarkedRow(), -1);
        // Asked from outside, the window plays its current row again.
        playback.PlayCurrentRow();
        EXPECT_EQ(playback.state(), TPlayback::State::Playing);
        EXPECT_EQ(form().ui().RichEdit1->toPlainText(), u"Zwrotka"_s);
    }
}

struct MarkCase {
    const char *name;
    const char *event; // what happens while the first row's song plays
    int markedAfter;   // the row marked then; -1 for none
};

void PrintTo(const MarkCase &c, std::ostream *out)
{
    *out << c.name;
}

class PlayingMark : public ProgramTest, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(PlayingMark, GoesWithTheSongThatPlays)
{
    WriteFile(u"utwory/b.wav"_s);
    WriteFile(u"utwory/c.wav"_s);
    WriteFile(u"utwory/zepsuta.wav"_s);
    Start();
    player().unplayable << (SongsFolder() + u"/zepsuta.wav"_s).toLower();
    TStringGrid *grid = form().ui().StringGrid1;
    grid->setRow(1);
    form().pm1_OdtworzClick();
    ASSERT_EQ(grid->MarkedRow(), 1);
    EXPECT_TRUE(DrawnBold(grid, 1));
    EXPECT_FALSE(DrawnBold(grid, 2));
    EXPECT_EQ(HeardRow(grid, 1), u"1/odtwarzany|b.wav/odtwarzany"_s);
    EXPECT_EQ(HeardRow(grid, 2), u"2/|c.wav/"_s);
    const QString number = grid->Cells(0, 1);

    const QString event = QString::fromLatin1(GetParam().event);
    if (event == u"stop") {
        form().pm1_StopClick();
    } else if (event == u"end") {
        player().End();
    } else if (event == u"lose") {
        player().Lose();
    } else if (event == u"pause") {
        form().Playback().Pause();
    } else if (event == u"another") {
        grid->setRow(2);
        form().pm1_OdtworzClick();
    } else if (event == u"unplayable") {
        grid->setRow(3);
        form().pm1_OdtworzClick();
    } else if (event == u"refresh") {
        // A new song listed above it: the song that plays on is marked in its new row.
        WriteFile(u"utwory/a.wav"_s);
        form().pm1_OdwiezClick();
    }
    const int marked = GetParam().markedAfter;
    EXPECT_EQ(grid->MarkedRow(), marked);
    for (int row = 1; row <= 3; ++row) {
        EXPECT_EQ(DrawnBold(grid, row), row == marked) << row;
        EXPECT_EQ(HeardRow(grid, row).contains(u"odtwarzany"_s), row == marked) << row;
    }
    // The cells' texts stay as the list holds them.
    EXPECT_EQ(grid->Cells(0, 1), number);
    EXPECT_EQ(grid->Cells(2, 1), event == u"refresh" ? u"a.wav"_s : u"b.wav"_s);
}

INSTANTIATE_TEST_SUITE_P(Window, PlayingMark,
                         ::testing::Values(MarkCase{"GoesAtStop", "stop", -1}, MarkCase{"GoesAtTheEnd", "end", -1},
                                           MarkCase{"GoesWhenTheDeviceIsLost", "lose", -1},
                                           MarkCase{"StaysWhilePaused", "pause", 1},
                                           MarkCase{"MovesToAnotherSong", "another", 2},
                                           MarkCase{"GoesWhenTheNextSongCannotPlay", "unplayable", -1},
                                           MarkCase{"FollowsTheSongIntoTheListMadeAnew", "refresh", 2}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
