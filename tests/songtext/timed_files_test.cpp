// Which song-text file a song has (its ".txt", else its ".lrc"), and the ".lrc" copied with an
// imported song.
#include "support/window_fixture.h"

#include "common/u_paths.h"
#include "platform/grid/stringgrid.h"
#include "ui_Unit1.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTextEdit>

namespace {

TEST_F(ProgramTest, ASongsTextIsItsTxtElseItsLrc)
{
    WriteFile(u"utwory/oba.mp3"_s);
    WriteFile(u"utwory/oba.txt"_s, "z pliku txt");
    WriteFile(u"utwory/oba.lrc"_s, "z pliku lrc");
    WriteFile(u"utwory/Tylko Lrc.wav"_s);
    // Name and extension differ in letter case from "Tylko Lrc.wav" and must still match. The
    // bytes are windows-1250, so the decoding is covered as well.
    WriteFile(u"utwory/TYLKO LRC.LRC"_s, "Zwrotka w pliku lrc, \xbf\xf3\xb3w");
    WriteFile(u"utwory/zaden.mp3"_s);
    // Belongs to a song called "zaden.lrc", not to "zaden.mp3", which therefore has no text.
    WriteFile(u"utwory/zaden.lrc.txt"_s, "nie ten");
    Start();
    const struct {
        QString song;
        QString shown;
    } cases[] = {
        {u"oba.mp3"_s, u"z pliku txt"_s},
        {u"tylko lrc.wav"_s, u"Zwrotka w pliku lrc, żółw"_s},
        {u"zaden.mp3"_s, u"BŁĄD -?Brak pliku z tekstem piosenki!"_s},
    };
    TStringGrid *grid = form().ui().StringGrid1;
    for (const auto &c : cases) {
        int row = 1;
        // Column 2 holds the song's name in lower case. If no row matches, the loop stops at
        // RowCount(), and the check below keeps that from being used as a row.
        while (row < grid->RowCount() && grid->Cells(2, row) != c.song)
            ++row;
        ASSERT_LT(row, grid->RowCount()) << c.song.toStdString();
        grid->setRow(row);
        // Plays the row just set, which also fills the text view.
        form().pm1_OdtworzClick();
        EXPECT_EQ(form().ui().RichEdit1->toPlainText(), c.shown) << c.song.toStdString();
    }
    // A blank name must give no path at all.
    EXPECT_TRUE(SongTextFileOf(u"  "_s).isEmpty());
}

TEST_F(ProgramTest, ImportCopiesTheLrcAsItCopiesTheTxt)
{
    WriteFile(u"zrodla/Nowa.MP3"_s, "nowa");
    WriteFile(u"zrodla/Nowa.LRC"_s, "[00:01]nowy tekst");
    WriteFile(u"zrodla/Nowa.txt"_s, "tekst");
    WriteFile(u"zrodla/Stara.wav"_s, "nowa wersja");
    WriteFile(u"zrodla/Stara.lrc"_s, "nowy czas");
    WriteFile(u"utwory/stara.wav"_s, "stara wersja");
    WriteFile(u"utwory/STARA.LRC"_s, "stary czas");
    WriteFile(u"zrodla/Sama.lrc"_s, "tekst bez piosenki");
    Start();
    QString chosen;
    // Stands in for the file dialog. It captures by reference, so each pass of the loop hands over
    // a different file.
    form().SetOpenDialogRunner([&chosen](QFileDialog *) { return chosen; });

    // "Sama.mp3" does not exist; only its ".lrc" does.
    for (const QString &name : {u"Nowa.MP3"_s, u"Stara.wav"_s, u"Sama.mp3"_s}) {
        chosen = ProgramDir() + u"/zrodla/"_s + name;
        form().pm1_PobierzMP3iWAVClick();
    }
    EXPECT_EQ(ReadProgramFile(u"utwory/nowa.lrc"_s), "[00:01]nowy tekst");
    EXPECT_EQ(ReadProgramFile(u"utwory/nowa.txt"_s), "tekst");
    // Never over a file already there, in any letter case.
    EXPECT_EQ(ReadProgramFile(u"utwory/STARA.LRC"_s), "stary czas");
    // Tried even when the song itself could not be copied.
    EXPECT_EQ(ReadProgramFile(u"utwory/sama.lrc"_s), "tekst bez piosenki");
    // Sorted without regard to letter case. The list also shows that copies get lower-case names
    // and that no second "stara.lrc" and no "sama.mp3" appeared.
    EXPECT_EQ(
        QDir(SongsFolder()).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase),
        (QStringList{u"nowa.lrc"_s, u"nowa.mp3"_s, u"nowa.txt"_s, u"sama.lrc"_s, u"STARA.LRC"_s, u"stara.wav"_s}));
}

} // namespace
