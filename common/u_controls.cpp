#include "common/u_controls.h"

#include "common/u_log.h"
#include "platform/files.h"
#include "platform/mediaplayer.h"
#include "platform/richtext.h"
#include "platform/songtext.h"
#include "platform/strings.h"

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QTextCharFormat>
#include <QTextEdit>

void StyleInfoLabel(QLabel *label, bool visible, const QString &hint)
{
    const QString trimmedHint = TrimText(hint);
    label->setVisible(visible);
    label->setAutoFillBackground(true);
    QFont font(QStringLiteral(u"Small Fonts"));
    font.setPointSize(7);
    font.setBold(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ToQColor(clTeal));
    label->setPalette(palette);
    label->setText(QStringLiteral(u"(?)"));
    // A carriage return separates the hint's lines; the tool tip breaks lines at "\n".
    QString shown = trimmedHint.isEmpty() ? QStringLiteral(u"BŁĄD -?Brak opisu!") : trimmedHint;
    shown.replace(QStringLiteral(u"\r\n"), QStringLiteral(u"\n")).replace(u'\r', u'\n');
    label->setToolTip(shown);
}

void HideMediaPlayer(TMediaPlayer &player)
{
    player.hide();
}

void StylePanel(QFrame *panel, TColor color, bool enabled)
{
    panel->setFrameShape(QFrame::NoFrame);
    panel->setLineWidth(0);
    panel->setMidLineWidth(0);
    panel->setFocusPolicy(Qt::NoFocus);
    SetPanelColor(panel, color < 0 ? clBtnFace : color);
    panel->setEnabled(enabled);
}

void StyleTextView(QTextEdit *view)
{
    view->setReadOnly(true);
    view->setFocusPolicy(Qt::ClickFocus);
    view->setTabChangesFocus(true);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Base, ToQColor(clBtnFace));
    view->setPalette(palette);
}

namespace {

// The view inserts new text in the format of the last character it showed: a blue 24 pt
// title would colour the next plain text too. An empty format means the view's own.
void EmptyTextView(QTextEdit *view)
{
    view->clear();
    view->setCurrentCharFormat(QTextCharFormat());
}

} // namespace

void ShowPlainText(QTextEdit *view, const QString &text)
{
    EmptyTextView(view);
    view->setPlainText(text);
}

void ShowSongText(QTextEdit *view, const QByteArray &content)
{
    if (!IsRtfText(content)) {
        ShowPlainText(view, DecodeSongText(content));
        return;
    }
    EmptyTextView(view);
    LoadRtfDocument(view->document(), content);
}

void FocusQuietly(QWidget *control)
{
    if (control && control->isVisible() && control->isEnabled() && control->window()->isEnabled())
        control->setFocus(Qt::OtherFocusReason);
    else
        qCDebug(lcGrajnik) << "Focus refused:" << (control ? control->objectName() : QStringLiteral(u"(none)"));
}

void PlayFile(TMediaPlayer &player, const QString &fileName)
{
    const QString path = TrimLower(fileName);
    if (!files::FileExists(path)) {
        qCDebug(lcGrajnik) << "Play: no such file:" << path;
        return;
    }
    try {
        player.Close();
        player.setFileName(path);
        player.Open();
        player.Play();
    } catch (const std::exception &error) {
        // Playback problems are never reported.
        qCDebug(lcGrajnik) << "Play: cannot play" << path << "-" << error.what();
    } catch (...) {
        qCDebug(lcGrajnik) << "Play: cannot play" << path;
    }
}
