// The two message boxes, shown for real and answered by a timer as a user would answer them.
#include "common/u_messages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Holds both what a box showed and what a table row expects of it, so the two are compared field
// by field.
struct ShownBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons; // their captions, without the access-letter marks
};

// While it lives, answers every message box that comes up with `answer` (a standard button, or
// NoButton to close the box with the window's close button) and keeps what the box showed.
class Answerer {
public:
    // Polls instead of waiting for a signal, because a modal box holds up the calling code. Its
    // own event loop keeps the timer running, and a tick inside that loop finds the box and ends
    // it.
    Answerer()
    {
        // The timer is a member, so the connection ends with the object and the captured pointer
        // cannot outlive it.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            // The snapshot is taken before the answer, since the call that showed the box may
            // return and destroy it afterwards.
            ShownBox shown{box->windowTitle(), box->text(), box->icon(), {}};
            for (QAbstractButton *button : box->buttons())
                shown.buttons << button->text().remove(u'&');
            seen.push_back(shown);
            // Both other branches close the box too when it lacks the wanted button. The case then
            // fails on its comparisons instead of hanging in the modal loop.
            if (answer == QMessageBox::NoButton)
                box->close();
            else if (QAbstractButton *button = box->button(answer))
                button->click();
            else
                box->close();
        });
        // Ticks every 5 ms until destroyed, so a second box would be answered as well and counted
        // in seen.
        m_timer.start(5);
    }
    // Must be set before the call that shows the box, as that call does not return until the
    // answer is given.
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    QList<ShownBox> seen;

private:
    QTimer m_timer;
};

const QStringList kOk{u"OK"_s};
const QStringList kYesNo{u"Tak"_s, u"Nie"_s};

TEST(MessageBoxes, ShowTheKindsCaptionsAndAnswersAsAsked)
{
    // Each row pairs a call with the answer to give and what must come of it. Rows without an
    // expected box prove that blank text shows nothing.
    const struct {
        const char *what;
        std::function<std::optional<bool>()> show; // the answer of a question, nothing for a message
        QMessageBox::StandardButton answer;
        std::optional<ShownBox> expected; // nothing: no box at all
        std::optional<bool> result;
    } cases[] = {
        {"a blank text",
         [] {
             ShowMessageBox(3, u"Błąd"_s, u"   "_s);
             return std::nullopt;
         },
         QMessageBox::Ok, std::nullopt, std::nullopt},
        {"a text of control characters",
         [] {
             ShowMessageBox(0, QString(), u"\t\r\n "_s);
             return std::nullopt;
         },
         QMessageBox::Ok, std::nullopt, std::nullopt},
        {"kind 2",
         [] {
             // An empty caption is replaced by one that goes with the kind: 2 gives "Ostrzeżenie"
             // and the warning icon.
             ShowMessageBox(2, QString(), u"Uwaga"_s);
             return std::nullopt;
         },
         QMessageBox::Ok, ShownBox{u"Ostrzeżenie"_s, u"Uwaga"_s, QMessageBox::Warning, kOk}, std::nullopt},
        {"kind 3, a caption of spaces",
         [] {
             ShowMessageBox(3, u"   "_s, u"Zły plik"_s);
             return std::nullopt;
         },
         QMessageBox::Ok, ShownBox{u"Błąd"_s, u"Zły plik"_s, QMessageBox::Critical, kOk}, std::nullopt},
        {"kind 0",
         [] {
             ShowMessageBox(0, QString(), u"Wiadomość"_s);
             return std::nullopt;
         },
         QMessageBox::Ok, ShownBox{u"Informacja"_s, u"Wiadomość"_s, QMessageBox::Information, kOk}, std::nullopt},
        {"kind 1",
         [] {
             ShowMessageBox(1, QString(), u"Jeden"_s);
             return std::nullopt;
         },
         QMessageBox::Ok, ShownBox{u"Informacja"_s, u"Jeden"_s, QMessageBox::Information, kOk}, std::nullopt},
        {"kind 7",
         [] {
             // 7 and 255 behave as 0 and 1 do: a kind other than 2 or 3 in this table is plain
             // information.
             ShowMessageBox(7, QString(), u"Siedem"_s);
             return std::nullopt;
         },
         QMessageBox::Ok, ShownBox{u"Informacja"_s, u"Siedem"_s, QMessageBox::Information, kOk}, std::nullopt},
        {"kind 255",
         [] {
             ShowMessageBox(255, QString(), u"Ostatni"_s);
             return std::nullopt;
         },
         QMessageBox::Ok, ShownBox{u"Informacja"_s, u"Ostatni"_s, QMessageBox::Information, kOk}, std::nullopt},
        {"a caption and text with blanks around them",
         [] {
             // Spaces, tabs and line ends go from both ends of caption and text, while the space
             // inside "Mój tytuł" stays.
             ShowMessageBox(3, u"  Mój tytuł \t"_s, u"\r\n  Treść  "_s);
             return std::nullopt;
         },
         QMessageBox::Ok, ShownBox{u"Mój tytuł"_s, u"Treść"_s, QMessageBox::Critical, kOk}, std::nullopt},
        {"a question answered Yes",
         [] { return std::optional<bool>(AskYesNo(QString(), u"Czy chcesz wyjść z programu?"_s)); }, QMessageBox::Yes,
         ShownBox{u"Pytanie"_s, u"Czy chcesz wyjść z programu?"_s, QMessageBox::Question, kYesNo}, true},
        {"a question answered No", [] { return std::optional<bool>(AskYesNo(u"   "_s, u"Dalej?"_s)); }, QMessageBox::No,
         ShownBox{u"Pytanie"_s, u"Dalej?"_s, QMessageBox::Question, kYesNo}, false},
        {"a question closed without an answer",
         [] { return std::optional<bool>(AskYesNo(u" Wyjście "_s, u" Na pewno? "_s)); }, QMessageBox::NoButton,
         ShownBox{u"Wyjście"_s, u"Na pewno?"_s, QMessageBox::Question, kYesNo}, false},
    };
    for (const auto &c : cases) {
        // A new one for each row, so seen starts empty and its size counts this row's boxes alone.
        Answerer answerer;
        answerer.answer = c.answer;
        // The box is modal: it has been answered by the time the call returns.
        const std::optional<bool> result = c.show();
        EXPECT_EQ(result, c.result) << c.what;
        if (!c.expected) {
            // A box that did come up would have blocked the call until a tick recorded it, so an
            // empty list means none was shown.
            EXPECT_TRUE(answerer.seen.isEmpty()) << c.what;
            continue;
        }
        // Fatal on purpose: front() below needs an element.
        ASSERT_EQ(answerer.seen.size(), 1) << c.what;
        const ShownBox &shown = answerer.seen.front();
        EXPECT_EQ(shown.caption.toStdString(), c.expected->caption.toStdString()) << c.what;
        EXPECT_EQ(shown.text.toStdString(), c.expected->text.toStdString()) << c.what;
        EXPECT_EQ(shown.icon, c.expected->icon) << c.what;
        EXPECT_EQ(shown.buttons.join(u'/').toStdString(), c.expected->buttons.join(u'/').toStdString()) << c.what;
    }
}

} // namespace
