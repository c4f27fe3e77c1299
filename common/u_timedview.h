#pragma once

#include "platform/text/timedtext.h"

#include <QByteArray>
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

class QTextEdit;

// The contrast ratio of two colours as the accessibility guidelines define it: from 1 (the
// same) to 21 (black and white).
double ContrastRatio(const QColor &a, const QColor &b);

// How the sung line is drawn in a view of text colour `text` on `background`: the two swapped.
// When the two are too alike for that to be read (a contrast below 4.5), the mark's text is
// black or white, whichever stands out more on the mark.
struct MarkColours {
    QColor text;
    QColor background;
};
MarkColours MarkColoursFor(const QColor &text, const QColor &background);

// Shows a timed song text in a read-only text view and keeps the line sung now marked while the
// song plays. It knows nothing of the player: it reads the position as heard from `position`
// (microseconds from the song's start) and is told of each change of the playback:
//
//   ShowSongText(bytes)  when a song's text is loaded: shows it when it is timed, else leaves
//                        the view alone and says false (the caller shows it the usual way);
//   Started()            the song starts from its beginning;
//   Paused(), Resumed()  pause holds the mark, resume moves it on at once;
//   Seeked()             the position jumped: the mark follows at once, playing or paused;
//   Ended()              the song played to its end: nothing is marked, the text stays;
//   Stopped()            Stop: the view is emptied;
//   Forget()             the view shows some other text now.
//
// The marked lines are those the text sings at the position (the first kMostMarkedLines of
// them): in the view's colours swapped (MarkColoursFor), only the words sung so far where the
// line has word stamps. The caret stands
// at the start of the first of them, so a screen reader finds it, and the view keeps that line
// about a third of the way down. When the user scrolls the view, it stays where the user put it
// until kFollowAgainMs have passed.
//
// It wakes by one single-shot timer, at the next moment a line or a word begins (or the user's
// scrolling is to be followed no longer), never sooner than kMinWakeGapMs after it last looked
// at the position, and not at all while nothing plays.
class TimedTextView : public QObject {
    Q_OBJECT

public:
    using PositionSource = std::function<qint64()>;
    // Milliseconds of a steady clock.
    using Clock = std::function<qint64()>;

    static constexpr int kFollowAgainMs = 3000;
    static constexpr int kMinWakeGapMs = 20;
    static constexpr size_t kMostMarkedLines = 64;

    TimedTextView(QTextEdit *view, PositionSource position, QObject *parent = nullptr);

    bool ShowSongText(const QByteArray &content);
    // Shows a timed text; nothing is marked until Started().
    void Show(TimedText text);
    void Forget();

    void Started();
    void Paused();
    void Resumed();
    void Seeked();
    void Ended();
    void Stopped();

    // Brings the marks to the position now and plans the next wake; the timer calls it.
    void Refresh();
    // The view's colours changed: the marks are drawn anew in the new ones.
    void ColoursChanged();

    // Whether a timed text is shown (and not forgotten since).
    bool HasText() const { return m_text.has_value(); }
    const TimedText *Text() const { return m_text ? &*m_text : nullptr; }
    // The lines marked now.
    std::vector<int> MarkedLines() const;
    // The timer's delay when it is running, else nothing.
    std::optional<int> PlannedWakeMs() const;
    void SetClock(Clock clock);

private:
    struct Mark {
        int line;
        qsizetype length;
        bool operator==(const Mark &) const = default;
    };

    void Apply(qint64 positionUs);
    void Plan(qint64 positionUs);
    void SetMarks(const std::vector<Mark> &marks);
    void PlaceCaretAndScroll(int line, bool scroll);
    void UserScrolled();

    QPointer<QTextEdit> m_view;
    PositionSource m_position;
    Clock m_clock;
    QTimer m_timer;
    std::optional<TimedText> m_text;
    int m_revision = -1;
    bool m_playing = false;
    bool m_scrolling = false;
    // The caret and the scrolling go to the marked line at the next Apply even if it is the same.
    bool m_placeAgain = false;
    std::vector<Mark> m_marks;
    // The user scrolled: the view is not moved before this moment.
    std::optional<qint64> m_heldUntilMs;
};
