// The options window as the user meets it: shown, edited, left in each of its ways.
#include "support/program_folder.h"

#include "settings/failing_read.h"

#include "app/u_opc.h"
#include "common/u_controls.h"
#include "ui_u_opc.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sys/stat.h>
#include <sys/types.h>

using namespace Qt::StringLiterals;

namespace {

// Answers the modal window that the next action opens with exec(): the answer runs inside its
// event loop. If nothing modal ever shows, answered() stays false.
class ModalAnswer {
public:
    // Must exist before the action that opens the window, since that action does not return until
    // the window is closed.
    explicit ModalAnswer(std::function<void(QWidget *)> answer) : m_state(std::make_shared<State>())
    {
        m_state->answer = std::move(answer);
        // Each try is one turn of the event loop, so the window may take a while to appear.
        // Counting down from 200 to 0 gives 201 looks, then the polling ends by itself.
        Arm(m_state, 200);
    }
    // A timer may still be pending. It finds this flag and returns without calling the answer,
    // whose captured locals may be gone by then.
    ~ModalAnswer() { m_state->done = true; }
    ModalAnswer(const ModalAnswer &) = delete;
    ModalAnswer &operator=(const ModalAnswer &) = delete;

    bool answered() const { return m_state->answered; }

private:
    // Shared by the object and its pending timer, so a timer that fires after the object is gone
    // still has valid memory to read.
    struct State {
        std::function<void(QWidget *)> answer;
        bool answered = false;
        bool done = false;
    };
    // Static, so the timer holds on to the state and never to the object itself.
    static void Arm(const std::shared_ptr<State> &state, int triesLeft)
    {
        QTimer::singleShot(0, [state, triesLeft] {
            if (state->done)
                return;
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal) {
                if (triesLeft > 0)
                    Arm(state, triesLeft - 1);
                return;
            }
            // Set before the answer runs, because the answer may run an event loop of its own and
            // must not be called twice.
            state->done = true;
            // Set first as well: an ASSERT that fails inside the answer leaves it early, yet the
            // window was met.
            state->answered = true;
            state->answer(modal);
        });
    }
    std::shared_ptr<State> m_state;
};

// Each value differs from what EditEverything puts in its control, so a control that was not
// reloaded is noticed. Colours keep red in the lowest byte: 255 is red and 65280, or 255 * 256, is
// green.
const QByteArray kStartFile("WybierzKatalog=Stary\r\nCzcionkaWTP=Arial\r\nRozmiarWTP=14\r\nKolorTla=255\r\n"
                            "KolorCzcionki=65280\r\nListaUtworowPrawaStrona=T\r\nListaUtworowSzerWys=30\r\n");

class OptionsWindow : public ProgramFolder {
protected:
    static void Open(TfrmOpcje &window)
    {
        window.show();
        // Keys and focus need an active window, so tests go on only once it has become one.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // The file as the program leaves it between saves.
    void WriteStartFile()
    {
        WriteConfig(kStartFile);
        // The tests that use this also show that a save gets past the read-only mark and puts it
        // back.
        ASSERT_TRUE(files::SetReadOnly(ConfigPath(), true));
    }

    // Reads the seven controls, not the file, so it tells whether the window took its values from
    // there.
    static void ExpectStartValues(TfrmOpcje &window)
    {
        Ui::TfrmOpcje &ui = window.ui();
        EXPECT_EQ(ui.ComboBoxWybierzKatalog->currentText(), QStringLiteral(u"Stary"));
        EXPECT_EQ(ui.ComboBoxCzcionkaWTP->currentText(), QStringLiteral(u"Arial"));
        EXPECT_EQ(ui.MaskEditRozmiarWTP->text(), QStringLiteral(u"14"));
        EXPECT_EQ(PanelColor(ui.PanelKolorTla), 255);
        EXPECT_EQ(PanelColor(ui.PanelKolorCzcionki), 65280);
        EXPECT_TRUE(ui.cbListaUtworowPrawaStrona->isChecked());
        EXPECT_EQ(ui.meListaUtworowSzerWys->text(), QStringLiteral(u"30"));
    }

    // Changes the controls directly and saves nothing, leaving all seven different from the start
    // file.
    static void EditEverything(TfrmOpcje &window)
    {
        Ui::TfrmOpcje &ui = window.ui();
        ui.ComboBoxWybierzKatalog->setCurrentText(QStringLiteral(u"inne"));
        ui.ComboBoxCzcionkaWTP->setCurrentText(QStringLiteral(u"Courier"));
        ui.MaskEditRozmiarWTP->setText(QStringLiteral(u"9"));
        SetPanelColor(ui.PanelKolorTla, 0);
        SetPanelColor(ui.PanelKolorCzcionki, 0);
        ui.cbListaUtworowPrawaStrona->setChecked(false);
        ui.meListaUtworowSzerWys->setText(QStringLiteral(u"77"));
    }
};

TEST_F(OptionsWindow, IsTheDesignedFixedDialogWithItsPictures)
{
    TfrmOpcje window(AppDir());
    Open(window);
    EXPECT_EQ(window.windowTitle(), QStringLiteral(u"Opcje"));
    EXPECT_EQ(window.size(), QSize(655, 500));
    // Equal limits mean that the user cannot resize the dialog.
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    EXPECT_FALSE(window.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(window.windowFlags() & Qt::WindowCloseButtonHint);
    Ui::TfrmOpcje &ui = window.ui();
    ASSERT_NE(ui.Image1->pixmap().isNull(), true) << "the SVG picture did not load";
    EXPECT_EQ(ui.Image1->pixmap().size(), QSize(32, 32));
    // An icon can exist without its picture having loaded, so it is rendered at 20 pixels to find
    // out.
    EXPECT_FALSE(ui.btnOK->icon().pixmap(20).isNull());
    EXPECT_FALSE(ui.btnCancel->icon().pixmap(20).isNull());
    EXPECT_EQ(window.font().pointSize(), 13);
}

enum class Way { CancelButton, EscapeKey, CloseBox };

class LeavingWithoutOk : public OptionsWindow, public ::testing::WithParamInterface<Way> {};

// The three ways out must end alike: hidden, not accepted, the file and its read-only mark
// untouched.
TEST_P(LeavingWithoutOk, LeavesTheFileAndReloadsTheControls)
{
    WriteStartFile();
    TfrmOpcje window(AppDir());
    Open(window);
    EditEverything(window);
    switch (GetParam()) {
    case Way::CancelButton:
        QTest::mouseClick(window.ui().btnCancel, Qt::LeftButton);
        break;
    case Way::EscapeKey:
        // The key goes to whichever control has the focus, as a real one would, so there must be
        // one.
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        break;
    case Way::CloseBox:
        window.close();
        break;
    }
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.Accepted());
    EXPECT_EQ(ReadConfig(), kStartFile);
    EXPECT_TRUE(files::IsReadOnly(ConfigPath()));
    // The window is not shown again first, so the controls were reloaded by leaving, not by a
    // later showing.
    ExpectStartValues(window);
}

INSTANTIATE_TEST_SUITE_P(Ways, LeavingWithoutOk, ::testing::Values(Way::CancelButton, Way::EscapeKey, Way::CloseBox),
                         [](const ::testing::TestParamInfo<Way> &param) {
                             switch (param.param) {
                             case Way::CancelButton:
                                 return std::string("CancelButton");
                             case Way::EscapeKey:
                                 return std::string("EscapeKey");
                             case Way::CloseBox:
                                 return std::string("CloseBox");
                             }
                             // Not reached by the three values. It gives the function a result on
                             // the path after the switch.
                             return std::string();
                         });

TEST_F(OptionsWindow, OkSavesWhatTheFieldHoldsThenReloadsWithMinimums)
{
    TfrmOpcje window(AppDir());
    Open(window);
    QLineEdit *size = window.ui().MaskEditRozmiarWTP;
    // Focused and fully selected, so the typed digit replaces the old text as it would for a user.
    size->setFocus();
    size->selectAll();
    QTest::keyClicks(size, QStringLiteral(u"3"));
    ASSERT_EQ(size->text(), QStringLiteral(u"3"));

    QTest::mouseClick(window.ui().btnOK, Qt::LeftButton);

    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.Accepted());
    const QByteArray written = ReadConfig();
    // The file gets the 3 as typed. The minimum is applied on reading: the reload after saving
    // turns it into the 8 expected in the field below.
    EXPECT_TRUE(written.contains("\r\nRozmiarWTP=3\r\n")) << written.toStdString();
    EXPECT_TRUE(files::IsReadOnly(ConfigPath()));
    EXPECT_EQ(size->text(), QStringLiteral(u"8"));

    // The next showing starts as not accepted again.
    Open(window);
    // Showing clears the earlier acceptance, so a caller must ask after each showing, before the
    // next.
    EXPECT_FALSE(window.Accepted());
}

TEST_F(OptionsWindow, EnterConfirmsNothing)
{
    TfrmOpcje window(AppDir());
    Open(window);
    Ui::TfrmOpcje &ui = window.ui();
    // An unsaved edit, which shows at the end that the controls were not reloaded either.
    ui.MaskEditRozmiarWTP->setText(QStringLiteral(u"12"));
    // OK is among them: even with the focus on it, Enter must not press it.
    QWidget *const targets[] = {ui.ComboBoxWybierzKatalog,    ui.ComboBoxCzcionkaWTP,   ui.MaskEditRozmiarWTP,
                                ui.cbListaUtworowPrawaStrona, ui.meListaUtworowSzerWys, ui.btnOK};
    for (QWidget *target : targets) {
        target->setFocus();
        ASSERT_TRUE(target->hasFocus()) << target->objectName().toStdString();
        // The main key and the keypad's are different keys to Qt, so both are tried.
        QTest::keyClick(target, Qt::Key_Return);
        QTest::keyClick(target, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_TRUE(window.isVisible()) << target->objectName().toStdString();
    }
    EXPECT_FALSE(window.Accepted());
    // No file existed at the start, so its absence shows that nothing was saved at any point.
    EXPECT_FALSE(QFile::exists(ConfigPath()));
    EXPECT_EQ(ui.MaskEditRozmiarWTP->text(), QStringLiteral(u"12"));
}

TEST_F(OptionsWindow, TabWalksTheSevenControlsInOrder)
{
    TfrmOpcje window(AppDir());
    Open(window);
    Ui::TfrmOpcje &ui = window.ui();
    ASSERT_TRUE(ui.ComboBoxWybierzKatalog->hasFocus()) << "showing puts the focus on the directory";
    // Seven steps from the directory box come round to it again, which proves the order is a
    // closed circle.
    const QWidget *const expected[] = {ui.ComboBoxCzcionkaWTP,
                                       ui.MaskEditRozmiarWTP,
                                       ui.cbListaUtworowPrawaStrona,
                                       ui.meListaUtworowSzerWys,
                                       ui.btnOK,
                                       ui.btnCancel,
                                       ui.ComboBoxWybierzKatalog};
    for (const QWidget *next : expected) {
        // Sent to what really has the focus, so each step starts from where the last one led.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // May be the line edit inside a combo box. The loop below climbs to the box, so that it
        // can be compared with the expected control.
        QWidget *focused = QApplication::focusWidget();
        // An editable combo box passes its focus on to its line edit.
        while (focused && focused->focusProxy() == nullptr && focused->parentWidget() &&
               qobject_cast<QComboBox *>(focused->parentWidget()))
            focused = focused->parentWidget();
        EXPECT_EQ(focused, next) << (focused ? focused->objectName().toStdString() : "nothing");
    }
}

TEST_F(OptionsWindow, ListsOfferSubfoldersAndFontsWhileTextsStayStored)
{
    const QDir folder(Folder());
    // Mixed case and a leading dot: the list must show the names in lower case and leave out none
    // of them.
    for (const char16_t *name : {u"Nowe", u"Utwory", u".ukryty"})
        ASSERT_TRUE(folder.mkdir(QString::fromUtf16(name)));
    // Plain files beside the folders, which must not be offered.
    for (const char16_t *name : {u"plik.txt", u"Piosenka.mp3"}) {
        QFile file(folder.filePath(QString::fromUtf16(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    WriteStartFile();
    TfrmOpcje window(AppDir());
    Open(window);
    Ui::TfrmOpcje &ui = window.ui();

    auto items = [](QComboBox *combo) {
        QStringList list;
        for (int i = 0; i < combo->count(); ++i)
            list.append(combo->itemText(i));
        return list;
    };
    QStringList offered = items(ui.ComboBoxWybierzKatalog);
    // Sorted here, so the test does not depend on the order in the box.
    offered.sort();
    EXPECT_EQ(offered, (QStringList{QStringLiteral(u".ukryty"), QStringLiteral(u"nowe"), QStringLiteral(u"utwory")}));
    // The stored name is kept with its capital although no such folder exists: filling the list
    // must not select an item in its place.
    EXPECT_EQ(ui.ComboBoxWybierzKatalog->currentText(), QStringLiteral(u"Stary"));

    EXPECT_EQ(items(ui.ComboBoxCzcionkaWTP), FontFamilyChoices(QFontDatabase::families()));
    EXPECT_EQ(ui.ComboBoxCzcionkaWTP->currentText(), QStringLiteral(u"Arial"));

    // Refilled at every showing: a folder made meanwhile is offered the next time.
    window.close();
    ASSERT_TRUE(folder.mkdir(QStringLiteral(u"Później")));
    Open(window);
    EXPECT_TRUE(items(ui.ComboBoxWybierzKatalog).contains(QStringLiteral(u"później")));
    // The three earlier folders and the new one: refilling replaces the list and does not add to
    // it.
    EXPECT_EQ(items(ui.ComboBoxWybierzKatalog).size(), 4);
}

// A folder name is typed as the user means it: leaving the box, or OK, keeps its letter case even
// where a listed folder has the same name in other letters.
TEST_F(OptionsWindow, TheFolderBoxKeepsTheLetterCaseAsTyped)
{
    // The box lists these in lower case, so both texts typed below match an item in all but case.
    for (const char16_t *name : {u"Utwory", u"Moje Utwory"})
        ASSERT_TRUE(QDir(Folder()).mkdir(QString::fromUtf16(name)));
    TfrmOpcje window(AppDir());
    Open(window);
    Ui::TfrmOpcje &ui = window.ui();
    QComboBox *box = ui.ComboBoxWybierzKatalog;
    for (const QString &typed : {u"UTWORY"_s, u"Moje Utwory"_s}) {
        box->setFocus();
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), typed);
        // Checked before leaving the box, so a change made during typing is told apart from one
        // made on leaving.
        ASSERT_EQ(box->currentText(), typed);
        // Leaving is the moment at which an editable combo box may put a matching item's text in
        // place of the typed one.
        QTest::keyClick(box->lineEdit(), Qt::Key_Tab);
        ASSERT_FALSE(box->lineEdit()->hasFocus());
        EXPECT_EQ(box->currentText(), typed);
    }
    QTest::mouseClick(ui.btnOK, Qt::LeftButton);
    // The second name typed is the one still in the box when OK is pressed.
    EXPECT_TRUE(ReadConfig().contains("\r\nWybierzKatalog=Moje Utwory\r\n")) << ReadConfig().toStdString();
}

TEST_F(OptionsWindow, ColourDialogRemembersTheLastConfirmedColourForBothPanels)
{
    WriteStartFile(); // font colour green: its caption starts black
    TfrmOpcje window(AppDir());
    Open(window);
    Ui::TfrmOpcje &ui = window.ui();
    ASSERT_EQ(PanelFontColor(ui.PanelKolorCzcionki), clBlack);

    // What to do, then the state of both panels after it. A cancelled step repeats the values of
    // the row before.
    struct Step {
        QWidget *panel;
        // The colour the dialog must start with, whichever panel was clicked.
        QColor opensWith;
        QColor pick;
        bool confirm;
        TColor fontPanelColor;
        TColor fontCaption;
        TColor backgroundColor;
    };
    // The font panel's caption turns against its colour: white on black and red, black on white.
    // The blue is cancelled, so the background panel opens with white, the last one confirmed, and
    // not with its own red. Green confirmed there becomes the next starting colour.
    const Step steps[] = {
        {ui.PanelKolorCzcionki, Qt::black, Qt::black, true, 0, clWhite, 255},
        {ui.PanelKolorCzcionki, Qt::black, Qt::red, true, 255, clWhite, 255},
        {ui.PanelKolorCzcionki, Qt::red, Qt::white, true, 16777215, clBlack, 255},
        {ui.PanelKolorCzcionki, Qt::white, Qt::blue, false, 16777215, clBlack, 255},
        // Not the background's own colour, nor the one cancelled above: the last confirmed.
        {ui.PanelKolorTla, Qt::white, QColor(0, 255, 0), true, 16777215, clBlack, 65280},
        {ui.PanelKolorTla, QColor(0, 255, 0), Qt::black, false, 16777215, clBlack, 65280},
    };
    int index = 0;
    for (const Step &step : steps) {
        // Numbers the steps in failure messages, as the rows have no names.
        SCOPED_TRACE(index++);
        QColor openedWith;
        ModalAnswer answer([&](QWidget *modal) {
            auto *dialog = qobject_cast<QColorDialog *>(modal);
            // The window must use its own dialog object, as that is what carries the colour from
            // one panel to the other.
            ASSERT_EQ(dialog, window.ColorDialog1());
            // Read before the pick below overwrites it, and compared after the click.
            openedWith = dialog->currentColor();
            dialog->setCurrentColor(step.pick);
            if (step.confirm)
                dialog->accept();
            else
                dialog->reject();
        });
        // Returns only once the dialog has closed, so the answer has run by the next line.
        QTest::mouseClick(step.panel, Qt::LeftButton);
        ASSERT_TRUE(answer.answered()) << "the panel click opened no dialog";
        EXPECT_EQ(openedWith, step.opensWith);
        EXPECT_EQ(PanelColor(ui.PanelKolorCzcionki), step.fontPanelColor);
        EXPECT_EQ(PanelFontColor(ui.PanelKolorCzcionki), step.fontCaption);
        EXPECT_EQ(PanelColor(ui.PanelKolorTla), step.backgroundColor);
        // The background panel's caption stays black in each step, unlike the font panel's.
        EXPECT_EQ(PanelFontColor(ui.PanelKolorTla), clBlack);
    }
}

TEST_F(OptionsWindow, ListCaptionFollowsTheCheckBoxOnlyWhenShown)
{
    // N means the list is not on the right, so its size is a height.
    WriteConfig(QByteArray("ListaUtworowPrawaStrona=N\r\n"));
    TfrmOpcje window(AppDir());
    Open(window);
    Ui::TfrmOpcje &ui = window.ui();
    EXPECT_EQ(ui.LabelOpis->text(), QStringLiteral(u"Wysokość listy utworów:"));

    // Clicks near the left end, where the box is drawn. The middle of a wide check box can lie
    // beyond its caption, where a click does nothing.
    QTest::mouseClick(ui.cbListaUtworowPrawaStrona, Qt::LeftButton, {},
                      QPoint(5, ui.cbListaUtworowPrawaStrona->height() / 2));
    ASSERT_TRUE(ui.cbListaUtworowPrawaStrona->isChecked());
    // The caption is set at showing, so ticking the box does not change it yet.
    EXPECT_EQ(ui.LabelOpis->text(), QStringLiteral(u"Wysokość listy utworów:"));

    QTest::mouseClick(ui.btnOK, Qt::LeftButton);
    ASSERT_TRUE(window.Accepted());
    Open(window);
    EXPECT_EQ(ui.LabelOpis->text(), QStringLiteral(u"Szerokość listy utworów:"));
}

TEST_F(OptionsWindow, FailedSaveShowsTheErrorAndKeepsTheWindowWithTheEdits)
{
    WriteStartFile();
    TfrmOpcje window(AppDir());
    Open(window);
    Ui::TfrmOpcje &ui = window.ui();
    // A Cyrillic name, which makes the save fail. The message must name the field it came from.
    ui.ComboBoxWybierzKatalog->setCurrentText(QStringLiteral(u"Музыка"));

    QString title;
    QString text;
    ModalAnswer answer([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        box->accept();
    });
    QTest::mouseClick(ui.btnOK, Qt::LeftButton);

    ASSERT_TRUE(answer.answered()) << "no message was shown";
    EXPECT_EQ(title, QStringLiteral(u"Błąd"));
    EXPECT_TRUE(text.contains(QStringLiteral(u"„Katalog z utworami”"))) << text.toStdString();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.Accepted());
    EXPECT_EQ(ui.ComboBoxWybierzKatalog->currentText(), QStringLiteral(u"Музыка"));
    // The failed save must leave the old bytes whole and, as checked next, no other file beside
    // them.
    EXPECT_EQ(ReadConfig(), kStartFile);
    EXPECT_EQ(FolderEntries(), QStringList{QStringLiteral(u"brzmik.ini")});

    // The failure does not trap the user: Cancel still leaves and drops the edit for the stored
    // values.
    QTest::mouseClick(ui.btnCancel, Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
    ExpectStartValues(window);
}

TEST_F(OptionsWindow, DigitFieldsTakeTypedAsciiDigitsAndKeepTheStoredText)
{
    // Text that could not be typed into the field, but may be in a file.
    WriteConfig(QByteArray("ListaUtworowSzerWys=ab\r\n"));
    TfrmOpcje window(AppDir());
    Open(window);
    QLineEdit *percent = window.ui().meListaUtworowSzerWys;
    ASSERT_EQ(percent->text(), QStringLiteral(u"ab"));
    percent->setFocus();
    // Each step: what the user does, then what the field holds.
    const struct {
        const char *what;
        std::function<void()> act;
        QString holds;
    } steps[] = {
        {"a digit with no room left",
         [&] {
             // The field takes two characters, so "ab" leaves no room even for a valid digit.
             QTest::keyClick(percent, Qt::Key_End);
             QTest::keyClick(percent, '7');
         },
         u"ab"_s},
        {"Backspace", [&] { QTest::keyClick(percent, Qt::Key_Backspace); }, u"a"_s},
        {"a letter", [&] { QTest::keyClick(percent, 'x'); }, u"a"_s},
        {"a digit", [&] { QTest::keyClick(percent, '4'); }, u"a4"_s},
        {"an Arabic-Indic digit over everything",
         [&] {
             percent->selectAll();
             // Unicode counts this as a digit, but the field takes only 0 to 9. The selection must
             // survive the refusal, or the old text would be lost.
             QTest::sendKeyEvent(QTest::Click, percent, Qt::Key_unknown, QString(QChar(0x0663)), Qt::NoModifier);
         },
         u"a4"_s},
        {"a full-width digit over everything",
         [&] {
             percent->selectAll();
             QTest::sendKeyEvent(QTest::Click, percent, Qt::Key_unknown, QString(QChar(0xFF15)), Qt::NoModifier);
         },
         u"a4"_s},
        {"a pasted text with a letter",
         [&] {
             percent->selectAll();
             // insert() is checked as a whole, as a paste is: "1z" is refused entirely and the 1
             // is not kept.
             percent->insert(u"1z"_s);
         },
         u"a4"_s},
        {"digits over everything",
         [&] {
             percent->selectAll();
             // The first digit replaces the selected "a4" and the second follows it, giving "93".
             QTest::keyClicks(percent, u"93"_s);
         },
         u"93"_s},
        {"another letter",
         [&] {
             percent->selectAll();
             QTest::keyClick(percent, 'x');
         },
         u"93"_s},
    };
    for (const auto &step : steps) {
        step.act();
        EXPECT_EQ(percent->text(), step.holds) << step.what;
    }

    // What the program sets stays as it is, and OK writes it back as it is.
    WriteConfig(QByteArray("ListaUtworowSzerWys=ab\r\nRozmiarWTP=$10\r\n"));
    // Closed and shown again so that the new file is read. The refusals above apply to what a user
    // enters, not to what is loaded.
    window.close();
    Open(window);
    ASSERT_EQ(percent->text(), QStringLiteral(u"ab"));
    QTest::mouseClick(window.ui().btnOK, Qt::LeftButton);
    ASSERT_TRUE(window.Accepted());
    const QByteArray written = ReadConfig();
    EXPECT_TRUE(written.contains("\r\nListaUtworowSzerWys=ab\r\n")) << written.toStdString();
    // The size "$10" is written back character for character, not turned into another notation.
    EXPECT_TRUE(written.contains("\r\nRozmiarWTP=$10\r\n")) << written.toStdString();
}

TEST_F(OptionsWindow, AFileThatCannotBeReadIsToldOnceAndKeepsTheSettings)
{
    WriteStartFile();
    TfrmOpcje window(AppDir());
    // Checked before any showing, so the constructor has already read the file. These are the
    // settings that must survive the failures below.
    ExpectStartValues(window);
    ASSERT_TRUE(files::SetReadOnly(ConfigPath(), false));
    ASSERT_TRUE(QFile::remove(ConfigPath()));
    // A pipe in the file's place exists but is no regular file, and an ordinary open for reading
    // would wait for a writer. The program has to notice this and report it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(ConfigPath()).constData(), 0644), 0);
    files::ForgetListings();

    // Each showing reads the file and each close reads it again: the one failure is told once.
    QStringList texts;
    // The first showing must tell the failure and the second must stay silent.
    for (int showing = 0; showing < 2; ++showing) {
        SCOPED_TRACE(showing);
        QString text;
        ModalAnswer answer([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            ASSERT_NE(box, nullptr);
            text = box->text();
            box->accept();
        });
        Open(window);
        EXPECT_EQ(answer.answered(), showing == 0);
        if (showing == 0)
            EXPECT_TRUE(text.contains(u"„%1”: to nie jest zwykły plik"_s.arg(ConfigPath()))) << text.toStdString();
        // The failed read must not put defaults into the controls.
        ExpectStartValues(window);
        // Closes a message should one come up after all, so the test fails on the check below and
        // does not hang.
        ModalAnswer atClose([](QWidget *modal) { modal->close(); });
        window.close();
        EXPECT_FALSE(atClose.answered()) << "told again as the window closed";
        ExpectStartValues(window);
    }

    // Gone by the time the user presses OK: nothing is lost, so nothing is asked, and the
    // settings in force are saved.
    {
        ModalAnswer atShow([](QWidget *modal) { modal->close(); });
        Open(window);
        EXPECT_FALSE(atShow.answered()) << "told again";
    }
    // The path is now free, which sets this case apart from a file that is there but unreadable.
    ASSERT_TRUE(QFile::remove(ConfigPath()));
    files::ForgetListings();
    QTest::mouseClick(window.ui().btnOK, Qt::LeftButton);
    ASSERT_TRUE(window.Accepted());
    const QByteArray written = ReadConfig();
    // All seven lines must be there although the file was gone, so they can come only from the
    // settings kept in memory.
    for (const char *line : {"WybierzKatalog=Stary", "CzcionkaWTP=Arial", "RozmiarWTP=14", "KolorTla=255",
                             "KolorCzcionki=65280", "ListaUtworowPrawaStrona=T", "ListaUtworowSzerWys=30"})
        EXPECT_TRUE(written.contains(QByteArray(line) + "\r\n")) << line << " missing from\n" << written.toStdString();
}

// A regular file the program could not read holds what the user saved: OK says so and asks
// before writing over it. No keeps the file and the window; Yes replaces it.
TEST_F(OptionsWindow, OkAsksBeforeItReplacesAFileItCouldNotRead)
{
    // The literal is split because a hex escape takes all hex digits that follow: unsplit, the "c"
    // would be read as part of it.
    const QByteArray unread("; r\xea"
                            "cznie\r\nWybierzKatalog=inne\r\n");
    WriteConfig(unread);
    // While this object lives, reading the file fails. It is made before the window, so the first
    // read fails already.
    auto failing = std::make_unique<FailingReads>(ConfigPath());
    TfrmOpcje window(AppDir());
    {
        ModalAnswer told([](QWidget *modal) { modal->close(); });
        Open(window);
        ASSERT_TRUE(told.answered()) << "the failed read was not told";
    }
    // An edit that must survive No and be written by Yes.
    window.ui().MaskEditRozmiarWTP->setText(u"12"_s);

    // No comes first, as it leaves everything in place for the second round, while Yes replaces
    // the file.
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        QString caption;
        QString text;
        ModalAnswer answer([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            ASSERT_NE(box, nullptr);
            caption = box->windowTitle();
            text = box->text();
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        QTest::mouseClick(window.ui().btnOK, Qt::LeftButton);
        failing.reset(); // the test reads the file itself
        ASSERT_TRUE(answer.answered()) << "OK asked nothing";
        EXPECT_EQ(caption, u"Pytanie"_s);
        // The question opens with why the file could not be read, and ends by asking whether to
        // replace it.
        EXPECT_TRUE(text.startsWith(u"Nie można odczytać pliku „%1”: błąd wejścia/wyjścia."_s.arg(ConfigPath())))
            << text.toStdString();
        EXPECT_TRUE(text.endsWith(u"Czy zastąpić plik ustawień?"_s)) << text.toStdString();
        EXPECT_EQ(window.isVisible(), !yes);
        EXPECT_EQ(window.Accepted(), yes);
        const QByteArray now = ReadConfig();
        if (yes) {
            EXPECT_TRUE(now.contains("\r\nRozmiarWTP=12\r\n")) << now.toStdString();
        } else {
            EXPECT_EQ(now, unread);
            EXPECT_EQ(window.ui().MaskEditRozmiarWTP->text(), u"12"_s) << "No keeps the edits";
            // Failing again for the Yes round, so that OK meets the same unreadable file and asks
            // once more.
            failing = std::make_unique<FailingReads>(ConfigPath());
        }
    }
}

// Each family once, by its plain name: the font database tags a family that several foundries
// make with the foundry's name, and no such tag reaches the list or the file.
TEST(FontChoices, EachFamilyOnceByItsPlainName)
{
    // Only a bracketed tag at the end goes: "C059 [urw]" and "C059 [UKWN]" become one "C059".
    // Brackets in the middle stay, and so does "[Dziwna]", which would have no name left. Names
    // that differ in case remain separate.
    EXPECT_EQ(
        FontFamilyChoices({u"Nimbus Sans [UKWN]"_s, u"C059 [urw]"_s, u"Arial"_s, u"C059 [UKWN]"_s, u"D050000L [URW ]"_s,
                           u"Nimbus Sans [URW ]"_s, u"nimbus sans [urw]"_s, u"[Dziwna]"_s, u"Marka [A] Druga"_s}),
        (QStringList{u"[Dziwna]"_s, u"Arial"_s, u"C059"_s, u"D050000L"_s, u"Marka [A] Druga"_s, u"Nimbus Sans"_s,
                     u"nimbus sans"_s}));
}

TEST_F(OptionsWindow, AFontOfSeveralFoundriesIsOfferedAndSavedWithoutItsTag)
{
    QString tagged;
    // Which fonts exist depends on the machine, so a tagged family is looked for, and the test is
    // skipped if there is none.
    for (const QString &family : QFontDatabase::families())
        if (family.endsWith(u']') && family.contains(u" ["_s))
            tagged = family;
    if (tagged.isEmpty())
        GTEST_SKIP() << "no font family here is made by two foundries";
    // Cut at the last " [", so an earlier bracket in the name is kept.
    const QString plain = tagged.left(tagged.lastIndexOf(u" ["_s));

    TfrmOpcje window(AppDir());
    Open(window);
    QComboBox *fonts = window.ui().ComboBoxCzcionkaWTP;
    QStringList offered;
    for (int i = 0; i < fonts->count(); ++i)
        offered << fonts->itemText(i);
    // Once, even if several foundries' families come down to this name.
    EXPECT_EQ(offered.count(plain), 1);
    EXPECT_FALSE(offered.contains(tagged));
    // A name saved with its tag by an earlier version loses it at the next OK.
    fonts->setCurrentText(tagged);
    QTest::mouseClick(window.ui().btnOK, Qt::LeftButton);
    ASSERT_TRUE(window.Accepted());
    EXPECT_TRUE(ReadConfig().contains("\r\nCzcionkaWTP=" + plain.toUtf8() + "\r\n")) << ReadConfig().toStdString();
}

TEST_F(OptionsWindow, IsCentredAndItsListsHaveItemsTwentyPixelsHigh)
{
    // Gives the directory list an item, whose height is measured at the end.
    ASSERT_TRUE(QDir(Folder()).mkdir(QStringLiteral(u"utwory")));
    TfrmOpcje window(AppDir());
    for (int showing = 0; showing < 2; ++showing) {
        Open(window);
        const QRect area = window.screen()->availableGeometry();
        const QPoint offCentre = window.frameGeometry().center() - area.center();
        // A small tolerance, since the centres of odd and even sizes differ by rounding.
        EXPECT_LE(offCentre.manhattanLength(), 2) << "showing " << showing;
        // Moved to the corner before closing, so the second round passes only if showing centres
        // the window again.
        window.move(area.topLeft());
        window.close();
    }
    Open(window);
    for (QComboBox *combo : {window.ui().ComboBoxWybierzKatalog, window.ui().ComboBoxCzcionkaWTP}) {
        ASSERT_GT(combo->count(), 0) << combo->objectName().toStdString();
        // The list is laid out when it opens, so the row's height is measured while it is shown.
        combo->showPopup();
        QAbstractItemView *view = combo->view();
        EXPECT_EQ(view->visualRect(view->model()->index(0, 0)).height(), 20) << combo->objectName().toStdString();
        combo->hidePopup();
    }
}

// A name in the list is decoded, trimmed and lower-cased, so it may no longer lead to its folder.
// Such names must be left out.
TEST_F(OptionsWindow, FoldersAreOfferedOnlyUnderNamesThatLeadToThem)
{
    // Names as the file system holds them: one UTF-8, one windows-1250 that reads the same as
    // it once lower-cased, one that is not UTF-8 but unique, one that trimming changes.
    for (const QByteArray &name : {QByteArray("Caf\xc3\xa9"), QByteArray("CAF\xc9"), QByteArray("Stare\xff"),
                                   QByteArray(" spacja"), QByteArray("Nowe")})
        ASSERT_EQ(::mkdir((QFile::encodeName(Folder()) + '/' + name).constData(), 0755), 0) << name.toStdString();
    TfrmOpcje window(AppDir());
    Open(window);
    QComboBox *combo = window.ui().ComboBoxWybierzKatalog;
    QStringList offered;
    for (int i = 0; i < combo->count(); ++i)
        offered << combo->itemText(i);
    offered.sort();
    // Three of the five folders: "café" appears once for the two that read alike, the byte ff is
    // shown as "˙", and " spacja" is missing because its trimmed name finds nothing.
    EXPECT_EQ(offered, (QStringList{QStringLiteral(u"café"), QStringLiteral(u"nowe"), QStringLiteral(u"stare˙")}));
    // The real test of the list: each name offered, lower-cased as it is, must find a folder when
    // put back into a path.
    for (const QString &name : std::as_const(offered))
        EXPECT_TRUE(files::DirectoryExists(AppDir() + name)) << name.toStdString();
}

} // namespace
