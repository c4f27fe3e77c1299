// The folder that holds Qt's own state for a run, and what runs that were killed left of theirs:
// only this user's folders of that name that no running copy holds are removed.
#include "app/application.h"
#include "platform/desktop/qtstate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

class TempStateTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_temp.isValid()); }
    QString Temp(const QString &name = QString()) const { return m_temp.path() + u'/' + name; }
    bool MakeFolder(const QString &name, bool withState)
    {
        if (!QDir().mkpath(Temp(name)))
            return false;
        QFile state(Temp(name) + u"/QtProject.conf"_s);
        return !withState || (state.open(QIODevice::WriteOnly) && state.write("[FileDialog]\n") > 0);
    }

private:
    QTemporaryDir m_temp;
};

TEST_F(TempStateTest, StaleFoldersOfOursGoAndNothingElse)
{
    // A folder another running copy holds, with its lock as that copy takes it.
    ASSERT_TRUE(MakeFolder(u"grajnik-qt-Zajety"_s, true));
    const int held = ::open(QFile::encodeName(Temp(u"grajnik-qt-Zajety"_s)).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const struct {
        QString name;
        bool stays;
        bool withState;
    } folders[] = {
        {u"grajnik-qt-AbC123"_s, false, false}, // a killed run's, empty
        {u"grajnik-qt-xyz789"_s, false, true},  // a killed run's, with the dialog's state in it
        {u"grajnik-qt-Zajety"_s, true, true},   {u"grajnik-qt-AbC12"_s, true, false}, // not a name of ours
        {u"grajnik-qt-AbC1234"_s, true, false}, {u"grajnik-qt-AbC-12"_s, true, false},
        {u"grajnik-qtAbC1234"_s, true, false},  {u"inny-qt-AbC123"_s, true, false},
    };
    for (const auto &folder : folders)
        if (folder.name != u"grajnik-qt-Zajety"_s)
            ASSERT_TRUE(MakeFolder(folder.name, folder.withState)) << folder.name.toStdString();
    // A link of our name to a folder of ours: the link stays, and so does what it points to.
    ASSERT_TRUE(MakeFolder(u"cel"_s, true));
    ASSERT_TRUE(QFile::link(Temp(u"cel"_s), Temp(u"grajnik-qt-Lacze1"_s)));
    // A file of our name is no folder of ours.
    ASSERT_TRUE(QFile(Temp(u"grajnik-qt-Plik12"_s)).open(QIODevice::WriteOnly));

    RemoveStaleQtStateFolders(Temp());

    for (const auto &folder : folders)
        EXPECT_EQ(QFileInfo::exists(Temp(folder.name)), folder.stays) << folder.name.toStdString();
    EXPECT_TRUE(QFileInfo(Temp(u"grajnik-qt-Lacze1"_s)).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(Temp(u"cel/QtProject.conf"_s)));
    EXPECT_TRUE(QFileInfo(Temp(u"grajnik-qt-Plik12"_s)).isFile());
    EXPECT_TRUE(QFileInfo::exists(Temp(u"grajnik-qt-Zajety/QtProject.conf"_s)));
    ::close(held);
}

// Another user's folder of our name is theirs: it stays (root can make one for a test).
TEST_F(TempStateTest, AnotherUsersFolderStays)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may give a folder to another user";
    ASSERT_TRUE(MakeFolder(u"grajnik-qt-Cudzy1"_s, true));
    const QByteArray native = QFile::encodeName(Temp(u"grajnik-qt-Cudzy1"_s));
    ASSERT_EQ(::chown(native.constData(), 65534, 65534), 0);
    RemoveStaleQtStateFolders(Temp());
    EXPECT_TRUE(QFileInfo::exists(Temp(u"grajnik-qt-Cudzy1/QtProject.conf"_s)));
}

// The run's own folder is held while the run lives: another copy starting then leaves it alone;
// it goes with the run, and a folder of a run that was killed goes at the next start.
TEST_F(TempStateTest, TheRunsOwnFolderIsHeldAndGoesWithTheRun)
{
    QString path;
    {
        QtStateFolder own(Temp());
        path = own.Path();
        ASSERT_FALSE(path.isEmpty());
        EXPECT_TRUE(QFileInfo(path).fileName().startsWith(u"grajnik-qt-"_s));
        ASSERT_TRUE(QFile(path + u"/QtProject.conf"_s).open(QIODevice::WriteOnly));
        RemoveStaleQtStateFolders(Temp());
        EXPECT_TRUE(QFileInfo::exists(path + u"/QtProject.conf"_s));
    }
    EXPECT_FALSE(QFileInfo::exists(path));

    // A killed run: its lock went with its process, its folder stayed.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto *killed = new QtStateFolder(Temp());
        const bool made = !killed->Path().isEmpty();
        ::_exit(made ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(status, 0);
    const QStringList left = QDir(Temp()).entryList({u"grajnik-qt-*"_s}, QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(left.size(), 1);
    RemoveStaleQtStateFolders(Temp());
    EXPECT_TRUE(QDir(Temp()).entryList({u"grajnik-qt-*"_s}, QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

} // namespace
