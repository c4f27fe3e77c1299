// Enter and the double-click play a song once, wherever they come from: the key passes through
// the control's filter and, when the control ignores it, through the window as well. The popup
// menu's access letters run their commands.
#include "support/window_fixture.h"

#include "platform/files/files.h"
#include "platform/grid/stringgrid.h"
#include "ui_Unit1.h"

#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Closes every modal window that comes up while it lives, saying No to a question, and notes
// what each was.
class ModalCloser {
public:
    ModalCloser()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                seen << box->text();
                if (QAbstractButton *no = box->button(QMessageBox::No))
                    no->click();
                else
                    box->close();
            } else if (auto *dialog = qobject_cast<TfrmOpcje *>(modal)) {
                seen << dialog->objectName();
                dialog->reject();
            } else {
                seen << QString::fromLatin1(modal->metaObject()->className());
                modal->close();
            }
        });
        m_timer.start(10);
    }
    QStringList seen;

private:
    QTimer m_timer;
};

class EnterAndMenu : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        WriteFile(u"utwory/ballada.mp3"_s);
        WriteFile(u"utwory/ballada.txt"_s, "Tekst ballady");
        WriteFile(u"utwory/cisza.mp3"_s);
        Start();
        form().SetOpenDialogRunner([this](QFileDialog *) {
            ++dialogRuns;
            return QString();
        });
    }
    Ui::TForm1 &ui() { return form().ui(); }
    qsizetype Opens() const { return const_cast<EnterAndMenu *>(this)->player().calls.count(u"Open"_s); }
    QString Song(const QString &name) { return form().SongsDir() + name; }
    int RowOf(const QString &name)
    {
        const TStringGrid *grid = ui().StringGrid1;
        for (int row = 1; row < grid->RowCount(); ++row)
            if (grid->Cells(2, row) == name)
                return row;
        return grid->RowCount() - 1; // an empty name: the spare row
    }

    int dialogRuns = 0;
};

TEST_F(EnterAndMenu, EnterPlaysTheCurrentSongExactlyOnceFromEveryControl)
{
    const struct {
        const char *where;
        QWidget *control;
        QString song;
        QString text; // what the view shows afterwards
    } cases[] = {
        {"search box", ui().EditSzukaj, u"ballada.mp3"_s, u"Tekst ballady"_s},
        {"search box", ui().EditSzukaj, u"cisza.mp3"_s, u"BŁĄD -?Brak pliku z tekstem piosenki!"_s},
        {"list", ui().StringGrid1, u"ballada.mp3"_s, u"Tekst ballady"_s},
        {"list", ui().StringGrid1, u"cisza.mp3"_s, u"BŁĄD -?Brak pliku z tekstem piosenki!"_s},
        {"text view", ui().RichEdit1, u"ballada.mp3"_s, u"Tekst ballady"_s},
        {"text view", ui().RichEdit1, u"cisza.mp3"_s, u"BŁĄD -?Brak pliku z tekstem piosenki!"_s},
    };
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        for (const auto &c : cases) {
            ui().StringGrid1->setRow(RowOf(c.song));
            c.control->setFocus();
            ASSERT_EQ(QApplication::focusWidget(), c.control) << c.where;
            player().calls.clear();
            QTest::keyClick(c.control, key);
            EXPECT_EQ(Opens(), 1) << c.where << ", " << c.song.toStdString() << ": "
                                  << player().calls.join(u", "_s).toStdString();
            EXPECT_EQ(player().FileName().toStdString(), Song(c.song).toStdString()) << c.where;
            EXPECT_EQ(ui().RichEdit1->toPlainText().toStdString(), c.text.toStdString()) << c.where;
        }
    }
}

TEST_F(EnterAndMenu, ADoubleClickPlaysTheRowClickedOnceAndTheSpareRowNothing)
{
    TStringGrid *grid = ui().StringGrid1;
    const struct {
        QString song; // empty: the spare row, where Play is disabled
        qsizetype opens;
    } cases[] = {
        {u"cisza.mp3"_s, 1},
        {u"ballada.mp3"_s, 1},
        {QString(), 0},
    };
    for (const auto &c : cases) {
        const int row = RowOf(c.song);
        grid->setRow(row == 1 ? 2 : 1); // the click itself must move the current row
        player().calls.clear();
        // Where the row is drawn: the model behind the view may leave out the header row.
        const QAbstractItemModel *model = grid->model();
        int shown = model->rowCount() - 1;
        for (int r = 0; r < model->rowCount(); ++r)
            if (!c.song.isEmpty() && model->index(r, 2).data().toString() == c.song)
                shown = r;
        const QPoint cell = grid->visualRect(model->index(shown, 2)).center();
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
        EXPECT_EQ(grid->Row(), row);
        EXPECT_EQ(Opens(), c.opens) << c.song.toStdString() << ": " << player().calls.join(u", "_s).toStdString();
        if (c.opens > 0) {
            EXPECT_EQ(player().FileName().toStdString(), Song(c.song).toStdString());
        }
    }
}

TEST_F(EnterAndMenu, MenuAccessLettersRunTheirCommands)
{
    ModalCloser closer;
    ui().StringGrid1->setRow(RowOf(u"ballada.mp3"_s));
    ui().StringGrid1->setFocus();
    WriteFile(u"utwory/nowa.mp3"_s);
    files::ForgetListings();
    ASSERT_FALSE(ListedNames().contains(u"nowa.mp3"_s));
    const struct {
        Qt::Key letter;
        const char *command;
        std::function<bool()> ran;
    } cases[] = {
        {Qt::Key_D, "Play", [this] { return Opens() == 1 && player().FileName() == Song(u"ballada.mp3"_s); }},
        {Qt::Key_P, "Import", [this] { return dialogRuns == 1; }},
        {Qt::Key_C, "Options", [&closer] { return closer.seen == QStringList{u"TfrmOpcje"_s}; }},
        {Qt::Key_W, "Exit", [&closer] { return closer.seen == QStringList{u"Czy chcesz wyjść z programu?"_s}; }},
        {Qt::Key_O, "Refresh", [this] { return ListedNames().contains(u"nowa.mp3"_s); }},
        // Stop has no access letter: nothing runs, and the menu stays open.
        {Qt::Key_S, nullptr, [] { return false; }},
    };
    QStringList triggered;
    for (QAction *item : form().PopupMenu1()->actions())
        QObject::connect(item, &QAction::triggered, &form(), [&triggered, item] { triggered << item->objectName(); });
    const QStringList itemOf{u"pm1_Odtworz"_s, u"pm1_PobierzMP3iWAV"_s, u"pm1_Opcje"_s, u"pm1_Wyjscie"_s,
                             u"pm1_Odwiez"_s};
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        const auto &c = cases[i];
        const QString letter = QKeySequence(c.letter).toString();
        triggered.clear();
        closer.seen.clear();
        dialogRuns = 0;
        player().calls.clear();
        form().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form()));
        form().sbMenuClick();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form().PopupMenu1()));
        QTest::keyClick(form().PopupMenu1(), c.letter);
        // A modal command returns only once the closer has closed its window; a command run
        // later, from a queued call, has run once the loop has nothing left to do.
        DrainEvents();
        if (c.command) {
            EXPECT_EQ(triggered, QStringList{itemOf[i]}) << letter.toStdString();
            EXPECT_TRUE(c.ran()) << letter.toStdString() << " did not run " << c.command;
            EXPECT_FALSE(form().PopupMenu1()->isVisible()) << letter.toStdString();
        } else {
            EXPECT_TRUE(triggered.isEmpty()) << triggered.join(u", "_s).toStdString();
            EXPECT_TRUE(player().calls.isEmpty()) << player().calls.join(u", "_s).toStdString();
            EXPECT_TRUE(closer.seen.isEmpty()) << closer.seen.join(u", "_s).toStdString();
            form().PopupMenu1()->hide();
        }
    }
    EXPECT_TRUE(form().isVisible());
}

} // namespace
