// Fuzzes the timed song-text reader (TimedText::Read) on arbitrary file contents, decoded as song
// texts are. Besides crashes and hangs: the shown lines hold no line break, the timed lines are in
// time order, and every answer of the model lies within the text.
#include "platform/text/timedtext.h"
#include "platform/text/songtext.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void Fail(const char *what)
{
    std::fprintf(stderr, "TimedText: %s\n", what);
    std::abort();
}

bool BreaksALine(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c.unicode() == 0xFEFF ||
           c.unicode() == 0xFDD0 || c.unicode() == 0xFDD1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString decoded = DecodeSongText(bytes);
    const std::optional<TimedText> text = TimedText::Read(decoded);
    if (!text)
        return 0;
    const std::vector<TimedLine> &lines = text->Lines();
    qint64 previous = -1;
    for (const TimedLine &line : lines) {
        for (const QChar c : line.text)
            if (BreaksALine(c))
                Fail("a shown line holds a line break");
        if (line.IsTimed()) {
            if (line.startUs < previous)
                Fail("timed lines out of time order");
            previous = line.startUs;
        }
        for (const TimedWord &word : line.words)
            if (word.end < 0 || word.end > line.text.size() || word.startUs < 0)
                Fail("a word outside its line");
    }
    // Walk the changes from the start, as the view does while the song plays.
    qint64 position = -1;
    for (int steps = 0; steps < 64; ++steps) {
        for (const int line : text->SungLines(position)) {
            if (line < 0 || size_t(line) >= lines.size() || lines[size_t(line)].IsPause())
                Fail("a sung line that is no line or a pause");
            const qsizetype length = text->SungLength(line, position);
            if (length < 0 || length > lines[size_t(line)].text.size())
                Fail("more sung than the line holds");
        }
        const std::optional<qint64> next = text->NextChangeAfter(position);
        if (!next)
            break;
        if (*next <= position)
            Fail("the next change is not after the position");
        position = *next;
    }
    return 0;
}
