#include "platform/text/richtext.h"

#include "platform/text/codepage.h"

#include <QColor>
#include <QFontDatabase>
#include <QFontInfo>
#include <QStringDecoder>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace {

// Deeper groups are flattened into the deepest kept one: the input decides how deep the
// braces go, not how much memory or stack the reader spends.
constexpr size_t kMaxDepth = 256;
constexpr int kMaxWordLetters = 32;
constexpr int kMaxParameter = 1'000'000'000;
constexpr size_t kMaxColours = 4096;
constexpr size_t kMaxFonts = 4096;
// Looking a face up costs the system's font matching, about a millisecond: a document of
// thousands of fonts must not hold the window up, and no song text uses more than a few.
constexpr int kMaxFacesLooked = 64;
constexpr int kDefaultCodePage = 1250;

struct CharState {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int halfPoints = 0; // 0: the view's own size
    int colour = -1;    // index into the colour table; -1: the view's own colour
    int font = -1;      // number in the font table; -1: the document's default font

    bool operator==(const CharState &) const = default;
};

enum class Destination { Text, ColourTable, FontTable, Skip };

// One entry of the font table.
struct Font {
    int number = 0;
    int codePage = 0;       // of its \'xx bytes; 0: the document's
    bool pageGiven = false; // by \cpgN, which wins over its character set
    QFont::StyleHint hint = QFont::AnyStyle;
    QByteArray name;    // in the font's own code page
    bool named = false; // its name ended with ';'
    bool resolved = false;
    QStringList families; // the faces shown, best first; empty: the view's own
};

// The code page Windows gives a font of a character set; 0 for the default and the symbol sets,
// which name none of their own.
int CodePageOfCharset(int charset)
{
    static constexpr std::pair<int, int> kPages[] = {
        {0, 1252},   {77, 10000}, {128, 932},  {129, 949},  {130, 1361}, {134, 936},
        {136, 950},  {161, 1253}, {162, 1254}, {163, 1258}, {177, 1255}, {178, 1256},
        {186, 1257}, {204, 1251}, {222, 874},  {238, 1250}, {255, 437},
    };
    for (const auto &[set, page] : kPages)
        if (set == charset)
            return page;
    return 0;
}

// The family of a kind every system has a face for (fontconfig's names); empty for no kind.
QString GenericFamily(QFont::StyleHint hint)
{
    switch (hint) {
    case QFont::SansSerif:
        return QStringLiteral(u"sans-serif");
    case QFont::Serif:
        return QStringLiteral(u"serif");
    case QFont::Monospace:
        return QStringLiteral(u"monospace");
    case QFont::Cursive:
        return QStringLiteral(u"cursive");
    case QFont::Fantasy:
        return QStringLiteral(u"fantasy");
    default:
        return QString();
    }
}

// Whether the system shows the family in a face of its own, or of the one its configuration puts
// in its place (Liberation Sans for Arial), rather than in whatever face fits the kind asked for.
bool SystemHasFace(const QString &family)
{
    if (family.isEmpty())
        return false;
    if (QFontDatabase::hasFamily(family))
        return true;
    QFont serif;
    serif.setFamilies({family});
    serif.setStyleHint(QFont::Serif);
    QFont monospace = serif;
    monospace.setStyleHint(QFont::Monospace);
    return QFontInfo(serif).family() == QFontInfo(monospace).family();
}

// Qt's decoder of a Windows code page, or an invalid one where Qt has none.
QStringDecoder DecoderOfCodePage(int page)
{
    const QByteArray name = page == 10000 ? QByteArray("macintosh")
                            : page == 437 ? QByteArray("IBM437")
                                          : "windows-" + QByteArray::number(page);
    return QStringDecoder(name.constData());
}

// The decoder of a code page: Qt's where Qt has the page, else the system's.
struct PageDecoder {
    explicit PageDecoder(int codePage)
        : page(codePage), qt(DecoderOfCodePage(codePage)), usable(qt.isValid() || HasCodePage(codePage)),
          system(codePage)
    {
    }

    QString decode(QByteArrayView bytes) { return qt.isValid() ? qt.decode(bytes) : system.decode(bytes); }

    int page;
    QStringDecoder qt;
    bool usable; // by one of the two; else the reader takes the document's page
    CodePageDecoder system;
};

struct Group {
    CharState chars;
    Qt::Alignment align = Qt::AlignLeft;
    int unicodeSkip = 1; // \ucN: fallback characters after each \uN
    Destination destination = Destination::Text;
};

// Groups whose content is never shown. Anything that could name a file, a link or a program
// (objects, fields' instructions, pictures) is among them.
constexpr std::string_view kSkippedDestinations[] = {"fchars",       "stylesheet", "info",
                                                     "pict",         "object",     "objdata",
                                                     "fldinst",      "header",     "headerl",
                                                     "headerr",      "headerf",    "footer",
                                                     "footerl",      "footerr",    "footerf",
                                                     "footnote",     "annotation", "atnid",
                                                     "atnauthor",    "xe",         "tc",
                                                     "txe",          "rxe",        "bkmkstart",
                                                     "bkmkend",      "listtable",  "listoverridetable",
                                                     "rsidtbl",      "revtbl",     "filetbl",
                                                     "generator",    "themedata",  "colorschememapping",
                                                     "latentstyles", "datastore",  "xmlnstbl",
                                                     "shp",          "shpinst",    "shprslt",
                                                     "nonshppict",   "datafield",  "docvar",
                                                     "pgdsctbl",     "template",   "private",
                                                     "userprops",    "mmathPr",    "listtext",
                                                     "pntext",       "pntxta",     "pntxtb",
                                                     "fldtype",      "formfield",  "buptim",
                                                     "creatim",      "printim",    "revtim",
                                                     "title",        "subject",    "author",
                                                     "operator",     "keywords",   "comment",
                                                     "doccomm",      "hlinkbase",  "company",
                                                     "manager",      "category"};

bool IsSkippedDestination(std::string_view word)
{
    return std::find(std::begin(kSkippedDestinations), std::end(kSkippedDestinations), word) !=
           std::end(kSkippedDestinations);
}

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

class RtfReader {
public:
    RtfReader(QTextDocument *document, const QByteArray &rtf, qsizetype maxShown)
        : m_cursor(document), m_data(rtf.constData()), m_size(rtf.size()), m_maxShown(maxShown)
    {
        m_groups.reserve(kMaxDepth);
        m_groups.emplace_back();
    }

    void run()
    {
        m_cursor.beginEditBlock();
        while (m_pos < m_size) {
            const char c = m_data[m_pos];
            if (c == '{') {
                ++m_pos;
                openGroup();
            } else if (c == '}') {
                ++m_pos;
                closeGroup();
            } else if (c == '\\') {
                ++m_pos;
                control();
            } else if (top().destination == Destination::Skip) {
                skipPlain();
            } else {
                plain();
            }
        }
        flushRun();
        setBlockAlignment(m_textAlign);
        m_cursor.endEditBlock();
    }

private:
    Group &top() { return m_groups.back(); }

    void openGroup()
    {
        m_fallbackLeft = 0;
        if (m_groups.size() >= kMaxDepth) {
            ++m_flattened;
            return;
        }
        m_groups.push_back(m_groups.back());
    }

    void closeGroup()
    {
        m_fallbackLeft = 0;
        if (m_flattened > 0) {
            --m_flattened;
            return;
        }
        if (m_groups.size() > 1) // a stray closing brace is ignored
            m_groups.pop_back();
    }

    // Text bytes up to the next brace, backslash or line end, added as one piece.
    void plain()
    {
        const qsizetype start = m_pos;
        while (m_pos < m_size) {
            const char c = m_data[m_pos];
            if (c == '{' || c == '}' || c == '\\' || c == '\r' || c == '\n' || c == '\t')
                break;
            ++m_pos;
        }
        qsizetype from = start;
        // Characters that stand in for the last \uN are dropped.
        while (m_fallbackLeft > 0 && from < m_pos) {
            ++from;
            --m_fallbackLeft;
        }
        if (from < m_pos) {
            if (top().destination == Destination::ColourTable)
                colourTableText(from, m_pos);
            else if (top().destination == Destination::FontTable)
                fontTableText(from, m_pos);
            else
                addBytes(QByteArrayView(m_data + from, m_pos - from));
        }
        if (m_pos < m_size && m_data[m_pos] == '\t') {
            ++m_pos;
            addText(u'\t');
        } else if (m_pos == start) {
            ++m_pos; // a line end in the file means nothing
        }
    }

    void skipPlain()
    {
        while (m_pos < m_size) {
            const char c = m_data[m_pos];
            if (c == '{' || c == '}' || c == '\\')
                return;
            ++m_pos;
        }
    }

    void colourTableText(qsizetype from, qsizetype to)
    {
        for (qsizetype i = from; i < to; ++i) {
            if (m_data[i] != ';')
                continue;
            if (m_colours.size() < kMaxColours) {
                m_colours.push_back(m_colourSet ? std::optional<QColor>(QColor(m_red, m_green, m_blue)) : std::nullopt);
                m_formats.clear(); // a cached format may name this colour's index
            }
            m_red = m_green = m_blue = 0;
            m_colourSet = false;
        }
    }

    bool takeFallback()
    {
        if (m_fallbackLeft <= 0)
            return false;
        --m_fallbackLeft;
        return true;
    }

    void control()
    {
        if (m_pos >= m_size)
            return;
        const char c = m_data[m_pos];
        if (!IsLetter(c)) {
            ++m_pos;
            symbol(c);
            return;
        }
        const qsizetype start = m_pos;
        while (m_pos < m_size && IsLetter(m_data[m_pos]))
            ++m_pos;
        const qsizetype letters = m_pos - start;
        bool hasParameter = false;
        bool negative = false;
        int parameter = 0;
        if (m_pos < m_size && m_data[m_pos] == '-' && m_pos + 1 < m_size && IsDigit(m_data[m_pos + 1])) {
            negative = true;
            ++m_pos;
        }
        while (m_pos < m_size && IsDigit(m_data[m_pos])) {
            hasParameter = true;
            const int digit = m_data[m_pos] - '0';
            parameter = parameter > (kMaxParameter - digit) / 10 ? kMaxParameter : parameter * 10 + digit;
            ++m_pos;
        }
        if (negative)
            parameter = -parameter;
        if (m_pos < m_size && m_data[m_pos] == ' ')
            ++m_pos;
        if (letters > kMaxWordLetters) {
            takeFallback();
            return; // no such word: ignored, as every unknown word is
        }
        word(std::string_view(m_data + start, static_cast<size_t>(letters)), hasParameter, parameter);
    }

    void symbol(char c)
    {
        if (c == '\'') {
            int value = 0;
            int digits = 0;
            while (digits < 2 && m_pos < m_size && HexValue(m_data[m_pos]) >= 0) {
                value = value * 16 + HexValue(m_data[m_pos]);
                ++m_pos;
                ++digits;
            }
            // An escape cut short (the file ends within it) stands for nothing.
            if (digits < 2 || takeFallback())
                return;
            const char byte = static_cast<char>(value);
            if (top().destination == Destination::FontTable)
                fontTableText(byte);
            else if (top().destination == Destination::Text)
                addBytes(QByteArrayView(&byte, 1));
            return;
        }
        if (c == '*') {
            top().destination = Destination::Skip;
            return;
        }
        if (takeFallback() || top().destination != Destination::Text)
            return;
        switch (c) {
        case '\\':
        case '{':
        case '}':
            addBytes(QByteArrayView(&c, 1));
            break;
        case '~':
            addText(QChar(0x00A0));
            break;
        case '_':
            addText(QChar(0x2011));
            break;
        case '\r':
        case '\n':
            paragraph();
            break;
        case '\t':
            addText(u'\t');
            break;
        default:
            break; // \- (optional hyphen), \: and the like show nothing
        }
    }

    void word(std::string_view name, bool hasParameter, int parameter)
    {
        Group &group = top();
        const bool on = !hasParameter || parameter != 0;
        if (name == "bin") {
            // Raw binary data follows; it may hold anything, braces included.
            const qsizetype count = hasParameter && parameter > 0 ? parameter : 0;
            m_pos += std::min(count, m_size - m_pos);
            return;
        }
        if (name == "u") {
            if (group.destination == Destination::Text)
                addText(parameter < -32768 || parameter > 65535
                            ? QChar(QChar::ReplacementCharacter)
                            : QChar(static_cast<char16_t>(parameter < 0 ? parameter + 65536 : parameter)));
            m_fallbackLeft = group.unicodeSkip;
            return;
        }
        if (takeFallback())
            return;
        if (IsSkippedDestination(name)) {
            group.destination = Destination::Skip;
            return;
        }
        if (group.destination == Destination::Skip)
            return;
        if (name == "colortbl") {
            group.destination = Destination::ColourTable;
        } else if (name == "red" || name == "green" || name == "blue") {
            const int value = std::clamp(parameter, 0, 255);
            (name == "red" ? m_red : name == "green" ? m_green : m_blue) = value;
            m_colourSet = true;
        } else if (name == "uc") {
            group.unicodeSkip = std::clamp(parameter, 0, 16);
        } else if (name == "ansicpg") {
            setCodePage(parameter);
        } else if (name == "fonttbl") {
            group.destination = Destination::FontTable;
        } else if (name == "deff") {
            flushRun();
            m_defaultFont = parameter;
            m_formats.clear();
        } else if (group.destination == Destination::FontTable) {
            fontTableWord(name, parameter);
        } else if (group.destination != Destination::Text) {
            return;
        } else if (name == "b") {
            group.chars.bold = on;
        } else if (name == "i") {
            group.chars.italic = on;
        } else if (name == "ul") {
            group.chars.underline = on;
        } else if (name == "ulnone") {
            group.chars.underline = false;
        } else if (name == "fs") {
            group.chars.halfPoints = hasParameter ? std::clamp(parameter, 0, 3276) : 0;
        } else if (name == "cf") {
            group.chars.colour = parameter;
        } else if (name == "f") {
            group.chars.font = parameter;
        } else if (name == "plain") {
            group.chars = CharState();
        } else if (name == "pard") {
            group.align = Qt::AlignLeft;
        } else if (name == "ql") {
            group.align = Qt::AlignLeft;
        } else if (name == "qr") {
            group.align = Qt::AlignRight;
        } else if (name == "qc") {
            group.align = Qt::AlignHCenter;
        } else if (name == "qj") {
            group.align = Qt::AlignJustify;
        } else if (name == "par" || name == "sect" || name == "page" || name == "row") {
            paragraph();
        } else if (name == "line") {
            addText(QChar(QChar::LineSeparator));
        } else if (name == "tab" || name == "cell") {
            addText(u'\t');
        } else if (name == "emdash") {
            addText(QChar(0x2014));
        } else if (name == "endash") {
            addText(QChar(0x2013));
        } else if (name == "bullet") {
            addText(QChar(0x2022));
        } else if (name == "lquote") {
            addText(QChar(0x2018));
        } else if (name == "rquote") {
            addText(QChar(0x2019));
        } else if (name == "ldblquote") {
            addText(QChar(0x201C));
        } else if (name == "rdblquote") {
            addText(QChar(0x201D));
        }
    }

    void setCodePage(int page)
    {
        flushBytes();
        if (PageDecoder(page).usable)
            m_codePage = page;
    }

    // \fN starts the entry of font N; the words after it, up to the next \fN, describe it.
    void fontTableWord(std::string_view name, int parameter)
    {
        if (name == "f") {
            m_definedFont = nullptr;
            if (m_fonts.size() < kMaxFonts || m_fonts.contains(parameter)) {
                m_definedFont = &(m_fonts[parameter] = Font());
                m_definedFont->number = parameter;
                m_formats.clear(); // a cached format may name this font
            }
            return;
        }
        Font *font = m_definedFont;
        if (!font)
            return;
        if (name == "fcharset") {
            if (!font->pageGiven)
                font->codePage = CodePageOfCharset(parameter);
        } else if (name == "cpg") {
            font->codePage = parameter;
            font->pageGiven = true;
        } else if (name == "fswiss") {
            font->hint = QFont::SansSerif;
        } else if (name == "froman") {
            font->hint = QFont::Serif;
        } else if (name == "fmodern") {
            font->hint = QFont::Monospace;
        } else if (name == "fscript") {
            font->hint = QFont::Cursive;
        } else if (name == "fdecor") {
            font->hint = QFont::Fantasy;
        }
    }

    // The font's name runs up to its ';'.
    void fontTableText(qsizetype from, qsizetype to)
    {
        for (qsizetype i = from; i < to; ++i)
            fontTableText(m_data[i]);
    }
    void fontTableText(char byte)
    {
        constexpr qsizetype kLongestName = 256;
        if (!m_definedFont || m_definedFont->named)
            return;
        if (byte == ';')
            m_definedFont->named = true;
        else if (m_definedFont->name.size() < kLongestName)
            m_definedFont->name.append(byte);
    }

    Font *fontOf(int number)
    {
        const int shown = number >= 0 ? number : m_defaultFont;
        const auto it = shown < 0 ? m_fonts.end() : m_fonts.find(shown);
        return it == m_fonts.end() ? nullptr : &it->second;
    }

    // A font's face where the system has it, else any face of its kind. Old documents name the
    // Central European or Cyrillic cut of a font ("Arial CE"), which today's fonts hold within.
    // Fonts past the first kMaxFacesLooked shown keep the view's face.
    void resolve(Font &font)
    {
        if (font.resolved)
            return;
        font.resolved = true;
        if (++m_facesLooked > kMaxFacesLooked)
            return;
        // A name is whole in itself: it neither takes from the text's cut characters nor leaves
        // one to them.
        PageDecoder names(decoderOf(font.codePage > 0 ? font.codePage : m_codePage).page);
        const QString name = names.decode(font.name).trimmed();
        static constexpr QStringView kScriptCuts[] = {u" CE", u" Cyr", u" Greek", u" Tur", u" Baltic"};
        QString face;
        if (SystemHasFace(name))
            face = name;
        for (const QStringView cut : kScriptCuts) {
            if (face.isEmpty() && name.endsWith(cut, Qt::CaseInsensitive) && SystemHasFace(name.chopped(cut.size())))
                face = name.chopped(cut.size());
        }
        if (face.isEmpty())
            face = GenericFamily(font.hint);
        if (!face.isEmpty())
            font.families << face;
    }

    // Bytes in a code page, through Qt's converter of it, else the system's (a Qt without ICU
    // has neither of the Windows pages), else the document's page. Each page's decoder lives
    // as long as the reader, so that a character cut between two pieces of text stays whole.
    QString decodeIn(int page, QByteArrayView bytes) { return decoderOf(page).decode(bytes); }

    PageDecoder &decoderOf(int page)
    {
        for (PageDecoder &decoder : m_decoders)
            if (decoder.page == page)
                return decoder.usable || page == m_codePage ? decoder : decoderOf(m_codePage);
        if (m_decoders.size() >= 64)
            m_decoders.clear();
        PageDecoder &decoder = m_decoders.emplace_back(page);
        return decoder.usable || page == m_codePage ? decoder : decoderOf(m_codePage);
    }

    // The code page of text in a font: its own where it names one, else the document's.
    int codePageOf(int font)
    {
        const Font *entry = fontOf(font);
        return entry && entry->codePage > 0 ? entry->codePage : m_codePage;
    }

    // Text goes into the current run while the character format stays the same.
    void startText()
    {
        m_textAlign = top().align;
        if (top().chars != m_runChars) {
            flushRun();
            m_runChars = top().chars;
        }
    }

    void addBytes(QByteArrayView bytes)
    {
        startText();
        m_bytes.append(bytes);
    }

    void addText(QChar c)
    {
        startText();
        flushBytes();
        m_run.append(c);
    }

    void paragraph()
    {
        if (top().align != m_blockAlign) {
            flushRun();
            setBlockAlignment(top().align);
        }
        startText();
        flushBytes();
        m_run.append(u'\n');
    }

    void setBlockAlignment(Qt::Alignment align)
    {
        if (align == m_blockAlign)
            return;
        QTextBlockFormat format = m_cursor.blockFormat();
        format.setAlignment(align);
        m_cursor.setBlockFormat(format);
        m_blockAlign = align;
    }

    void flushBytes()
    {
        if (m_bytes.isEmpty())
            return;
        m_run.append(decodeIn(codePageOf(m_runChars.font), m_bytes));
        m_bytes.clear();
    }

    void flushRun()
    {
        flushBytes();
        if (m_run.isEmpty())
            return;
        if (m_maxShown >= 0 && m_run.size() > m_maxShown - m_shown) {
            // The rest would only hold the window up: reading ends here.
            m_run.truncate(m_maxShown - m_shown);
            m_pos = m_size;
            if (m_run.isEmpty())
                return;
        }
        m_shown += m_run.size();
        m_cursor.insertText(m_run, cachedFormat(m_runChars));
        m_run.clear();
    }

    // Song texts switch among a handful of formats over and over.
    const QTextCharFormat &cachedFormat(const CharState &state)
    {
        for (const auto &[key, format] : m_formats)
            if (key == state)
                return format;
        if (m_formats.size() >= 64)
            m_formats.clear();
        m_formats.emplace_back(state, charFormat(state));
        return m_formats.back().second;
    }

    QTextCharFormat charFormat(const CharState &state)
    {
        QTextCharFormat format;
        if (Font *font = fontOf(state.font)) {
            resolve(*font);
            if (!font->families.isEmpty()) {
                format.setFontFamilies(font->families);
                format.setFontStyleHint(font->hint);
            }
        }
        format.setFontWeight(state.bold ? QFont::Bold : QFont::Normal);
        format.setFontItalic(state.italic);
        format.setFontUnderline(state.underline);
        if (state.halfPoints > 0)
            format.setFontPointSize(state.halfPoints / 2.0);
        if (state.colour >= 0 && static_cast<size_t>(state.colour) < m_colours.size() &&
            m_colours[static_cast<size_t>(state.colour)])
            format.setForeground(*m_colours[static_cast<size_t>(state.colour)]);
        return format;
    }

    QTextCursor m_cursor;
    const char *m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
    qsizetype m_maxShown;
    qsizetype m_shown = 0;
    std::vector<Group> m_groups;
    size_t m_flattened = 0;
    int m_fallbackLeft = 0;
    int m_codePage = kDefaultCodePage; // the document's
    std::deque<PageDecoder> m_decoders;
    std::map<int, Font> m_fonts;
    Font *m_definedFont = nullptr; // the entry the font table describes now
    int m_defaultFont = -1;        // \deffN; -1: none, text without \fN is in the view's own font
    int m_facesLooked = 0;
    std::vector<std::optional<QColor>> m_colours;
    std::vector<std::pair<CharState, QTextCharFormat>> m_formats;
    int m_red = 0;
    int m_green = 0;
    int m_blue = 0;
    bool m_colourSet = false;
    CharState m_runChars;
    QByteArray m_bytes;
    QString m_run;
    Qt::Alignment m_textAlign = Qt::AlignLeft; // of the paragraph that took the last text
    Qt::Alignment m_blockAlign = Qt::AlignLeft;
};

} // namespace

void LoadRtfDocument(QTextDocument *document, const QByteArray &rtf, qsizetype maxCharacters)
{
    document->clear();
    // A shown song text is never edited; recording every insertion for undo only costs time.
    const bool undo = document->isUndoRedoEnabled();
    document->setUndoRedoEnabled(false);
    RtfReader(document, rtf, maxCharacters).run();
    document->setUndoRedoEnabled(undo);
}
