// The song list at 100,000 songs: a refresh against a bare directory listing of the same folder
// in the same run, one search keystroke that matches nothing, and the memory the list takes.
//
//   list_bench [songs]      (default 100000; the folder also gets songs/10 files of other types)
//
// The first refresh of a process lists the folder into files.cpp's cache and takes its memory
// fresh; every later one finds both ready, as the program's refreshes after start-up do. Both
// are printed, each with its CPU time, beside the bare opendir/readdir listing. The first
// refresh is also run in seven fresh processes of this program, each against its own bare
// listing, for a median. Peak memory is VmHWM: after the empty list is shown, and after the
// refreshes.

#include "common/u_gridtools.h"
#include "platform/files/files.h"
#include "platform/grid/stringgrid.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time of this thread: the machine is shared, so wall time alone says little of our own cost.
double CpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Pages this thread touched for the first time (and a few other minor faults): fresh memory is
// the dearest part of a first refresh on some machines.
long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Kilobytes from /proc/self/status ("VmHWM" is the peak resident set, "VmRSS" the current one).
long StatusKb(const char *field)
{
    FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long value = -1;
    const size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, field, length) == 0 && line[length] == ':')
            value = std::strtol(line + length + 1, nullptr, 10);
    std::fclose(status);
    return value;
}

void Touch(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    ::close(fd);
}

void MakeSongs(const std::string &dir, int songs)
{
    static const char *const stems[] = {"Zażółć gęślą jaźń",    "BALLADA o Łące", "piosenka Źdźbła",  "Śpiew ĆMY",
                                        "Mazurek Dąbrowskiego", "Kołysanka",      "ŻURAWIE odlatują", "Hej sokoły"};
    static const char *const songExtensions[] = {".mp3", ".MP3", ".wav", ".Wav"};
    static const char *const otherExtensions[] = {".txt", ".jpg", ".TXT", ".m3u"};
    char name[256];
    for (int i = 0; i < songs; ++i) {
        // Even numbers MP3, odd WAV, in both letter cases.
        const char *extension = songExtensions[(i % 2) * 2 + (i / 2) % 2];
        std::snprintf(name, sizeof name, "%s %06d%s", stems[i % 8], i, extension);
        Touch(dir + name);
    }
    for (int i = 0; i < songs / 10; ++i) {
        std::snprintf(name, sizeof name, "%s %06d%s", stems[i % 8], i, otherExtensions[i % 4]);
        Touch(dir + name);
    }
}

size_t BareListing(const std::string &dir)
{
    DIR *handle = ::opendir(dir.c_str());
    if (!handle)
        return 0;
    size_t count = 0;
    while (const dirent *entry = ::readdir(handle))
        count += entry->d_name[0] != 0;
    ::closedir(handle);
    return count;
}

// The refresh as the main window runs it.
void Refresh(TStringGrid *grid, const QString &songsDir)
{
    ClearGridRows(grid, 0);
    SetUpGrid(grid, 3, 25);
    AddColumnHeader(grid, QStringLiteral(u"LP"), 65);
    AddColumnHeader(grid, QStringLiteral(u"Nazwa utworu i ścieżka dostępu"), 0);
    AddColumnHeader(grid, QStringLiteral(u"Nazwa utworu"), 640 - 155);
    ScanDirIntoGrid(grid, songsDir, QStringLiteral(u"*.mp3"), 1);
    ScanDirIntoGrid(grid, songsDir, QStringLiteral(u"*.wav"), 1);
    AppendRowIfLastNumbered(grid);
    NumberGridRows(grid);
    QCoreApplication::processEvents();
}

// The same refresh, each step timed, to show where the time goes.
void RefreshInSteps(TStringGrid *grid, const QString &songsDir)
{
    auto start = Clock::now();
    double cpu = CpuMilliseconds();
    long faults = MinorFaults();
    auto step = [&start, &cpu, &faults](const char *what) {
        std::printf("    %-34s %8.2f ms (CPU %.2f ms, %ld page faults, RSS %ld KiB)\n", what, MillisecondsSince(start),
                    CpuMilliseconds() - cpu, MinorFaults() - faults, StatusKb("VmRSS"));
        start = Clock::now();
        cpu = CpuMilliseconds();
        faults = MinorFaults();
    };
    ClearGridRows(grid, 0);
    step("ClearGridRows");
    SetUpGrid(grid, 3, 25);
    AddColumnHeader(grid, QStringLiteral(u"LP"), 65);
    AddColumnHeader(grid, QStringLiteral(u"Nazwa utworu i ścieżka dostępu"), 0);
    AddColumnHeader(grid, QStringLiteral(u"Nazwa utworu"), 640 - 155);
    step("SetUpGrid, AddColumnHeader x3");
    ScanDirIntoGrid(grid, songsDir, QStringLiteral(u"*.mp3"), 1);
    step("ScanDirIntoGrid *.mp3");
    ScanDirIntoGrid(grid, songsDir, QStringLiteral(u"*.wav"), 1);
    step("ScanDirIntoGrid *.wav");
    AppendRowIfLastNumbered(grid);
    NumberGridRows(grid);
    step("NumberGridRows");
    QCoreApplication::processEvents();
    step("pending events (model and view)");
}

// A first refresh happens once per process, as the program's start-up does it: run in a fresh
// process of its own, after a shown empty list and three bare listings (the median is printed
// beside it), and printed as one line for the parent to collect.
int FirstRefreshInThisProcess(const std::string &dir)
{
    TStringGrid grid;
    grid.resize(640, 480);
    grid.show();
    QCoreApplication::processEvents();
    std::vector<double> listing;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        BareListing(dir);
        listing.push_back(MillisecondsSince(start));
    }
    const long rssBefore = StatusKb("VmRSS");
    const auto start = Clock::now();
    const double cpu = CpuMilliseconds();
    // LIST_BENCH_STEPS=1 shows where a fresh process's first refresh spends its time.
    if (qEnvironmentVariableIntValue("LIST_BENCH_STEPS") == 1)
        RefreshInSteps(&grid, QString::fromStdString(dir).toLower());
    else
        Refresh(&grid, QString::fromStdString(dir).toLower());
    const double wall = MillisecondsSince(start);
    std::printf("first-refresh %f %f %f %ld %d\n", Median(listing), wall, CpuMilliseconds() - cpu,
                StatusKb("VmRSS") - rssBefore, grid.RowCount());
    return 0;
}

struct FirstRefresh {
    double bare = 0;
    double wall = 0;
    double cpu = 0;
    long rssKb = 0;
    int rows = 0;
};

bool RunFirstRefreshProcess(const std::string &dir, FirstRefresh *result)
{
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    const std::string command = "'" + self + "' --first-refresh '" + dir + "' 2>/dev/null";
    FILE *child = ::popen(command.c_str(), "r");
    if (!child)
        return false;
    char line[256];
    bool found = false;
    while (std::fgets(line, sizeof line, child))
        found = found || std::sscanf(line, "first-refresh %lf %lf %lf %ld %d", &result->bare, &result->wall,
                                     &result->cpu, &result->rssKb, &result->rows) == 5;
    return ::pclose(child) == 0 && found;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 2 && std::strcmp(argv[1], "--first-refresh") == 0)
        return FirstRefreshInThisProcess(argv[2]);
    const int songs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;

    QTemporaryDir temp;
    if (!temp.isValid())
        return 1;
    const std::string dir = QDir(temp.path()).filePath(QStringLiteral(u"Utwory")).toStdString() + "/";
    ::mkdir(dir.c_str(), 0755);
    std::printf("folder: %s (%d songs, %d other files)\n", dir.c_str(), songs, songs / 10);
    MakeSongs(dir, songs);
    // The listing cache trusts a folder only once its time stamp has settled.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const QString songsDir = QString::fromStdString(dir).toLower();

    TStringGrid grid;
    grid.resize(640, 480);
    grid.show();
    QCoreApplication::processEvents();
    const long emptyPeakKb = StatusKb("VmHWM");

    std::vector<double> listing;
    std::vector<double> listingCpu;
    size_t listed = 0;
    for (int i = 0; i < 7; ++i) {
        const auto start = Clock::now();
        const double cpu = CpuMilliseconds();
        listed = BareListing(dir);
        listingCpu.push_back(CpuMilliseconds() - cpu);
        listing.push_back(MillisecondsSince(start));
    }

    // The program's own listing, cold: what files.cpp adds to the bare listing.
    std::vector<double> cold;
    for (int i = 0; i < 5; ++i) {
        files::ForgetListings();
        const double cpu = CpuMilliseconds();
        size_t visited = 0;
        files::ForEachEntry(songsDir, QStringLiteral(u"*.mp3"), [&](const files::Entry &) { ++visited; });
        cold.push_back(CpuMilliseconds() - cpu);
    }
    files::ForgetListings();

    std::printf("the first refresh, step by step:\n");
    auto start = Clock::now();
    const double firstCpuStart = CpuMilliseconds();
    RefreshInSteps(&grid, songsDir);
    const double firstRefresh = MillisecondsSince(start);
    const double firstRefreshCpu = CpuMilliseconds() - firstCpuStart;
    const long fullPeakKb = StatusKb("VmHWM");
    const int rows = grid.RowCount();

    std::vector<double> refreshes;
    std::vector<double> refreshesCpu;
    for (int i = 0; i < 7; ++i) {
        start = Clock::now();
        const double cpu = CpuMilliseconds();
        Refresh(&grid, songsDir);
        refreshesCpu.push_back(CpuMilliseconds() - cpu);
        refreshes.push_back(MillisecondsSince(start));
    }
    const long peakAfterRepeatsKb = StatusKb("VmHWM");
    std::printf("a repeated refresh, step by step:\n");
    RefreshInSteps(&grid, songsDir);
    {
        size_t visited = 0;
        const auto walkStart = Clock::now();
        const double walkCpu = CpuMilliseconds();
        files::ForEachEntry(songsDir, QStringLiteral(u"*.mp3"), [&](const files::Entry &) { ++visited; });
        files::ForEachEntry(songsDir, QStringLiteral(u"*.wav"), [&](const files::Entry &) { ++visited; });
        std::printf("    (ForEachEntry for both masks alone: %.2f ms, CPU %.2f ms, %zu entries)\n",
                    MillisecondsSince(walkStart), CpuMilliseconds() - walkCpu, visited);
    }

    std::vector<double> searches;
    const QString key = QStringLiteral(u"żadna taka piosenka");
    int result = -1;
    for (int i = 0; i < 101; ++i) {
        start = Clock::now();
        result = SearchGridByPrefix(&grid, 2, key);
        searches.push_back(MillisecondsSince(start));
    }

    const double bare = Median(listing);
    const double bareCpu = Median(listingCpu);
    std::printf("(a) bare listing of %zu entries: median %.2f ms (CPU %.2f ms)\n", listed, bare, bareCpu);
    std::printf("    files::ForEachEntry \"*.mp3\", listing not cached: median CPU %.2f ms\n", Median(cold));
    std::printf("    refresh, first in this process (listing not cached yet): %.2f ms, %.2fx the bare listing; CPU "
                "%.2f ms, %.2fx\n",
                firstRefresh, firstRefresh / bare, firstRefreshCpu, firstRefreshCpu / bareCpu);
    std::vector<double> ratios;
    std::vector<double> firstWalls;
    std::vector<double> firstRss;
    for (int i = 0; i < 7; ++i) {
        FirstRefresh first;
        if (!RunFirstRefreshProcess(dir, &first) || first.rows != rows) {
            std::printf("    a first refresh in a process of its own failed\n");
            return 1;
        }
        ratios.push_back(first.wall / first.bare);
        firstWalls.push_back(first.wall);
        firstRss.push_back(double(first.rssKb));
        std::printf("    first refresh in a fresh process: %.2f ms against a bare listing of %.2f ms (%.2fx), "
                    "CPU %.2f ms, RSS +%ld KiB\n",
                    first.wall, first.bare, first.wall / first.bare, first.cpu, first.rssKb);
    }
    std::printf("(b) refresh, first in a process (7 fresh processes): median %.2f ms, median %.2fx its bare listing; "
                "RSS +%.0f KiB\n",
                Median(firstWalls), Median(ratios), Median(firstRss));
    std::printf("    refresh, repeated: median %.2f ms, %.2fx the bare listing (RowCount %d)\n", Median(refreshes),
                Median(refreshes) / bare, rows);
    std::printf("    refresh, repeated, CPU time: median %.2f ms, %.2fx the bare listing's CPU time\n",
                Median(refreshesCpu), Median(refreshesCpu) / bareCpu);
    std::printf("(c) search with no match: median %.3f ms (result %d)\n", Median(searches), result);
    std::printf("(d) peak RSS: empty list %ld KiB, after the first refresh %ld KiB, after all refreshes %ld KiB\n",
                emptyPeakKb, fullPeakKb, peakAfterRepeatsKb);
    std::printf("    %.0f bytes per song (first refresh), %.0f bytes per song (all refreshes)\n",
                double(fullPeakKb - emptyPeakKb) * 1024.0 / songs,
                double(peakAfterRepeatsKb - emptyPeakKb) * 1024.0 / songs);
    // More refreshes for a profiler to look at, when asked: LIST_BENCH_EXTRA_REFRESHES=n.
    const int extra = qEnvironmentVariableIntValue("LIST_BENCH_EXTRA_REFRESHES");
    for (int i = 0; i < extra; ++i)
        Refresh(&grid, songsDir);
    return 0;
}
