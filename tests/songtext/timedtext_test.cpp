// The timed song-text reader: which texts are timed, the lines and words read from every form of
// stamp written in the wild, and the model's answer to "what is sung at this moment".
#include "platform/text/timedtext.h"

#include <QTextDocument>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A moment as the expected rows write it: whole milliseconds without a point, anything finer with
// three decimals, so 1000000 gives "1000" and 824010 gives "824.010".
QString Ms(qint64 us)
{
    return us % 1000 ? QString::number(double(us) / 1000.0, 'f', 3) : QString::number(us / 1000);
}

// One shown line as "<ms> <text>" ("-" for a line never sung), its words as "{ms:end,...}".
QStringList Describe(const TimedText &text)
{
    QStringList lines;
    for (const TimedLine &line : text.Lines()) {
        // The blank after the time is there even when the text is empty, which is why pauses and
        // blank lines are expected as "2000 " and "- ", with a blank at the end.
        QString row = (line.IsTimed() ? Ms(line.startUs) : u"-"_s) + u' ' + line.text;
        // A word's end counts the characters of the line sung once that word has started, not the
        // word's own length: in "raz dwa trzy {5000:7,6000:12}" the first 7 characters are sung
        // from 5000 ms and all 12 from 6000 ms.
        if (!line.words.empty()) {
            QStringList words;
            for (const TimedWord &word : line.words)
                words << Ms(word.startUs) + u':' + QString::number(word.end);
            row += u" {"_s + words.join(u',') + u'}';
        }
        lines << row;
    }
    return lines;
}

// The expected rows are compared as Describe writes them, in the order of the shown lines, not in
// the order of the input.
struct ReadCase {
    const char *name;
    QString text;
    QStringList expected;
};

// Many lines of few times, so that an unstable sort would show.
ReadCase ManyEqualTimes()
{
    ReadCase c{"many lines of equal times keep the file's order", {}, {}};
    QStringList later;
    for (int i = 0; i < 40; ++i) {
        // Odd lines get second 1 and even ones second 2, so the two times alternate in the file.
        // Expected are linia 1, 3, 5 and so on at 1000 ms, then linia 0, 2, 4 and so on at 2000
        // ms.
        const int second = i % 2 ? 1 : 2;
        c.text += u"[00:0%1]linia %2\n"_s.arg(second).arg(i);
        (second == 1 ? c.expected : later) << u"%1 linia %2"_s.arg(second * 1000).arg(i);
    }
    c.expected += later;
    return c;
}

// Each case goes through Read and Describe, so it checks text, order, times and words together.
// Offsets are subtracted: with +500 a line at 1000 ms moves to 500, and one at 200 ms stops at 0.
// A line with several stamps is listed once for each, its words moved along: for stamps 10.00 and
// 0.00, a word stamped 1.00 starts at 11000 ms and at 1000 ms.
TEST(TimedTextRead, EveryFormWrittenInTheWild)
{
    const ReadCase cases[] = {
        ManyEqualTimes(),
        {"whole seconds", u"[00:01]Raz\n[00:02]Dwa"_s, {u"1000 Raz"_s, u"2000 Dwa"_s}},
        {"one, two, three fraction digits, out of order",
         u"[00:00.1]dziesiąte\n[00:00.01]setne\n[00:00.001]tysięczne"_s,
         {u"1 tysięczne"_s, u"10 setne"_s, u"100 dziesiąte"_s}},
        {"hundredths after a colon, never hours", u"[00:15:83]x\n[01:00:00]y"_s, {u"15830 x"_s, u"60000 y"_s}},
        {"minutes past 59", u"[75:00.00]x\n[123:45.67]y"_s, {u"4500000 x"_s, u"7425670 y"_s}},
        {"several stamps before a line",
         u"[00:21.10][00:45.10]Refren\n[00:30.00]Zwrotka"_s,
         {u"21100 Refren"_s, u"30000 Zwrotka"_s, u"45100 Refren"_s}},
        {"blanks between stamps; a bad stamp after them is text",
         u"[00:01.00] [00:20.01]\t[00:99.00]Tekst\n[00:05]B"_s,
         {u"1000 [00:99.00]Tekst"_s, u"5000 B"_s, u"20010 [00:99.00]Tekst"_s}},
        {"equal times keep the file's order",
         u"[00:10]A\n[00:05]B\n[00:10]C"_s,
         {u"5000 B"_s, u"10000 A"_s, u"10000 C"_s}},
        {"a stamped empty line is a pause",
         u"[00:01]A\n[00:02]   \n[00:03]B"_s,
         {u"1000 A"_s, u"2000 "_s, u"3000 B"_s}},
        {"unstamped lines go with the line before them",
         u"Wstęp\n[00:10]A\nprzekład A\n[00:05]B\n[00:20]C"_s,
         {u"- Wstęp"_s, u"5000 B"_s, u"10000 A"_s, u"- przekład A"_s, u"20000 C"_s}},
        {"tags before the lyrics; title and artist head the text",
         u"[ti:Tytuł]\n[AR: Wykonawca ]\n[al:Album]\n[length: 04:07.46]\n[Encoding:utf8]\n[re:x]\n"
         "[00:01]A\n[00:02]B"_s,
         {u"- Wykonawca - Tytuł"_s, u"- "_s, u"1000 A"_s, u"2000 B"_s}},
        {"a tag-like line among the lyrics is text",
         u"[00:01]A\n[Refren: x2]\n[00:02]B"_s,
         {u"1000 A"_s, u"- [Refren: x2]"_s, u"2000 B"_s}},
        {"a positive offset makes lines sooner, held at zero",
         u"[offset:+500]\n[00:01.00]A\n[00:00.20]B"_s,
         {u"0 B"_s, u"500 A"_s}},
        {"a negative offset with a blank", u"[offset: -3000]\n[00:01]A\n[00:02]B"_s, {u"4000 A"_s, u"5000 B"_s}},
        {"an offset with a fraction of a millisecond; only the first counts",
         u"[offset:+175.99]\n[offset:9000]\n[00:01]A\n[00:02]B"_s,
         {u"824.010 A"_s, u"1824.010 B"_s}},
        {"a bad offset changes nothing", u"[offset:soon]\n[00:01]A\n[00:02]B"_s, {u"1000 A"_s, u"2000 B"_s}},
        {"word stamps are not shown; blanks around them come out as one",
         u"[00:05.00] <00:05.00> raz dwa <00:06.00> trzy <00:07.00>\n[00:08]B"_s,
         {u"5000 raz dwa trzy {5000:7,6000:12}"_s, u"8000 B"_s}},
        {"text before the first word stamp is sung with the line",
         u"[00:05]Hej <00:06>ho\n[00:08]B"_s,
         {u"5000 Hej ho {5000:3,6000:6}"_s, u"8000 B"_s}},
        {"word times move with each stamp of the line; an explicit end",
         u"[00:10.00][00:00.00]<00:01.00>raz<00:02.00><00:03.00>\n[00:20]B"_s,
         {u"0 raz {1000:3}"_s, u"10000 raz {11000:3}"_s, u"20000 B"_s}},
        {"an offset moves word times too",
         u"[offset:1000]\n[00:05]<00:05>a <00:06>b\n[00:08]c"_s,
         {u"4000 a b {4000:1,5000:3}"_s, u"7000 c"_s}},
        {"a bad word stamp stays text", u"[00:01]a <99:99> b\n[00:02]c"_s, {u"1000 a <99:99> b"_s, u"2000 c"_s}},
        {"byte-order marks at line starts, CR LF, lone CR",
         u"\uFEFF[00:01]A\r\n\uFEFF [00:02]B\r[00:03]C\n"_s,
         {u"1000 A"_s, u"2000 B"_s, u"3000 C"_s}},
        {"blank lines between lines stay, at the ends they go",
         u"\n\n[00:01]A\n\n[00:02]B\n\n"_s,
         {u"1000 A"_s, u"- "_s, u"2000 B"_s}},
        {"characters that would break a line, NUL kept",
         u"[00:01]a\u2029b\uFDD0c\uFEFFd\n[00:02]e"_s + QChar(0) + u"f"_s,
         {u"1000 a b cd"_s, u"2000 e"_s + QChar(0) + u"f"_s}},
    };
    for (const ReadCase &c : cases) {
        const std::optional<TimedText> text = TimedText::Read(c.text);
        // The check must be fatal, since the next lines dereference the optional.
        ASSERT_TRUE(text) << c.name;
        EXPECT_EQ(Describe(*text), c.expected) << c.name << ": " << Describe(*text).join(u" | "_s).toStdString();
        // Line i of the view is block i of a document of the shown text.
        QTextDocument document;
        // QTextDocument starts a new block at U+2029 and at U+FDD0 as well as at a line feed. Had
        // the reader left one of them in a line, each later line would stand one block too low,
        // and a view that looks lines up by block number would mark the wrong one.
        document.setPlainText(text->ShownText());
        EXPECT_EQ(document.blockCount(), qsizetype(text->Lines().size())) << c.name;
    }
}

// The verdict is on the whole text, not line by line: two stamped lines among five are refused
// here, while three among five are accepted in the test above. Well-formed stamps are not enough
// either, as when all of them are zero or there is just one.
TEST(TimedTextRead, PlainTextsStayPlain)
{
    const struct {
        const char *name;
        QString text;
    } cases[] = {
        {"verse marks", u"Zwrotka pierwsza\n[Refren]\nLa la la [x2]\n[Refren]\n[x2]"_s},
        {"a stray stamp in prose", u"[01:23] solo gitary\nPierwsza zwrotka\nDruga linia"_s},
        {"a few stamps in a longer prose", u"[01:00] wstęp\n[02:00] solo\nzwrotka a\nzwrotka b\nzwrotka c"_s},
        {"every stamp zero", u"[ti:Szablon]\n[00:00.00]A\n[00:00.00]B\n[00:00]C"_s},
        {"one stamped line", u"[00:05.00]Jedyna"_s},
        {"no stamp is well formed",
         u"[-00:01.00]A\n[1234567:00.00]B\n[00:60]C\n[00:01.1234]D\n[0:1]E\n[00:01.]F\n[00:01:5]G\n<00:01>H"_s},
        {"tags only", u"[ti:T]\n[ar:A]"_s},
        {"empty", QString()},
    };
    for (const auto &c : cases)
        EXPECT_FALSE(TimedText::Read(c.text)) << c.name;
}

TEST(TimedTextRead, BadInputEndsOrIsRefused)
{
    // 100,000 timed lines, stamps far past any song's end.
    QString many;
    // One line a second from [900:00.50], with the seconds padded to two digits as a stamp needs.
    // Line i therefore keeps index i after sorting, and the last one, 99999, is stamped
    // [2566:39.50].
    for (int i = 0; i < 100'000; ++i)
        many += u"[%1:%2.50]linia %3\n"_s.arg(i / 60 + 900).arg(i % 60, 2, 10, QChar(u'0')).arg(i);
    const std::optional<TimedText> big = TimedText::Read(many);
    ASSERT_TRUE(big);
    ASSERT_EQ(big->Lines().size(), 100'000u);
    EXPECT_EQ(big->Lines().back().text, u"linia 99999"_s);
    EXPECT_EQ(big->SungLines(qint64(901 * 60 + 1) * 1'000'000 + 500'000), std::vector<int>{61});

    // 100,000 lines of one time, sung together: each asked about at once.
    QString together = u"[00:02]koniec\n"_s;
    for (int i = 0; i < 100'000; ++i)
        together += u"[00:01]razem\n"_s;
    const std::optional<TimedText> chorus = TimedText::Read(together);
    ASSERT_TRUE(chorus);
    // At 1.5 s the whole group at 1 s is sung, while "koniec", first in the file but stamped 2 s,
    // is not yet.
    const std::vector<int> sung = chorus->SungLines(1'500'000);
    ASSERT_EQ(sung.size(), 100'000u);
    qsizetype sungLength = 0;
    // SungLength is asked once for each line. If each answer walked through the whole group, this
    // loop would take 100,000 times 100,000 steps.
    for (const int line : sung)
        sungLength += chorus->SungLength(line, 1'500'000);
    // A line without word stamps is sung whole from its start, so each "razem" adds its 5
    // characters.
    EXPECT_EQ(sungLength, 100'000 * 5);

    // A stamp before every character of a long line: its repeats would be far larger than the text.
    QString stamped;
    // All 20,000 stamps stand together before one text of 2,000 characters. A copy of the text for
    // each stamp would make 40 million characters out of an input of about 142,000.
    for (int i = 0; i < 20'000; ++i)
        stamped += u"[00:%1]"_s.arg(i % 60, 2, 10, QChar(u'0'));
    // The two short lines at the end would pass as a timed text on their own, so the refusal has
    // to come from the long line.
    stamped += QString(2000, u'x') + u"\n[00:01]a\n[00:02]b"_s;
    EXPECT_FALSE(TimedText::Read(stamped));

    // Huge minutes overflow nothing: not a stamp.
    EXPECT_FALSE(TimedText::Read(u"[99999999999999999999:00]a\n[99999999999999999999:01]b"_s));
    // The most minutes a stamp may have.
    const std::optional<TimedText> far = TimedText::Read(u"[999999:59.999]a\n[00:01]b"_s);
    ASSERT_TRUE(far);
    // The line is stamped first in the file but sorts last. Its start is 59,999,999.999 s, or
    // 59,999,999,999,000 microseconds, far beyond 32 bits; the LL suffix makes the expected value
    // be worked out in 64 bits.
    EXPECT_EQ(far->Lines().back().startUs, (999999LL * 60 + 59) * 1'000'000 + 999'000);
}

// Three questions are asked of one text at chosen moments: which lines are sung, how much of the
// first of them, and when the answer next changes.
TEST(TimedTextModel, WhatIsSungAtEachMoment)
{
    const std::optional<TimedText> text = TimedText::Read(u"[ti:T]\n"
                                                          "[00:01.00]Pierwsza\n"
                                                          "[00:02.00]<00:02.00>raz <00:02.50>dwa <00:03.00>trzy\n"
                                                          "[00:04.00]\n"
                                                          "[00:05.00]Oryginał\n"
                                                          "[00:05.00]Przekład\n"
                                                          "[00:06.00]Ostatnia"_s);
    ASSERT_TRUE(text);
    // 0 heading, 1 blank, 2 Pierwsza, 3 raz dwa trzy, 4 pause, 5 Oryginał, 6 Przekład, 7 Ostatnia.
    ASSERT_EQ(text->Lines().size(), 8u);
    const struct {
        qint64 us;
        std::vector<int> sung;
        qsizetype firstLength;
        std::optional<qint64> next;
    } cases[] = {
        {-5, {}, 0, 1'000'000},
        {0, {}, 0, 1'000'000},
        {999'999, {}, 0, 1'000'000},
        {1'000'000, {2}, 8, 2'000'000},
        {2'000'000, {3}, 3, 2'500'000},
        {2'600'000, {3}, 7, 3'000'000},
        {3'500'000, {3}, 12, 4'000'000},
        {4'000'000, {}, 0, 5'000'000},
        {5'000'000, {5, 6}, 8, 6'000'000},
        {600'000'000, {7}, 8, std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(text->SungLines(c.us), c.sung) << c.us;
        // Calling front on an empty vector is undefined, so the length is asked for only where a
        // line is sung.
        if (!c.sung.empty())
            EXPECT_EQ(text->SungLength(c.sung.front(), c.us), c.firstLength) << c.us;
        // The answer is strictly later than the moment asked about: at 1,000,000 it is 2,000,000.
        // A caller that sleeps until the change and then asks again thus moves forward.
        EXPECT_EQ(text->NextChangeAfter(c.us), c.next) << c.us;
    }
    // A line not sung at the moment has nothing sung.
    EXPECT_EQ(text->SungLength(2, 5'000'000), 0);
    EXPECT_EQ(text->SungLength(0, 5'000'000), 0);
}

} // namespace
