/*
 * Reads song text with time stamps into lines ordered by time, then answers what is sung at a
 * playing position. Read first sorts the source lines into stamped, tag, blank and plain ones, and
 * only then builds the lines to show, with the offset applied. It also fills a list of the timed
 * lines and a list of the moments when something changes. The queries search these lists by
 * halving, so both must stay in ascending order of time, and the line indexes must keep matching
 * the order of the shown lines.
 */
#include "platform/text/timedtext.h"

#include <algorithm>
#include <span>

using namespace Qt::StringLiterals;

namespace {

// Six digits keep the arithmetic far inside qint64: 999999 minutes is about 6e13 microseconds.
constexpr int kMaxMinuteDigits = 6;
constexpr qint64 kUsPerSecond = 1'000'000;
// The lines to show may be this many times the text's length, plus kShownSlack characters.
constexpr qsizetype kShownGrowth = 4;
constexpr qsizetype kShownSlack = 64 * 1024;
constexpr qsizetype kMaxTagName = 32;

bool IsDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool IsAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

int DigitValue(QChar c)
{
    return c.unicode() - u'0';
}

// A stamp "open mm:ss[.f|:ff] close" at `at`: its length, and its time in *us; 0 when none.
qsizetype ReadStamp(QStringView s, qsizetype at, QChar open, QChar close, qint64 *us)
{
    // The time is stored only after the closing character has matched, so a failed read leaves the
    // caller's value alone.
    const qsizetype n = s.size();
    if (at >= n || s[at] != open)
        return 0;
    qsizetype i = at + 1;
    qint64 minutes = 0;
    int digits = 0;
    while (i < n && IsDigit(s[i])) {
        if (++digits > kMaxMinuteDigits)
            return 0;
        minutes = minutes * 10 + DigitValue(s[i]);
        ++i;
    }
    if (digits == 0 || i >= n || s[i] != u':')
        return 0;
    ++i;
    if (i + 1 >= n || !IsDigit(s[i]) || !IsDigit(s[i + 1]))
        return 0;
    const int seconds = DigitValue(s[i]) * 10 + DigitValue(s[i + 1]);
    if (seconds > 59)
        return 0;
    i += 2;
    qint64 fractionUs = 0;
    if (i < n && s[i] == u'.') {
        ++i;
        // Each digit weighs a tenth of the one before: ".5" gives 500000 and ".05" gives 50000, so
        // "[01:02.5]" is 62500000 microseconds. A fourth digit rejects the stamp.
        qint64 scale = 100'000;
        int fractionDigits = 0;
        while (i < n && IsDigit(s[i])) {
            if (++fractionDigits > 3)
                return 0;
            fractionUs += DigitValue(s[i]) * scale;
            scale /= 10;
            ++i;
        }
        if (fractionDigits == 0)
            return 0;
    } else if (i < n && s[i] == u':') {
        // The colon form takes exactly two digits, as hundredths: ":50" is 500000 microseconds.
        if (i + 2 >= n || !IsDigit(s[i + 1]) || !IsDigit(s[i + 2]))
            return 0;
        fractionUs = (DigitValue(s[i + 1]) * 10 + DigitValue(s[i + 2])) * 10'000;
        i += 3;
    }
    if (i >= n || s[i] != close)
        return 0;
    *us = (minutes * 60 + seconds) * kUsPerSecond + fractionUs;
    // The length counts both brackets, so a caller can add it to its index to stand just past the
    // stamp.
    return i + 1 - at;
}

// "[name:value]" filling the whole (trimmed) line.
bool ReadTag(QStringView line, QString *name, QString *value)
{
    // Demanding a letter first keeps a malformed stamp such as "[01:99]" from passing as a tag.
    if (line.size() < 3 || line.front() != u'[' || line.back() != u']' || !IsAsciiLetter(line[1]))
        return false;
    qsizetype i = 2;
    while (i < line.size() && i <= kMaxTagName &&
           (IsAsciiLetter(line[i]) || IsDigit(line[i]) || line[i] == u'_' || line[i] == u'-'))
        ++i;
    // The colon must come before the closing bracket. In "[ti:Song]" i is 3 here, which gives the
    // name "ti" and the value "Song".
    if (i >= line.size() - 1 || line[i] != u':')
        return false;
    *name = line.sliced(1, i - 1).toString().toLower();
    *value = line.sliced(i + 1, line.size() - i - 2).trimmed().toString();
    return true;
}

// "[+|-] ms[.fraction]" with blanks anywhere between the parts, in microseconds.
std::optional<qint64> ReadOffsetUs(QStringView value)
{
    qsizetype i = 0;
    const qsizetype n = value.size();
    auto skipBlanks = [&] {
        while (i < n && value[i].isSpace())
            ++i;
    };
    skipBlanks();
    int sign = 1;
    if (i < n && (value[i] == u'+' || value[i] == u'-')) {
        sign = value[i] == u'-' ? -1 : 1;
        ++i;
        skipBlanks();
    }
    qint64 ms = 0;
    int digits = 0;
    while (i < n && IsDigit(value[i])) {
        // At most nine digits, so that multiplying by 1000 below cannot overflow.
        if (++digits > 9)
            return std::nullopt;
        ms = ms * 10 + DigitValue(value[i]);
        ++i;
    }
    if (digits == 0)
        return std::nullopt;
    qint64 us = ms * 1000;
    if (i < n && value[i] == u'.') {
        ++i;
        // Digits after the third add nothing, as the scale has reached 0 by then. "-250.5" comes
        // out as -250500 microseconds.
        qint64 scale = 100;
        while (i < n && IsDigit(value[i])) {
            us += DigitValue(value[i]) * scale;
            scale /= 10;
            ++i;
        }
    }
    skipBlanks();
    // Anything left over voids the whole value: "250ms" is no offset.
    if (i != n)
        return std::nullopt;
    return sign * us;
}

// Whether a line is shown as it is: nothing in it to take out or to replace.
bool NeedsNoChange(QStringView lyric)
{
    for (const QChar c : lyric) {
        const char16_t u = c.unicode();
        // A "<" may open a word stamp, so it sends the line down the slower path. Line breaks need
        // no test here, because SplitLines has already cut the text at them.
        if (u == u'<' || u == 0xFEFF || u == QChar::ParagraphSeparator || u == 0xFDD0 || u == 0xFDD1)
            return false;
    }
    return true;
}

// Appends a character to a shown line: a byte-order mark is left out, and a character that the
// view would take for the end of a line or of a frame comes out as a blank.
void AppendShown(QString &line, QChar c)
{
    if (c.unicode() == 0xFEFF)
        return;
    if (c == QChar::ParagraphSeparator || c.unicode() == 0xFDD0 || c.unicode() == 0xFDD1 || c == u'\n' || c == u'\r')
        c = u' ';
    line.append(c);
}

QString ShownLine(QStringView text)
{
    // A "<" fails this test too, but AppendShown keeps it, so a line without a time shows its word
    // stamps as written.
    if (NeedsNoChange(text))
        return text.toString();
    QString line;
    line.reserve(text.size());
    for (const QChar c : text)
        AppendShown(line, c);
    return line;
}

// A lyric with its word stamps taken out: the text, and each word's (raw) time and end.
struct Lyric {
    QString text;
    std::vector<TimedWord> words;
};

Lyric ReadLyric(QStringView lyric, qint64 lineUs)
{
    // Splits the lyric into segments at its word stamps and records where each segment's text ends
    // in the cleaned text. "<00:01.00>Ala <00:02.00> ma" becomes "Ala ma", with one word starting
    // at 1 s and ending at 3, and another starting at 2 s and ending at 6.
    Lyric out;
    if (NeedsNoChange(lyric)) {
        out.text = lyric.toString();
        return out;
    }
    out.text.reserve(lyric.size());
    // Text before the first word stamp belongs to the line's own time.
    qint64 segmentUs = lineUs;
    bool anyStamp = false;
    bool atSegmentStart = true;
    qsizetype segmentEnd = -1; // after the segment's last non-blank character
    auto closeSegment = [&] {
        // A segment of blanks alone makes no word, so a stamp that closes the line adds none.
        if (segmentEnd >= 0)
            out.words.push_back({segmentUs, segmentEnd});
        segmentEnd = -1;
    };
    for (qsizetype i = 0; i < lyric.size();) {
        qint64 us = 0;
        if (lyric[i] == u'<') {
            if (const qsizetype length = ReadStamp(lyric, i, u'<', u'>', &us)) {
                closeSegment();
                anyStamp = true;
                segmentUs = us;
                atSegmentStart = true;
                i += length;
                continue;
            }
        }
        const QChar c = lyric[i];
        ++i;
        const bool blank = c.isSpace();
        // The blanks on either side of a word stamp come out as one.
        if (blank && atSegmentStart && (out.text.isEmpty() || out.text.back().isSpace()))
            continue;
        atSegmentStart = false;
        const qsizetype before = out.text.size();
        AppendShown(out.text, c);
        // The size is compared because AppendShown may have left the character out.
        if (!blank && out.text.size() > before)
            segmentEnd = out.text.size();
    }
    closeSegment();
    while (!out.text.isEmpty() && out.text.back().isSpace())
        out.text.chop(1);
    // A "<" that opens no valid stamp leads here with one word for the whole text; dropping it
    // lets SungLength treat the line as sung all at once.
    if (!anyStamp)
        out.words.clear();
    return out;
}

// What the first pass of Read learns about one line. With no stamps and neither flag set, it is
// plain text without a time.
struct SourceLine {
    // The line's stamps, raw, as written: stampCount of them from firstStamp on.
    size_t firstStamp = 0;
    size_t stampCount = 0;
    QStringView lyric; // the text after the stamps, trimmed
    bool tag = false;
    bool blank = false;
};

QStringView Trimmed(QStringView line)
{
    qsizetype start = 0;
    while (start < line.size() && (line[start].unicode() == 0xFEFF || line[start].isSpace()))
        ++start;
    qsizetype end = line.size();
    while (end > start && line[end - 1].isSpace())
        --end;
    return line.sliced(start, end - start);
}

std::vector<QStringView> SplitLines(QStringView text)
{
    // The views point into the caller's text, which must outlive them. Empty text still gives one
    // empty line, and a final line break is followed by one.
    std::vector<QStringView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\n' && text[i] != u'\r')
            continue;
        lines.push_back(text.sliced(start, i - start));
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    lines.push_back(text.sliced(start));
    return lines;
}

} // namespace

std::optional<TimedText> TimedText::Read(const QString &text)
{
    const std::vector<QStringView> rawLines = SplitLines(text);
    std::vector<SourceLine> source(rawLines.size());
    std::vector<qint64> stamps;
    qsizetype stampedLines = 0;
    qsizetype otherLines = 0;
    bool anyNonZero = false;
    bool lyricsBegun = false;
    QString title;
    QString artist;
    std::optional<qint64> offsetUs;
    for (size_t k = 0; k < rawLines.size(); ++k) {
        SourceLine &line = source[k];
        // The stamps of all lines share one vector, so a line keeps an index and a count, which
        // stay valid when the vector grows.
        line.firstStamp = stamps.size();
        const QStringView trimmed = Trimmed(rawLines[k]);
        if (trimmed.isEmpty()) {
            line.blank = true;
            continue;
        }
        qsizetype i = 0;
        qint64 us = 0;
        while (const qsizetype length = ReadStamp(trimmed, i, u'[', u']', &us)) {
            stamps.push_back(us);
            ++line.stampCount;
            anyNonZero = anyNonZero || us != 0;
            i += length;
            while (i < trimmed.size() && IsBlank(trimmed[i]))
                ++i;
        }
        if (line.stampCount > 0) {
            ++stampedLines;
            lyricsBegun = true;
            line.lyric = trimmed.sliced(i).trimmed();
            continue;
        }
        QString name;
        QString value;
        // Tags count only above the first stamped line; further down, a line such as "[Chorus: x]"
        // is ordinary text.
        if (!lyricsBegun && ReadTag(trimmed, &name, &value)) {
            line.tag = true;
            // The first title and artist that are not empty win. An offset that cannot be read
            // leaves offsetUs unset, so a later offset tag is still tried.
            if (name == u"ti"_s && title.isEmpty())
                title = value;
            else if (name == u"ar"_s && artist.isEmpty())
                artist = value;
            else if (name == u"offset"_s && !offsetUs)
                offsetUs = ReadOffsetUs(value);
            continue;
        }
        ++otherLines;
        line.lyric = trimmed;
    }
    // Text passes as timed with at least two stamped lines, no fewer of them than plain ones, and
    // some stamp other than zero. Three stamped and three plain lines pass; three and four do not.
    // Tags and blank lines are not counted.
    if (stampedLines < 2 || stampedLines < otherLines || !anyNonZero)
        return std::nullopt;

    const qint64 shift = offsetUs.value_or(0);
    // A positive offset makes lines earlier: with 500 ms, 10 s becomes 9.5 s and 0.2 s becomes 0.
    // Stopping at 0 keeps a timed line apart from the -1 given to lines without a time.
    auto moved = [shift](qint64 us) { return std::max<qint64>(0, us - shift); };
    // A line is copied once for each of its stamps, so a short file with a long lyric and many
    // stamps could grow enormously. For 1000 characters the limit is 69536.
    const qsizetype shownLimit = text.size() * kShownGrowth + kShownSlack;
    qsizetype shownSize = 0;

    // The lines in file order, and the key each is shown by.
    std::vector<TimedLine> built;
    // Sorting moves these small pairs; the index leads back to the line in built.
    struct Entry {
        qint64 key;
        size_t line;
    };
    std::vector<Entry> entries;
    built.reserve(source.size() + 2);
    entries.reserve(source.size() + 2);
    auto add = [&](qint64 key, TimedLine line) {
        entries.push_back({key, built.size()});
        built.push_back(std::move(line));
    };
    TimedText result;
    result.m_title = title;
    result.m_artist = artist;
    const QString heading = artist.isEmpty() || title.isEmpty() ? artist + title : artist + u" - "_s + title;
    if (!heading.isEmpty()) {
        // Key -2 sorts the heading and the blank line under it before plain text at the top of the
        // file, which has -1, and before timed lines, which start at 0 or later.
        add(-2, TimedLine{ShownLine(heading), -1, {}});
        add(-2, TimedLine{});
    }
    // Blank lines between the lines shown stay; those before the first and after the last go.
    size_t last = source.size();
    while (last > 0 && (source[last - 1].tag || source[last - 1].blank))
        --last;
    bool anyShown = false;
    qint64 previousKey = -1;
    for (size_t k = 0; k < last; ++k) {
        const SourceLine &line = source[k];
        if (line.tag || (line.blank && !anyShown))
            continue;
        anyShown = true;
        // Plain and blank lines take the key of the stamped line above them, so sorting keeps them
        // below it.
        if (line.stampCount == 0) {
            TimedLine shown{ShownLine(line.lyric), -1, {}};
            shownSize += shown.text.size() + 1;
            if (shownSize > shownLimit)
                return std::nullopt;
            add(previousKey, std::move(shown));
            continue;
        }
        const auto lineStamps = std::span(stamps).subspan(line.firstStamp, line.stampCount);
        // Word stamps are taken to fit the earliest of the line's stamps, and each repeat shifts
        // them by its distance from that. With stamps at 10 s and 40 s, a word at 11 s is sung
        // again at 41 s.
        const qint64 base = *std::min_element(lineStamps.begin(), lineStamps.end());
        const Lyric lyric = ReadLyric(line.lyric, base);
        for (const qint64 stamp : lineStamps) {
            shownSize += lyric.text.size() + 1;
            if (shownSize > shownLimit)
                return std::nullopt;
            TimedLine shown{lyric.text, moved(stamp), {}};
            shown.words.reserve(lyric.words.size());
            for (const TimedWord &word : lyric.words)
                shown.words.push_back({moved(word.startUs + (stamp - base)), word.end});
            add(shown.startUs, std::move(shown));
        }
        // Text under a repeated line therefore appears once, after the earliest repeat.
        previousKey = moved(base);
    }
    const auto byKey = [](const Entry &a, const Entry &b) { return a.key < b.key; };
    // The sort has to be stable: lines with equal keys, such as a lyric and the plain text under
    // it, must keep their file order.
    if (!std::is_sorted(entries.begin(), entries.end(), byKey))
        std::stable_sort(entries.begin(), entries.end(), byKey);

    result.m_lines.reserve(entries.size());
    for (const Entry &entry : entries) {
        TimedLine &line = built[entry.line];
        if (line.IsTimed()) {
            // The index is taken before the line is appended below, so it is the line's final
            // place in m_lines.
            result.m_timed.push_back(static_cast<int>(result.m_lines.size()));
            result.m_changes.push_back(line.startUs);
            for (const TimedWord &word : line.words)
                result.m_changes.push_back(word.startUs);
        }
        result.m_lines.push_back(std::move(line));
    }
    // Word times may run past the start of the next line, so the list can be out of order even
    // though the lines are sorted. unique() below removes only neighbouring duplicates and relies
    // on this.
    if (!std::is_sorted(result.m_changes.begin(), result.m_changes.end()))
        std::sort(result.m_changes.begin(), result.m_changes.end());
    result.m_changes.erase(std::unique(result.m_changes.begin(), result.m_changes.end()), result.m_changes.end());
    return result;
}

QString TimedText::ShownText() const
{
    // Line breaks go between lines only, so line i of the text is m_lines[i].
    QString text;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (i > 0)
            text.append(u'\n');
        text.append(m_lines[i].text);
    }
    return text;
}

std::vector<int>::const_iterator TimedText::LatestAt(qint64 positionUs) const
{
    // Gives the place just past the last timed line that has started by this position, or begin()
    // when none has.
    return std::upper_bound(m_timed.begin(), m_timed.end(), positionUs,
                            [this](qint64 us, int line) { return us < m_lines[size_t(line)].startUs; });
}

std::vector<int> TimedText::SungLines(qint64 positionUs) const
{
    auto it = LatestAt(positionUs);
    std::vector<int> sung;
    if (it == m_timed.begin())
        return sung;
    const qint64 time = m_lines[size_t(*std::prev(it))].startUs;
    // Lines that start at the same moment are sung together. They are gathered from the last to
    // the first, hence the reversal at the end. If they are all pauses, the result is empty.
    while (it != m_timed.begin() && m_lines[size_t(*std::prev(it))].startUs == time) {
        --it;
        if (!m_lines[size_t(*it)].IsPause())
            sung.push_back(*it);
    }
    std::reverse(sung.begin(), sung.end());
    return sung;
}

qsizetype TimedText::SungLength(int line, qint64 positionUs) const
{
    if (line < 0 || size_t(line) >= m_lines.size())
        return 0;
    const TimedLine &timed = m_lines[size_t(line)];
    // The line is compared with the latest one by start time, not by index, so lines sharing that
    // time each get a length; once a later line starts, this one returns 0.
    const auto latest = LatestAt(positionUs);
    if (!timed.IsTimed() || timed.IsPause() || latest == m_timed.begin() ||
        m_lines[size_t(*std::prev(latest))].startUs != timed.startUs)
        return 0;
    if (timed.words.empty())
        return timed.text.size();
    qsizetype length = 0;
    // Every word is checked, as word times need not ascend. With words ending at 3 from 1 s and at
    // 6 from 2 s, the length at 1.5 s is 3.
    for (const TimedWord &word : timed.words)
        if (word.startUs <= positionUs)
            length = std::max(length, word.end);
    return length;
}

std::optional<qint64> TimedText::NextChangeAfter(qint64 positionUs) const
{
    // The search is for a strictly later time, so passing in the moment just returned moves on to
    // the next one.
    const auto it = std::upper_bound(m_changes.begin(), m_changes.end(), positionUs);
    if (it == m_changes.end())
        return std::nullopt;
    return *it;
}
