// The refresh of the song list through the window, the Play and Stop commands with their song
// texts, and the import of a song.
#include "support/window_fixture.h"

#include "platform/grid/stringgrid.h"
#include "platform/text/codepage.h"
#include "ui_Unit1.h"
#include "ui_u_opc.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTreeView>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// QTextEdit gives a single \n between paragraphs, so a text stored with \r\n is compared with \n.
QString ViewText(TForm1 &form)
{
    return form.ui().RichEdit1->toPlainText();
}

} // namespace

TEST_F(ProgramTest, RefreshListsMp3RowsBeforeWavRowsNumberedAcrossBoth)
{
    // By name alone a.wav would come first; it is expected in row 3, after both MP3 files. The
    // mixed case checks that extensions match in any case and that names are listed in lower case.
    WriteFile(u"utwory/a.wav"_s);
    WriteFile(u"utwory/B.mp3"_s);
    WriteFile(u"utwory/c.MP3"_s);
    WriteFile(u"utwory/notatki.txt"_s);
    Start();
    TStringGrid *grid = form().ui().StringGrid1;
    // The header, three songs and the empty spare row; notatki.txt is not counted.
    ASSERT_EQ(grid->RowCount(), 5);
    EXPECT_EQ(grid->Cells(0, 0), u" LP"_s);
    EXPECT_EQ(grid->Cells(1, 0), u" Nazwa utworu i ścieżka dostępu"_s);
    EXPECT_EQ(grid->Cells(2, 0), u" Nazwa utworu"_s);
    // Sorted before the comparison, so the test does not fix the order within the MP3 group.
    QStringList mp3 = {grid->Cells(2, 1), grid->Cells(2, 2)};
    mp3.sort();
    EXPECT_EQ(mp3, (QStringList{u"b.mp3"_s, u"c.mp3"_s}));
    EXPECT_EQ(grid->Cells(2, 3), u"a.wav"_s);
    // Column 1 holds the full path that Play hands to the player; its width of 0, checked below,
    // keeps it out of sight.
    EXPECT_EQ(grid->Cells(1, 3), form().SongsDir() + u"a.wav"_s);
    for (int row = 1; row <= 3; ++row)
        EXPECT_EQ(grid->Cells(0, row), u" "_s + QString::number(row));
    for (int col = 0; col < 3; ++col)
        EXPECT_TRUE(grid->Cells(col, 4).isEmpty());
    EXPECT_EQ(grid->Row(), 1);
    EXPECT_EQ(grid->ColWidths(1), 0);
}

TEST_F(ProgramTest, RefreshAfterALongerListLeavesNoOldRowsAndMakesRowOneCurrent)
{
    for (int i = 0; i < 6; ++i)
        WriteFile(u"utwory/piosenka %1.mp3"_s.arg(i));
    Start();
    TStringGrid *grid = form().ui().StringGrid1;
    // Row 5 will lie beyond the end of the shortened list, so the refresh cannot simply keep the
    // current row.
    grid->setRow(5);
    // Five of the six songs go, which leaves "piosenka 5.mp3": the grid shrinks from 8 rows to 3,
    // and the check below grows it back to 8.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(QFile::remove(SongsFolder() + u"/piosenka %1.mp3"_s.arg(i)));
    form().pm1_OdwiezClick();
    EXPECT_EQ(grid->RowCount(), 3);
    EXPECT_EQ(grid->Row(), 1);
    // Rows cut off by the smaller list must not come back when the grid grows again.
    grid->setRowCount(8);
    // Row 1 holds the remaining song, so the rows that must be empty start at 2.
    for (int row = 2; row < 8; ++row)
        for (int col = 0; col < 3; ++col)
            EXPECT_TRUE(grid->Cells(col, row).isEmpty()) << row << ',' << col;
    EXPECT_EQ(QApplication::focusWidget(), grid);
}

TEST_F(ProgramTest, SongsFolderNameKeepsItsCaseInTheCaptionOnly)
{
    WriteFile(u"Moje Utwory/Raz.wav"_s);
    Start();
    // The spaces around the name must be trimmed, while the one inside it belongs to the folder.
    options().ui().ComboBoxWybierzKatalog->setEditText(u"  Moje Utwory "_s);
    form().pm1_OdwiezClick();
    EXPECT_EQ(form().windowTitle(), u"Grajnik - [Moje Utwory]"_s);
    // The path is in lower case although the folder on disk is not. Finding raz.wav in it below
    // shows that the folder is looked up without regard to case, even where the file system tells
    // cases apart.
    EXPECT_EQ(form().SongsDir(), form().AppDir() + u"moje utwory/"_s);
    EXPECT_EQ(ListedNames(), QStringList{u"raz.wav"_s});

    // A folder that does not exist: the header and the spare row, Play and Stop off, no message.
    options().ui().ComboBoxWybierzKatalog->setEditText(u"Brak"_s);
    form().pm1_OdwiezClick();
    EXPECT_EQ(form().ui().StringGrid1->RowCount(), 2);
    EXPECT_EQ(form().windowTitle(), u"Grajnik - [Brak]"_s);
    EXPECT_FALSE(form().ui().pm1_Odtworz->isEnabled());
    EXPECT_FALSE(form().ui().sbStop->isEnabled());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(ProgramTest, PlayOpensTheSongAndShowsItsTextOrTheErrorLine)
{
    QByteArray lyrics;
    // The text is stored as code page 1250 bytes, so the Polish letters below come out right only
    // if the program decodes them as such.
    ASSERT_TRUE(EncodeCp1250(u"Zażółć gęślą jaźń\r\n\r\nDruga zwrotka"_s, &lyrics));
    WriteFile(u"utwory/Z Tekstem.MP3"_s);
    WriteFile(u"utwory/Z Tekstem.TXT"_s, lyrics);
    WriteFile(u"utwory/bez tekstu.wav"_s);
    Start();
    TStringGrid *grid = form().ui().StringGrid1;
    const QString withText = form().SongsDir() + u"z tekstem.mp3"_s;
    // Row 1 is the MP3 although "bez tekstu" comes first by name, because WAV rows follow the MP3
    // rows.
    grid->setRow(1);
    ASSERT_EQ(grid->Cells(1, 1), withText);

    form().pm1_OdtworzClick();
    // The whole list is compared, so the order counts as well: the old song is closed before the
    // new file name is set and opened.
    EXPECT_EQ(player().calls, (QStringList{u"Close"_s, u"FileName="_s + withText, u"Open"_s, u"Play"_s}));
    EXPECT_EQ(ViewText(form()), u"Zażółć gęślą jaźń\n\nDruga zwrotka"_s);
    EXPECT_EQ(QApplication::focusWidget(), form().ui().RichEdit1);
    EXPECT_TRUE(form().ui().sbStop->isEnabled());

    // The same row again restarts the song and loads its text again.
    player().calls.clear();
    form().pm1_OdtworzClick();
    EXPECT_EQ(player().calls, (QStringList{u"Close"_s, u"FileName="_s + withText, u"Open"_s, u"Play"_s}));

    grid->setRow(2);
    // The first Play left the focus in the text view. It is put back in the list so that the check
    // below can show that a song without a text does not take it away.
    form().ui().StringGrid1->setFocus();
    form().pm1_OdtworzClick();
    EXPECT_EQ(player().FileName(), form().SongsDir() + u"bez tekstu.wav"_s);
    EXPECT_EQ(ViewText(form()), u"BŁĄD -?Brak pliku z tekstem piosenki!"_s);
    EXPECT_EQ(QApplication::focusWidget(), grid);

    form().pm1_StopClick();
    EXPECT_EQ(player().calls.last(), u"Stop"_s);
    EXPECT_FALSE(player().playing);
    EXPECT_TRUE(ViewText(form()).isEmpty());
    EXPECT_FALSE(form().ui().sbStop->isEnabled());
    EXPECT_FALSE(form().ui().pm1_Stop->isEnabled());
    EXPECT_TRUE(form().ui().sbOdtworz->isEnabled());
}

// A song that plays to its end leaves the window as it was (Stop enabled, its text shown); only
// what the program reports as playing changes, once.
TEST_F(ProgramTest, ASongsOwnEndChangesOnlyWhatPlays)
{
    WriteFile(u"utwory/Piosenka.wav"_s);
    WriteFile(u"utwory/Piosenka.txt"_s, "Zwrotka");
    Start();
    form().ui().StringGrid1->setRow(1);
    form().pm1_OdtworzClick();
    ASSERT_FALSE(form().PlayingSong().path.isEmpty());
    // Connected after Play, so the change made by starting the song is not counted and the song's
    // end must account for exactly one.
    int changes = 0;
    QObject::connect(&form().Playback(), &TPlayback::stateChanged, [&changes] { ++changes; });

    player().End();
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(form().PlayingSong().path.isEmpty());
    EXPECT_TRUE(form().ui().sbStop->isEnabled());
    EXPECT_EQ(ViewText(form()), u"Zwrotka"_s);
}

TEST_F(ProgramTest, PlayDoesNothingOnTheSpareRowOrWhileDisabled)
{
    WriteFile(u"utwory/jeden.mp3"_s);
    Start();
    TStringGrid *grid = form().ui().StringGrid1;
    // Old text is put in the view so that its clearing can be seen; an empty view would pass
    // without proving anything.
    form().ui().RichEdit1->setPlainText(u"stary tekst"_s);
    grid->setRow(2); // the spare row
    EXPECT_FALSE(form().ui().pm1_Odtworz->isEnabled());
    // The handler is called directly, past the disabled menu item, so it has to check for itself
    // that Play is allowed. It still empties the text view.
    form().pm1_OdtworzClick();
    EXPECT_TRUE(player().calls.isEmpty());
    EXPECT_TRUE(ViewText(form()).isEmpty());

    grid->setRow(1);
    // This must follow setRow(1), since moving to a song row enables Play again. Now the row is
    // good and the disabled command alone stops the playing.
    form().ui().pm1_Odtworz->setEnabled(false);
    form().ui().RichEdit1->setPlainText(u"stary tekst"_s);
    form().pm1_OdtworzClick();
    EXPECT_TRUE(player().calls.isEmpty());
    EXPECT_TRUE(ViewText(form()).isEmpty());
}

TEST_F(ProgramTest, AVanishedSongLeavesThePlayingSongAndAnUnplayableOneIsSilent)
{
    WriteFile(u"utwory/gra.mp3"_s);
    WriteFile(u"utwory/zniknie.mp3"_s);
    WriteFile(u"utwory/zepsuta.wav"_s);
    WriteFile(u"utwory/zepsuta.txt"_s, "tekst");
    Start();
    TStringGrid *grid = form().ui().StringGrid1;
    // Rows are found by their lower-case names, so the test does not depend on the order of the
    // list. A name that is not listed gives -1.
    auto rowOf = [grid](const QString &name) {
        for (int row = 1; row < grid->RowCount(); ++row)
            if (grid->Cells(2, row) == name)
                return row;
        return -1;
    };
    grid->setRow(rowOf(u"gra.mp3"_s));
    form().pm1_OdtworzClick();
    ASSERT_TRUE(player().playing);

    // The file goes without a refresh, so its row is still in the list and Play meets a path that
    // no longer exists.
    ASSERT_TRUE(QFile::remove(SongsFolder() + u"/zniknie.mp3"_s));
    grid->setRow(rowOf(u"zniknie.mp3"_s));
    // This disables Stop, so that finding it enabled after the failed Play means something.
    form().pm1_StopClick();
    player().playing = true; // as if it still played: Stop is enabled again by the Play below
    player().calls.clear();
    form().pm1_OdtworzClick();
    // Not even Close may reach the player: the file has to be checked before the current song is
    // touched.
    EXPECT_TRUE(player().calls.isEmpty());
    EXPECT_TRUE(player().playing);
    EXPECT_TRUE(ViewText(form()).isEmpty());
    EXPECT_TRUE(form().ui().sbStop->isEnabled());

    // A file the player cannot open: nothing plays, no message, its text is still shown.
    player().unplayable << form().SongsDir() + u"zepsuta.wav"_s;
    grid->setRow(rowOf(u"zepsuta.wav"_s));
    form().pm1_OdtworzClick();
    EXPECT_FALSE(player().playing);
    EXPECT_EQ(ViewText(form()), u"tekst"_s);
    EXPECT_TRUE(form().ui().sbStop->isEnabled());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(ProgramTest, AnUnreadableSongTextIsReportedAndStopStaysEnabled)
{
    WriteFile(u"utwory/piosenka.mp3"_s);
    const QString text = SongsFolder() + u"/piosenka.txt"_s;
    if (geteuid() == 0) {
        // Root reads any file whatever its permissions; a FIFO of the test's own is refused all
        // the same.
        ASSERT_EQ(::mkfifo(QFile::encodeName(text).constData(), 0644), 0);
    } else {
        WriteFile(u"utwory/piosenka.txt"_s, "tekst");
        ASSERT_TRUE(QFile::setPermissions(text, QFileDevice::Permissions()));
    }
    Start();
    // Stop is turned off first, so that the checks at the end show Play turning it on despite the
    // unreadable text.
    form().pm1_StopClick();
    SeenBox seen;
    // The answer is arranged before Play, because the message box holds up the call until it is
    // closed. By the time Play returns, seen has been filled in.
    AnswerNextModal([&seen](QWidget *box) { PressMessageBoxButton(box, QMessageBox::Ok, &seen); });
    form().pm1_OdtworzClick();
    EXPECT_EQ(seen.caption, u"Błąd"_s);
    EXPECT_TRUE(seen.text.contains(u"piosenka.txt"_s)) << seen.text.toStdString();
    EXPECT_TRUE(player().playing);
    EXPECT_TRUE(form().ui().sbStop->isEnabled());
    EXPECT_TRUE(form().ui().pm1_Stop->isEnabled());
}

TEST_F(ProgramTest, SongTextsInOtherEncodingsAndRtfAreShownRight)
{
    WriteFile(u"utwory/utf8.mp3"_s);
    // These are plain UTF-8 bytes with no byte order mark, so nothing at the start of the file
    // announces the encoding.
    WriteFile(u"utwory/utf8.txt"_s, u"Pójdźże, kiń tę chmurność\nw głąb flaszy!"_s.toUtf8());
    WriteFile(u"utwory/sformatowany.mp3"_s);
    // In code page 1250 the escape \'b3 is ł, which gives "Zwykły"; \par ends the paragraph and
    // becomes the line break. The braces limit \b to the word "gruby".
    WriteFile(u"utwory/sformatowany.txt"_s, "{\\rtf1\\ansi\\ansicpg1250 Zwyk\\'b3y {\\b gruby} tekst\\par Druga}");
    Start();
    TStringGrid *grid = form().ui().StringGrid1;
    // The upper bound leaves out the spare row, so both songs are played, and the branch goes by
    // name because their order is not assumed.
    for (int row = 1; row < grid->RowCount() - 1; ++row) {
        grid->setRow(row);
        form().pm1_OdtworzClick();
        QTextDocument *document = form().ui().RichEdit1->document();
        if (grid->Cells(2, row) == u"utf8.mp3"_s) {
            EXPECT_EQ(ViewText(form()), u"Pójdźże, kiń tę chmurność\nw głąb flaszy!"_s);
        } else {
            EXPECT_EQ(ViewText(form()), u"Zwykły gruby tekst\nDruga"_s);
            const QTextCursor bold = document->find(u"gruby"_s);
            // find() returns a null cursor when the word is missing, and its format would then
            // tell nothing.
            ASSERT_FALSE(bold.isNull());
            EXPECT_TRUE(bold.charFormat().font().bold());
            // The word before the group must stay plain, which shows that bold does not spread
            // beyond the braces.
            EXPECT_FALSE(document->find(u"Zwykły"_s).charFormat().font().bold());
        }
    }
}

TEST_F(ProgramTest, ImportCopiesTheSongAndItsTextWithoutOverwriting)
{
    WriteFile(u"zrodla/Piosenka.WAV"_s, "nowa piosenka");
    WriteFile(u"zrodla/Piosenka.txt"_s, "nowy tekst");
    WriteFile(u"zrodla/Bez Tekstu.mp3"_s, "bez tekstu");
    WriteFile(u"zrodla/Stara.mp3"_s, "nowa wersja");
    WriteFile(u"zrodla/Stara.txt"_s, "tekst starej");
    WriteFile(u"utwory/STARA.MP3"_s, "stara wersja");
    Start();
    QString chosen;
    // The runner stands in for the dialog and reads chosen by reference, so each step below just
    // sets the path before it starts the import. An empty string counts as a cancel.
    form().SetOpenDialogRunner([&chosen](QFileDialog *) { return chosen; });

    chosen = ProgramDir() + u"/zrodla/Piosenka.WAV"_s;
    form().pm1_PobierzMP3iWAVClick();
    // The copy gets a lower-case name, so Piosenka.WAV arrives as piosenka.wav.
    EXPECT_EQ(ReadProgramFile(u"utwory/piosenka.wav"_s), "nowa piosenka");
    EXPECT_EQ(ReadProgramFile(u"utwory/piosenka.txt"_s), "nowy tekst");
    EXPECT_TRUE(ListedNames().contains(u"piosenka.wav"_s));

    chosen = ProgramDir() + u"/zrodla/Bez Tekstu.mp3"_s;
    form().pm1_PobierzMP3iWAVClick();
    EXPECT_EQ(ReadProgramFile(u"utwory/bez tekstu.mp3"_s), "bez tekstu");
    EXPECT_FALSE(QFile::exists(SongsFolder() + u"/bez tekstu.txt"_s));

    // The song is there already in another letter case: it stays, its text is still copied.
    chosen = ProgramDir() + u"/zrodla/Stara.mp3"_s;
    form().pm1_PobierzMP3iWAVClick();
    EXPECT_EQ(ReadProgramFile(u"utwory/STARA.MP3"_s), "stara wersja");
    EXPECT_FALSE(QFile::exists(SongsFolder() + u"/stara.mp3"_s));
    EXPECT_EQ(ReadProgramFile(u"utwory/stara.txt"_s), "tekst starej");

    // Nothing is left behind by the copies.
    const QStringList left = QDir(SongsFolder()).entryList(QDir::Files | QDir::Hidden);
    // The five are piosenka.wav, piosenka.txt, bez tekstu.mp3, STARA.MP3 and stara.txt. Hidden
    // files are listed too, so a leftover temporary file with a leading dot would be counted.
    EXPECT_EQ(left.size(), 5) << left.join(u", "_s).toStdString();

    // A cancelled dialog does nothing at all, not even a refresh.
    WriteFile(u"utwory/dodana potem.mp3"_s);
    // Taken after the new file was written but before any refresh, so the list lacks "dodana
    // potem.mp3". A refresh by the cancelled import would add it and break the comparison.
    const QStringList before = ListedNames();
    chosen.clear();
    form().pm1_PobierzMP3iWAVClick();
    EXPECT_EQ(ListedNames(), before);
}

TEST_F(ProgramTest, ImportDialogOffersMusicFilesInAnyLetterCase)
{
    WriteFile(u"zrodla/SONG.MP3"_s);
    // 1536 bytes are 1.5 times 1024, which the size column must show as "1,5 KB" with a decimal
    // comma.
    WriteFile(u"zrodla/other.wav"_s, QByteArray(1536, 'x'));
    WriteFile(u"zrodla/notes.txt"_s);
    Start();
    QFileDialog *dialog = form().OpenDialog1();
    QStringList offered;
    QString title;
    QStringList filters;
    QString selectedFilter;
    QStringList details;
    // The runner fills the variables above while the import command runs and returns an empty
    // string each time, so nothing is copied. Where it gives up early, offered stays empty and the
    // comparison below fails.
    form().SetOpenDialogRunner([&](QFileDialog *shown) {
        title = shown->windowTitle();
        filters = shown->nameFilters();
        selectedFilter = shown->selectedNameFilter();
        auto *files = shown->findChild<QFileSystemModel *>();
        auto *view = shown->findChild<QTreeView *>(u"treeView"_s);
        if (!files || !view)
            return QString();
        // The folder is read on the model's own thread; once it has been read, every row is there.
        const QString folder = ProgramDir() + u"/zrodla"_s;
        // The spy has to exist before setDirectory, or the signal could come before anyone
        // listens. The wait below looks for this very folder, since the model may report others
        // first.
        QSignalSpy loaded(files, &QFileSystemModel::directoryLoaded);
        shown->setDirectory(folder);
        shown->show();
        if (!QTest::qWaitFor([&] {
                return std::any_of(loaded.begin(), loaded.end(),
                                   [&](const QList<QVariant> &args) { return args.value(0).toString() == folder; });
            }))
            return QString();
        const QFontMetrics metrics(view->font());
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
            // Reads the text as the view shows it: column 0 is the name, 1 the size and 3 the
            // date.
            const auto cell = [&](int column) {
                return view->model()->index(row, column, view->rootIndex()).data().toString();
            };
            offered << cell(0);
            details << cell(0) + u": "_s + cell(1);
            // The date is shown whole in its column, within the margins the view draws a cell with.
            EXPECT_FALSE(cell(3).isEmpty());
            const int margins = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
            EXPECT_GE(view->header()->sectionSize(3), metrics.horizontalAdvance(cell(3)) + margins)
                << cell(3).toStdString();
        }
        shown->hide();
        return QString();
    });
    form().pm1_PobierzMP3iWAVClick();
    EXPECT_EQ(title, u"Pobierz plik muzyczny MP3 i WAV"_s);
    EXPECT_EQ(filters, (QStringList{u"Pliki muzyczne MP3 i WAV (*.mp3;*.wav)"_s, u"Pliki muzyczne MP3 (*.mp3)"_s,
                                    u"Pliki muzyczne WAV (*.wav)"_s}));
    EXPECT_EQ(selectedFilter, filters.value(0));
    // Row order is not assumed. This sort compares character codes, so the upper-case SONG.MP3
    // comes before other.wav.
    offered.sort();
    EXPECT_EQ(offered, (QStringList{u"SONG.MP3"_s, u"other.wav"_s}));
    details.sort();
    EXPECT_EQ(details, (QStringList{u"SONG.MP3: 1 bajt"_s, u"other.wav: 1,5 KB"_s}));
    EXPECT_EQ(dialog->defaultSuffix(), u"mp3"_s);
}

namespace {

// The box is found by the object name it has in Qt's own file dialog; the result is null if there
// is no such child.
QLineEdit *FileNameBox(QWidget *dialog)
{
    return dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
}

// Visible pop-ups (a completion list, a menu) anywhere in the program.
QStringList VisiblePopups()
{
    QStringList shown;
    for (const QWidget *widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowType() == Qt::Popup)
            shown << QString::fromLatin1(widget->metaObject()->className());
    return shown;
}

} // namespace

TEST_F(ProgramTest, EveryRefreshMakesRowOneCurrentAndShowsIt)
{
    // Forty songs in each folder make the list longer than its view, so it can be scrolled. The
    // numbers are padded to two digits, 00 to 39.
    for (const QString &folder : {u"utwory"_s, u"inne"_s})
        for (int i = 0; i < 40; ++i)
            WriteFile(u"%1/piosenka %2.mp3"_s.arg(folder).arg(i, 2, 10, QChar(u'0')));
    WriteFile(u"zrodla/nowa.mp3"_s);
    Start();
    TStringGrid *grid = form().ui().StringGrid1;

    const struct {
        const char *way;
        std::function<void()> refresh;
    } ways[] = {
        {"the button", [this] { form().ui().sbOdswiez->click(); }},
        {"an import",
         [this] {
             // Arranged before the command, which does not return until the dialog closes. A
             // failed ASSERT inside leaves only this callback.
             AnswerNextModal([this](QWidget *dialog) {
                 QLineEdit *name = FileNameBox(dialog);
                 ASSERT_NE(name, nullptr);
                 name->setText(ProgramDir() + u"/zrodla/nowa.mp3"_s);
                 static_cast<QDialog *>(dialog)->accept();
             });
             form().pm1_PobierzMP3iWAVClick();
         }},
        {"a folder change in the options",
         [this] {
             // The folder must really change on each pass. This way runs twice, from utwory to
             // inne and back, so the last check of the test looks at utwory again, where the
             // imports put nowa.mp3.
             const QString other = form().ShownDirName() == u"inne"_s ? u"utwory"_s : u"inne"_s;
             AnswerNextModal([this, other](QWidget *) {
                 options().ui().ComboBoxWybierzKatalog->setEditText(other);
                 options().ui().btnOK->click();
             });
             form().pm1_OpcjeClick();
         }},
    };
    for (const auto &way : ways) {
        for (const bool bySearch : {true, false}) {
            const std::string label =
                std::string(way.way) + (bySearch ? ", a row found far down" : ", the list scrolled");
            if (bySearch) {
                // A row far down, chosen by a search, scrolls the list away from its top.
                const QString farName = grid->Cells(2, grid->RowCount() - 2);
                // setText reports a change only if the text differs. The box may still hold this
                // name from an earlier pass, so it is emptied first to make the search run.
                form().ui().EditSzukaj->clear();
                form().ui().EditSzukaj->setText(farName);
                ASSERT_EQ(grid->Row(), grid->RowCount() - 2) << label;
            } else {
                // Row 1 current, the view scrolled to the end of the list.
                grid->setRow(1);
                // What the move left queued runs before the scroll, so it cannot undo it.
                DrainEvents();
                grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
            }
            DrainEvents();
            // Without this the test could pass on a list that had never left its top.
            ASSERT_GT(grid->verticalScrollBar()->value(), 0) << label;

            way.refresh();
            DrainEvents();
            EXPECT_EQ(grid->Row(), 1) << label;
            // The grid counts its header as row 0 and the model does not, so grid row 1 is model
            // row 0.
            EXPECT_EQ(grid->currentIndex().row(), 0) << label;
            EXPECT_EQ(grid->verticalScrollBar()->value(), 0) << label;
            player().calls.clear();
            form().pm1_OdtworzClick();
            // Play must take the row that is shown as current, not the one chosen before the
            // refresh.
            EXPECT_EQ(player().FileName(), grid->Cells(1, 1)) << label;
        }
    }
    EXPECT_TRUE(ListedNames().contains(u"nowa.mp3"_s));
}

TEST_F(ProgramTest, ImportDialogStartsEmptyEveryTimeAndLeavesNothingOnScreen)
{
    WriteFile(u"zrodla/pierwsza.mp3"_s, "pierwsza");
    WriteFile(u"zrodla/druga.mp3"_s, "druga");
    Start();
    const QString chosen = ProgramDir() + u"/zrodla/pierwsza.mp3"_s;
    AnswerNextModal([&chosen](QWidget *dialog) {
        QLineEdit *name = FileNameBox(dialog);
        ASSERT_NE(name, nullptr);
        name->setText(chosen);
        static_cast<QDialog *>(dialog)->accept();
    });
    form().pm1_PobierzMP3iWAVClick();
    // A fixed time: the dialog reads folders on a thread of its own and tells no one when it is
    // done, and its completer may pop up at what it finds. Two files are read in a few ms; 300 ms
    // leaves room for a loaded machine.
    QTest::qWait(300);
    EXPECT_EQ(ReadProgramFile(u"utwory/pierwsza.mp3"_s), "pierwsza");
    // Compared with an empty list rather than tested for emptiness, so a failure prints the class
    // names of the pop-ups.
    EXPECT_EQ(VisiblePopups(), QStringList());

    // A marker value: if the dialog never opened, it would remain and the check for an empty name
    // would fail.
    QString shownName = u"(not shown)"_s;
    AnswerNextModal([&shownName](QWidget *dialog) {
        shownName = FileNameBox(dialog)->text();
        static_cast<QDialog *>(dialog)->reject();
    });
    form().pm1_PobierzMP3iWAVClick();
    EXPECT_EQ(shownName, QString());
    EXPECT_EQ(VisiblePopups(), QStringList());
}
