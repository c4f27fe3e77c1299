#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

// Song texts with time stamps (the LRC form): lyric lines that begin with "[mm:ss.xx]", read into
// the lines to show, each with the moment it is sung, and asked which line is sung at a moment.
//
// A time stamp is "[" minutes ":" seconds [fraction] "]": one to six digits of minutes (any
// number of them, past 59 too), exactly two digits of seconds from 00 to 59, and an optional
// fraction: "." with one, two or three digits (tenths, hundredths, milliseconds) or ":" with
// exactly two digits (hundredths; "[01:00:00]" is one minute, never an hour). Anything else in
// brackets, a negative or a longer minute field included, is no stamp and stays text.
//
// A line is stamped when, after a byte-order mark and blanks, it begins with one or more stamps,
// blanks allowed between them; its lyric is the rest of the line, trimmed. A line that is all
// "[name:value]" (name: an ASCII letter, then letters, digits, "_" or "-") before the first
// stamped line is a tag: "ti" (title), "ar" (artist) and "offset" are used, every other one is
// dropped; the names are compared without letter case.
//
// The text is timed when all of these hold, else it is no timed text and is shown as it is:
//   - at least two lines are stamped;
//   - the stamped lines are at least as many as the other lines that are neither blank nor tags;
//   - at least one stamp is not zero (a template of "[00:00.00]" lines is not timed);
//   - the lines to show, repeats included, are not more than 4 times the text's length plus
//     64 Ki characters (a stamp before every character of a long line is not timed).
// So a plain text with verse marks ("[Refren]", "[x2]") or a stamp or two in its prose stays
// plain.
//
// In a timed text:
//   - a line with several stamps is shown once for each of them, at that time;
//   - the shown lines are in time order; lines of equal time keep their order in the file;
//   - a stamped line without words is a pause: at its time no line is sung;
//   - an unstamped line is shown after the line that stands before it in the file (at the top
//     when none is stamped before it) and is never sung;
//   - "[offset:ms]" (a sign, "+" or "-", blanks and a fraction of a millisecond allowed) moves
//     every time: a positive value makes the lines come sooner; a time below zero is held at
//     zero; the first offset tag counts;
//   - "<mm:ss.xx>" inside a lyric (same forms as above, in angle brackets) marks when the words
//     after it are sung; the stamps are not shown. Word times belong to the line's earliest
//     stamp and move with each of its other stamps. Text before the first word stamp is sung
//     at the line's time;
//   - a title and an artist from the tags head the text, in one line, with a blank line after.
// Shown lines hold no line break, no paragraph separator and no byte-order mark.

struct TimedWord {
    qint64 startUs = 0;
    // Where the word ends in the line's text: the text up to here is sung from startUs on.
    qsizetype end = 0;
};

struct TimedLine {
    QString text;
    // When the line is sung; -1 for a line that is never sung (unstamped, heading).
    qint64 startUs = -1;
    // In time order; empty for a line without word stamps.
    std::vector<TimedWord> words;

    bool IsTimed() const { return startUs >= 0; }
    // A stamped line without words: nothing is sung while it is the latest.
    bool IsPause() const { return IsTimed() && text.isEmpty(); }
};

class TimedText {
public:
    // The timed text of a decoded song text, or nothing when it is no timed text (see above).
    // Runs in time O(n log n) in the text's length.
    static std::optional<TimedText> Read(const QString &text);

    const std::vector<TimedLine> &Lines() const { return m_lines; }
    QString Title() const { return m_title; }
    QString Artist() const { return m_artist; }
    // The shown lines joined with "\n": line i is block i of a document made of it.
    QString ShownText() const;

    // The lines sung at `positionUs`: those of the latest time at or before it that have words,
    // in order. None before the first stamp and during a pause.
    std::vector<int> SungLines(qint64 positionUs) const;
    // How much of line `line`'s text is sung at `positionUs`: up to the end of its latest word
    // started by then; the whole line when it has no word stamps and is sung; 0 otherwise.
    qsizetype SungLength(int line, qint64 positionUs) const;
    // The first moment after `positionUs` at which a line or a word begins; nothing after the last.
    std::optional<qint64> NextChangeAfter(qint64 positionUs) const;

private:
    // Just after the last line in m_timed that begins at or before the position.
    std::vector<int>::const_iterator LatestAt(qint64 positionUs) const;

    std::vector<TimedLine> m_lines;
    // Lines with a time, in time order (indices into m_lines).
    std::vector<int> m_timed;
    // Every moment a line or a word begins, ascending, without repeats.
    std::vector<qint64> m_changes;
    QString m_title;
    QString m_artist;
};
