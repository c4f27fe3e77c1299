// The program's paths: the folder, the settings file and the songs folder it works out, and the
// song-text file beside a song.
#include "common/u_paths.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(ProgramFolderPaths, AreLowerCasedAndEndInASeparator)
{
    const struct {
        QString exe, appDir, config, dirName, songsDir;
    } cases[] = {
        {u"/Apps/Player/PLAYER"_s, u"/apps/player/"_s, u"/apps/player/brzmik.ini"_s, u"Utwory"_s,
         u"/apps/player/utwory/"_s},
        {u"  /opt/Grajnik/brzmik\t"_s, u"/opt/grajnik/"_s, u"/opt/grajnik/brzmik.ini"_s, u"  Stare Płyty "_s,
         u"/opt/grajnik/stare płyty/"_s},
        {u"brzmik"_s, QString(), u"brzmik.ini"_s, u"ŁĄKA"_s, u"łąka/"_s},
    };
    for (const auto &c : cases) {
        const QString appDir = AppDirOf(c.exe);
        EXPECT_EQ(appDir, c.appDir) << c.exe.toStdString();
        EXPECT_EQ(ConfigFileOf(appDir), c.config) << c.exe.toStdString();
        EXPECT_EQ(SongsDirOf(appDir, c.dirName), c.songsDir) << c.dirName.toStdString();
    }
}

TEST(SongTextPaths, ReplaceTheExtensionOfTheFileNameOnly)
{
    const struct {
        QString song, extension, replaced, nameOnly;
    } cases[] = {
        {u"/muzyka/Utwory/Wesoła Nuta.MP3"_s, u".txt"_s, u"/muzyka/utwory/wesoła nuta.txt"_s, u"wesoła nuta.txt"_s},
        {u"  /a/b/song.mp3  "_s, u"  .TXT "_s, u"/a/b/song.txt"_s, u"song.txt"_s},
        // A dot in a folder's name is no extension.
        {u"/a.b/song"_s, u".txt"_s, u"/a.b/song.txt"_s, u"song.txt"_s},
        {u"/a/song.live.wav"_s, u".txt"_s, u"/a/song.live.txt"_s, u"song.live.txt"_s},
        {u"/a/.ukryty"_s, u".txt"_s, u"/a/.txt"_s, u".txt"_s},
        {u"/a/song."_s, u".txt"_s, u"/a/song.txt"_s, u"song.txt"_s},
        {u"/Muzyka.Stare/Live.At.Home.WAV"_s, u".txt"_s, u"/muzyka.stare/live.at.home.txt"_s, u"live.at.home.txt"_s},
        // A name without a folder is all file name.
        {u"Piosenka.WAV"_s, u".txt"_s, u"piosenka.txt"_s, u"piosenka.txt"_s},
        // Control characters count as blanks at both ends.
        {u"\t/a/Song.mp3\r\n"_s, u".txt\t"_s, u"/a/song.txt"_s, u"song.txt"_s},
        // No dot is added or removed.
        {u"/a/song.mp3"_s, u"txt"_s, u"/a/songtxt"_s, u"songtxt"_s},
        // A blank name or extension gives nothing to look for.
        {u"   "_s, u".txt"_s, QString(), QString()},
        {u"/a/song.mp3"_s, u" "_s, QString(), QString()},
        {QString(), QString(), QString(), QString()},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ReplaceExtension(c.song, c.extension), c.replaced) << c.song.toStdString();
        EXPECT_EQ(NameWithExtension(c.song, c.extension), c.nameOnly) << c.song.toStdString();
    }
}

#ifndef Q_OS_WIN
TEST(LinuxPaths, ABackslashOrAColonIsPartOfAName)
{
    EXPECT_EQ(AppDirOf(u"/muzyka/c:\\stare/brzmik"_s), u"/muzyka/c:\\stare/"_s);
    EXPECT_EQ(NameWithExtension(u"/muzyka/Stare\\Płyty: Nuta.mp3"_s, u".txt"_s), u"stare\\płyty: nuta.txt"_s);
}
#endif
