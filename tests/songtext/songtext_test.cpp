// Song-text files as bytes: which encoding is read, and how line ends come out.
#include "common/u_controls.h"
#include "platform/files/files.h"
#include "platform/text/songtext.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextEdit>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// One file content and the text it must give; the name is shown when the case fails.
struct DecodeCase {
    const char *name;
    QByteArray bytes;
    QString expected;
};

// Gives the bare code units without a byte order mark, which the cases put in front themselves.
// Shifting, rather than copying memory, makes the result the same on any machine: "ż", U+017C,
// gives 01 7C in big-endian order and 7C 01 in little-endian.
QByteArray Utf16(const QString &text, bool bigEndian)
{
    QByteArray out;
    for (const QChar c : text) {
        const auto hi = static_cast<char>(c.unicode() >> 8);
        const auto lo = static_cast<char>(c.unicode() & 0xFF);
        // The length 1 is needed: the characters have no terminator, and the high byte of an ASCII
        // letter is NUL, which would otherwise give an empty array.
        out += bigEndian ? QByteArray{&hi, 1} + QByteArray{&lo, 1} : QByteArray{&lo, 1} + QByteArray{&hi, 1};
    }
    return out;
}

TEST(DecodeSongText, EncodingsAndLineEnds)
{
    const QString polish = QStringLiteral(u"Zażółć gęślą jaźń");
    // The same sentence as above, one byte a letter: "ż" is BF here but C5 BC in UTF-8. These
    // bytes are not valid UTF-8, which is what leads to windows-1250 when there is no mark.
    const QByteArray polishCp1250("Za\xbf\xf3\xb3\xe6 g\xea\x9cl\xb9 ja\x9f\xf1");
    const QByteArray polishUtf8 = polish.toUtf8();
    // CR LF must count as one break and a lone CR or LF as one each, so "a\r\nb\nc\rd" has three
    // breaks but "\n\r" makes two. In UTF-16 line ends are characters of two bytes, so they can be
    // unified only after decoding. The undefined byte 0x98 comes through as U+0098 instead of
    // being lost.
    const DecodeCase cases[] = {
        {"ascii", QByteArray("Hej, sokoly"), QStringLiteral(u"Hej, sokoly")},
        {"cp1250", polishCp1250, polish},
        // 0xEA starts a three-byte UTF-8 sequence: a text that ends with it is still cp1250.
        {"cp1250 ending in a UTF-8 lead byte", QByteArray("si\xea"), QStringLiteral(u"się")},
        {"cp1250 with undefined byte", QByteArray("a\x98z"), QStringLiteral(u"a") + QChar(0x98) + QStringLiteral(u"z")},
        {"utf-8 without BOM", polishUtf8, polish},
        {"utf-8 with BOM", QByteArray("\xEF\xBB\xBF") + polishUtf8, polish},
        {"utf-8 BOM, ascii only", QByteArray("\xEF\xBB\xBFok"), QStringLiteral(u"ok")},
        {"utf-16 LE with BOM", QByteArray("\xFF\xFE") + Utf16(polish + QStringLiteral(u"\r\nx"), false),
         polish + QStringLiteral(u"\nx")},
        {"utf-16 BE with BOM", QByteArray("\xFE\xFF") + Utf16(polish + QStringLiteral(u"\rx"), true),
         polish + QStringLiteral(u"\nx")},
        {"CR LF", QByteArray("a\r\nb\r\n"), QStringLiteral(u"a\nb\n")},
        {"LF", QByteArray("a\nb"), QStringLiteral(u"a\nb")},
        {"CR", QByteArray("a\rb\r"), QStringLiteral(u"a\nb\n")},
        {"mixed", QByteArray("a\r\nb\nc\rd"), QStringLiteral(u"a\nb\nc\nd")},
        {"LF CR is two breaks", QByteArray("a\n\rb"), QStringLiteral(u"a\n\nb")},
        {"blank lines between verses", QByteArray("zwrotka 1\r\n\r\n\r\nzwrotka 2"),
         QStringLiteral(u"zwrotka 1\n\n\nzwrotka 2")},
        {"blank lines, CR only", QByteArray("x\r\r\ry"), QStringLiteral(u"x\n\n\ny")},
        {"cp1250 with CR LF", polishCp1250 + "\r\n\r\n" + polishCp1250, polish + QStringLiteral(u"\n\n") + polish},
        {"empty", QByteArray(), QString()},
    };
    for (const DecodeCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeSongText(c.bytes), c.expected);
    }
}

TEST(IsRtfText, OnlyContentThatBeginsWithTheRtfGroup)
{
    // The five bytes "{\rtf" must stand at the very start: four of them are too few, and a leading
    // space already makes the content plain text.
    const struct {
        QByteArray bytes;
        bool rtf;
    } cases[] = {
        {QByteArray("{\\rtf1\\ansi x}"), true},
        {QByteArray("{\\rtf"), true},
        {QByteArray(" {\\rtf1 x}"), false},
        {QByteArray("{\\rt"), false},
        {QByteArray("{rtf1}"), false},
        {QByteArray("tekst {\\rtf1}"), false},
        {QByteArray(), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsRtfText(c.bytes), c.rtf) << c.bytes.constData();
}

// A word processor stores a picture in a song text as hex, often twice over: such a file passes
// the plain limit and is shown all the same. A plain text is held to the plain limit, an RTF
// one to its own, larger one.
TEST(SongTextFile, APictureDoesNotKeepTheVerseFromShowing)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // Hex doubles the size: 300 KB become 614400 characters, and two copies make 1228800, more
    // than the 1048576 bytes of 1 MB.
    const QByteArray hex = QByteArray(300 * 1024, 'a').toHex();
    const QByteArray withPicture = "{\\rtf1\\ansi Zwrotka pierwsza\\par{\\pict\\pngblip " + hex +
                                   "}{\\*\\nonshppict{\\pict\\dibitmap0 " + hex + "}}ref}";
    // Guards the test itself: were the file within the plain limit, reading it would not show that
    // RTF has a larger one.
    ASSERT_GT(withPicture.size(), files::kSongTextMaxBytes);
    const struct {
        const char *what;
        QByteArray head;
        qint64 size;   // the file is `head` made this long with NULs
        QString shown; // empty: refused as too large
        QString limit;
    } cases[] = {
        {"RTF with a picture", withPicture, withPicture.size(), u"Zwrotka pierwsza\nref"_s, {}},
        {"plain text of 1 MB and a byte", "Zwrotka", files::kSongTextMaxBytes + 1, {}, u"1 MB"_s},
        {"RTF of 32 MB and a byte", "{\\rtf1 Zwrotka", files::kRtfSongTextMaxBytes + 1, {}, u"32 MB"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = temp.filePath(u"tekst.txt"_s);
        QFile file(path);
        // All cases use the same path, so the previous content is cut off first.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(c.head), c.head.size());
        // Makes the file long without building 32 MB in memory; only its beginning matters for
        // telling RTF from plain text.
        ASSERT_TRUE(file.resize(c.size));
        // Closing writes out what is buffered, so the read below sees the whole file.
        file.close();
        if (c.shown.isEmpty()) {
            try {
                // Must throw. If it returns, the next line records the failure, as no exception
                // would otherwise go unnoticed.
                ReadSongTextFile(path);
                ADD_FAILURE() << "read whole";
            } catch (const files::IoError &error) {
                // Only the end of the message, with the limit in it, is compared; what precedes it
                // is left open.
                EXPECT_TRUE(error.message().endsWith(u"plik jest za duży (więcej niż %1)."_s.arg(c.limit)))
                    << error.message().toStdString();
            }
            continue;
        }
        QTextEdit view;
        // The whole way from file to view: the bytes read go straight to ShowSongText(), and both
        // picture groups must leave no trace between the two lines.
        ShowSongText(&view, ReadSongTextFile(path));
        EXPECT_EQ(view.toPlainText(), c.shown);
    }
}

} // namespace
