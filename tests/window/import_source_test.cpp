// The import copies the file the user chose, on a file system that tells letter case apart; its
// dialog gives the files' sizes in Polish words.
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

TEST(FileSizeTextTest, GivesPolishWordsAndUnits)
{
    const struct {
        qint64 bytes;
        const char16_t *shown;
    } cases[] = {
        {0, u"0 bajtów"},
        {1, u"1 bajt"},
        {2, u"2 bajty"},
        {4, u"4 bajty"},
        {5, u"5 bajtów"},
        {11, u"11 bajtów"},
        {12, u"12 bajtów"},
        {14, u"14 bajtów"},
        {21, u"21 bajtów"},
        {22, u"22 bajty"},
        {104, u"104 bajty"},
        {112, u"112 bajtów"},
        {1023, u"1023 bajty"},
        {1024, u"1 KB"},
        {1536, u"1,5 KB"},
        {10 * 1024 + 700, u"11 KB"},
        // Just under the next unit, rounded up to it.
        {1024 * 1024 - 1, u"1 MB"},
        {5 * 1024 * 1024 + 104858, u"5,1 MB"},
        {3LL << 30, u"3 GB"},
        {(1LL << 40) * 2, u"2 TB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FileSizeText(c.bytes), QString::fromUtf16(c.shown)) << c.bytes;
}
