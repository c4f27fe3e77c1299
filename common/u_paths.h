#pragma once

#include <QString>

// The program's paths. Every path the program builds is lower-cased in its directory part: the
// file services below resolve it to the entry that really exists.

// The program's folder (lower-cased, with its separator) for the program file `exePath`, the
// settings file in it, and the songs folder of a folder name from the settings.
QString AppDirOf(const QString &exePath);
QString ConfigFileOf(const QString &appDir);
QString SongsDirOf(const QString &appDir, const QString &dirName);

// Where the extension of `fileName` begins: its last "." when no separator follows it, else its size.
qsizetype ExtensionStart(const QString &fileName);

// The file name with its extension replaced; empty when either argument is blank.
QString ReplaceExtension(const QString &fileName, const QString &newExtension);
// The file-name part of fileName with its extension replaced; empty when either is blank.
QString NameWithExtension(const QString &fileName, const QString &newExtension);

// The song-text file of the song `songPath`: the ".txt" beside it, or, when there is none, the
// ".lrc" of the same name if that exists; the ".txt" path when neither does. Empty for a blank name.
QString SongTextFileOf(const QString &songPath);
