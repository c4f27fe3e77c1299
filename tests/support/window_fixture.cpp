/*
 * Runs the program's real windows in a temporary folder, with a fake player that notes each
 * command and changes a few plain fields instead of making sound. A test writes its files first
 * and then calls Start, which builds the options window, the player and the main window in that
 * order; TearDown takes the windows down the other way round. Modal boxes block the code that
 * opens them, so their answers are queued beforehand and run from timers inside the box's own
 * event loop. A counter raised at the end of each test makes answers left over from it do nothing.
 */
#include "support/window_fixture.h"

#include "common/u_paths.h"
#include "platform/files/files.h"
#include "platform/grid/stringgrid.h"
#include "ui_Unit1.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <algorithm>

void FakePlayer::Close()
{
    calls << QStringLiteral(u"Close");
    isOpen = false;
    playing = false;
}

void FakePlayer::setFileName(const QString &fileName)
{
    calls << QStringLiteral(u"FileName=") + fileName;
    m_fileName = fileName;
}

// The hook runs before the name is checked, so it can still change what is unplayable, and isOpen
// keeps its former value meanwhile. A failed Open leaves isOpen as it was.
void FakePlayer::Open()
{
    calls << QStringLiteral(u"Open");
    if (whileOpening)
        whileOpening();
    if (unplayable.contains(m_fileName))
        throw MediaError("cannot play");
    isOpen = true;
}

// With nothing open, Play is noted but does nothing and does not throw, unlike Stop, Pause and
// Resume. It starts from position 0, where Resume keeps the position.
void FakePlayer::Play()
{
    calls << QStringLiteral(u"Play");
    if (isOpen) {
        playing = true;
        positionUs = 0;
    }
}

void FakePlayer::Stop()
{
    calls << QStringLiteral(u"Stop");
    if (!isOpen)
        throw MediaError("not open");
    playing = false;
}

void FakePlayer::Pause()
{
    calls << QStringLiteral(u"Pause");
    if (!isOpen)
        throw MediaError("not open");
    // This throws before playing is cleared, so after a refused pause the song still counts as
    // playing.
    if (cannotPause)
        throw MediaError("cannot pause");
    playing = false;
}

void FakePlayer::Resume()
{
    calls << QStringLiteral(u"Resume");
    if (!isOpen)
        throw MediaError("not open");
    playing = true;
}

void FakePlayer::SeekTo(qint64 position)
{
    calls << QStringLiteral(u"SeekTo=") + QString::number(position);
    if (!isOpen)
        throw MediaError("not open");
    // The position is set before End tells of the end, so whoever is told reads the song's length:
    // a seek to 200 s in a song of 180 s reports 180 s.
    positionUs = std::min(position, lengthUs);
    if (position >= lengthUs && playing)
        End();
    playing = playing && position < lengthUs;
}

void ProgramTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    ASSERT_TRUE(QDir().mkpath(SongsFolder()));
    files::ForgetListings();
}

// A modal box left open by a failed test is closed first. The main window holds a reference to the
// options window, so it must go before it.
void ProgramTest::TearDown()
{
    if (QWidget *modal = QApplication::activeModalWidget())
        modal->close();
    m_form.reset();
    m_options.reset();
}

void ProgramTest::Start(bool waitUntilActive)
{
    const QString exePath = m_dir.path() + QStringLiteral(u"/brzmik");
    m_options = std::make_unique<TfrmOpcje>(AppDirOf(exePath));
    auto player = std::make_unique<FakePlayer>();
    // The plain pointer is taken before the move empties the unique_ptr; player() must not be used
    // once the main window is gone.
    m_player = player.get();
    m_form = std::make_unique<TForm1>(*m_options, exePath, std::move(player));
    m_form->show();
    if (!waitUntilActive)
        return;
    m_form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_form.get()));
}

void ProgramTest::WriteFile(const QString &relativePath, const QByteArray &content)
{
    const QString path = m_dir.path() + u'/' + relativePath;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

// A missing file and an empty one both give an empty array.
QByteArray ProgramTest::ReadProgramFile(const QString &relativePath) const
{
    QFile file(m_dir.path() + u'/' + relativePath);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Row 0 is skipped. Column 1 decides whether a row counts, and column 2 gives the name.
QStringList ProgramTest::ListedNames() const
{
    QStringList names;
    const TStringGrid *grid = m_form->ui().StringGrid1;
    for (int row = 1; row < grid->RowCount(); ++row)
        if (!grid->Cells(1, row).isEmpty())
            names << grid->Cells(2, row);
    return names;
}

namespace {

// Answers still waiting when a test ends belong to that test: they must not answer the next one.
int g_answerGeneration = 0;

class ForgetAnswersAtTestEnd : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo &) override { ++g_answerGeneration; }
};

// Runs before main, so the listener is in place before the first test; googletest owns it and
// deletes it.
const bool g_listenerInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ForgetAnswersAtTestEnd);
    return true;
}();

} // namespace

// Looks for a modal at once and then every 10 ms, 500 times in all, about 5 seconds. Giving up is
// silent, so a test that depends on the answer must check that it ran.
void AnswerNextModal(std::function<void(QWidget *)> answer)
{
    Q_UNUSED(g_listenerInstalled);
    auto attempts = std::make_shared<int>(0);
    auto poll = std::make_shared<std::function<void()>>();
    const int generation = g_answerGeneration;
    // The timer holds the only reference to the poll between attempts.
    *poll = [answer, attempts, weak = std::weak_ptr<std::function<void()>>(poll), generation] {
        if (generation != g_answerGeneration)
            return;
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            answer(modal);
            return;
        }
        if (++*attempts < 500)
            if (auto self = weak.lock())
                QTimer::singleShot(10, [self] { (*self)(); });
    };
    QTimer::singleShot(0, [poll] { (*poll)(); });
}

void PressMessageBoxButton(QWidget *box, int standardButton, SeenBox *seen)
{
    auto *messageBox = qobject_cast<QMessageBox *>(box);
    ASSERT_NE(messageBox, nullptr);
    // The texts are read before the click, which closes the box.
    if (seen) {
        seen->caption = messageBox->windowTitle();
        seen->text = messageBox->text();
    }
    QAbstractButton *button = messageBox->button(static_cast<QMessageBox::StandardButton>(standardButton));
    ASSERT_NE(button, nullptr);
    button->click();
}

void DrainEvents()
{
    // A pass that handled something may have left more; a timer that fires on every pass
    // (none is expected) ends it after a bounded number of passes.
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    // processEvents returns false once a pass has handled nothing, which ends the loop; it does
    // not wait for timers that are not yet due.
    for (int pass = 0; pass < 100 && dispatcher->processEvents(QEventLoop::AllEvents); ++pass) {
    }
}
