#pragma once

#include "platform/text/tcolor.h"

#include <QByteArray>
#include <QString>

#include <functional>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QTextEdit;
class QWidget;
class TMediaPlayer;

void StyleInfoLabel(QLabel *label, bool visible, const QString &hint);
void HideMediaPlayer(TMediaPlayer &player);
void StylePanel(QFrame *panel, TColor color, bool enabled);
void StyleTextView(QTextEdit *view);
// Each text shown starts from the view's own font and colours; nothing of the text before it
// carries over. A plain text is shown as it is; a song text's bytes in Rich Text Format keep
// their own formatting, any others are decoded as plain text.
void ShowPlainText(QTextEdit *view, const QString &text);
void ShowSongText(QTextEdit *view, const QByteArray &content);
// A song-text file's bytes: a plain text up to files::kSongTextMaxBytes, an RTF one, which may
// carry pictures, up to files::kRtfSongTextMaxBytes. Throws files::IoError.
QByteArray ReadSongTextFile(const QString &path);
// Asks for the keyboard focus; a control that cannot take it (hidden, disabled) is left alone.
void FocusQuietly(QWidget *control);
// Closes what the player had open, then opens and plays fileName; never lets an error out.
// A file that does not exist (a directory does not count) leaves the player untouched.
// True when the song started.
bool PlayFile(TMediaPlayer &player, const QString &fileName);

// A panel's background colour as a TColor (kept on the panel, since a system colour cannot be
// read back from a QColor), and its caption colour.
void SetPanelColor(QWidget *panel, TColor color);
TColor PanelColor(const QWidget *panel);
void SetPanelFontColor(QWidget *panel, TColor color);
TColor PanelFontColor(const QWidget *panel);

// A masked edit of `digits` optional digit positions: what the user types or pastes is kept to
// ASCII digits, while a text the program sets stays as it is (cut to `digits` characters),
// digits or not; the user may still delete its other characters.
void MakeDigitField(QLineEdit *edit, int digits);

// Every item of the combo box's list is `height` pixels high.
void SetComboItemHeight(QComboBox *comboBox, int height);

// Moves a top-level window so that its outer frame is centred on its screen's available area.
// The frame is the window manager's and is known only once the window has been framed: until
// then the window is placed by its inner size, and when the frame shows up `whenFramed` runs
// and the window is centred once more.
void CentreOnScreen(QWidget *window, const std::function<void()> &whenFramed = {});
