/*
 * Derives the program's folder, its settings file, the songs folder and a song's text file from
 * given paths. It works on strings alone, except for the song text, where the disk decides between
 * two extensions.
 */
#include "common/u_paths.h"

#include "platform/files/files.h"
#include "platform/text/strings.h"

qsizetype ExtensionStart(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // A dot in a folder name is no extension: in "/a.b/song" the dot is at 2 and the separator at
    // 4, so the size, 9, is returned and a new extension is appended.
    if (dot < 0 || LastSeparatorIndex(fileName) > dot)
        return fileName.size();
    return dot;
}

QString AppDirOf(const QString &exePath)
{
    const QString exeName = TrimLower(exePath);
    return exeName.left(LastSeparatorIndex(exeName) + 1);
}

QString ConfigFileOf(const QString &appDir)
{
    return appDir + QStringLiteral(u"brzmik.ini");
}

QString SongsDirOf(const QString &appDir, const QString &dirName)
{
    return appDir + TrimLower(dirName) + QStringLiteral(u"/");
}

QString ReplaceExtension(const QString &fileName, const QString &newExtension)
{
    const QString name = TrimLower(fileName);
    const QString extension = TrimLower(newExtension);
    if (name.isEmpty() || extension.isEmpty())
        return QString();
    return name.left(ExtensionStart(name)) + extension;
}

QString NameWithExtension(const QString &fileName, const QString &newExtension)
{
    const QString name = TrimLower(fileName);
    const QString extension = TrimLower(newExtension);
    if (name.isEmpty() || extension.isEmpty())
        return QString();
    const QString filePart = name.mid(LastSeparatorIndex(name) + 1);
    return filePart.left(ExtensionStart(filePart)) + extension;
}

QString SongTextFileOf(const QString &songPath)
{
    const QString text = ReplaceExtension(songPath, QStringLiteral(u".txt"));
    // The ".txt" wins even when an ".lrc" stands beside it; a blank name returns here without a
    // disk check.
    if (text.isEmpty() || files::FileExists(text))
        return text;
    const QString timed = ReplaceExtension(songPath, QStringLiteral(u".lrc"));
    return files::FileExists(timed) ? timed : text;
}
