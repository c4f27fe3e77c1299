// Writes the demo song that a fresh program folder gets: a short tune as a WAV file and its
// song text in windows-1250, into the folder named by the first argument.
#include "platform/text/codepage.h"
#include "tools/wavwriter.h"

#include <QDir>
#include <QFile>
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: grajnik_demo FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    const std::uint32_t rate = 22050;
    std::vector<std::int16_t> tune;
    for (const double note : {392.0, 440.0, 493.88, 523.25, 587.33, 523.25, 493.88, 440.0}) {
        const auto part = wav::Tone(note, 0.4, rate, 0.4);
        tune.insert(tune.end(), part.begin(), part.end());
    }
    QByteArray text;
    const bool encoded =
        EncodeCp1250(QStringLiteral(u"Wesoła nuta\r\n\r\nGra muzyka, śpiewa ptak,\r\nżółta łąka, złoty mak.\r\n\r\n"
                                    u"Źdźbło się chwieje, pędzi wiatr,\r\nświat się śmieje – taki ład.\r\n"),
                     &text);
    QFile song(folder + QStringLiteral(u"/Wesoła nuta.wav"));
    QFile lyrics(folder + QStringLiteral(u"/Wesoła nuta.txt"));
    if (!encoded || !song.open(QIODevice::WriteOnly) || song.write(wav::Make(tune, rate, 1)) < 0 ||
        !lyrics.open(QIODevice::WriteOnly) || lyrics.write(text) < 0) {
        std::fprintf(stderr, "grajnik_demo: cannot write the demo song into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
