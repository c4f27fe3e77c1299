#pragma once

#include <QString>

// Drops every character up to and including the space (U+0000..U+0020) from both ends.
QString TrimText(const QString &text);

// TrimText, then lower-cased. Every path and name that the program compares goes through it.
QString TrimLower(const QString &text);

// Where the last separator of a path is, or -1: the file-name part follows it. On Linux the
// separator is "/"; on Windows "\" and "/" both separate, and so does the colon after a drive
// letter ("c:piosenka.mp3").
qsizetype LastSeparatorIndex(const QString &path);
