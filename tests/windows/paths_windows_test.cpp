// Paths as Windows hands them over: backslashes, slashes or both (a file dialog, a dropped
// file), drive letters with and without a folder, a server's share.

#include "common/u_paths.h"
#include "platform/text/strings.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(WindowsPaths, BackslashSlashAndTheDriveColonAllSeparate)
{
    const struct {
        QString path, dir, text, replaced;
    } cases[] = {
        {u"C:\\Program Files\\Grajnik\\BRZMIK.EXE"_s, u"c:\\program files\\grajnik\\"_s, u"brzmik.txt"_s,
         u"c:\\program files\\grajnik\\brzmik.txt"_s},
        {u"c:/Muzyka/Wesoła Nuta.MP3"_s, u"c:/muzyka/"_s, u"wesoła nuta.txt"_s, u"c:/muzyka/wesoła nuta.txt"_s},
        {u"D:/Muzyka\\Stare/Piosenka.wav"_s, u"d:/muzyka\\stare/"_s, u"piosenka.txt"_s,
         u"d:/muzyka\\stare/piosenka.txt"_s},
        {u"\\\\serwer\\Udział\\Utwory\\Ćma.mp3"_s, u"\\\\serwer\\udział\\utwory\\"_s, u"ćma.txt"_s,
         u"\\\\serwer\\udział\\utwory\\ćma.txt"_s},
        // The drive's own current folder.
        {u"c:Piosenka.mp3"_s, u"c:"_s, u"piosenka.txt"_s, u"c:piosenka.txt"_s},
        // A dot in a folder's name is no extension, whichever separator follows it.
        {u"C:\\Płyty.Stare\\Bez rozszerzenia"_s, u"c:\\płyty.stare\\"_s, u"bez rozszerzenia.txt"_s,
         u"c:\\płyty.stare\\bez rozszerzenia.txt"_s},
        {u"Piosenka.mp3"_s, QString(), u"piosenka.txt"_s, u"piosenka.txt"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(AppDirOf(c.path), c.dir);
        EXPECT_EQ(NameWithExtension(c.path, u".txt"_s), c.text);
        EXPECT_EQ(ReplaceExtension(c.path, u".txt"_s), c.replaced);
        EXPECT_EQ(LastSeparatorIndex(c.path), c.dir.size() - 1);
    }
}
