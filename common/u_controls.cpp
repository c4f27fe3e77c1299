#include "common/u_controls.h"

#include "platform/desktop/windowframe.h"
#include "platform/files/files.h"
#include "platform/log.h"
#include "platform/sound/mediaplayer.h"
#include "platform/text/richtext.h"
#include "platform/text/songtext.h"
#include "platform/text/strings.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QItemDelegate>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTextCharFormat>
#include <QTextEdit>
#include <QTextOption>
#include <QTimer>
#include <QValidator>

#include <functional>
#include <optional>

namespace {

class DigitFieldValidator : public QValidator {
public:
    explicit DigitFieldValidator(QLineEdit *edit) : QValidator(edit), m_edit(edit) {}

    State validate(QString &text, int &) const override
    {
        // A text set by the program arrives as unmodified (so does an undo back to it): it is
        // taken as it is, and its other characters may stay while the user edits around them.
        if (!m_edit->isModified()) {
            m_given = text;
            return Acceptable;
        }
        QString others = m_given;
        for (const QChar c : std::as_const(text)) {
            if (c >= u'0' && c <= u'9')
                continue;
            const qsizetype at = others.indexOf(c);
            if (at < 0)
                return Invalid;
            others.remove(at, 1);
        }
        return Acceptable;
    }

private:
    QLineEdit *m_edit;
    mutable QString m_given;
};

class FixedHeightDelegate : public QItemDelegate {
public:
    FixedHeightDelegate(int height, QObject *parent) : QItemDelegate(parent), m_height(height) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return QSize(QItemDelegate::sizeHint(option, index).width(), m_height);
    }

private:
    int m_height;
};

bool FrameKnown(const QWidget *window)
{
    return WindowFrameExtents(window).has_value();
}

// Centres the window's frame on its screen (the window itself while its frame is not known);
// returns whether the frame was known.
bool MoveFrameToCentre(QWidget *window)
{
    const std::optional<QMargins> known = WindowFrameExtents(window);
    const QScreen *screen = window->screen();
    if (!screen)
        return known.has_value();
    const QRect area = screen->availableGeometry();
    const QMargins frame = known.value_or(QMargins());
    const QSize outer = window->size().grownBy(frame);
    const QPoint frameTopLeft(area.x() + (area.width() - outer.width()) / 2,
                              area.y() + (area.height() - outer.height()) / 2);
    if (!CanPlaceWindows())
        return known.has_value();
    // The window is placed by its own area, not by move(): Qt turns a frame's position into the
    // window's with the frame it saw last, which may be no frame at all.
    window->setGeometry(QRect(frameTopLeft + QPoint(frame.left(), frame.top()), window->size()));
    return known.has_value();
}

// Centres the window once more as soon as its frame is known, then leaves it alone. Qt tells a
// window nothing when the window manager frames it, so the frame is looked for a few times a
// second until it is there, for a few seconds at most (no window manager, no frame).
class CentreWhenFramed : public QObject {
public:
    CentreWhenFramed(QWidget *window, std::function<void()> whenFramed)
        : QObject(window), m_window(window), m_whenFramed(std::move(whenFramed))
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, &CentreWhenFramed::look);
        m_timer.start();
    }

private:
    static constexpr int kLooks = 150;

    void look()
    {
        if (!FrameKnown(m_window)) {
            if (++m_looks >= kLooks) {
                m_timer.stop();
                deleteLater();
            }
            return;
        }
        m_timer.stop();
        deleteLater();
        if (m_whenFramed)
            m_whenFramed();
        MoveFrameToCentre(m_window);
    }

    QWidget *m_window;
    std::function<void()> m_whenFramed;
    QTimer m_timer;
    int m_looks = 0;
};

} // namespace

void StyleInfoLabel(QLabel *label, bool visible, const QString &hint)
{
    const QString trimmedHint = TrimText(hint);
    label->setVisible(visible);
    label->setAutoFillBackground(true);
    QFont font(QStringLiteral(u"Small Fonts"));
    font.setPointSize(7);
    font.setBold(true);
    // Drawn in whole pixels, as the designed bitmap font is: softened edges at this size never
    // reach the mark's colour, and the mark reads fainter than its colour promises.
    font.setStyleStrategy(QFont::NoAntialias);
    label->setFont(font);
    // The mark's teal is fixed, so is the face it sits on: white keeps it readable (4.8 : 1)
    // whatever the desktop's palette, a dark one included.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ToQColor(clTeal));
    palette.setColor(QPalette::Window, ToQColor(clWhite));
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
    // The text view has no menu of its own, and a right click passes nothing on to the window.
    view->setContextMenuPolicy(Qt::PreventContextMenu);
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

// Laying out a run of text with nowhere to break it takes time that grows with the square of
// the run: one of a quarter of a megabyte held the window for seconds. No song text has a run
// anywhere near this long; a text that does is broken anywhere, which takes time in step with
// its length, instead of at its words.
constexpr qsizetype kLongestWrappedRun = 2000;

bool HasLongUnbrokenRun(const QString &text)
{
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > kLongestWrappedRun)
            return true;
    }
    return false;
}

void WrapFor(QTextEdit *view, const QString &text)
{
    view->setWordWrapMode(HasLongUnbrokenRun(text) ? QTextOption::WrapAnywhere
                                                   : QTextOption::WrapAtWordBoundaryOrAnywhere);
}

} // namespace

void ShowPlainText(QTextEdit *view, const QString &text)
{
    EmptyTextView(view);
    WrapFor(view, text);
    view->setPlainText(text);
}

QByteArray ReadSongTextFile(const QString &path)
{
    return files::ReadFile(path, [](QByteArrayView head) {
        return IsRtfText(head) ? files::kRtfSongTextMaxBytes : files::kSongTextMaxBytes;
    });
}

void ShowSongText(QTextEdit *view, const QByteArray &content)
{
    if (!IsRtfText(content)) {
        ShowPlainText(view, DecodeSongText(content));
        return;
    }
    EmptyTextView(view);
    // The document is laid out as it is loaded: broken anywhere, that costs time in step with
    // its length whatever the text, and the wrapping its text needs follows.
    view->setWordWrapMode(QTextOption::WrapAnywhere);
    LoadRtfDocument(view->document(), content, files::kSongTextMaxBytes);
    WrapFor(view, view->document()->toPlainText());
}

void FocusQuietly(QWidget *control)
{
    if (control && control->isVisible() && control->isEnabled() && control->window()->isEnabled())
        control->setFocus(Qt::OtherFocusReason);
    else
        qCDebug(lcGrajnik) << "Focus refused:" << (control ? control->objectName() : QStringLiteral(u"(none)"));
}

bool PlayFile(TMediaPlayer &player, const QString &fileName)
{
    const QString path = TrimLower(fileName);
    if (!files::FileExists(path)) {
        qCDebug(lcGrajnik) << "Play: no such file:" << path;
        return false;
    }
    try {
        player.Close();
        player.setFileName(path);
        player.Open();
        player.Play();
        return true;
    } catch (const std::exception &error) {
        // Playback problems are never reported.
        qCDebug(lcGrajnik) << "Play: cannot play" << path << "-" << error.what();
    } catch (...) {
        qCDebug(lcGrajnik) << "Play: cannot play" << path;
    }
    return false;
}

void MakeDigitField(QLineEdit *edit, int digits)
{
    // An input mask would also apply to texts the program sets, dropping what is no digit.
    edit->setInputMask(QString());
    edit->setMaxLength(digits);
    edit->setValidator(new DigitFieldValidator(edit));
}

void SetComboItemHeight(QComboBox *comboBox, int height)
{
    comboBox->setItemDelegate(new FixedHeightDelegate(height, comboBox));
}

void CentreOnScreen(QWidget *window, const std::function<void()> &whenFramed)
{
    if (MoveFrameToCentre(window))
        return;
    const QString name = QStringLiteral(u"CentreWhenFramed");
    if (window->findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
        return;
    auto *follower = new CentreWhenFramed(window, whenFramed);
    follower->setObjectName(name);
}
