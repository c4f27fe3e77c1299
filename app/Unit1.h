#pragma once

#include "app/playback.h"
#include "platform/sound/mediaplayer.h"

#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QFileDialog;
class QMenu;
class QMimeData;

class TStringGrid;
class TfrmOpcje;
class TimedTextView;

namespace Ui {
class TForm1;
}

// The main window: tool bar, search row, song list and song-text view. It reads every setting
// from `options`, the options window, at the moment it needs it.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    // `exePath` is the program's file, which its paths come from; `player` is the media player
    // to use, by default the SDL one.
    TForm1(TfrmOpcje &options, const QString &exePath, std::unique_ptr<TMediaPlayer> player = nullptr,
           QWidget *parent = nullptr);
    ~TForm1() override;

    // Handlers, named as the window's design binds them.
    void FormCreate();
    void FormResize();
    void FormShow();
    void sbMenuClick();
    void pm1_OdwiezClick();
    void pm1_PobierzMP3iWAVClick();
    void pm1_OpcjeClick();
    void pm1_WyjscieClick();
    void StringGrid1Click();
    void pm1_OdtworzClick();
    void EditSzukajChange();
    void pm1_StopClick();
    bool FormCloseQuery();
    // The desktop session is about to end: whether the program agrees. When the session manager
    // lets it ask (`mayAsk`), the exit question decides and Yes ends the program as the exit
    // command does; a No refuses the log-off. Unasked, it agrees and waits for the session's end.
    bool SessionEndQuery(bool mayAsk);
    // Ends the program at once, without the exit question: nobody may be there to answer it (a
    // signal from outside, the end of the desktop session). Stops the song; any dialog that is
    // open closes as if cancelled.
    void EndRun();
    void FormKeyDown(QObject *sender, int key, Qt::KeyboardModifiers shift);
    void EditSzukajKeyPress(QChar key);
    void StringGrid1KeyPress(QChar key);
    void RichEdit1KeyPress(QChar key);
    // Files dragged onto the window: MP3 and WAV files are taken and imported as the import
    // command imports a chosen file, then the list is refreshed; anything else is refused.
    // Returns whether the event was a drag of files.
    bool FormDragDrop(QEvent *event);

    // A song of the list: its row, its name as listed and its file; no path for no song.
    using Song = TPlayback::Song;
    // The song the Play command started and nothing has ended since (Stop, a Play that failed,
    // the song's own end, the loss of the sound device); it may be paused.
    Song PlayingSong() const { return m_playback->isOpen() ? m_playback->song() : Song(); }
    // The song of the list's current row.
    Song CurrentSong() const;

    const QString &ShownDirName() const { return m_shownDirName; }
    const QString &AppExeName() const { return m_appExeName; }
    const QString &AppDir() const { return m_appDir; }
    const QString &ConfigFileName() const { return m_configFileName; }
    const QString &SongsDir() const { return m_songsDir; }

    // The program's paths as if the executable were `exePath`.
    void SetExecutablePath(const QString &exePath);

    Ui::TForm1 &ui() { return *m_ui; }
    TMediaPlayer &MediaPlayer1() { return *m_mediaPlayer; }
    // What plays: every command that plays, stops, pauses or seeks goes through it.
    TPlayback &Playback() { return *m_playback; }
    // Keeps a timed song text in the view in step with what is heard.
    TimedTextView &TimedText() { return *m_timedText; }
    QMenu *PopupMenu1() const { return m_popupMenu1; }
    QFileDialog *OpenDialog1();
    // Where the popup menu last opened (screen coordinates).
    QPoint LastMenuPoint() const { return m_lastMenuPoint; }
    // Replaces running the file dialog (tests): returns the chosen path, or empty for a cancel.
    void SetOpenDialogRunner(std::function<QString(QFileDialog *)> runner) { m_runOpenDialog = std::move(runner); }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void ArrangeLayout();
    // The window is never narrower than 800 pixels, frame included.
    void KeepMinimumOuterWidth();
    void ConnectHandlers();
    void BuildPopupMenu();
    void SetCommandEnabled(QAction *item, bool enabled);
    void LoadSongText(const QString &textPath);

    std::unique_ptr<Ui::TForm1> m_ui;
    TfrmOpcje &m_options;
    std::unique_ptr<TMediaPlayer> m_mediaPlayer;
    std::unique_ptr<TPlayback> m_playback;      // goes before the player it drives
    std::unique_ptr<TimedTextView> m_timedText; // reads the playback: goes before it
    QMenu *m_popupMenu1 = nullptr;
    QFileDialog *m_openDialog1 = nullptr;
    std::function<QString(QFileDialog *)> m_runOpenDialog;
    QPoint m_lastMenuPoint;
    bool m_shown = false;
    bool m_closing = false;
    // The program is ending as a whole: closing the window asks nothing.
    bool m_ending = false;
    // The client width that the least outer width gave last time; -1 before the first time.
    int m_leastClientWidth = -1;

    // The Stop command ran, from the window or from outside: the view empties, Stop is disabled.
    void SongStopped();
    // Draws the row of the song that plays (paused or not) in bold; none when nothing plays.
    void MarkPlayingRow();
    // Tells the timed text of a change of the playback's state.
    void FollowPlaybackState(TPlayback::State state);

    QString m_shownDirName;
    QString m_appExeName;
    QString m_appDir;
    QString m_configFileName;
    QString m_songsDir;
};

// The places of the list area and the song-text view for a client area, a list share and a side.
// The list area never gets less than it needs to show the list (104 pixels high above the text,
// 276 wide on its right) while the client area has room for that; the text view takes what is
// left. Every size that comes out below zero is shown as zero.
struct LayoutPlaces {
    QRect textView;
    QRect listArea;
    int infoMarkLeft = 0;
    int searchBoxWidth = 0;
    QSize list;
    int nameColumnWidth = 0;
};
LayoutPlaces ComputeLayout(int clientWidth, int clientHeight, signed char percent, bool listOnRight);

// Copies the song file `source` and its song-text files (beside it, its name with ".txt" and
// with ".lrc") into the songs folder `songsDir` under lower-cased names, each copy only when no
// file of that name is there; a copy that fails is left out.
void ImportSong(const QString &source, const QString &songsDir);
// The files a drag brings when each is a local MP3 or WAV file; none when anything else is among them.
QStringList DraggedSongs(const QMimeData &data);

// A file's size as the import dialog shows it: "1 bajt", "3 bajty", "5 bajtów", then from a
// kilobyte on in KB, MB, GB and TB (of 1024), with one decimal below 10.
QString FileSizeText(qint64 bytes);

// The percentage `percent` of `length`, rounded to the nearest integer, halves to even.
int PercentOf(signed char percent, int length);
