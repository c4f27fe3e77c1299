// The RTF reader: text and formats of small documents, and malformed input.
#include "platform/text/richtext.h"

#include <QFontInfo>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// What one piece of the shown text must look like. Unset size and colour mean the view's own.
struct Look {
    // Text comes first and the rest default to off, so a case lists values only up to the last one
    // it needs: {u"z"_s, true, true} is bold and italic, not underlined, with no size or colour of
    // its own.
    Look(QString text_, bool bold_ = false, bool italic_ = false, bool underline_ = false,
         std::optional<double> pointSize_ = {}, std::optional<QColor> colour_ = {})
        : text(std::move(text_)), bold(bold_), italic(italic_), underline(underline_), pointSize(pointSize_),
          colour(colour_)
    {
    }
    QString text;
    bool bold;
    bool italic;
    bool underline;
    std::optional<double> pointSize;
    std::optional<QColor> colour;
};

// The document's text with paragraph ends and line breaks both as "\n"; unlike toPlainText(),
// a no-break space stays what it is.
QString ShownText(const QTextDocument &document)
{
    // Raw text keeps the separators as U+2029 and U+2028. Both are swapped one for one below, so
    // an index into the result is also a position in the document, and ExpectLook() relies on
    // that.
    QString text = document.toRawText();
    text.replace(QChar(QChar::ParagraphSeparator), u'\n');
    text.replace(QChar(QChar::LineSeparator), u'\n');
    return text;
}

// The format of every character of `look.text`, found in the document's text.
void ExpectLook(const QTextDocument &document, const Look &look)
{
    SCOPED_TRACE(look.text.toStdString());
    // The first match is the one checked, so a look's text must not occur earlier in the document
    // in another format.
    const qsizetype at = ShownText(document).indexOf(look.text);
    // Ends only this look; the caller goes on with the next one. Going on with -1 would compare
    // formats at the wrong positions.
    ASSERT_GE(at, 0) << "not in the document";
    for (qsizetype i = 0; i < look.text.size(); ++i) {
        // QTextCursor takes a non-const document. The cursor here only moves and reads, so the
        // document stays as it was loaded.
        QTextCursor cursor(const_cast<QTextDocument *>(&document));
        // A cursor reports the format of the character to its left, hence the extra 1: "B" in "a
        // BIUall pq" is at index 2 and is read with the cursor at 3.
        cursor.setPosition(static_cast<int>(at + i + 1)); // the format of the character before
        const QTextCharFormat format = cursor.charFormat();
        EXPECT_EQ(format.fontWeight() >= QFont::Bold, look.bold);
        EXPECT_EQ(format.fontItalic(), look.italic);
        EXPECT_EQ(format.fontUnderline(), look.underline);
        // Tests whether the property is there, not only its value. A size written into the text
        // would override the view's font even if the two happened to be equal, so an unset look
        // demands that the property be absent. The colour below follows the same rule.
        EXPECT_EQ(format.hasProperty(QTextFormat::FontPointSize), look.pointSize.has_value());
        if (look.pointSize) {
            EXPECT_DOUBLE_EQ(format.fontPointSize(), *look.pointSize);
        }
        EXPECT_EQ(format.hasProperty(QTextFormat::ForegroundBrush), look.colour.has_value());
        if (look.colour) {
            EXPECT_EQ(format.foreground().color(), *look.colour);
        }
    }
}

struct RtfCase {
    const char *name;
    QByteArray rtf;
    QString text; // as ShownText() gives it
    // Counts paragraphs, not shown lines: "jeden\par dwa\line trzy\par\par cztery" has five lines
    // but four blocks, as \line stays inside its paragraph and the empty paragraph counts.
    int blocks;
    // Pieces whose format is checked; they need not cover the whole text, and an empty list checks
    // none.
    std::vector<Look> looks;
};

// A piece that must carry no format of its own: no bold, italic or underline, and neither a size
// nor a colour property.
Look Plain(const QString &text)
{
    return Look(text);
}

// Loads each case's document and checks its text, its paragraphs and the looks it lists.
void ExpectShownAsWritten(std::span<const RtfCase> cases)
{
    for (const RtfCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new document for each case, so no text or format is left over from the case before.
        QTextDocument document;
        LoadRtfDocument(&document, c.rtf);
        // These expectations do not stop the loop, so one run reports the text, the block count
        // and the looks of a broken case, and the cases after it too.
        EXPECT_EQ(ShownText(document), c.text);
        EXPECT_EQ(document.blockCount(), c.blocks);
        for (const Look &look : c.looks)
            ExpectLook(document, look);
    }
}

// Besides the formats, these cases fix how the reader tokenises. One space after a control word
// ends the word and is not text, so "\plain  p" with two spaces shows " p". Skipped groups yield
// nothing, not even their hex bytes, and \bin3 passes over exactly three bytes, "x}y", so the
// brace among them closes no group.
TEST(LoadRtfDocument, TextAndFormats)
{
    const QColor red(255, 0, 0);
    const QColor blue(0, 0, 255);
    const RtfCase cases[] = {
        {"plain", "{\\rtf1\\ansi\\deff0 Hej sokoly}", u"Hej sokoly"_s, 1, {Plain(u"Hej sokoly"_s)}},
        {"bold, italic, underline on and off",
         "{\\rtf1 a \\b B\\b0 \\i I\\i0 \\ul U\\ul0 \\b\\i\\ul all\\plain  p\\ul\\ulnone q}",
         u"a BIUall pq"_s,
         1,
         {Plain(u"a "_s),
          {u"B"_s, true},
          {u"I"_s, false, true},
          {u"U"_s, false, false, true},
          {u"all"_s, true, true, true},
          Plain(u" pq"_s)}},
        {"a group keeps its formats to itself",
         "{\\rtf1 x{\\b y{\\i z}}w}",
         u"xyzw"_s,
         1,
         {Plain(u"x"_s), {u"y"_s, true}, {u"z"_s, true, true}, Plain(u"w"_s)}},
        {"font sizes in half points",
         "{\\rtf1 \\fs48 duzy\\fs21 maly\\plain zwykly}",
         u"duzymalyzwykly"_s,
         1,
         {{u"duzy"_s, false, false, false, 24.0}, {u"maly"_s, false, false, false, 10.5}, Plain(u"zwykly"_s)}},
        {"colours from the table",
         "{\\rtf1{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\\cf1 czerwony\\cf2 niebieski\\cf0 "
         "auto\\cf9 brak}",
         u"czerwonyniebieskiautobrak"_s,
         1,
         {{u"czerwony"_s, false, false, false, {}, red},
          {u"niebieski"_s, false, false, false, {}, blue},
          Plain(u"auto"_s),
          Plain(u"brak"_s)}},
        {"paragraphs, line breaks and blank lines",
         "{\\rtf1 jeden\\par dwa\\line trzy\\par\\par cztery}",
         u"jeden\ndwa\ntrzy\n\ncztery"_s,
         4,
         {}},
        {"paragraph from an escaped line end", "{\\rtf1 a\\\nb}", u"a\nb"_s, 2, {}},
        {"line ends in the file are not text", "{\\rtf1 a\r\nb\nc}", u"abc"_s, 1, {}},
        {"tabs", "{\\rtf1 a\\tab b\tc}", u"a\tb\tc"_s, 1, {}},
        {"hex bytes in windows-1250 by default", "{\\rtf1\\ansi \\'bf\\'f3\\'b3\\'e6}", u"żółć"_s, 1, {}},
        {"raw 8-bit text in windows-1250", "{\\rtf1 g\xea\x9cl\xb9}", u"gęślą"_s, 1, {}},
        {"the document's code page", "{\\rtf1\\ansi\\ansicpg1252 \\'bf\\'e9}", u"¿é"_s, 1, {}},
        {"unicode with its fallback skipped", "{\\rtf1 \\u380?\\u322\\'b3x}", u"żłx"_s, 1, {}},
        {"two fallback characters", "{\\rtf1\\uc2 \\u380??y}", u"ży"_s, 1, {}},
        {"no fallback", "{\\rtf1\\uc0 \\u380 y}", u"ży"_s, 1, {}},
        {"negative unicode, surrogate pair", "{\\rtf1 \\u-10179?\\u-8704?}", u"\U0001F600"_s, 1, {}},
        {"fallback count ends with the group", "{\\rtf1 {\\uc3 \\u380?}ab}", u"żab"_s, 1, {}},
        {"escaped braces and backslash", "{\\rtf1 \\{a\\}\\\\b}", u"{a}\\b"_s, 1, {}},
        {"symbols", "{\\rtf1 a\\~b\\-c\\emdash d\\ldblquote e\\rdblquote}", u"a\u00A0bc\u2014d\u201Ce\u201D"_s, 1, {}},
        {"tables, style sheets, information, pictures and objects are skipped",
         "{\\rtf1{\\fonttbl{\\f0\\fswiss Arial;}}{\\stylesheet{\\s0 Normal;}}{\\info{\\title Tytul}{\\author Ktos}}"
         "{\\*\\generator Edytor;}{\\*\\nieznane ukryte}{\\pict\\pngblip 89504e470d0a}"
         "{\\object\\objemb{\\*\\objclass Paint}{\\objdata 01050000}{\\result widoczne}}tekst}",
         u"tekst"_s,
         1,
         {}},
        {"a field shows its result, never its instruction",
         "{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"http://example.invalid/\"}{\\fldrslt link}}}",
         u"link"_s,
         1,
         {}},
        {"binary data is skipped by its length", "{\\rtf1{\\pict\\bin3 x}y}ok}", u"ok"_s, 1, {}},
        {"unknown words are ignored", "{\\rtf1\\nieznane12 a\\cos-5 b}", u"ab"_s, 1, {}},
        {"each colour of the table starts from black",
         "{\\rtf1{\\colortbl;\\red255\\green128\\blue64;\\red10;}\\cf2 ciemny}",
         u"ciemny"_s,
         1,
         {{u"ciemny"_s, false, false, false, {}, QColor(10, 0, 0)}}},
        {"hex bytes of skipped groups are not shown",
         "{\\rtf1{\\fonttbl{\\f0 Czcionka\\'b3;}}{\\*\\generator Edytor \\'bf\\'f3;}{\\pict \\'ff}tekst}",
         u"tekst"_s,
         1,
         {}},
        {"an unknown code page leaves windows-1250", "{\\rtf1\\ansi\\ansicpg99999 \\'bf\\'f3\\'b3w}", u"żółw"_s, 1, {}},
        {"a colour past the table and an empty entry are the view's own",
         "{\\rtf1{\\colortbl\\red255;;}\\cf2 dwa\\cf1 jeden\\cf0 zero}",
         u"dwajedenzero"_s,
         1,
         {Plain(u"dwa"_s), Plain(u"jeden"_s), {u"zero"_s, false, false, false, {}, red}}},
    };
    ExpectShownAsWritten(cases);
}

// The bytes of text in a font decode in that font's character set, whatever the document's code
// page: a Polish text written on a Western system, and the other scripts a song may be in.
TEST(LoadRtfDocument, EachFontsCharacterSetDecodesItsBytes)
{
    // Puts a document together from its parts: the header words go right after \ansi, the fonts
    // inside the font table, and the text right after the table closes. The text therefore starts
    // in the default font until it selects one with \f.
    const auto inFont = [](const char *header, const char *fonts, const char *text) {
        return QByteArray("{\\rtf1\\ansi") + header + "{\\fonttbl" + fonts + "}" + text + "}";
    };
    // The byte 0xBF shows which set was used: it is "ż" in windows-1250, "¿" in windows-1252 and
    // "ї" in windows-1251. In the Japanese case split by {\b, the lead byte 0x82 has to wait
    // across the group's start for 0xA0 before "あ" can be decoded; decoding each run by itself
    // would lose the letter. With \cpg1251 beside \fcharset238, 0xCF must be "П" by the code page.
    // No case lists looks, so only text and paragraphs are compared.
    const RtfCase cases[] = {
        {"central European on a Western system",
         inFont("\\ansicpg1252\\deff0", "{\\f0\\fswiss\\fcharset238 Arial;}",
                "\\f0 za\\'bf\\'f3\\'b3\\'e6 g\\'ea\\'9cl\\'b9 ja\\'9f\\'f1"),
         u"zażółć gęślą jaźń"_s,
         1,
         {}},
        {"the default font's set without \\f",
         inFont("\\ansicpg1252\\deff1", "{\\f0 A;}{\\f1\\fcharset238 B;}", "\\'bf"),
         u"ż"_s,
         1,
         {}},
        {"western in a central European document",
         inFont("\\ansicpg1250", "{\\f0\\fcharset0 Arial;}", "\\f0\\'bf\\'a3"),
         u"¿£"_s,
         1,
         {}},
        {"cyrillic",
         inFont("\\ansicpg1252", "{\\f0\\fcharset204 Arial;}", "\\f0\\'cf\\'f0\\'e8\\'e2\\'e5\\'f2"),
         u"Привет"_s,
         1,
         {}},
        {"greek", inFont("\\ansicpg1252", "{\\f0\\fcharset161 Arial;}", "\\f0\\'e1\\'e2\\'e3"), u"αβγ"_s, 1, {}},
        {"turkish", inFont("\\ansicpg1252", "{\\f0\\fcharset162 Arial;}", "\\f0\\'f0\\'fe\\'fd"), u"ğşı"_s, 1, {}},
        {"baltic", inFont("\\ansicpg1252", "{\\f0\\fcharset186 Arial;}", "\\f0\\'e0\\'e8\\'f0"), u"ąčš"_s, 1, {}},
        {"japanese, two bytes a letter",
         inFont("\\ansicpg1252", "{\\f0\\fcharset128 MS Mincho;}", "\\f0\\'82\\'a0"),
         u"あ"_s,
         1,
         {}},
        {"japanese, a letter's bytes on both sides of a change of format",
         inFont("\\ansicpg1252", "{\\f0\\fcharset128 MS Mincho;}", "\\f0\\'82{\\b\\'a0}\\'82\\'a2"),
         u"あい"_s,
         1,
         {}},
        {"chinese and korean",
         inFont("\\ansicpg1252", "{\\f0\\fcharset134 SimSun;}{\\f1\\fcharset129 Gulim;}",
                "\\f0\\'c4\\'e3\\f1\\'c7\\'d1"),
         u"你한"_s,
         1,
         {}},
        {"raw 8-bit text too", inFont("\\ansicpg1252", "{\\f0\\fcharset204 Arial;}", "\\f0 \xcf"), u"П"_s, 1, {}},
        {"a font of no set, of the default set, of an unknown set or missing: the document's page",
         inFont("\\ansicpg1251", "{\\f0 Arial;}{\\f1\\fcharset1 Arial;}{\\f2\\fcharset99 Arial;}",
                "\\f0\\'cf\\f1\\'f0\\f2\\'e8\\f7\\'e2"),
         u"Прив"_s,
         1,
         {}},
        {"fonts change with groups and \\plain",
         inFont("\\ansicpg1252\\deff0", "{\\f0\\fcharset238 A;}{\\f1\\fcharset204 B;}{\\f2\\fcharset0 C;}",
                "\\'bf{\\f1\\'bf}\\f2\\'bf\\plain\\'bf"),
         u"żї¿ż"_s,
         1,
         {}},
        {"a code page of its own wins over the set",
         inFont("\\ansicpg1252", "{\\f0\\fcharset238\\cpg1251 A;}", "\\f0\\'cf"),
         u"П"_s,
         1,
         {}},
        {"a table without groups, names with bytes, alternatives and panose",
         inFont("\\ansicpg1252",
                "\\f0\\fcharset0 Zwyk\\'b3a;\\f1\\fcharset238{\\*\\panose 020b0604}Gruba{\\*\\falt Arial CE};",
                "\\f1\\'bf\\f0\\'bf"),
         u"ż¿"_s,
         1,
         {}},
    };
    ExpectShownAsWritten(cases);
}

// The face of each font where the system has it, a face of the font's kind where it does not;
// text in no font keeps the view's own.
TEST(LoadRtfDocument, EachFontIsShownInItsFace)
{
    // A kind's face as the system gives it: a generic name is fontconfig's, the kind (the style
    // hint) is what Windows' font matching goes by.
    const auto face = [](const QStringList &families, QFont::StyleHint kind = QFont::AnyStyle) {
        // QFontInfo tells which family the system really uses after matching, while QFont would
        // only repeat the requested name. Comparing real faces lets the test run with whatever
        // fonts are installed.
        QFont font;
        font.setFamilies(families);
        font.setStyleHint(kind);
        return QFontInfo(font).family().toStdString();
    };
    const std::string sans = face({u"sans-serif"_s}, QFont::SansSerif);
    const std::string serif = face({u"serif"_s}, QFont::Serif);
    const std::string own = face({u"monospace"_s}, QFont::Monospace); // the view's, as the settings chose it
    ASSERT_FALSE(sans.empty()) << "the system has no fonts";
    // The three faces must differ, or a text shown in the wrong kind of font would still compare
    // equal and the checks below would prove nothing.
    ASSERT_TRUE(sans != serif && sans != own && serif != own) << "this system shows every kind of text in one face";
    // Arial must not come out in the serif face, or "Tytul" in Arial could not be told from text
    // shown in the serif font.
    ASSERT_NE(face({u"Arial"_s}), serif);

    QTextDocument document;
    QFont viewFont;
    viewFont.setFamilies({u"monospace"_s});
    viewFont.setStyleHint(QFont::Monospace);
    // Set before loading: text without a family of its own falls back to this font, which is how
    // "own" can be recognised below.
    document.setDefaultFont(viewFont);
    // \deff0 makes Times New Roman the font of "zwrotka", which stands outside the font groups.
    // Fonts f2 and f3 have made-up names, so their kinds decide: \fswiss leads to the sans face
    // and \froman to the serif one. "Arial CE" is expected in the same face as Arial, and f4 is
    // \fnil, which names no kind.
    LoadRtfDocument(&document,
                    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}{\\f1\\fswiss\\fcharset238 Arial;}"
                    "{\\f2\\fswiss Nieznana Czcionka;}{\\f3\\froman\\fcharset238 Nieznana CE;}"
                    "{\\f4\\fnil Nieznana;}{\\f5\\fswiss\\fcharset238 Arial CE;}}"
                    "{\\f1 Tytul}\\par zwrotka\\par{\\f2 bez}{\\f3 szeryf}{\\f4 brak}{\\f5 ce}}");
    QTextDocument none;
    none.setDefaultFont(viewFont);
    LoadRtfDocument(&none, "{\\rtf1 zwykly}");
    const auto shown = [](const QTextDocument &in, const QString &text) {
        const qsizetype at = ShownText(in).indexOf(text);
        QTextCursor cursor(const_cast<QTextDocument *>(&in));
        cursor.setPosition(static_cast<int>(at + 1));
        // resolve() fills in what the character's format leaves unset from the document's default
        // font, giving the font the text is drawn in. Without it, text with no family of its own
        // would be matched against the application's font instead of the view's.
        return QFontInfo(cursor.charFormat().font().resolve(in.defaultFont())).family().toStdString();
    };
    const struct {
        const char *text;
        std::string face;
    } cases[] = {
        {"Tytul", face({u"Arial"_s})}, {"zwrotka", face({u"Times New Roman"_s})}, {"bez", sans}, {"szeryf", serif},
        {"ce", face({u"Arial"_s})},
    };
    for (const auto &c : cases)
        EXPECT_EQ(shown(document, QString::fromLatin1(c.text)), c.face) << c.text;
    EXPECT_EQ(shown(document, u"brak"_s), own) << "a missing font of no kind";
    EXPECT_EQ(shown(none, u"zwykly"_s), own) << "a document without fonts";
}

TEST(LoadRtfDocument, ParagraphAlignment)
{
    QTextDocument document;
    // The last \par opens a fourth, empty paragraph, which only counts towards the block total;
    // its \qj is not compared. \pard must undo \qc, or "lewo" would stay centred.
    LoadRtfDocument(&document, "{\\rtf1\\qc srodek\\par\\pard lewo\\par\\qr prawo\\par\\qj}");
    // Stops here if a paragraph is missing, since findBlockByNumber() would then return an invalid
    // block.
    ASSERT_EQ(document.blockCount(), 4);
    EXPECT_EQ(document.findBlockByNumber(0).blockFormat().alignment(), Qt::AlignHCenter);
    // Qt also reports left for a block with no alignment set, so this passes whether \pard clears
    // the alignment or sets it.
    EXPECT_EQ(document.findBlockByNumber(1).blockFormat().alignment(), Qt::AlignLeft);
    EXPECT_EQ(document.findBlockByNumber(2).blockFormat().alignment(), Qt::AlignRight);
}

TEST(LoadRtfDocument, ReplacesWhatTheDocumentHeld)
{
    QTextDocument document;
    // The document starts with text, so a reader that only appended would leave "stary tekst" in
    // the result.
    document.setPlainText(QStringLiteral(u"stary tekst"));
    LoadRtfDocument(&document, "{\\rtf1 nowy}");
    EXPECT_EQ(document.toPlainText(), QStringLiteral(u"nowy"));
}

TEST(LoadRtfDocument, MalformedInputStillShowsItsText)
{
    const int depth = 100000;
    // Deep enough that a reader calling itself for each group could run out of stack. The bold
    // word inside and the plain " potem" after the closing braces show that the formats are
    // restored on the way out.
    const QByteArray deep = "{\\rtf1 " + QByteArray(depth, '{') + "\\b gleboko" + QByteArray(depth, '}') + " potem}";
    const QByteArray longWord = "{\\rtf1 a\\" + QByteArray(100 * 1024, 'x') + " b}";
    // A number far beyond what an int holds. The size must come out as 1638 points, that is 3276
    // half points, rather than overflow.
    const QByteArray longNumber = "{\\rtf1 \\fs" + QByteArray(100 * 1024, '9') + " duzy}";
    // Text that can still be read is kept: "b" after surplus braces appears, and input that is not
    // RTF appears as it is. A code point out of range becomes U+FFFD and still consumes its "?"
    // fallback. A \bin length past the end skips whatever is left. The NUL case passes its length,
    // 11, because QByteArray would otherwise end the literal at the NUL.
    const RtfCase cases[] = {
        {"stray closing braces", "{\\rtf1 a}}}b", u"ab"_s, 1, {Plain(u"ab"_s)}},
        {"groups never closed", "{\\rtf1 {\\b a{\\i b", u"ab"_s, 1, {{u"a"_s, true}, {u"b"_s, true, true}}},
        {"100000 nested groups", deep, u"gleboko potem"_s, 1, {{u"gleboko"_s, true}, Plain(u" potem"_s)}},
        {"100 KB control word", longWord, u"ab"_s, 1, {}},
        {"100 KB number", longNumber, u"duzy"_s, 1, {{u"duzy"_s, false, false, false, 1638.0}}},
        {"unicode out of range", "{\\rtf1 \\u99999999?x}", u"\uFFFDx"_s, 1, {}},
        {"cut off after \\'", "{\\rtf1 a\\'", u"a"_s, 1, {}},
        {"cut off after \\' and one digit", "{\\rtf1 a\\'4", u"a"_s, 1, {}},
        {"\\' without hex digits", "{\\rtf1 a\\'zz}", u"azz"_s, 1, {}},
        {"cut off after a backslash", "{\\rtf1 a\\", u"a"_s, 1, {}},
        {"binary length past the end", "{\\rtf1 a{\\pict\\bin999999 xyz", u"a"_s, 1, {}},
        {"colour table without semicolons", "{\\rtf1{\\colortbl\\red1}\\cf1 x}", u"x"_s, 1, {Plain(u"x"_s)}},
        {"not RTF at all", "zwykly tekst", u"zwykly tekst"_s, 1, {}},
        {"empty", "", QString(), 1, {}},
        {"NUL bytes", QByteArray("{\\rtf1 a\0b}", 11), u"a\0b"_s, 1, {}},
    };
    ExpectShownAsWritten(cases);
}

// What is shown is held to a number of characters, however the text is formatted; the rest of
// the file is not read.
TEST(LoadRtfDocument, ShowsNoMoreThanItsLimit)
{
    // With a limit of 10, breaks count as characters: "01", a break, "234", a break and "567" make
    // 2 + 1 + 3 + 1 + 3 = 10. The limit runs across groups, so "01234" leaves room for five bold
    // letters. Picture data is not shown and does not count, so "345" after it still appears.
    const struct {
        QByteArray rtf;
        QString shown;
    } cases[] = {
        {"{\\rtf1 0123456789abcdef}", u"0123456789"_s},
        {"{\\rtf1 01234{\\b 56789ab}{\\i cdef}}", u"0123456789"_s},
        {"{\\rtf1 01\\par 234\\line 56789abc}", u"01\n234\n567"_s},
        {"{\\rtf1 012{\\pict 0123456789abcdef}345}", u"012345"_s},
    };
    for (const auto &c : cases) {
        QTextDocument document;
        // The third argument is the limit in characters; the other tests leave it at its default.
        LoadRtfDocument(&document, c.rtf, 10);
        EXPECT_EQ(ShownText(document), c.shown) << c.rtf.constData();
    }
}

// A large document with many format changes: every piece arrives, in order.
TEST(LoadRtfDocument, LargeDocumentArrivesWhole)
{
    QByteArray rtf = "{\\rtf1\\ansi{\\colortbl ;\\red0\\green128\\blue0;}";
    const int verses = 20000;
    // Each pass writes two paragraphs: the bold heading, then a line with a coloured word, a line
    // break and a tab. The "\n" that ends the source line is not text, so it adds no paragraph.
    for (int i = 0; i < verses; ++i)
        rtf += "{\\b zwrotka " + QByteArray::number(i) +
               "}\\par \\cf1 \\'bf\\'f3\\'b3w\\cf0\\line tekst\\tab koniec\\par\n";
    rtf += "}";
    QTextDocument document;
    LoadRtfDocument(&document, rtf);
    // 2 * 20000 paragraphs end with \par, and the last \par leaves one empty block open, 40001 in
    // all.
    EXPECT_EQ(document.blockCount(), 2 * verses + 1);
    // Blocks are numbered from 0, so 39999 is the last one with text and 40000 is the empty one.
    const QTextBlock last = document.findBlockByNumber(2 * verses - 1);
    // The block's own text keeps \line as U+2028; only ShownText() turns it into "\n".
    EXPECT_EQ(last.text(), u"żółw\u2028tekst\tkoniec"_s);
    // The heading of the last pass, whose number occurs once; the coloured word below repeats in
    // all passes, so there the first one is checked.
    ExpectLook(document, {u"zwrotka 19999"_s, true});
    ExpectLook(document, {u"żółw"_s, false, false, false, {}, QColor(0, 128, 0)});
}

} // namespace
