// The main window as it comes up, its paths, its commands and the exit question.
#include "support/window_fixture.h"

#include "app/application.h"
#include "common/u_controls.h"
#include "common/u_paths.h"
#include "platform/grid/stringgrid.h"
#include "ui_Unit1.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <functional>
#include <sys/stat.h>

// Brings up the main window over a temporary program folder, with a fake player in place of the
// media device, and compares what it shows, enables and asks with exact Polish texts. Fixture
// tests lay out their files first and then call Start, since the songs list is read as the window
// comes up. Where a call opens a modal box, the answer is armed beforehand, because the box runs
// its own event loop inside that call. The plain tests build just the objects they need, and the
// last runs the built program as a separate process.
TEST(ProgramPaths, AreLowerCasedAndTheSettingsFileKeepsItsName)
{
    const struct {
        QString exe, appDir, config;
    } cases[] = {
        {u"/Apps/Player/PLAYER"_s, u"/apps/player/"_s, u"/apps/player/brzmik.ini"_s},
        {u"  /opt/Grajnik/brzmik  "_s, u"/opt/grajnik/"_s, u"/opt/grajnik/brzmik.ini"_s},
        {u"/Muzyka Łąka/ODTWARZACZ"_s, u"/muzyka łąka/"_s, u"/muzyka łąka/brzmik.ini"_s},
    };
    // The form starts on a real, empty folder and is then pointed at each case's path. The options
    // are declared before the form, which holds them by reference, so they are destroyed after it.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TfrmOpcje options(AppDirOf(dir.path() + u"/brzmik"_s));
    TForm1 form(options, dir.path() + u"/brzmik"_s, std::make_unique<FakePlayer>());
    for (const auto &c : cases) {
        // The blanks go before anything is derived: "  /opt/Grajnik/brzmik  " gives the folder
        // "/opt/grajnik/", final slash included. The settings name does not come from the
        // program's own name, so PLAYER too gets brzmik.ini.
        form.SetExecutablePath(c.exe);
        EXPECT_EQ(form.AppExeName(), c.exe.trimmed().toLower());
        EXPECT_EQ(form.AppDir(), c.appDir);
        EXPECT_EQ(form.ConfigFileName(), c.config);
    }
}

TEST_F(ProgramTest, StartsWithTheListFocusedAndEverythingElseEmpty)
{
    WriteFile(u"utwory/Jeden.mp3"_s);
    Start();
    Ui::TForm1 &ui = form().ui();
    // Qt reports a focus widget only while one of its windows is active, so this also needs the
    // window to have been activated.
    EXPECT_EQ(QApplication::focusWidget(), ui.StringGrid1);
    EXPECT_TRUE(ui.EditSzukaj->text().isEmpty());
    EXPECT_TRUE(ui.RichEdit1->toPlainText().isEmpty());
    EXPECT_EQ(form().windowTitle(), u"Grajnik - [utwory]"_s);
    EXPECT_EQ(form().ShownDirName(), u"utwory"_s);
    EXPECT_EQ(form().SongsDir(), form().AppDir() + u"utwory/"_s);
    EXPECT_GE(form().frameGeometry().width(), 800);

    EXPECT_EQ(ui.sbMenu->text(), u">"_s);
    EXPECT_EQ(ui.sbMenu->toolTip(), u"F10 – Menu"_s);
    EXPECT_EQ(ui.sbMenu->width(), 24);
    EXPECT_EQ(ui.LabelSzukaj->text(), u"(?)"_s);
    EXPECT_EQ(ui.LabelSzukaj->toolTip(), u"Wyszukuje utwory, których nazwa\nzaczyna się od wpisanych znaków."_s);
    EXPECT_EQ(TApplication::HintPause(), 100);
    EXPECT_EQ(TApplication::HintHidePause(), 10000);
    EXPECT_EQ(ui.Label1->text(), u"Wyszukaj utwór:"_s);

    // The media player is nowhere to be seen and takes no focus.
    EXPECT_FALSE(player().isVisible());
    EXPECT_FALSE(player().tabStop());
    EXPECT_EQ(player().left(), -999);
    // A song row is current from the start, yet nothing may be opened or played until the user
    // asks.
    EXPECT_TRUE(player().calls.isEmpty());

    // A song row is current: every command is enabled.
    for (QAction *item :
         {ui.pm1_Odwiez, ui.pm1_Odtworz, ui.pm1_Stop, ui.pm1_PobierzMP3iWAV, ui.pm1_Opcje, ui.pm1_Wyjscie})
        EXPECT_TRUE(item->isEnabled()) << item->objectName().toStdString();
}

TEST_F(ProgramTest, CommandButtonsFollowTheirMenuItems)
{
    Start();
    Ui::TForm1 &ui = form().ui();
    const struct {
        QToolButton *button;
        QAction *item;
        QString caption;
    } pairs[] = {
        {ui.sbOdswiez, ui.pm1_Odwiez, u"Odśwież"_s},
        {ui.sbOdtworz, ui.pm1_Odtworz, u"Odtwórz"_s},
        {ui.sbStop, ui.pm1_Stop, u"Stop"_s},
        {ui.sbPobierzMP3iWAV, ui.pm1_PobierzMP3iWAV, u"Pobierz MP3 i WAV"_s},
        {ui.sbWyjscie, ui.pm1_Wyjscie, u"Wyjście"_s},
    };
    for (const auto &pair : pairs) {
        EXPECT_EQ(pair.button->text(), pair.caption);
        // Qt derives a disabled picture from the normal one when none is given, so both sizes come
        // out null only for an icon that holds no picture at all.
        EXPECT_FALSE(pair.button->icon().pixmap(QSize(20, 20), QIcon::Normal).isNull()) << pair.caption.toStdString();
        EXPECT_FALSE(pair.button->icon().pixmap(QSize(20, 20), QIcon::Disabled).isNull()) << pair.caption.toStdString();
        // Off comes first so that a button already on has to change, and on comes last so that all
        // five items are enabled when the grid click below is tried.
        for (const bool enabled : {false, true}) {
            pair.item->setEnabled(enabled);
            EXPECT_EQ(pair.button->isEnabled(), enabled) << pair.caption.toStdString();
        }
    }
    // An empty songs folder leaves only the spare row: Play and Stop are off, the rest on.
    form().StringGrid1Click();
    // The loop left Play and Stop enabled, so only the grid's click handler can have switched them
    // off here.
    EXPECT_FALSE(ui.sbOdtworz->isEnabled());
    EXPECT_FALSE(ui.sbStop->isEnabled());
    EXPECT_TRUE(ui.sbOdswiez->isEnabled());
    EXPECT_TRUE(ui.sbPobierzMP3iWAV->isEnabled());
}

TEST_F(ProgramTest, OnlyTheMenuButtonAndTheInfoMarkHaveHints)
{
    WriteFile(u"utwory/a.mp3"_s);
    Start();
    Ui::TForm1 &ui = form().ui();
    auto expectHintsOnlyThere = [&](const char *when) {
        // The search goes down through all levels of children, so controls inside panels are
        // checked too, along with the parts Qt itself makes inside them.
        for (const QWidget *control : form().findChildren<QWidget *>()) {
            if (control == ui.sbMenu || control == ui.LabelSzukaj)
                EXPECT_FALSE(control->toolTip().isEmpty()) << when << ": " << control->objectName().toStdString();
            else
                EXPECT_EQ(control->toolTip(), QString()) << when << ": " << control->objectName().toStdString();
        }
    };
    expectHintsOnlyThere("at start-up");
    // Every change of a menu item reaches its button; none brings a hint with it.
    ui.EditSzukaj->setText(u"zzz"_s);
    ui.pm1_Stop->setEnabled(false);
    // An action without a tip of its own gives its text as its tip, so a button that copied the
    // tip along with the state would gain a hint here.
    ui.pm1_Odwiez->setText(u"&Odśwież"_s);
    expectHintsOnlyThere("after the items changed");
    form().pm1_OdwiezClick();
    expectHintsOnlyThere("after a refresh");
}

TEST_F(ProgramTest, PopupMenuHasItsItemsSeparatorsAndAccessLetters)
{
    Start();
    QStringList shown;
    for (const QAction *item : form().PopupMenu1()->actions())
        shown << (item->isSeparator() ? u"-"_s : item->text());
    EXPECT_EQ(shown, (QStringList{u"&Odśwież"_s, u"-"_s, u"O&dtwórz"_s, u"Stop"_s, u"-"_s, u"&Pobierz MP3 i WAV..."_s,
                                  u"-"_s, u"Op&cje..."_s, u"-"_s, u"&Wyjście..."_s}));
    // An access letter works only while the menu is open, whereas a shortcut would also fire from
    // the main window.
    for (const QAction *item : form().PopupMenu1()->actions())
        EXPECT_TRUE(item->shortcut().isEmpty());
}

TEST_F(ProgramTest, ExitQuestionNoKeepsPlayingYesStopsAndCloses)
{
    WriteFile(u"utwory/Jeden.mp3"_s);
    Start();
    form().pm1_OdtworzClick();
    ASSERT_TRUE(player().playing);

    // No is tried for both ways out before Yes, because Yes closes the window and would leave
    // nothing to ask again.
    for (const bool viaCloseBox : {true, false}) {
        SeenBox seen;
        AnswerNextModal([&seen](QWidget *box) { PressMessageBoxButton(box, QMessageBox::No, &seen); });
        if (viaCloseBox)
            form().close();
        else
            form().pm1_WyjscieClick();
        // The box's texts are noted only when a box is answered, so a window that asked nothing
        // would fail here with an empty caption.
        EXPECT_EQ(seen.caption, u"Pytanie"_s);
        EXPECT_EQ(seen.text, u"Czy chcesz wyjść z programu?"_s);
        EXPECT_TRUE(form().isVisible());
        EXPECT_TRUE(player().playing);
        EXPECT_TRUE(form().ui().pm1_Stop->isEnabled());
    }

    AnswerNextModal([](QWidget *box) { PressMessageBoxButton(box, QMessageBox::Yes); });
    form().pm1_WyjscieClick();
    EXPECT_FALSE(form().isVisible());
    EXPECT_FALSE(player().playing);
    // Stop has to be the last command the player gets: nothing may start or reopen the song while
    // the window closes.
    EXPECT_EQ(player().calls.last(), u"Stop"_s);
    EXPECT_FALSE(form().ui().pm1_Stop->isEnabled());
}

TEST(ControlHelpers, InfoLabelWithABlankHintSaysSo)
{
    QLabel label;
    // A hint of three spaces counts as blank. It is replaced by a visible error text, as an empty
    // tip would hide that the description is missing.
    StyleInfoLabel(&label, true, u"   "_s);
    EXPECT_EQ(label.toolTip(), u"BŁĄD -?Brak opisu!"_s);
    EXPECT_EQ(label.text(), u"(?)"_s);
    EXPECT_TRUE(label.font().bold());
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(0, 128, 128));
}

TEST(ControlHelpers, FocusQuietlyLeavesHiddenAndDisabledControlsAlone)
{
    QWidget window;
    auto *first = new QLineEdit(&window);
    auto *hidden = new QLineEdit(&window);
    auto *disabled = new QLineEdit(&window);
    window.show();
    window.activateWindow();
    // Without an active window no control has the focus, and the last comparison would fail
    // whatever FocusQuietly does.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    hidden->hide();
    disabled->setEnabled(false);
    first->setFocus();
    FocusQuietly(hidden);
    FocusQuietly(disabled);
    // A null control is accepted and ignored, so callers need not check first.
    FocusQuietly(nullptr);
    EXPECT_EQ(QApplication::focusWidget(), first);
}

namespace {

// An object whose event handler fails, as a handler that meets an I/O error does.
class FailingHandler : public QObject {
public:
    // Only the User event fails; the rest go to QObject, so the object otherwise behaves normally.
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::User)
            throw std::runtime_error("Nie można odczytać pliku „x”: brak dostępu.");
        return QObject::event(event);
    }
};

} // namespace

TEST(ErrorReport, AnExceptionLeavingAHandlerIsShownAndTheProgramGoesOn)
{
    FailingHandler handler;
    SeenBox seen;
    AnswerNextModal([&seen](QWidget *box) { PressMessageBoxButton(box, QMessageBox::Ok, &seen); });
    // Posted, not sent, so that the exception leaves the handler under the event loop and not
    // inside this test's own call. The queue takes ownership of the event, hence the new.
    QCoreApplication::postEvent(&handler, new QEvent(QEvent::User));
    QTRY_COMPARE(seen.caption, u"Błąd"_s);
    EXPECT_EQ(seen.text, u"Nie można odczytać pliku „x”: brak dostępu."_s);
    // The event loop still runs.
    bool later = false;
    QTimer::singleShot(0, [&later] { later = true; });
    QTRY_VERIFY(later);
}

TEST_F(ProgramTest, AnUnreadableSettingsFileIsToldOnceAndTheWindowComesUpWithDefaults)
{
    const QString config = ProgramDir() + u"/brzmik.ini"_s;
    // Opening a FIFO to read waits for a writer, and none comes here, so the program has to refuse
    // the file by its type before it can block.
    ASSERT_EQ(::mkfifo(QFile::encodeName(config).constData(), 0644), 0);
    WriteFile(u"utwory/a.mp3"_s);
    // Every message box is noted and closed; the options window, once it shows, is cancelled.
    QStringList boxes;
    // A named std::function, because the handler must pass itself on. It is captured by reference,
    // so it and the list of boxes have to outlive every box.
    std::function<void(QWidget *)> answer = [&](QWidget *modal) {
        // One arming answers one modal window. Arming again comes before the answer, so that a box
        // opened as a result of it is met too.
        AnswerNextModal(answer);
        if (modal == &options()) {
            options().reject();
            return;
        }
        SeenBox seen;
        PressMessageBoxButton(modal, QMessageBox::Ok, &seen);
        boxes << seen.caption + u": "_s + seen.text;
    };
    AnswerNextModal(answer);
    // The file is read as the options window is made and again as the main window shows.
    Start(false);
    // This wait ends at the first box noted, so it cannot show that no second one follows; the
    // count at the end does that.
    QTRY_COMPARE(boxes.size(), 1);
    EXPECT_EQ(boxes.first(), u"Błąd: Nie można odczytać pliku „%1”: to nie jest zwykły plik."_s.arg(config));
    EXPECT_TRUE(form().isVisible());
    EXPECT_EQ(form().windowTitle(), u"Grajnik - [utwory]"_s);
    EXPECT_EQ(ListedNames(), QStringList{u"a.mp3"_s});

    // The options read it as they show and as they close: the file is as it was, so no more is
    // said (a box still waiting from the start-up would show here too).
    form().pm1_OpcjeClick();
    // The call above returned because the handler was still armed and cancelled the options.
    EXPECT_FALSE(options().isVisible());
    EXPECT_EQ(boxes.size(), 1) << boxes.join(u"\n"_s).toStdString();
}

TEST_F(ProgramTest, WindowIsCentredOnTheScreenFrameIncluded)
{
    Start();
    const QRect area = form().screen()->availableGeometry();
    // Whole-pixel rounding allows one pixel on each axis. On an area 1920 wide a frame of 801
    // belongs at 559.5: at 559 its centre is 959, the same as the area's, and at 560 it is 960.
    const QPoint offCentre = form().frameGeometry().center() - area.center();
    EXPECT_LE(offCentre.manhattanLength(), 2) << form().frameGeometry().x() << "," << form().frameGeometry().y();
}

TEST_F(ProgramTest, ARightClickOnTheTextViewShowsNoMenu)
{
    Start();
    QTextEdit *view = form().ui().RichEdit1;
    // Qt delivers a mouse request to the viewport, the child that lies under the pointer, but a
    // keyboard request to the view that has the focus, so both ways are tried.
    QContextMenuEvent byMouse(QContextMenuEvent::Mouse, QPoint(5, 5), view->viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(view->viewport(), &byMouse);
    QContextMenuEvent byKeyboard(QContextMenuEvent::Keyboard, QPoint(5, 5), view->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(view, &byKeyboard);
    DrainEvents(); // a menu shown later, from a queued call or a timer, is shown by now
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // A menu shown as an ordinary window would not count as the active popup, so the top-level
    // windows are searched as well.
    for (const QWidget *widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(widget->isVisible() && qobject_cast<const QMenu *>(widget)) << "a menu is open";
}

TEST(CommandLine, QtsOwnOptionsChangeNothing)
{
    // With the variable unset the path becomes "/grajnik/brzmik", and the check below stops the
    // test and prints it.
    const QString built = qEnvironmentVariable("GRAJNIK_BUILD_DIR") + u"/grajnik/brzmik"_s;
    ASSERT_TRUE(QFileInfo::exists(built)) << built.toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The program takes its folder from its own path, so a copy in an empty folder keeps the test
    // away from the settings and songs beside the built one.
    const QString exe = dir.path() + u"/brzmik"_s;
    ASSERT_TRUE(QFile::copy(built, exe));
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The platform is chosen through the environment, as the command line is what the program must
    // ignore.
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.insert(u"QT_LOGGING_RULES"_s, u"grajnik.debug=true"_s);
    program.setProcessEnvironment(environment);
    // Qt's log normally goes to the error channel, while readAll takes standard output, so the two
    // are merged.
    program.setProcessChannelMode(QProcess::MergedChannels);
    // Given to Qt, a platform that does not exist would end the program before it starts.
    program.start(exe, {u"-platform"_s, u"no-such-platform"_s, u"-reverse"_s, u"-style"_s, u"no-such-style"_s});
    ASSERT_TRUE(program.waitForStarted());
    QByteArray output;
    QDeadlineTimer deadline(30000);
    while (!output.contains("Command line ignored") && program.state() == QProcess::Running && !deadline.hasExpired()) {
        program.waitForReadyRead(100);
        // The message may arrive in pieces, so the output is gathered and searched as a whole. The
        // loop also ends when the program exits or 30 seconds pass.
        output += program.readAll();
    }
    // The five are -platform, no-such-platform, -reverse, -style and no-such-style; the program's
    // own path is not counted.
    EXPECT_TRUE(output.contains("Command line ignored: 5 argument(s)")) << output.toStdString();
    EXPECT_EQ(program.state(), QProcess::Running) << output.toStdString();
    // The window would stay open, so the process is ended by force and waited for before its
    // folder is removed.
    program.kill();
    program.waitForFinished();
}
