#pragma once

#include <QByteArray>
#include <QtGlobal>

class QTextDocument;

// Our own small reader of Rich Text Format, enough for song texts written by word processors:
// bold, italic, underline, font size, font colour from the colour table, fonts from the font
// table, paragraph alignment, paragraphs, line breaks, tabs, \'xx bytes and \u characters. A
// font's character set (\fcharset) or code page (\cpg) decides how the bytes of text in it
// decode, the document's code page (windows-1250 unless \ansicpg says otherwise) where it names
// none; its face is shown where the system has it, else a face of its kind (\fswiss: a
// sans-serif one). Style sheets, document information, pictures, objects, field instructions
// and {\* ...} groups are skipped; nothing named in the file is ever run, opened or fetched. Malformed input
// (unbalanced braces, absurd nesting, endless control words or numbers, cut-off escapes) is shown as well as it can be.
// Replaces the document's content. Shows at most `maxCharacters` characters of text (all of it
// when negative): what a file carries besides its text, pictures above all, costs only a quick
// pass, but its text is laid out, and that is what has to be held in check.
void LoadRtfDocument(QTextDocument *document, const QByteArray &rtf, qsizetype maxCharacters = -1);
