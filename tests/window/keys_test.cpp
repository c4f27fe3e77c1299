// Keys and the popup menu, driven with Qt Test events; the focus is checked after each.
#include "support/window_fixture.h"

#include "platform/grid/stringgrid.h"
#include "ui_Unit1.h"
#include "ui_u_opc.h"

#include <QMenu>
#include <QTest>

namespace {

// Sends one character as the keyboard would (Qt Test's keyClicks cannot send Polish letters).
void TypeCharacter(QWidget *target, QChar character)
{
    // The key code says nothing here, so the receiving widget has to go by the event's text. Click
    // sends a press and a release.
    QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(character), Qt::NoModifier);
}

QWidget *Focused()
{
    return QApplication::focusWidget();
}

} // namespace

class KeysTest : public ProgramTest {
protected:
    void SetUp() override
    {
        // The files are written before Start so that the first listing already has them. Three
        // songs make a grid of five rows: the header, the songs and the spare row.
        ProgramTest::SetUp();
        for (const QString &name : {u"ballada.mp3"_s, u"ballady.mp3"_s, u"cisza.mp3"_s})
            WriteFile(u"utwory/"_s + name);
        WriteFile(u"utwory/ballada.txt"_s, "Tekst ballady");
        Start();
    }
    Ui::TForm1 &ui() { return form().ui(); }
    // Hiding the menu is not enough: focusWidget() is null while no window of the program is
    // active, so the form must be active again before the focus is checked. A failed ASSERT here
    // leaves this helper, not the test that called it.
    void CloseMenu()
    {
        form().PopupMenu1()->hide();
        form().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form()));
    }
};

TEST_F(KeysTest, F10AndAltOpenTheMenuAtTheSamePlaceFromEveryControl)
{
    // The point hangs on the window frame, not on the control with the focus, so one value serves
    // the whole test.
    const QPoint expected = form().frameGeometry().topLeft() + QPoint(26, 31);
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {{Qt::Key_F10, Qt::NoModifier}, {Qt::Key_F10, Qt::ShiftModifier}, {Qt::Key_Alt, Qt::NoModifier}};
    for (QWidget *control : {static_cast<QWidget *>(ui().EditSzukaj), static_cast<QWidget *>(ui().StringGrid1),
                             static_cast<QWidget *>(ui().RichEdit1)}) {
        for (const auto &k : keys) {
            control->setFocus();
            QTest::keyClick(control, k.key, k.modifiers);
            EXPECT_TRUE(form().PopupMenu1()->isVisible()) << control->objectName().toStdString();
            EXPECT_EQ(form().LastMenuPoint(), expected);
            CloseMenu();
        }
    }
    form().sbMenuClick();
    EXPECT_TRUE(form().PopupMenu1()->isVisible());
    EXPECT_EQ(form().LastMenuPoint(), expected);
    CloseMenu();
}

TEST_F(KeysTest, MenuAccessLetterRunsItsCommand)
{
    WriteFile(u"utwory/nowa.mp3"_s);
    // The file was added after Start, so it stays unlisted until a refresh; finding it below shows
    // that the letter O ran that command.
    ASSERT_FALSE(ListedNames().contains(u"nowa.mp3"_s));
    form().sbMenuClick();
    QTest::keyClick(form().PopupMenu1(), Qt::Key_O);
    EXPECT_TRUE(ListedNames().contains(u"nowa.mp3"_s));
}

TEST_F(KeysTest, EnterPlaysTheCurrentRowWithAnyModifier)
{
    for (const Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier),
          Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        player().calls.clear();
        ui().EditSzukaj->setFocus();
        // Of the three songs only cisza.mp3 begins with these letters, so Enter must play that
        // row. It has no .txt beside it, hence the error line below.
        QTest::keyClicks(ui().EditSzukaj, u"cis"_s);
        QTest::keyClick(ui().EditSzukaj, Qt::Key_Return, modifiers);
        EXPECT_TRUE(player().calls.contains(u"FileName="_s + form().SongsDir() + u"cisza.mp3"_s));
        EXPECT_EQ(Focused(), ui().EditSzukaj);
        EXPECT_EQ(form().ui().RichEdit1->toPlainText(), u"BŁĄD -?Brak pliku z tekstem piosenki!"_s);
        // keyClicks adds to the text already there, so without this the second pass would search
        // for "ciscis".
        ui().EditSzukaj->clear();
    }
}

TEST_F(KeysTest, EscEmptiesTheSearchBoxAndUpDownLeaveItForTheList)
{
    ui().EditSzukaj->setFocus();
    QTest::keyClicks(ui().EditSzukaj, u"ballady"_s);
    // The last letter tells ballady.mp3 from ballada.mp3. The first Down moves the focus and keeps
    // this row; the second, sent to the grid, moves one row on, which exists even after the last
    // song because of the spare row.
    const int found = ui().StringGrid1->Row();
    EXPECT_EQ(ui().StringGrid1->Cells(2, found), u"ballady.mp3"_s);
    QTest::keyClick(ui().EditSzukaj, Qt::Key_Down);
    EXPECT_EQ(Focused(), ui().StringGrid1);
    EXPECT_EQ(ui().StringGrid1->Row(), found);
    QTest::keyClick(ui().StringGrid1, Qt::Key_Down);
    EXPECT_EQ(ui().StringGrid1->Row(), found + 1);

    ui().EditSzukaj->setFocus();
    QTest::keyClick(ui().EditSzukaj, Qt::Key_Up);
    EXPECT_EQ(Focused(), ui().StringGrid1);

    ui().EditSzukaj->setFocus();
    QTest::keyClick(ui().EditSzukaj, Qt::Key_Escape);
    EXPECT_TRUE(ui().EditSzukaj->text().isEmpty());
    EXPECT_EQ(ui().StringGrid1->Row(), 1);
}

TEST_F(KeysTest, AnyCharacterInTheListGoesToTheSearchBoxWithoutBeingEntered)
{
    // A letter, a digit, a Polish letter and the Esc control character (27) are treated alike:
    // each moves the focus and is then dropped, so the box stays empty and the row stays put.
    for (const QChar character : {QChar(u'x'), QChar(u'5'), QChar(u'ż'), QChar(27)}) {
        ui().StringGrid1->setFocus();
        const int row = ui().StringGrid1->Row();
        TypeCharacter(ui().StringGrid1, character);
        EXPECT_EQ(Focused(), ui().EditSzukaj) << int(character.unicode());
        EXPECT_TRUE(ui().EditSzukaj->text().isEmpty()) << int(character.unicode());
        EXPECT_EQ(ui().StringGrid1->Row(), row);
    }
}

// Delete carries U+007F under X11, yet it makes no character: the list keeps the focus.
TEST_F(KeysTest, DeleteInTheListIsNoCharacter)
{
    ui().StringGrid1->setFocus();
    const int row = ui().StringGrid1->Row();
    QTest::sendKeyEvent(QTest::Click, ui().StringGrid1, Qt::Key_Delete, QString(QChar(0x7f)), Qt::NoModifier);
    EXPECT_EQ(Focused(), ui().StringGrid1);
    EXPECT_EQ(ui().StringGrid1->Row(), row);
}

TEST_F(KeysTest, TextViewSendsAsciiLettersToTheListOnly)
{
    ui().RichEdit1->setFocus();
    ASSERT_EQ(Focused(), ui().RichEdit1);
    for (const QChar character : {QChar(u'7'), QChar(u'ą'), QChar(u'Ż'), QChar(u'!'), QChar(u' ')}) {
        TypeCharacter(ui().RichEdit1, character);
        EXPECT_EQ(Focused(), ui().RichEdit1) << int(character.unicode());
    }
    TypeCharacter(ui().RichEdit1, u'Q');
    EXPECT_EQ(Focused(), ui().StringGrid1);
}

TEST_F(KeysTest, TypingAWordFromTheTextViewReachesTheSearchBoxFromItsThirdCharacter)
{
    ui().EditSzukaj->setText(u"ballada"_s); // the song with a text
    form().pm1_OdtworzClick();
    ASSERT_EQ(Focused(), ui().RichEdit1);
    ui().EditSzukaj->clear();
    const QString word = u"xyballad"_s;
    // Focused() is read afresh for each character, so the typing follows the focus: x moves it
    // from the text view to the list, y from the list to the search box, both are dropped, and the
    // six letters of "ballad" are entered.
    for (const QChar character : word)
        TypeCharacter(Focused(), character);
    EXPECT_EQ(ui().EditSzukaj->text(), u"ballad"_s);
    EXPECT_EQ(Focused(), ui().EditSzukaj);
    EXPECT_EQ(ui().StringGrid1->Cells(2, ui().StringGrid1->Row()), u"ballada.mp3"_s);
}

TEST_F(KeysTest, TabMovesBetweenTheSearchBoxAndTheListOnly)
{
    ui().EditSzukaj->setFocus();
    QTest::keyClick(ui().EditSzukaj, Qt::Key_Tab);
    EXPECT_EQ(Focused(), ui().StringGrid1);
    QTest::keyClick(ui().StringGrid1, Qt::Key_Tab);
    EXPECT_EQ(Focused(), ui().EditSzukaj);
}

TEST_F(KeysTest, SpareRowDisablesPlayAndStopAndASearchEnablesThemAgain)
{
    TStringGrid *grid = ui().StringGrid1;
    // With three songs RowCount() is 5, so this is row 4, the empty one after the songs.
    grid->setRow(grid->RowCount() - 1);
    EXPECT_FALSE(ui().sbOdtworz->isEnabled());
    EXPECT_FALSE(ui().sbStop->isEnabled());
    grid->setRow(1);
    EXPECT_TRUE(ui().sbOdtworz->isEnabled());
    EXPECT_TRUE(ui().sbStop->isEnabled());

    // Stop disables itself although row 1 holds a song, which gives the search below something to
    // enable.
    form().pm1_StopClick();
    ASSERT_FALSE(ui().sbStop->isEnabled());
    ui().EditSzukaj->setText(u"b"_s); // row 1 stays current, yet the search counts as a move
    EXPECT_TRUE(ui().sbStop->isEnabled());
    EXPECT_TRUE(ui().pm1_Stop->isEnabled());
}
