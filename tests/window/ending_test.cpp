// Ending the program from outside: a signal (kill, Ctrl+C, a closed terminal) or the end of the
// desktop session. A signal comes when nobody may be there to answer: no question is asked, the
// song stops, whatever dialog is open goes away, and the event loop ends with 0. The session
// manager asks first whether the program may end: when it lets the program ask, the exit question
// decides (a No refuses the log-off); unasked, the program agrees and ends at the session's end.
#include "support/window_fixture.h"

#include "app/application.h"
#include "platform/desktop/endsignals.h"
#include "ui_Unit1.h"
#include "ui_u_opc.h"

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <csignal>

namespace {

const QString kExitQuestion = u"Czy chcesz wyjść z programu?"_s;

// SessionEnd is the session's end itself (what the window system sends once the session manager
// ends the session); the other two are the session manager's question before it: answered Yes,
// or forced (no interaction allowed), each followed by that end when the program agreed.
enum class Ending { Terminate, Interrupt, HangUp, SessionEnd, SessionEndAskedYes, SessionEndForced };
// ErrorOverOptions: the options window with its error box on top (a folder name that cannot be saved).
enum class Moment { Idle, Playing, ExitQuestionOpen, OptionsOpen, ErrorOverOptions };

struct EndingCase {
    Ending ending;
    Moment moment;
};

class EndingTest : public ProgramTest, public ::testing::WithParamInterface<EndingCase> {};

QMessageBox *ShownBox()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    return box && box->isVisible() ? box : nullptr;
}

TEST_P(EndingTest, EndsWithoutAQuestionUnlessTheSessionLetsItAsk)
{
    const EndingCase ending = GetParam();
    WriteFile(u"utwory/Jeden.wav"_s);
    Start();
    EndSignals endSignals;
    ASSERT_TRUE(endSignals.Installed());
    QObject::connect(&endSignals, &EndSignals::Received, &form(), &TForm1::EndRun);
    bool ended = false;
    QObject::connect(qobject_cast<TApplication *>(qApp), &TApplication::EndRequested, &form(), [&] { ended = true; });
    if (ending.moment != Moment::Idle) {
        form().pm1_OdtworzClick();
        ASSERT_TRUE(player().playing);
    }
    const bool asks = ending.ending == Ending::SessionEndAskedYes;

    // Every exit question that shows up, and the moment to end: once the dialogs of the case are up.
    QSet<QWidget *> questions;
    bool errorBoxSeen = false;
    bool triggered = false;
    const auto trigger = [&] {
        switch (ending.ending) {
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
            QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
            break;
        case Ending::SessionEndAskedYes:
        case Ending::SessionEndForced:
            if (form().SessionEndQuery(asks) && !ended)
                QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
            break;
        }
    };
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QMessageBox *box = ShownBox();
        if (box && box->text() == kExitQuestion)
            questions.insert(box);
        else if (box && ending.moment == Moment::ErrorOverOptions && options().isVisible())
            errorBoxSeen = true;
        const bool ready = ending.moment == Moment::ExitQuestionOpen   ? !questions.isEmpty()
                           : ending.moment == Moment::OptionsOpen      ? QApplication::activeModalWidget() == &options()
                           : ending.moment == Moment::ErrorOverOptions ? errorBoxSeen
                                                                       : true;
        if (ready && !triggered) {
            triggered = true;
            // The question the session's end asks is answered Yes; it comes from a handler that
            // waits for the answer, so it is started on its own turn of the loop.
            QTimer::singleShot(0, trigger);
        } else if (triggered && asks && box && box->text() == kExitQuestion && questions.size() == 1 &&
                   ending.moment != Moment::ExitQuestionOpen) {
            box->button(QMessageBox::Yes)->click();
        }
    });
    watch.start(10);
    QTimer::singleShot(0, [&] {
        if (ending.moment == Moment::ExitQuestionOpen) {
            form().pm1_WyjscieClick();
        } else if (ending.moment == Moment::OptionsOpen) {
            form().pm1_OpcjeClick();
        } else if (ending.moment == Moment::ErrorOverOptions) {
            AnswerNextModal([this](QWidget *) {
                options().ui().ComboBoxWybierzKatalog->setEditText(u"Utwory \u2603"_s);
                options().ui().btnOK->click();
            });
            form().pm1_OpcjeClick();
        }
    });
    // Still running after this long, the program has not ended: the test ends the loop itself.
    QTimer::singleShot(5000, [] { QCoreApplication::exit(-1); });

    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(triggered);
    EXPECT_EQ(ending.moment == Moment::ErrorOverOptions, errorBoxSeen);
    // The question asked by the session's end, or the one already open; never a second one.
    EXPECT_EQ(questions.size(), asks || ending.moment == Moment::ExitQuestionOpen ? 1 : 0);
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
    {Ending::Terminate, Moment::ErrorOverOptions},
    {Ending::SessionEnd, Moment::ErrorOverOptions},
    {Ending::SessionEndAskedYes, Moment::Playing},
    {Ending::SessionEndAskedYes, Moment::ExitQuestionOpen},
    {Ending::SessionEndAskedYes, Moment::ErrorOverOptions},
    {Ending::SessionEndForced, Moment::Playing},
    {Ending::SessionEndForced, Moment::ErrorOverOptions},
};
INSTANTIATE_TEST_SUITE_P(Ways, EndingTest, ::testing::ValuesIn(kEndingCases));

// A No to the session's question refuses the log-off: the program and its song go on.
TEST_F(ProgramTest, ANoToTheSessionsQuestionRefusesTheLogOff)
{
    WriteFile(u"utwory/Jeden.wav"_s);
    Start();
    form().pm1_OdtworzClick();
    bool ended = false;
    QObject::connect(qobject_cast<TApplication *>(qApp), &TApplication::EndRequested, &form(), [&] { ended = true; });
    SeenBox seen;
    AnswerNextModal([&seen](QWidget *box) { PressMessageBoxButton(box, QMessageBox::No, &seen); });
    EXPECT_FALSE(form().SessionEndQuery(true));
    EXPECT_EQ(seen.text, kExitQuestion);
    EXPECT_FALSE(ended);
    EXPECT_TRUE(player().playing);
    EXPECT_TRUE(form().isVisible());
}

// A close asked for again while the exit question is open (the close box, the exit command, the
// session's question) asks nothing more and refuses nothing: the one question open decides.
TEST_F(ProgramTest, ASecondCloseWhileTheQuestionIsOpenAsksNothingMore)
{
    Start();
    QSet<QWidget *> questions;
    QWidget *first = nullptr;
    // Any further question is counted and answered No, so that a fault shows and does not hang.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QMessageBox *box = ShownBox();
        if (box && box->text() == kExitQuestion && box != first) {
            questions.insert(box);
            box->button(QMessageBox::No)->click();
        }
    });
    bool sessionAgreed = false;
    bool closeRefused = false;
    AnswerNextModal([&](QWidget *box) {
        first = box;
        questions.insert(box);
        watch.start(10);
        form().close();
        form().pm1_WyjscieClick();
        closeRefused = !form().FormCloseQuery();
        sessionAgreed = form().SessionEndQuery(true);
        PressMessageBoxButton(box, QMessageBox::No);
    });
    form().pm1_WyjscieClick();
    EXPECT_EQ(questions.size(), 1);
    EXPECT_TRUE(sessionAgreed);
    EXPECT_TRUE(closeRefused);
    EXPECT_TRUE(form().isVisible());
}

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
