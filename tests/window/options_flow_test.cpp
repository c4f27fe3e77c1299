// The Options command as the main window runs it: what an OK applies and what a cancel leaves.
#include "support/window_fixture.h"

#include "platform/grid/stringgrid.h"
#include "ui_Unit1.h"
#include "ui_u_opc.h"

#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

class OptionsFlowTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        WriteFile(u"utwory/stara.mp3"_s);
        WriteFile(u"inne/nowa.wav"_s);
        Start();
        form().ui().StringGrid1->setRow(1);
        form().pm1_OdtworzClick();
        player().calls.clear();
    }

    // Opens the options, lets `edit` change them, and presses OK (or Anuluj).
    void RunOptions(const std::function<void(Ui::TfrmOpcje &)> &edit, bool ok)
    {
        AnswerNextModal([this, edit, ok](QWidget *) {
            edit(options().ui());
            (ok ? options().ui().btnOK : options().ui().btnCancel)->click();
        });
        form().pm1_OpcjeClick();
    }
};

TEST_F(OptionsFlowTest, AnotherFolderStopsPlaybackAndRebuildsTheList)
{
    RunOptions([](Ui::TfrmOpcje &ui) { ui.ComboBoxWybierzKatalog->setEditText(u"Inne"_s); }, true);
    EXPECT_TRUE(player().calls.contains(u"Stop"_s));
    EXPECT_EQ(ListedNames(), QStringList{u"nowa.wav"_s});
    EXPECT_EQ(form().ShownDirName(), u"inne"_s);
    EXPECT_EQ(form().windowTitle(), u"Grajnik - [Inne]"_s);
    EXPECT_TRUE(form().ui().RichEdit1->toPlainText().isEmpty());
}

TEST_F(OptionsFlowTest, ALetterCaseChangeOrNoChangeKeepsPlayingAndTheList)
{
    for (const QString &name : {u"Utwory"_s, u"utwory"_s}) {
        RunOptions([name](Ui::TfrmOpcje &ui) { ui.ComboBoxWybierzKatalog->setEditText(name); }, true);
        EXPECT_FALSE(player().calls.contains(u"Stop"_s));
        EXPECT_EQ(ListedNames(), QStringList{u"stara.mp3"_s});
        EXPECT_TRUE(player().playing);
    }
}

// The settings are read back after OK; when that fails (here the file saved is replaced by a
// FIFO at once, as another program might), the error is shown and nothing of the OK is applied:
// the song plays on and the list stays as it was.
TEST_F(OptionsFlowTest, AReloadThatFailsAfterOkShowsItsErrorAndChangesNothing)
{
    const QString ini = ProgramDir() + u"/brzmik.ini"_s;
    QObject::connect(&options(), &QDialog::finished, &options(), [&] {
        ASSERT_TRUE(QFile::remove(ini));
        ASSERT_EQ(::mkfifo(QFile::encodeName(ini).constData(), 0600), 0);
    });
    QStringList errors;
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box && box->isVisible()) {
            errors << box->windowTitle() + u": "_s + box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    answerer.start(10);
    RunOptions([](Ui::TfrmOpcje &ui) { ui.ComboBoxWybierzKatalog->setEditText(u"inne"_s); }, true);
    ASSERT_FALSE(errors.isEmpty());
    for (const QString &error : errors)
        EXPECT_TRUE(error.startsWith(u"Błąd: "_s) && error.contains(u"brzmik.ini"_s)) << error.toStdString();
    EXPECT_FALSE(player().calls.contains(u"Stop"_s));
    EXPECT_TRUE(player().playing);
    EXPECT_EQ(ListedNames(), QStringList{u"stara.mp3"_s});
    EXPECT_EQ(form().windowTitle(), u"Grajnik - [utwory]"_s);
}

// A folder named with capitals is shown under that name; an OK that changes nothing is no change
// of folder, whatever the letter case the comparison meets.
TEST_F(ProgramTest, AFolderWithCapitalsAndAnOkWithoutChangeKeepsTheSongPlaying)
{
    WriteFile(u"brzmik.ini"_s, "WybierzKatalog=Moje Utwory\r\n");
    WriteFile(u"Moje Utwory/piosenka.wav"_s);
    Start();
    ASSERT_EQ(ListedNames(), QStringList{u"piosenka.wav"_s});
    form().pm1_OdtworzClick();
    ASSERT_TRUE(player().playing);
    player().calls.clear();
    for (int ok = 0; ok < 2; ++ok) {
        AnswerNextModal([this](QWidget *) { options().ui().btnOK->click(); });
        form().pm1_OpcjeClick();
        EXPECT_FALSE(player().calls.contains(u"Stop"_s)) << "OK " << ok + 1;
        EXPECT_TRUE(player().playing) << "OK " << ok + 1;
        EXPECT_EQ(form().windowTitle(), u"Grajnik - [Moje Utwory]"_s);
    }
}

TEST_F(OptionsFlowTest, OkAppliesTheLayoutAndTheFontSizeMinimum)
{
    RunOptions(
        [](Ui::TfrmOpcje &ui) {
            ui.MaskEditRozmiarWTP->setText(u"3"_s);
            ui.cbListaUtworowPrawaStrona->setChecked(true);
            ui.meListaUtworowSzerWys->setText(u"40"_s);
        },
        true);
    EXPECT_TRUE(ReadProgramFile(u"brzmik.ini"_s).contains("\r\nRozmiarWTP=3\r\n"));
    EXPECT_EQ(options().ui().MaskEditRozmiarWTP->text().trimmed(), u"8"_s);
    EXPECT_EQ(form().ui().RichEdit1->font().pointSize(), 8);
    const LayoutPlaces expected = ComputeLayout(form().width(), form().height(), 40, true);
    EXPECT_EQ(form().ui().PanelSzukaj->geometry(), expected.listArea);
}

TEST_F(OptionsFlowTest, CancelAppliesNothingAndWritesNothing)
{
    const QRect listArea = form().ui().PanelSzukaj->geometry();
    RunOptions(
        [](Ui::TfrmOpcje &ui) {
            ui.ComboBoxWybierzKatalog->setEditText(u"inne"_s);
            ui.cbListaUtworowPrawaStrona->setChecked(true);
        },
        false);
    EXPECT_FALSE(QFile::exists(ProgramDir() + u"/brzmik.ini"_s));
    EXPECT_TRUE(player().calls.isEmpty());
    EXPECT_EQ(ListedNames(), QStringList{u"stara.mp3"_s});
    EXPECT_EQ(form().ui().PanelSzukaj->geometry(), listArea);
    EXPECT_EQ(options().ui().ComboBoxWybierzKatalog->currentText(), u"utwory"_s);
}
