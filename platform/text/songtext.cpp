/*
 * Picks a decoding for a song file's raw bytes from their first bytes and contents, then gives the
 * text one kind of line end. A byte-order mark is cut off before decoding.
 */
#include "platform/text/songtext.h"

#include "platform/text/codepage.h"

#include <QStringDecoder>

namespace {

bool HasNonAscii(QByteArrayView bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    return false;
}

QString Decode(QStringDecoder::Encoding encoding, QByteArrayView bytes)
{
    // Stateless: a sequence cut off at the end is an error here, not something to wait for.
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    return decoder(bytes);
}

QString NormaliseLineEnds(QString text)
{
    // Pairs go first: were lone CRs replaced before them, each CR LF would become two line ends.
    text.replace(QStringLiteral(u"\r\n"), QStringLiteral(u"\n"));
    text.replace(u'\r', u'\n');
    return text;
}

} // namespace

QString DecodeSongText(const QByteArray &bytes)
{
    const QByteArrayView view(bytes);
    QString text;
    if (view.startsWith("\xEF\xBB\xBF")) {
        text = Decode(QStringDecoder::Utf8, view.sliced(3));
    } else if (view.startsWith("\xFF\xFE")) {
        text = Decode(QStringDecoder::Utf16LE, view.sliced(2));
    } else if (view.startsWith("\xFE\xFF")) {
        text = Decode(QStringDecoder::Utf16BE, view.sliced(2));
    } else if (HasNonAscii(view)) {
        // Kept as a named decoder because hasError() is asked after decoding. One malformed or
        // cut-off sequence sends the whole text to DecodeCp1250.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = utf8(view);
        if (utf8.hasError())
            text = DecodeCp1250(bytes);
    } else {
        text = QString::fromLatin1(bytes);
    }
    return NormaliseLineEnds(std::move(text));
}

bool IsRtfText(QByteArrayView bytes)
{
    return bytes.startsWith("{\\rtf");
}
