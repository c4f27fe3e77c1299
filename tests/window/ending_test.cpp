// Ending the program from outside: a signal (kill, Ctrl+C, a closed terminal) or the end of the
// desktop session. Nobody is there to answer a question, so none may be asked; the song stops,
// whatever dialog is open goes away, and the event loop ends with 0.
#include "support/window_fixture.h"

#include "platform/endsignals.h"
#include "ui_Unit1.h"

#include <QApplication>
#include <QMessageBox>
#include <QSet>
#include <QTimer>
#include <csignal>

namespace {

enum class Ending { Terminate, Interrupt, HangUp, SessionEnd };
enum class Moment { Idle, Playing, ExitQuestionOpen, OptionsOpen };

struct EndingCase {
    Ending ending;
    Moment moment;
};

class EndingTest : public ProgramTest, public ::testing::WithParamInterface<EndingCase> {};

void Trigger(Ending ending)
{
    switch (ending) {
    case Ending::Terminate:
        std::raise(SIGTERM);
        break;
    case Ending::Interrupt:
        std::raise(SIGINT);
        break;
    case Ending::HangUp:
        std::raise(SIGHUP);
        break;
    case Ending::SessionEnd:
        // What the window system sends when the session manager ends the session.
        QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
        break;
    }
}

TEST_P(EndingTest, EndsAtOnceWithoutAQuestion)
{
    const EndingCase ending = GetParam();
    WriteFile(u"utwory/Jeden.wav"_s);
    Start();
    EndSignals endSignals;
    ASSERT_TRUE(endSignals.Installed());
    QObject::connect(&endSignals, &EndSignals::Received, &form(), &TForm1::EndRun);
    if (ending.moment != Moment::Idle) {
        form().pm1_OdtworzClick();
        ASSERT_TRUE(player().playing);
    }

    // Every message box that shows up, and the moment to end: once the dialog of the case is up.
    QSet<QWidget *> questions;
    bool triggered = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (qobject_cast<QMessageBox *>(modal) && modal->isVisible())
            questions.insert(modal);
        const bool ready = ending.moment == Moment::ExitQuestionOpen ? !questions.isEmpty()
                           : ending.moment == Moment::OptionsOpen    ? modal == &options()
                                                                     : true;
        if (ready && !triggered) {
            triggered = true;
            Trigger(ending.ending);
        }
    });
    watch.start(10);
    QTimer::singleShot(0, [&] {
        if (ending.moment == Moment::ExitQuestionOpen)
            form().pm1_WyjscieClick();
        else if (ending.moment == Moment::OptionsOpen)
            form().pm1_OpcjeClick();
    });
    // Still running after this long, the program has not ended: the test ends the loop itself.
    QTimer::singleShot(5000, [] { QCoreApplication::exit(-1); });

    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(triggered);
    EXPECT_EQ(questions.size(), ending.moment == Moment::ExitQuestionOpen ? 1 : 0);
    EXPECT_FALSE(player().playing);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(options().isVisible());
}

const EndingCase kEndingCases[] = {
    {Ending::Terminate, Moment::Idle},
    {Ending::Terminate, Moment::Playing},
    {Ending::Terminate, Moment::ExitQuestionOpen},
    {Ending::Terminate, Moment::OptionsOpen},
    {Ending::Interrupt, Moment::Playing},
    {Ending::HangUp, Moment::Playing},
    {Ending::SessionEnd, Moment::Idle},
    {Ending::SessionEnd, Moment::Playing},
    {Ending::SessionEnd, Moment::ExitQuestionOpen},
};
INSTANTIATE_TEST_SUITE_P(Ways, EndingTest, ::testing::ValuesIn(kEndingCases));

// Once the object is gone, the signals have their default action again; a second object can
// take them over.
TEST(EndSignalsTest, HandsTheSignalsBackWhenDestroyed)
{
    {
        EndSignals first;
        ASSERT_TRUE(first.Installed());
        EndSignals second;
        EXPECT_FALSE(second.Installed()) << "two objects would share one pipe";
    }
    struct sigaction action = {};
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        ASSERT_EQ(sigaction(signalNumber, nullptr, &action), 0);
        EXPECT_EQ(action.sa_handler, SIG_DFL) << signalNumber;
    }
    EndSignals again;
    EXPECT_TRUE(again.Installed());
}

} // namespace
