// Songs dragged from a file manager onto the main window: imported as the import command imports
// a chosen file, or refused as a whole when the drag brings anything else.
#include "support/window_fixture.h"

#include "platform/grid/stringgrid.h"
#include "ui_Unit1.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QTextEdit>
#include <QUrl>

namespace {

// The widget a drag over `under` goes to: the first one up from it that takes drops, as Qt's
// window sends it.
QWidget *DropTarget(QWidget *under)
{
    QWidget *widget = under;
    while (widget && !(widget->isEnabled() && widget->acceptDrops()) && !widget->isWindow())
        widget = widget->parentWidget();
    return widget && widget->acceptDrops() ? widget : nullptr;
}

// What the target made of a drag that enters, moves and is let go over `under`.
struct DragOutcome {
    bool enterAccepted = false;
    bool moveAccepted = false;
    bool dropAccepted = false;
};

// Each event starts out the other way from what the caller expects of it, so that a handler
// that leaves an event alone is caught.
DragOutcome Drag(QWidget *under, const QList<QUrl> &urls, bool expectAccepted)
{
    DragOutcome outcome;
    QWidget *target = DropTarget(under);
    if (!target)
        return outcome;
    QMimeData data;
    data.setUrls(urls);
    // A file manager offers the paths as text as well.
    QStringList text;
    for (const QUrl &url : urls)
        text << url.toString();
    data.setText(text.join(u'\n'));
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(!expectAccepted);
    QApplication::sendEvent(target, &enter);
    outcome.enterAccepted = enter.isAccepted();
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    move.setAccepted(!expectAccepted);
    QApplication::sendEvent(target, &move);
    outcome.moveAccepted = move.isAccepted();
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    drop.setAccepted(!expectAccepted);
    QApplication::sendEvent(target, &drop);
    outcome.dropAccepted = drop.isAccepted();
    return outcome;
}

class DropTest : public ProgramTest {
protected:
    QUrl Source(const QString &name) { return QUrl::fromLocalFile(ProgramDir() + u"/zrodla/"_s + name); }
    QStringList SongsFolderFiles() { return QDir(SongsFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
};

TEST_F(DropTest, SongsDroppedAnywhereOnTheWindowAreImported)
{
    WriteFile(u"zrodla/Nowa Piosenka.MP3"_s, "nowa piosenka");
    WriteFile(u"zrodla/Nowa Piosenka.txt"_s, "nowy tekst");
    WriteFile(u"zrodla/Bez Tekstu.wav"_s, "bez tekstu");
    WriteFile(u"zrodla/Stara.wav"_s, "nowa wersja");
    WriteFile(u"zrodla/Stara.txt"_s, "tekst starej");
    WriteFile(u"zrodla/Na pole.wav"_s, "na pole");
    WriteFile(u"utwory/STARA.WAV"_s, "stara wersja");
    Start();
    Ui::TForm1 &ui = form().ui();
    ui.EditSzukaj->setText(u"st"_s);

    // Two songs at once over the list: both copied, with the text of the one that has it.
    DragOutcome outcome =
        Drag(ui.StringGrid1->viewport(), {Source(u"Nowa Piosenka.MP3"_s), Source(u"Bez Tekstu.wav"_s)}, true);
    EXPECT_TRUE(outcome.enterAccepted && outcome.moveAccepted && outcome.dropAccepted);
    EXPECT_EQ(ReadProgramFile(u"utwory/nowa piosenka.mp3"_s), "nowa piosenka");
    EXPECT_EQ(ReadProgramFile(u"utwory/nowa piosenka.txt"_s), "nowy tekst");
    EXPECT_EQ(ReadProgramFile(u"utwory/bez tekstu.wav"_s), "bez tekstu");
    EXPECT_TRUE(ListedNames().contains(u"nowa piosenka.mp3"_s) && ListedNames().contains(u"bez tekstu.wav"_s))
        << "the list is refreshed: " << ListedNames().join(u", "_s).toStdString();

    // Over the search box: the song there already in another letter case stays as it was, its
    // text is still copied, and the box's text is not touched.
    outcome = Drag(ui.EditSzukaj, {Source(u"Stara.wav"_s)}, true);
    EXPECT_TRUE(outcome.enterAccepted && outcome.moveAccepted && outcome.dropAccepted);
    EXPECT_EQ(ReadProgramFile(u"utwory/STARA.WAV"_s), "stara wersja");
    EXPECT_EQ(ReadProgramFile(u"utwory/stara.txt"_s), "tekst starej");
    EXPECT_EQ(ui.EditSzukaj->text(), u"st"_s);

    // Over the song text.
    outcome = Drag(ui.RichEdit1->viewport(), {Source(u"Na pole.wav"_s)}, true);
    EXPECT_TRUE(outcome.enterAccepted && outcome.moveAccepted && outcome.dropAccepted);
    EXPECT_EQ(ReadProgramFile(u"utwory/na pole.wav"_s), "na pole");
    EXPECT_TRUE(ui.RichEdit1->toPlainText().isEmpty());

    EXPECT_EQ(SongsFolderFiles(), QStringList({u"STARA.WAV"_s, u"bez tekstu.wav"_s, u"na pole.wav"_s,
                                               u"nowa piosenka.mp3"_s, u"nowa piosenka.txt"_s, u"stara.txt"_s}));
}

TEST_F(DropTest, AnythingElseIsRefusedAndNothingCopied)
{
    WriteFile(u"zrodla/Piosenka.mp3"_s);
    WriteFile(u"zrodla/Piosenka.txt"_s);
    WriteFile(u"zrodla/Opis.pdf"_s);
    WriteFile(u"zrodla/Tekst.txt"_s);
    WriteFile(u"zrodla/Katalog.wav/w srodku.wav"_s);
    WriteFile(u"utwory/Jest.wav"_s);
    Start();
    const QStringList before = SongsFolderFiles();
    const struct {
        const char *what;
        QList<QUrl> urls;
    } refused[] = {
        {"a document", {Source(u"Opis.pdf"_s)}},
        {"a song's text alone", {Source(u"Tekst.txt"_s)}},
        {"a song with a document", {Source(u"Piosenka.mp3"_s), Source(u"Opis.pdf"_s)}},
        {"a folder named like a song", {Source(u"Katalog.wav"_s)}},
        {"a song that is not there", {Source(u"Brak.mp3"_s)}},
        {"a song on the web", {QUrl(u"https://example.org/piosenka.mp3"_s)}},
    };
    for (const auto &drag : refused) {
        for (QWidget *over : {form().ui().StringGrid1->viewport(), static_cast<QWidget *>(form().ui().EditSzukaj)}) {
            const DragOutcome outcome = Drag(over, drag.urls, false);
            // Refused as it enters: the drop cursor says so, and no drop follows. One that
            // came all the same would copy nothing either.
            EXPECT_FALSE(outcome.enterAccepted) << drag.what << " over " << over->objectName().toStdString();
            EXPECT_EQ(SongsFolderFiles(), before) << drag.what;
        }
    }
    EXPECT_TRUE(form().ui().EditSzukaj->text().isEmpty());
}

} // namespace
