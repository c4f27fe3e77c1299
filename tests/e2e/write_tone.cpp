// Writes a tone in a coding the end-to-end test's own tools cannot write, through libsndfile:
//   write_tone KIND FREQUENCY SECONDS PATH    (KIND: ima_adpcm, float64)
#include "tools/soundwriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    struct Kind {
        const char *name;
        int format;
        int rate;
    };
    static constexpr Kind kKinds[] = {{"ima_adpcm", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 22050},
                                      {"float64", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 44100}};
    if (argc == 5) {
        for (const Kind &kind : kKinds) {
            if (std::strcmp(argv[1], kind.name) != 0)
                continue;
            QString error;
            if (sound::WriteTone(QString::fromLocal8Bit(argv[4]), kind.format, kind.rate, 1, std::atof(argv[2]),
                                 std::atof(argv[3]), &error))
                return 0;
            std::fprintf(stderr, "write_tone: %s\n", qPrintable(error));
            return 1;
        }
    }
    std::fprintf(stderr, "usage: write_tone ima_adpcm|float64 FREQUENCY SECONDS PATH\n");
    return 2;
}
