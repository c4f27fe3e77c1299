#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

// The Central European code page (windows-1250), through Qt's converters.
QString DecodeCp1250(const QByteArray &bytes);
// Returns false (and leaves *out as Qt made it) when a character has no windows-1250 byte.
bool EncodeCp1250(const QString &text, QByteArray *out);

// Whether the platform has the Windows code page `page` (single-byte as 1251, or two bytes a
// character as 932), for a Qt without converters of its own.
bool HasCodePage(int page);

// Text in a Windows code page of the platform (windows-1250 where it has not the page), decoded
// piece by piece as Qt's own decoders do: a character whose bytes the end of one piece cuts
// waits for the rest in the next, and a byte of no character comes out as a stand-in character.
class CodePageDecoder {
public:
    explicit CodePageDecoder(int page);
    QString decode(QByteArrayView bytes);

private:
    int m_page;
    // Each platform keeps a cut character in one of these: the system's converters are given
    // whole characters only; Qt's keep what is left over themselves.
    [[maybe_unused]] QByteArray m_cut; // the first bytes of a character the last piece ended within
    [[maybe_unused]] QStringDecoder m_qt;
};
