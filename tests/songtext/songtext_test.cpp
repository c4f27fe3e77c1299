// Song-text files as bytes: which encoding is read, and how line ends come out.
#include "platform/songtext.h"

#include <gtest/gtest.h>

namespace {

struct DecodeCase {
    const char *name;
    QByteArray bytes;
    QString expected;
};

QByteArray Utf16(const QString &text, bool bigEndian)
{
    QByteArray out;
    for (const QChar c : text) {
        const auto hi = static_cast<char>(c.unicode() >> 8);
        const auto lo = static_cast<char>(c.unicode() & 0xFF);
        out += bigEndian ? QByteArray{&hi, 1} + QByteArray{&lo, 1} : QByteArray{&lo, 1} + QByteArray{&hi, 1};
    }
    return out;
}

TEST(DecodeSongText, EncodingsAndLineEnds)
{
    const QString polish = QStringLiteral(u"Zażółć gęślą jaźń");
    const QByteArray polishCp1250("Za\xbf\xf3\xb3\xe6 g\xea\x9cl\xb9 ja\x9f\xf1");
    const QByteArray polishUtf8 = polish.toUtf8();
    const DecodeCase cases[] = {
        {"ascii", QByteArray("Hej, sokoly"), QStringLiteral(u"Hej, sokoly")},
        {"cp1250", polishCp1250, polish},
        // 0xEA starts a three-byte UTF-8 sequence: a text that ends with it is still cp1250.
        {"cp1250 ending in a UTF-8 lead byte", QByteArray("si\xea"), QStringLiteral(u"się")},
        {"cp1250 with undefined byte", QByteArray("a\x98z"), QStringLiteral(u"a") + QChar(0x98) + QStringLiteral(u"z")},
        {"utf-8 without BOM", polishUtf8, polish},
        {"utf-8 with BOM", QByteArray("\xEF\xBB\xBF") + polishUtf8, polish},
        {"utf-8 BOM, ascii only", QByteArray("\xEF\xBB\xBFok"), QStringLiteral(u"ok")},
        {"utf-16 LE with BOM", QByteArray("\xFF\xFE") + Utf16(polish + QStringLiteral(u"\r\nx"), false), polish + QStringLiteral(u"\nx")},
        {"utf-16 BE with BOM", QByteArray("\xFE\xFF") + Utf16(polish + QStringLiteral(u"\rx"), true), polish + QStringLiteral(u"\nx")},
        {"CR LF", QByteArray("a\r\nb\r\n"), QStringLiteral(u"a\nb\n")},
        {"LF", QByteArray("a\nb"), QStringLiteral(u"a\nb")},
        {"CR", QByteArray("a\rb\r"), QStringLiteral(u"a\nb\n")},
        {"mixed", QByteArray("a\r\nb\nc\rd"), QStringLiteral(u"a\nb\nc\nd")},
        {"LF CR is two breaks", QByteArray("a\n\rb"), QStringLiteral(u"a\n\nb")},
        {"blank lines between verses", QByteArray("zwrotka 1\r\n\r\n\r\nzwrotka 2"), QStringLiteral(u"zwrotka 1\n\n\nzwrotka 2")},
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

} // namespace
