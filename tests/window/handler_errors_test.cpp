// Errors in handlers: the ones the program reports are shown by the handler itself, and nothing
// is thrown out of it; the ones it ignores on purpose show the user nothing, but leave a debug
// line in the "grajnik" logging category, so that "why did it not play?" has an answer.
#include "support/window_fixture.h"

#include "platform/files/files.h"
#include "platform/grid/stringgrid.h"
#include "platform/log.h"
#include "ui_Unit1.h"

#include <QApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QMessageBox>
#include <functional>
#include <iterator>
#include <sys/stat.h>

namespace {

QStringList g_lines;
QtMessageHandler g_previousHandler = nullptr;

void CollectGrajnikLines(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg && context.category && qstrcmp(context.category, "grajnik") == 0)
        g_lines << message;
    else if (g_previousHandler)
        g_previousHandler(type, context, message);
}

class DiscardedErrors : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        g_lines.clear();
        g_previousHandler = qInstallMessageHandler(CollectGrajnikLines);
    }

    void TearDown() override
    {
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(g_previousHandler);
        ProgramTest::TearDown();
    }
};

TEST_F(DiscardedErrors, LeaveADebugLineOnlyWhenAskedAndShowNothing)
{
    ASSERT_TRUE(qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"));
    EXPECT_FALSE(lcGrajnik().isDebugEnabled()) << "the category must be quiet by default";

    WriteFile(u"utwory/zepsuta.wav"_s);
    Start();
    const QString song = form().SongsDir() + u"zepsuta.wav"_s;
    player().unplayable << song;
    form().SetOpenDialogRunner([](QFileDialog *) { return QString(); });

    const struct {
        const char *what;
        std::function<void()> run;
        QString expected;
    } cases[] = {
        {"a song that cannot be played",
         [this] {
             form().ui().StringGrid1->setRow(1);
             form().pm1_OdtworzClick();
         },
         song},
        {"a Stop with nothing open", [this] { form().pm1_StopClick(); }, u"Stop"_s},
        {"a cancelled import", [this] { form().pm1_PobierzMP3iWAVClick(); }, u"Import"_s},
    };
    for (const bool enabled : {false, true}) {
        QLoggingCategory::setFilterRules(enabled ? u"grajnik.debug=true"_s : QString());
        for (const auto &c : cases) {
            g_lines.clear();
            c.run();
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << c.what;
            if (enabled)
                EXPECT_EQ(g_lines.filter(c.expected).size(), 1)
                    << c.what << ": " << g_lines.join(u" | "_s).toStdString();
            else
                EXPECT_TRUE(g_lines.isEmpty()) << c.what << ": " << g_lines.join(u" | "_s).toStdString();
        }
    }
}

TEST_F(ProgramTest, AnUnreadableSettingsFileIsReportedByTheOptionsWindowsHandlers)
{
    Start();
    const QString config = ProgramDir() + u"/brzmik.ini"_s;
    ASSERT_EQ(::mkfifo(QFile::encodeName(config).constData(), 0644), 0);
    files::ForgetListings();
    // FormCreate leaves the telling to the next load, once a window is up; each of the others
    // tells a failure it is the first to meet (here the file's mode changes before each).
    const struct {
        const char *handler;
        std::function<void()> run;
        bool tells;
    } cases[] = {
        {"FormShow", [this] { options().FormShow(); }, true},
        {"FormClose", [this] { options().FormClose(); }, true},
        {"FormCreate", [this] { options().FormCreate(); }, false},
    };
    // Outlives the loop: an answer armed for a box that never comes stays armed a while.
    SeenBox seenBoxes[std::size(cases)];
    mode_t mode = 0600;
    for (const auto &c : cases) {
        SeenBox &seen = seenBoxes[&c - cases];
        ASSERT_EQ(::chmod(QFile::encodeName(config).constData(), mode++), 0);
        AnswerNextModal([&seen](QWidget *box) { PressMessageBoxButton(box, QMessageBox::Ok, &seen); });
        // The box is modal: it has been answered by the time the handler returns.
        EXPECT_NO_THROW(c.run()) << c.handler;
        if (!c.tells) {
            EXPECT_EQ(seen.caption, QString()) << c.handler;
            continue;
        }
        EXPECT_EQ(seen.caption, u"Błąd"_s) << c.handler;
        EXPECT_TRUE(seen.text.contains(u"brzmik.ini"_s)) << c.handler << ": " << seen.text.toStdString();
    }
}

} // namespace
