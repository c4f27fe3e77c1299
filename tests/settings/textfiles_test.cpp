// The helpers of the settings file that need no window: padding, line splitting, key lookup and
// the number conversion of colour values.
#include "common/u_textfiles.h"
#include "platform/files/files.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

std::string Show(const QStringList &list)
{
    return "[" + list.join(QStringLiteral(u"|")).toStdString() + "]";
}

TEST(PadText, SectionTitlesBecomeFiftyTwoCharactersAndLongTitlesStay)
{
    struct Case {
        QString text;
        int width;
        bool onRight;
        QString expected;
    };
    const QString title51(51, u'a');
    const QString title52(52, u'b');
    const Case cases[] = {
        {QStringLiteral(u"Lista utworów"), 52, true, QStringLiteral(u"Lista utworów ") + QString(38, u'-')},
        {QStringLiteral(u"  Katalog z utworami\t"), 52, true,
         QStringLiteral(u"Katalog z utworami ") + QString(33, u'-')},
        {QStringLiteral(u"ab"), 6, false, QStringLiteral(u"=== ab")},
        {title51, 52, true, title51 + u' '},
        {title52, 52, true, title52},
        {title52 + u'c', 52, true, title52 + u'c'},
        {QStringLiteral(u"   "), 10, true, QString()},
    };
    for (const Case &c : cases) {
        const QChar fill = c.onRight ? QChar(u'-') : QChar(u'=');
        EXPECT_EQ(PadText(c.text, fill, c.width, c.onRight), c.expected) << c.text.toStdString();
    }
    EXPECT_EQ(RepeatChar(0, u'-'), QString());
    EXPECT_EQ(RepeatChar(-3, u'-'), QString());
    EXPECT_EQ(RepeatChar(3, u'-'), QStringLiteral(u"---"));
}

TEST(KeyValueLines, LinesEndAtCrLfLoneCrOrLoneLfAndAreTrimmed)
{
    struct Case {
        QByteArray bytes;
        QStringList expected;
    };
    const Case cases[] = {
        {QByteArray(), {}},
        {QByteArray("a=1\r\nb=2\r\n"), {QStringLiteral(u"a=1"), QStringLiteral(u"b=2")}},
        {QByteArray("a=1\rb=2\nc=3"), {QStringLiteral(u"a=1"), QStringLiteral(u"b=2"), QStringLiteral(u"c=3")}},
        // An LF CR pair is two line ends, so it holds an empty line.
        {QByteArray("a=1\n\rb=2"), {QStringLiteral(u"a=1"), QString(), QStringLiteral(u"b=2")}},
        {QByteArray(" \t a = 1 \t\r\n"), {QStringLiteral(u"a = 1")}},
        // Only the first of equal lines stays, compared in lower case; it keeps its own case.
        {QByteArray("Klucz=Ala\r\n\r\nKLUCZ=ala\r\n\r\n  klucz=ALA\r\nklucz=Ola"),
         {QStringLiteral(u"Klucz=Ala"), QString(), QStringLiteral(u"klucz=Ola")}},
        // windows-1250: ą ć ę ł ń ó ś ź ż and Ł Ś Ź Ż.
        {QByteArray("d=\xb9\xe6\xea\xb3\xf1\xf3\x9c\x9f\xbf \xa3\x8c\x8f\xaf"), {QStringLiteral(u"d=ąćęłńóśźż ŁŚŹŻ")}},
        // Saved by an editor as UTF-8 with its byte-order mark: the mark is no part of the first key.
        {QByteArray("\xEF\xBB\xBF"
                    "CzcionkaWTP=Łódź Sans\r\nb=\xC5\x9B"),
         {QStringLiteral(u"CzcionkaWTP=Łódź Sans"), QStringLiteral(u"b=ś")}},
        // Without the mark the same bytes are windows-1250, as the program writes them.
        {QByteArray("b=\xC5\x9B"), {QStringLiteral(u"b=Ĺ›")}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KeyValueLinesFromBytes(c.bytes), c.expected) << c.bytes.toStdString();
}

TEST(KeyValueLines, HugeInputKeepsFirstOccurrences)
{
    // Hundreds of thousands of lines: a comparison with every kept line would not finish within
    // the test's time limit, one hash lookup per line does.
    constexpr int distinct = 300000;
    QByteArray bytes;
    bytes.reserve(distinct * 24);
    for (int i = 0; i < distinct; ++i)
        bytes += "Klucz" + QByteArray::number(i) + "=x\r\n";
    for (int i = 0; i < distinct; i += 1000)
        bytes += "KLUCZ" + QByteArray::number(i) + "=X\n";
    const QStringList lines = KeyValueLinesFromBytes(bytes);
    ASSERT_EQ(lines.size(), distinct);
    EXPECT_EQ(lines.first(), QStringLiteral(u"Klucz0=x"));
    EXPECT_EQ(lines.last(), QStringLiteral(u"Klucz299999=x"));
}

// A file over the limit gives the whole lines of its first megabyte: where the limit falls
// decides which line is the last one read, and what is left is told in bytes and by its line.
TEST(LoadKeyValueFile, OfALargeFileTheWholeLinesOfItsFirstMegabyteCount)
{
    const qsizetype limit = files::kSettingsFileMaxBytes;
    // The first line fills the file up to `at` bytes before the limit; `tail` follows.
    const struct {
        const char *what;
        qsizetype at;
        QByteArray tail;
        QStringList lastLines; // the lines read after the first
        qint64 unreadBytes;
        qint64 fromLine;
    } cases[] = {
        {"exactly the limit", 4, "a\r\nb", {u"a"_s, u"b"_s}, 0, 0},
        {"a CR LF ends at the limit", 4, "ab\r\nc", {u"ab"_s}, 1, 3},
        {"the limit between CR and LF", 4, "abc\r\nd", {u"abc"_s}, 2, 3},
        {"a line cut by the limit", 4, "a\r\nbcd\r\n", {u"a"_s}, 5, 3},
        {"lone CRs and LFs", 6, "a\rb\nc\r\nd", {u"a"_s, u"b"_s, u"c"_s}, 2, 5},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + QStringLiteral(u"/brzmik.ini");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray first = QByteArray("KolorTla=1") + QByteArray(limit - c.at - 11, ' ') + '\n';
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(first + c.tail), first.size() + c.tail.size());
        file.close();

        UnreadPart unread{-1, -1};
        const QStringList lines = LoadKeyValueFile(path, &unread);
        EXPECT_EQ(lines, QStringList{QStringLiteral(u"KolorTla=1")} + c.lastLines) << Show(lines);
        EXPECT_EQ(unread.bytes, c.unreadBytes);
        EXPECT_EQ(unread.fromLine, c.fromLine);
    }

    // A first line longer than the limit: nothing is read.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write("KolorTla=1" + QByteArray(limit, ' ') + "\r\nKolorTla=2\r\n"), limit + 24);
    file.close();
    UnreadPart unread;
    EXPECT_EQ(LoadKeyValueFile(path, &unread), QStringList());
    EXPECT_EQ(unread.bytes, limit + 24);
    EXPECT_EQ(unread.fromLine, 1);
}

TEST(FindKeyValue, KeyCaseIgnoredValueTrimmedFirstMatchWins)
{
    const QStringList list{QStringLiteral(u"; komentarz"),      QStringLiteral(u"WybierzKatalog = Zle"),
                           QStringLiteral(u"kolortla=\t 255 "), QStringLiteral(u"KolorTla=0"),
                           QStringLiteral(u"Czcionka"),         QStringLiteral(u"CzcionkaWTP=")};
    struct Case {
        QString key;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral(u"KolorTla="), QStringLiteral(u"255")},
        {QStringLiteral(u"  KOLORTLA=  "), QStringLiteral(u"255")},
        {QStringLiteral(u"WybierzKatalog="), QString()},
        {QStringLiteral(u"CzcionkaWTP="), QString()},
        // "Czcionka" alone matches first, and its empty value ends the search.
        {QStringLiteral(u"Czcionka"), QString()},
        {QStringLiteral(u"   "), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FindKeyValue(list, c.key), c.expected) << c.key.toStdString() << " in " << Show(list);
}

TEST(ConvertColorValue, DecimalOrPrefixedHexWithinSigned32Bits)
{
    struct Case {
        const char16_t *text;
        bool converts;
        TColor value;
    };
    const Case cases[] = {
        {u"255", true, 255},
        {u"   255", true, 255},
        {u"+255", true, 255},
        {u"-255", true, -255},
        {u"$FF", true, 255},
        {u"$ff", true, 255},
        {u"xFF", true, 255},
        {u"XfF", true, 255},
        {u"0x1F", true, 31},
        {u"0X1f", true, 31},
        {u"-$10", true, -16},
        {u"+0x10", true, 16},
        {u"0000000000000000000000042", true, 42},
        {u"2147483647", true, 2147483647},
        {u"-2147483648", true, -2147483647 - 1},
        {u"$7FFFFFFF", true, 2147483647},
        {u"-$80000000", true, -2147483647 - 1},
        {u"2147483648", false, 0},
        {u"-2147483649", false, 0},
        {u"$80000000", false, 0},
        {u"$FFFFFFFF", false, 0},
        {u"99999999999999999999", false, 0},
        {u"", false, 0},
        {u"   ", false, 0},
        {u"red", false, 0},
        {u"$", false, 0},
        {u"0x", false, 0},
        {u"-", false, 0},
        {u"12a", false, 0},
        {u"1 2", false, 0},
        {u"255 ", false, 0},
        {u"$-5", false, 0},
        {u"--5", false, 0},
        {u"0xG", false, 0},
        {u"\t255", false, 0},
        {u"\u0663", false, 0}, // an Arabic-Indic digit is no digit of the file format
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        TColor value = 12345;
        EXPECT_EQ(ConvertColorValue(text, &value), c.converts) << text.toStdString();
        EXPECT_EQ(value, c.converts ? c.value : 12345) << text.toStdString();
    }
}

} // namespace
