#pragma once

#include "platform/text/tcolor.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <cstdint>

class QByteArray;
class QCheckBox;
class QLineEdit;
class QWidget;

// The settings file: key=value lines in windows-1250. Every key passed here includes its
// trailing "=" ("WybierzKatalog="); letter case of keys is ignored, values keep theirs.

// `character` repeated `count` times; empty for a count below 1.
QString RepeatChar(int count, QChar character);
// The trimmed text padded with one space and `fill` characters to exactly `width`; an empty
// text, or one already `width` long or longer, comes back trimmed only.
QString PadText(const QString &text, QChar fill, int width, bool fillOnRight);

// The file's lines (ending at CR LF, a lone CR or a lone LF), trimmed, in file order; a line
// equal to an earlier one after lower-casing is dropped. Runs in time linear in the input. The
// bytes are windows-1250, or UTF-8 when they begin with its byte-order mark.
QStringList KeyValueLinesFromBytes(const QByteArray &bytes);
// What a load left unread of a file larger than files::kSettingsFileMaxBytes.
struct UnreadPart {
    qint64 bytes = 0;    // 0: the whole file was read
    qint64 fromLine = 0; // the number of the first line not read, counted from 1
};
// KeyValueLinesFromBytes of the file; a missing file gives an empty list. Of a file larger than
// files::kSettingsFileMaxBytes the whole lines of its first files::kSettingsFileMaxBytes bytes
// are read, and `unread` (when given) learns what was left. Throws files::IoError when the file
// exists but cannot be read or is no regular file (a FIFO, a device, a socket).
QStringList LoadKeyValueFile(const QString &fileName, UnreadPart *unread = nullptr);
// How many bytes of `bytes` its whole lines take: up to and including its last CR or LF.
qsizetype WholeLinesLength(QByteArrayView bytes);
// The trimmed value of the first line that begins with `key`; empty when there is none.
QString FindKeyValue(const QStringList &list, const QString &key);

// The first character of the text that would end a line of the settings file (CR or LF), or a
// null character when there is none: every other character can stand inside a line.
QChar FirstLineBreak(const QString &text);

QString ReadTextKey(const QStringList &list, const QString &key, const QString &defaultText);
// Ticked for a value starting with T, Y or 1 (either case); an empty value gives the default.
void ReadCheckKey(const QStringList &list, QCheckBox *checkBox, const QString &key, bool defaultChecked);
void ReadMaskKey(const QStringList &list, QLineEdit *edit, const QString &key, const QString &defaultText);
// Sets the panel's colour (0 for a value that does not convert) and turns its caption black.
void ReadColorKey(const QStringList &list, QWidget *panel, const QString &key, TColor defaultColor);

// Leading spaces, an optional sign, then decimal digits or hexadecimal ones introduced by "$",
// "x", "X", "0x" or "0X", and nothing after them. Anything else, or a value outside the signed
// 32-bit range, does not convert: false, and *out is left alone.
bool ConvertIntegerValue(const QString &text, std::int32_t *out);
bool ConvertColorValue(const QString &text, TColor *out);
