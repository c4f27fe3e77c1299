#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// A song-text file's bytes as text. A byte-order mark decides first (UTF-8, UTF-16 LE or BE);
// without one, bytes that are valid UTF-8 and not plain ASCII are read as UTF-8, everything
// else as windows-1250, the code page the song texts were written in. CR LF, LF and a lone CR
// each end a line and come out as "\n"; blank lines stay.
QString DecodeSongText(const QByteArray &bytes);

// Whether the content is Rich Text Format (it begins with "{\rtf").
bool IsRtfText(QByteArrayView bytes);
