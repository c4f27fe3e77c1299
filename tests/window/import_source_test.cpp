// The import copies the file the user chose, on a file system that tells letter case apart.
#include "support/window_fixture.h"

#include <QFile>
#include <QFileDialog>

TEST_F(ProgramTest, ImportCopiesTheChosenFileNotItsLowerCaseNamesake)
{
    WriteFile(u"zrodla/Song.mp3"_s, "wybrana piosenka");
    WriteFile(u"zrodla/song.mp3"_s, "inna piosenka");
    WriteFile(u"zrodla/Song.txt"_s, "wybrany tekst");
    WriteFile(u"zrodla/song.txt"_s, "inny tekst");
    Start();
    form().SetOpenDialogRunner([this](QFileDialog *) { return ProgramDir() + u"/zrodla/Song.mp3"_s; });
    form().pm1_PobierzMP3iWAVClick();
    EXPECT_EQ(ReadProgramFile(u"utwory/song.mp3"_s), "wybrana piosenka");
    EXPECT_EQ(ReadProgramFile(u"utwory/song.txt"_s), "wybrany tekst");
    EXPECT_FALSE(QFile::exists(SongsFolder() + u"/Song.mp3"_s)) << "the copy's name is lower-cased";
}
