// Playing a song from a big songs folder, stopping it, opening songs of every size and kind,
// and reading large RTF song texts.
//
// The songs folder holds 100,000 (empty) files and one 10 MB MP3 whose real name has capitals;
// the program asks for the lower-cased path, so every play resolves the name case-insensitively
// from the cached listing of the folder. The play sequence is the one the program runs for a
// song (PlayFile: does the file exist, then Close, set the name, Open, Play), and the whole Play
// command of the window. Open then Play is timed on its own for a 3-minute and a 3-hour MP3, a
// 500 MB WAV and an IMA ADPCM WAV, with the device already open. SDL's dummy driver stands in
// for the sound card unless SDL_AUDIODRIVER names another. Targets: play at most 10 ms median,
// Open then Play at most 5 ms median, Stop at most 1 ms median.
//
//   play_bench [--benchmark_filter=...]
#include "app/Unit1.h"
#include "app/u_opc.h"
#include "common/u_controls.h"
#include "common/u_paths.h"
#include "platform/files/files.h"
#include "platform/grid/stringgrid.h"
#include "platform/sound/mediaplayer.h"
#include "platform/text/richtext.h"
#include "platform/text/strings.h"
#include "tools/soundwriter.h"
#include "tools/wavwriter.h"
#include "ui_Unit1.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kSongFiles = 100000;
constexpr qint64 kBigSongBytes = 10 * 1024 * 1024;

struct SongsFolder {
    QTemporaryDir root;
    QString songPath; // lower-cased, as the program builds it
    QString error;
};

// CBR frames without the encoder's info frame can be repeated into one longer, valid stream.
QByteArray EncodeMp3Frames(const QString &dir, QString *error)
{
    const QString lame = QStandardPaths::findExecutable(QStringLiteral(u"lame"));
    if (lame.isEmpty()) {
        *error = QStringLiteral(u"the lame encoder is not installed");
        return {};
    }
    const QString wavPath = dir + QStringLiteral(u"/source.wav");
    const QString mp3Path = dir + QStringLiteral(u"/source.mp3");
    QFile wavFile(wavPath);
    const QByteArray wavBytes = wav::Make(wav::Tone(440.0, 20.0, 44100), 44100, 1);
    if (!wavFile.open(QIODevice::WriteOnly) || wavFile.write(wavBytes) != wavBytes.size()) {
        *error = QStringLiteral(u"cannot write ") + wavPath;
        return {};
    }
    wavFile.close();
    QProcess process;
    process.start(lame, {QStringLiteral(u"--silent"), QStringLiteral(u"-t"), QStringLiteral(u"-b"),
                         QStringLiteral(u"128"), wavPath, mp3Path});
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        *error = QStringLiteral(u"lame failed");
        return {};
    }
    QFile mp3(mp3Path);
    if (!mp3.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral(u"cannot read ") + mp3Path;
        return {};
    }
    return mp3.readAll();
}

SongsFolder &Folder()
{
    static SongsFolder folder = [] {
        SongsFolder made;
        const QString songs = made.root.path() + QStringLiteral(u"/Utwory");
        if (!made.root.isValid() || !QDir().mkdir(songs)) {
            made.error = QStringLiteral(u"cannot make the songs folder");
            return made;
        }
        const QByteArray frames = EncodeMp3Frames(made.root.path(), &made.error);
        if (frames.isEmpty())
            return made;
        const QByteArray nativeSongs = QFile::encodeName(songs);
        for (int i = 0; i < kSongFiles; ++i) {
            const QByteArray name =
                nativeSongs + "/Piosenka " + QByteArray::number(i).rightJustified(6, '0') + (i % 2 ? ".mp3" : ".wav");
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0) {
                made.error = QStringLiteral(u"cannot create the song files");
                return made;
            }
            ::close(fd);
        }
        QFile big(songs + QStringLiteral(u"/Wielka Piosenka.MP3"));
        if (!big.open(QIODevice::WriteOnly)) {
            made.error = QStringLiteral(u"cannot create the big song");
            return made;
        }
        while (big.size() < kBigSongBytes)
            big.write(frames);
        big.close();
        made.songPath = TrimLower(songs + QStringLiteral(u"/Wielka Piosenka.MP3"));
        // A listing taken within moments of the folder's last change is not trusted by the
        // cache; let the folder settle so the bench measures the steady state.
        QThread::msleep(150);
        return made;
    }();
    return folder;
}

double Milliseconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Per-call times as counters: the median is what the targets are about.
void ReportTimes(benchmark::State &state, std::vector<double> times, double targetMs)
{
    if (times.empty())
        return;
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    state.counters["median_ms"] = median;
    state.counters["p90_ms"] = times[times.size() * 9 / 10];
    state.counters["max_ms"] = times.back();
    if (targetMs > 0)
        state.counters["target_ms"] = targetMs;
    if (targetMs > 0 && median > targetMs)
        state.SkipWithError("median above the target");
}

// Plays through the program's own PlayFile; tells whether the song ended up open.
bool PlaySong(TMediaPlayer &player, const QString &name)
{
    PlayFile(player, name);
    try {
        player.Stop(); // throws when nothing is open
        player.Play();
    } catch (const MediaError &) {
        return false;
    }
    return player.FileName() == name;
}

void BM_PlayFile(benchmark::State &state)
{
    SongsFolder &folder = Folder();
    if (!folder.error.isEmpty()) {
        state.SkipWithError(folder.error.toUtf8().constData());
        return;
    }
    auto player = CreateSdlMediaPlayer();
    const bool coldListing = state.range(0) != 0;
    if (!PlaySong(*player, folder.songPath)) { // opens the audio device, lists the folder once
        state.SkipWithError("the song does not play");
        return;
    }
    std::vector<double> times;
    for (auto _ : state) {
        if (coldListing)
            files::ForgetListings();
        const auto start = std::chrono::steady_clock::now();
        PlayFile(*player, folder.songPath);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        times.push_back(Milliseconds(elapsed));
    }
    ReportTimes(state, std::move(times), coldListing ? 0 : 10.0);
}
// Arg 0: the steady state. Arg 1: the folder listed anew on every play, for comparison only.
BENCHMARK(BM_PlayFile)->Arg(0)->Arg(1)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_Stop(benchmark::State &state)
{
    SongsFolder &folder = Folder();
    if (!folder.error.isEmpty()) {
        state.SkipWithError(folder.error.toUtf8().constData());
        return;
    }
    auto player = CreateSdlMediaPlayer();
    if (!PlaySong(*player, folder.songPath)) {
        state.SkipWithError("the song does not play");
        return;
    }
    std::vector<double> times;
    for (auto _ : state) {
        player->Play();
        const auto start = std::chrono::steady_clock::now();
        player->Stop();
        const auto elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        times.push_back(Milliseconds(elapsed));
    }
    ReportTimes(state, std::move(times), 1.0);
}
BENCHMARK(BM_Stop)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);

// The songs whose Open then Play is timed, each in a folder of a few files.
struct SongKind {
    const char *name;
    QString path;
};

struct SongKinds {
    QTemporaryDir root;
    std::vector<SongKind> songs;
    QString error;
};

bool RepeatInto(const QString &path, const QByteArray &head, const QByteArray &block, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(head) != head.size())
        return false;
    for (qint64 written = 0; written < bytes; written += block.size())
        if (file.write(block) != block.size())
            return false;
    return true;
}

SongKinds &Kinds()
{
    static SongKinds kinds = [] {
        SongKinds made;
        if (!made.root.isValid()) {
            made.error = QStringLiteral(u"cannot make a temporary folder");
            return made;
        }
        const QString dir = made.root.path();
        const QByteArray frames = EncodeMp3Frames(dir, &made.error); // 20 s
        if (frames.isEmpty())
            return made;
        // 500 MB of 16-bit stereo samples: a second of tone repeated.
        const auto second = wav::Tone(440.0, 1.0, 44100);
        std::vector<std::int16_t> stereo;
        for (const std::int16_t s : second)
            stereo.insert(stereo.end(), {s, s});
        const QByteArray secondSamples = wav::Make(stereo, 44100, 2).mid(44);
        const qint64 seconds = (qint64(500) << 20) / secondSamples.size() + 1;
        QByteArray header = wav::Make({}, 44100, 2);
        header.truncate(4);
        wav::AppendLe(header, static_cast<std::uint32_t>(36 + seconds * secondSamples.size()), 4);
        header += wav::Make({}, 44100, 2).mid(8, 32);
        wav::AppendLe(header, static_cast<std::uint32_t>(seconds * secondSamples.size()), 4);
        made.songs = {{"mp3_3min", dir + QStringLiteral(u"/trzy minuty.mp3")},
                      {"mp3_3h", dir + QStringLiteral(u"/trzy godziny.mp3")},
                      {"wav_500MB", dir + QStringLiteral(u"/duzy.wav")},
                      {"wav_ima_adpcm", dir + QStringLiteral(u"/dyktafon.wav")}};
        if (!RepeatInto(made.songs[0].path, {}, frames, 9 * frames.size() - 1) ||
            !RepeatInto(made.songs[1].path, {}, frames, 540 * frames.size() - 1) ||
            !RepeatInto(made.songs[2].path, header, secondSamples, (seconds - 1) * secondSamples.size() + 1) ||
            !sound::WriteTone(made.songs[3].path, SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 22050, 1, 440.0, 180.0,
                              &made.error)) {
            if (made.error.isEmpty())
                made.error = QStringLiteral(u"cannot write the songs");
            return made;
        }
        return made;
    }();
    return kinds;
}

// Open then Play of one song, the device already open and the song's file in the page cache.
void BM_OpenPlay(benchmark::State &state)
{
    SongKinds &kinds = Kinds();
    if (!kinds.error.isEmpty()) {
        state.SkipWithError(kinds.error.toUtf8().constData());
        return;
    }
    const SongKind &song = kinds.songs[static_cast<size_t>(state.range(0))];
    state.SetLabel(std::string(song.name) + " " + std::to_string(QFileInfo(song.path).size() >> 20) + " MB");
    auto player = CreateSdlMediaPlayer();
    const QString path = TrimLower(song.path);
    if (!PlaySong(*player, path)) { // opens the device
        state.SkipWithError((std::string(song.name) + ": the song does not play").c_str());
        return;
    }
    std::vector<double> times;
    for (auto _ : state) {
        player->Close();
        const auto start = std::chrono::steady_clock::now();
        player->setFileName(path);
        player->Open();
        player->Play();
        const auto elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        times.push_back(Milliseconds(elapsed));
    }
    ReportTimes(state, std::move(times), 5.0);
}
BENCHMARK(BM_OpenPlay)->DenseRange(0, 3)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

// A song text of `size` bytes: verses with bold titles, colours, Polish letters as \'xx and \u.
QByteArray LargeRtf(qint64 size = 20 * 1024 * 1024)
{
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1250{\\fonttbl{\\f0 Arial;}}{\\colortbl ;\\red200\\green0\\blue0;}\n";
    int verse = 0;
    while (rtf.size() < size) {
        rtf += "{\\b\\fs28 Zwrotka " + QByteArray::number(++verse) + "}\\par\n";
        for (int line = 0; line < 4; ++line)
            rtf += "\\cf1 Za\\'bf\\'f3\\'b3\\'e6\\cf0  g\\u281?\\'9cl\\'b9 ja\\'9f\\'f1, {\\i pi\\'eaknie} \\ul "
                   "gra\\ulnone  muzyka\\line\n";
        rtf += "\\par\n";
    }
    return rtf + "}";
}

// 20 MB of hostile input: endless nesting, a huge control word and number, cut-off escapes.
QByteArray HostileRtf()
{
    QByteArray rtf = "{\\rtf1 ";
    rtf += QByteArray(8 * 1024 * 1024, '{');
    rtf += "\\" + QByteArray(2 * 1024 * 1024, 'x') + " \\fs" + QByteArray(2 * 1024 * 1024, '9') + " tekst";
    rtf += QByteArray(4 * 1024 * 1024, '}');
    while (rtf.size() < 20 * 1024 * 1024)
        rtf += "a\\'4}{\\'";
    return rtf;
}

void LoadRtf(benchmark::State &state, const QByteArray &rtf, qsizetype maxCharacters = -1)
{
    std::vector<double> times;
    for (auto _ : state) {
        QTextDocument document;
        const auto start = std::chrono::steady_clock::now();
        LoadRtfDocument(&document, rtf, maxCharacters);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(document.characterCount());
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        times.push_back(Milliseconds(elapsed));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * rtf.size());
    ReportTimes(state, std::move(times), 0);
}

void BM_LoadRtf20MB(benchmark::State &state)
{
    static const QByteArray rtf = LargeRtf();
    LoadRtf(state, rtf);
}
BENCHMARK(BM_LoadRtf20MB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_LoadHostileRtf20MB(benchmark::State &state)
{
    static const QByteArray rtf = HostileRtf();
    LoadRtf(state, rtf);
}
BENCHMARK(BM_LoadHostileRtf20MB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The largest RTF song text the program reads, as the song-text view loads it: the text shown
// is held to the plain text's limit, which is what keeps the window from freezing.
void BM_LoadLargestSongTextRtf(benchmark::State &state)
{
    static const QByteArray rtf = LargeRtf(files::kRtfSongTextMaxBytes);
    LoadRtf(state, rtf, files::kSongTextMaxBytes);
}
BENCHMARK(BM_LoadLargestSongTextRtf)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The Play command as the window runs it: the current row's path, the text view emptied, the
// song played, its text file loaded and shown; on a list of all 100,000 songs.
void BM_PlayCommand(benchmark::State &state)
{
    SongsFolder &folder = Folder();
    if (!folder.error.isEmpty()) {
        state.SkipWithError(folder.error.toUtf8().constData());
        return;
    }
    QFile lyrics(folder.root.path() + QStringLiteral(u"/Utwory/Wielka Piosenka.txt"));
    if (!lyrics.exists() &&
        (!lyrics.open(QIODevice::WriteOnly) || lyrics.write("Zwrotka pierwsza\r\nRefren\r\n") < 0)) {
        state.SkipWithError("cannot write the song text");
        return;
    }
    lyrics.close();
    QThread::msleep(150); // let the folder settle, as above
    const QString exePath = folder.root.path() + QStringLiteral(u"/brzmik");
    TfrmOpcje options(AppDirOf(exePath));
    TForm1 form(options, exePath, CreateSdlMediaPlayer());
    form.show(); // lists the 100,000 songs
    form.ui().EditSzukaj->setText(QStringLiteral(u"wielka"));
    const TStringGrid *grid = form.ui().StringGrid1;
    if (grid->Cells(1, grid->Row()) != folder.songPath) {
        state.SkipWithError("the search did not find the song");
    } else {
        std::vector<double> times;
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            form.pm1_OdtworzClick();
            const auto elapsed = std::chrono::steady_clock::now() - start;
            state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
            times.push_back(Milliseconds(elapsed));
        }
        if (!form.ui().RichEdit1->toPlainText().startsWith(QStringLiteral(u"Zwrotka pierwsza\nRefren")))
            state.SkipWithError("the song text was not shown");
        ReportTimes(state, std::move(times), 10.0);
    }
    form.hide();
}
BENCHMARK(BM_PlayCommand)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qgetenv("SDL_AUDIODRIVER").isEmpty())
        qputenv("SDL_AUDIODRIVER", "dummy");
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv); // text documents need fonts; the Play command needs its window
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
