// Song texts and settings files as people have them: a FIFO, a link to an endless device, a
// socket, a folder or a file far too large where a text file is expected. Each is reported as
// unreadable (or missing, for a folder) and the window stays usable; none may hold it up.
#include "support/window_fixture.h"

#include "platform/files/files.h"
#include "platform/grid/stringgrid.h"
#include "ui_Unit1.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// Ends the test program when a test outlives its time: a read that waits on a FIFO blocks the
// only thread the window has, so the test could never report it itself.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : m_thread([this, limit] {
              std::unique_lock lock(m_mutex);
              if (!m_stopped.wait_for(lock, limit, [this] { return m_done; })) {
                  std::fprintf(stderr, "The window hung: no answer within %d s.\n", int(limit.count()));
                  std::abort();
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_stopped.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_done = false;
    std::thread m_thread;
};

// Presses OK on every message box that comes up while it lives, and keeps what they said.
class BoxAnswerer {
public:
    BoxAnswerer()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            seen.push_back({box->windowTitle(), box->text()});
            box->button(QMessageBox::Ok)->click();
        });
        m_timer.start(10);
    }
    QList<SeenBox> seen;

private:
    QTimer m_timer;
};

enum class Kind { Fifo, DeviceLink, Socket, Folder, TooLarge };

// Makes the strange thing at `path`; false when the system would not.
bool Make(Kind kind, const QString &path, qint64 limit)
{
    const QByteArray native = QFile::encodeName(path);
    switch (kind) {
    case Kind::Fifo:
        return ::mkfifo(native.constData(), 0644) == 0;
    case Kind::DeviceLink: {
        // A link to a device that never ends: the test's own node of the zero device, beside the
        // file (root only; others may make no device node).
        const QByteArray node = native + ".urzadzenie";
        return ::mknod(node.constData(), S_IFCHR | 0644, makedev(1, 5)) == 0 &&
               ::symlink(node.constData(), native.constData()) == 0;
    }
    case Kind::Socket: {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (fd < 0 || static_cast<size_t>(native.size()) >= sizeof address.sun_path)
            return false;
        std::copy(native.begin(), native.end(), address.sun_path);
        // The socket's entry stays in the folder after the socket is closed.
        const bool bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
        ::close(fd);
        return bound;
    }
    case Kind::Folder:
        return QDir().mkpath(path);
    case Kind::TooLarge: {
        // A key line first: if any of it were read, the setting would show.
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("WybierzKatalog=inne\r\n") > 0 && file.resize(limit + 1);
    }
    }
    return false;
}

struct StrangeCase {
    const char *name;
    Kind kind;
    QString reason; // in the error box; empty: no box, the file counts as missing
};

const StrangeCase kCases[] = {
    {"Fifo", Kind::Fifo, u"to nie jest zwykły plik"_s},
    {"LinkToDevice", Kind::DeviceLink, u"to nie jest zwykły plik"_s},
    {"Socket", Kind::Socket, u"to nie jest zwykły plik"_s},
    {"TooLarge", Kind::TooLarge, u"plik jest za duży"_s},
    {"Folder", Kind::Folder, QString()},
};

std::string CaseName(const ::testing::TestParamInfo<StrangeCase> &info)
{
    return info.param.name;
}

std::string Describe(const QList<SeenBox> &boxes)
{
    QStringList lines;
    for (const SeenBox &box : boxes)
        lines << box.caption + u": "_s + box.text;
    return lines.join(u" | "_s).toStdString();
}

class StrangeFiles : public ProgramTest, public ::testing::WithParamInterface<StrangeCase> {
protected:
    void SetUp() override
    {
        m_watchdog = std::make_unique<Watchdog>(std::chrono::seconds(20));
        ProgramTest::SetUp();
    }
    void TearDown() override
    {
        ProgramTest::TearDown();
        m_watchdog.reset();
    }

private:
    std::unique_ptr<Watchdog> m_watchdog;
};

using StrangeSongText = StrangeFiles;
using StrangeSettingsFile = StrangeFiles;

TEST_P(StrangeSongText, IsReportedAndTheSongPlaysOn)
{
    const StrangeCase &c = GetParam();
    if (c.kind == Kind::DeviceLink && ::geteuid() != 0)
        GTEST_SKIP() << "only root may make a device node";
    WriteFile(u"utwory/piosenka.mp3"_s);
    ASSERT_TRUE(Make(c.kind, SongsFolder() + u"/piosenka.txt"_s, files::kSongTextMaxBytes));
    Start();
    BoxAnswerer answerer;
    form().ui().StringGrid1->setRow(1);
    form().pm1_OdtworzClick();

    EXPECT_TRUE(player().playing);
    EXPECT_TRUE(form().ui().sbStop->isEnabled());
    if (c.reason.isEmpty()) {
        EXPECT_TRUE(answerer.seen.isEmpty()) << Describe(answerer.seen);
        EXPECT_EQ(form().ui().RichEdit1->toPlainText().toStdString(), "BŁĄD -?Brak pliku z tekstem piosenki!");
        return;
    }
    ASSERT_EQ(answerer.seen.size(), 1) << Describe(answerer.seen);
    EXPECT_EQ(answerer.seen[0].caption, u"Błąd"_s);
    EXPECT_TRUE(answerer.seen[0].text.contains(u"piosenka.txt"_s)) << Describe(answerer.seen);
    EXPECT_TRUE(answerer.seen[0].text.contains(c.reason)) << Describe(answerer.seen);
    if (c.kind == Kind::TooLarge) {
        EXPECT_TRUE(answerer.seen[0].text.contains(u"1 MB"_s)) << Describe(answerer.seen);
    }
    EXPECT_TRUE(form().ui().RichEdit1->toPlainText().isEmpty());

    // The window goes on: Stop still works.
    form().pm1_StopClick();
    EXPECT_FALSE(player().playing);
}

TEST_P(StrangeSettingsFile, GivesTheDefaultsAndTheWindowComesUp)
{
    const StrangeCase &c = GetParam();
    if (c.kind == Kind::DeviceLink && ::geteuid() != 0)
        GTEST_SKIP() << "only root may make a device node";
    WriteFile(u"utwory/domyslna.mp3"_s);
    WriteFile(u"inne/z innego.mp3"_s);
    ASSERT_TRUE(Make(c.kind, ProgramDir() + u"/brzmik.ini"_s, files::kSettingsFileMaxBytes));
    files::ForgetListings();

    BoxAnswerer answerer;
    Start(false);
    // Read when the options window is made and again when the main window is first shown, and
    // told once.
    const qsizetype boxes = c.reason.isEmpty() ? 0 : 1;
    // Of a file over the limit the whole lines of its first megabyte are read.
    const bool readInPart = c.kind == Kind::TooLarge;
    const QString reason = readInPart ? u"jest większy niż 1 MB"_s : c.reason;
    EXPECT_TRUE(QTest::qWaitFor([&] { return answerer.seen.size() >= boxes; }, 5000)) << Describe(answerer.seen);
    // Every box of the start-up comes while the windows are made and first shown, before the main
    // window can be active: once it is, no further box can come from the start-up.
    form().activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&form()));
    EXPECT_EQ(answerer.seen.size(), boxes) << Describe(answerer.seen);
    for (const SeenBox &box : answerer.seen) {
        EXPECT_EQ(box.caption, u"Błąd"_s);
        EXPECT_TRUE(box.text.contains(u"brzmik.ini"_s)) << box.text.toStdString();
        EXPECT_TRUE(box.text.contains(reason)) << box.text.toStdString();
    }
    EXPECT_EQ(options().SongsDirName().toStdString(), readInPart ? "inne" : "utwory");
    EXPECT_EQ(ListedNames().join(u", "_s).toStdString(), readInPart ? "z innego.mp3" : "domyslna.mp3");
}

INSTANTIATE_TEST_SUITE_P(Kinds, StrangeSongText, ::testing::ValuesIn(kCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Kinds, StrangeSettingsFile, ::testing::ValuesIn(kCases), CaseName);

} // namespace
