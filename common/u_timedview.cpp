/*
 * Marks the line being sung in a text view and scrolls to it. Playback events and the timer lead
 * to Refresh, which reads the position once, lets Apply update marks, caret and scrolling, and,
 * while playing, lets Plan set the next wake. The text, the marks and the time until which the
 * user's scrolling holds the view are shared by these steps. A document revision taken when the
 * text is shown tells whether the view still holds it.
 */
#include "common/u_timedview.h"

#include "common/u_controls.h"
#include "platform/text/songtext.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace {

constexpr double kLeastContrast = 4.5;

// Undoes the sRGB gamma curve, because the luminance weights apply to linear light only.
double Linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor &colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * Linear(rgb.redF()) + 0.7152 * Linear(rgb.greenF()) + 0.0722 * Linear(rgb.blueF());
}

} // namespace

double ContrastRatio(const QColor &a, const QColor &b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    // Taking the larger over the smaller makes the argument order irrelevant; the 0.05 keeps black
    // from dividing by zero. White on black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

MarkColours MarkColoursFor(const QColor &text, const QColor &background)
{
    if (ContrastRatio(text, background) >= kLeastContrast)
        return {background, text};
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    // The contrasts of black and of white with one colour multiply to 21, so the better one is at
    // least about 4.58, above the limit.
    return {ContrastRatio(black, text) >= ContrastRatio(white, text) ? black : white, text};
}

TimedTextView::TimedTextView(QTextEdit *view, PositionSource position, QObject *parent)
    : QObject(parent), m_view(view), m_position(std::move(position))
{
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    m_clock = [started] { return started->elapsed(); };
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &TimedTextView::Refresh);
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, &TimedTextView::UserScrolled);
}

void TimedTextView::SetClock(Clock clock)
{
    m_clock = std::move(clock);
}

bool TimedTextView::ShowSongText(const QByteArray &content)
{
    std::optional<TimedText> text;
    // RTF content is not tried as timed text, so it ends in the false result.
    if (!IsRtfText(content))
        text = TimedText::Read(DecodeSongText(content));
    if (!text) {
        Forget();
        return false;
    }
    Show(std::move(*text));
    return true;
}

void TimedTextView::Show(TimedText text)
{
    Forget();
    if (!m_view)
        return;
    m_scrolling = true;
    ShowPlainText(m_view, text.ShownText());
    m_scrolling = false;
    m_text = std::move(text);
    // Taken after the text is in place, so that only later changes to the document differ from it.
    m_revision = m_view->document()->revision();
}

void TimedTextView::Forget()
{
    m_timer.stop();
    m_playing = false;
    m_heldUntilMs.reset();
    // With no text of its own, the view's selections are left untouched.
    if (m_text)
        SetMarks({});
    m_text.reset();
}

void TimedTextView::Started()
{
    m_playing = true;
    m_heldUntilMs.reset();
    // A restart may begin on the line already marked, which alone would not move the view.
    m_placeAgain = true;
    Refresh();
}

void TimedTextView::Paused()
{
    // Cleared before Refresh, which then still updates the mark but plans no wake.
    m_playing = false;
    m_timer.stop();
    Refresh();
}

void TimedTextView::Resumed()
{
    m_playing = true;
    Refresh();
}

void TimedTextView::Seeked()
{
    // A jump the user asked for: the view follows it at once.
    m_heldUntilMs.reset();
    m_placeAgain = true;
    Refresh();
}

void TimedTextView::Ended()
{
    m_playing = false;
    m_timer.stop();
    if (m_text)
        SetMarks({});
}

void TimedTextView::Stopped()
{
    // Read before Forget drops the text; a view that shows some other text is not emptied.
    const bool had = HasText();
    Forget();
    if (had && m_view)
        m_view->clear();
}

void TimedTextView::Refresh()
{
    m_timer.stop();
    if (!m_text || !m_view)
        return;
    // Marks are block numbers and lengths in our own text and would fall on the wrong words in
    // another.
    if (m_view->document()->revision() != m_revision) {
        // Someone else put a text into the view.
        m_text.reset();
        m_playing = false;
        m_marks.clear();
        return;
    }
    const qint64 positionUs = m_position ? m_position() : 0;
    Apply(positionUs);
    if (m_playing)
        Plan(positionUs);
}

void TimedTextView::ColoursChanged()
{
    if (m_text && !m_marks.empty())
        SetMarks(std::vector<Mark>(m_marks));
}

void TimedTextView::Apply(qint64 positionUs)
{
    std::vector<Mark> marks;
    for (const int line : m_text->SungLines(positionUs)) {
        if (marks.size() == kMostMarkedLines)
            break;
        marks.push_back({line, m_text->SungLength(line, positionUs)});
    }
    // Only the first marked line counts: further words sung in it lengthen the mark without moving
    // caret or view.
    const bool lineChanged =
        marks.empty() != m_marks.empty() || (!marks.empty() && marks.front().line != m_marks.front().line);
    const bool follow = !m_heldUntilMs || m_clock() >= *m_heldUntilMs;
    // The last case is a hold that has just run out: the view returns to the sung line even though
    // the line is the same.
    const bool place = lineChanged || m_placeAgain || (m_heldUntilMs && follow);
    if (follow)
        m_heldUntilMs.reset();
    m_placeAgain = false;
    if (marks != m_marks)
        SetMarks(marks);
    if (!place)
        return;
    if (!marks.empty()) {
        // Asking after -1 finds the first change of the text. In a later gap with nothing sung,
        // neither branch runs and the view stays where it is.
        PlaceCaretAndScroll(marks.front().line, follow);
    } else if (const auto first = m_text->NextChangeAfter(-1); first && positionUs < *first) {
        // Before the first stamp the text is shown from its top.
        PlaceCaretAndScroll(0, follow);
    }
}

void TimedTextView::Plan(qint64 positionUs)
{
    const qint64 now = m_clock();
    std::optional<qint64> delayMs;
    // Rounded up to whole milliseconds: 1500 µs gives (1500 + 999) / 1000 = 2. Rounding down would
    // wake before the change and find nothing new.
    if (const auto next = m_text->NextChangeAfter(positionUs))
        delayMs = (*next - positionUs + 999) / 1000;
    // The earlier of the two moments wins; after the last change the end of the hold alone still
    // plans a wake.
    if (m_heldUntilMs)
        delayMs = std::min(delayMs.value_or(*m_heldUntilMs - now), *m_heldUntilMs - now);
    if (!delayMs)
        return;
    // Every wake plans the next: the wakes are never closer together than the gap.
    const qint64 delay = std::max<qint64>(*delayMs, kMinWakeGapMs);
    m_timer.start(static_cast<int>(std::min<qint64>(delay, std::numeric_limits<int>::max())));
}

void TimedTextView::SetMarks(const std::vector<Mark> &marks)
{
    m_marks = marks;
    if (!m_view)
        return;
    QList<QTextEdit::ExtraSelection> selections;
    const QPalette palette = m_view->palette();
    const MarkColours colours = MarkColoursFor(palette.color(QPalette::Text), palette.color(QPalette::Base));
    QTextDocument *document = m_view->document();
    for (const Mark &mark : marks) {
        const QTextBlock block = document->findBlockByNumber(mark.line);
        if (!block.isValid() || mark.length <= 0)
            continue;
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(block);
        // A block's length includes its paragraph separator: "abc" has length 4, so at most 3
        // characters are marked and the selection does not run into the next line.
        const int length = static_cast<int>(std::min<qsizetype>(mark.length, block.length() - 1));
        selection.cursor.setPosition(block.position() + length, QTextCursor::KeepAnchor);
        selection.format.setForeground(colours.text);
        selection.format.setBackground(colours.background);
        selections << selection;
    }
    m_view->setExtraSelections(selections);
}

void TimedTextView::PlaceCaretAndScroll(int line, bool scroll)
{
    QTextEdit *view = m_view;
    const QTextBlock block = view->document()->findBlockByNumber(line);
    if (!block.isValid())
        return;
    QScrollBar *bar = view->verticalScrollBar();
    // Setting the cursor makes the view scroll to it; during a hold this value puts the user's
    // position back.
    const int kept = bar->value();
    m_scrolling = true;
    view->setTextCursor(QTextCursor(block));
    if (scroll) {
        const QRectF place = view->document()->documentLayout()->blockBoundingRect(block);
        bar->setValue(static_cast<int>(place.top()) - view->viewport()->height() / 3);
    } else {
        bar->setValue(kept);
    }
    m_scrolling = false;
}

void TimedTextView::UserScrolled()
{
    // m_scrolling is set while this class moves the bar itself; otherwise each followed line would
    // count as the user's scrolling and start a hold.
    if (m_scrolling || !m_text)
        return;
    m_heldUntilMs = m_clock() + kFollowAgainMs;
    if (m_playing && m_timer.isActive()) {
        const qint64 left = *m_heldUntilMs - m_clock();
        // The running wake is only ever brought forward; an earlier one stays, and its Plan then
        // takes the hold into account.
        if (m_timer.remainingTime() > left)
            m_timer.start(static_cast<int>(left));
    }
}

std::vector<int> TimedTextView::MarkedLines() const
{
    std::vector<int> lines;
    for (const Mark &mark : m_marks)
        lines.push_back(mark.line);
    return lines;
}

std::optional<int> TimedTextView::PlannedWakeMs() const
{
    if (!m_timer.isActive())
        return std::nullopt;
    // This is the full delay the timer was started with, not the time still left.
    return m_timer.interval();
}
