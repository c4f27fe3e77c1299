// What a screen reader finds in the two windows: every control a user can reach with the keyboard
// or the mouse is in the accessibility tree under a name made of words, and a control whose
// caption is no word (">", "(?)", a picture, a colour, an empty box) is also described.
#include "support/window_fixture.h"

#include "ui_Unit1.h"
#include "ui_u_opc.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QSet>
#include <QTest>

namespace {

bool HasWords(const QString &text)
{
    qsizetype letters = 0;
    for (const QChar c : text)
        letters += c.isLetter() ? 1 : 0;
    return letters >= 2;
}

// The caption a sighted user reads on the control itself, if any.
QString Caption(const QWidget *widget)
{
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    return QString();
}

// Controls that take the keyboard focus, are pressed, answer a click (the hand pointer says so),
// show a hint on hover, or are a picture.
bool IsReachable(const QWidget *widget)
{
    if (widget->focusProxy())
        return false; // its proxy is the control the user meets
    if (widget->focusPolicy() != Qt::NoFocus || qobject_cast<const QAbstractButton *>(widget))
        return true;
    if (widget->cursor().shape() == Qt::PointingHandCursor || !widget->toolTip().isEmpty())
        return true;
    const auto *label = qobject_cast<const QLabel *>(widget);
    return label && !label->pixmap().isNull();
}

struct Walk {
    QSet<QObject *> reached;
    QStringList faults;

    void Visit(QAccessibleInterface *node, int depth)
    {
        ASSERT_LT(depth, 64) << "the accessibility tree does not end";
        if (!node || !node->isValid())
            return;
        auto *widget = qobject_cast<QWidget *>(node->object());
        if (widget && !reached.contains(widget)) {
            reached.insert(widget);
            if (widget->isVisible() && IsReachable(widget))
                Check(node, widget);
        }
        for (int i = 0; i < node->childCount(); ++i)
            Visit(node->child(i), depth + 1);
    }

    void Check(QAccessibleInterface *node, QWidget *widget)
    {
        const QString name = node->text(QAccessible::Name);
        const QString what = widget->objectName() + u" ("_s + QString::fromLatin1(widget->metaObject()->className()) + u')';
        if (!HasWords(name))
            faults << what + u": name '"_s + name + u'\'';
        if (!HasWords(Caption(widget)) && node->text(QAccessible::Description).trimmed().isEmpty())
            faults << what + u": no description beside a caption that says nothing"_s;
    }
};

// Walks the window's tree; every reachable visible control of the window must have been met.
QStringList Faults(QWidget *window)
{
    Walk walk;
    walk.Visit(QAccessible::queryAccessibleInterface(window), 0);
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (widget->isVisible() && IsReachable(widget) && !walk.reached.contains(widget))
            walk.faults << widget->objectName() + u": not in the accessibility tree"_s;
    }
    return walk.faults;
}

class AccessibilityTest : public ProgramTest {};

TEST_F(AccessibilityTest, EveryControlOfTheMainWindowHasASpokenName)
{
    WriteFile(u"utwory/Wesoła nuta.wav"_s);
    WriteFile(u"utwory/Wesoła nuta.txt"_s, "Gra muzyka");
    Start();
    const QStringList faults = Faults(&form());
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    // The controls a screen reader would otherwise read as a bare symbol or not at all.
    Ui::TForm1 &ui = form().ui();
    for (QWidget *symbolic : std::initializer_list<QWidget *>{ui.sbMenu, ui.LabelSzukaj, ui.EditSzukaj, ui.StringGrid1, ui.RichEdit1})
        EXPECT_TRUE(IsReachable(symbolic)) << symbolic->objectName().toStdString();
}

TEST_F(AccessibilityTest, EveryControlOfTheOptionsWindowHasASpokenName)
{
    Start();
    options().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&options()));
    const QStringList faults = Faults(&options());
    Ui::TfrmOpcje &ui = options().ui();
    const std::initializer_list<QWidget *> symbolic{ui.Image1, ui.PanelKolorTla, ui.PanelKolorCzcionki, ui.ComboBoxWybierzKatalog,
                                                    ui.MaskEditRozmiarWTP, ui.meListaUtworowSzerWys};
    options().hide();
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    for (QWidget *widget : symbolic)
        EXPECT_TRUE(IsReachable(widget)) << widget->objectName().toStdString();
}

// The label's caption stays on screen beside its field: a screen reader must say it with the
// field, through the label-for relation that the assistive technology reads.
TEST_F(AccessibilityTest, EveryFieldIsTiedToTheLabelBesideIt)
{
    Start();
    options().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&options()));
    Ui::TfrmOpcje &opc = options().ui();
    Ui::TForm1 &main = form().ui();
    const std::pair<QLabel *, QWidget *> pairs[] = {
        {opc.Label2, opc.ComboBoxWybierzKatalog}, {opc.Label6, opc.ComboBoxCzcionkaWTP},
        {opc.Label7, opc.MaskEditRozmiarWTP},     {opc.LabelOpis, opc.meListaUtworowSzerWys},
        {main.Label1, main.EditSzukaj},
    };
    for (const auto &[label, field] : pairs) {
        QAccessibleInterface *fieldNode = QAccessible::queryAccessibleInterface(field);
        QAccessibleInterface *labelNode = QAccessible::queryAccessibleInterface(label);
        ASSERT_TRUE(fieldNode && labelNode) << field->objectName().toStdString();
        QStringList labelledBy;
        for (const auto &[node, relation] : fieldNode->relations(QAccessible::Label))
            labelledBy << node->text(QAccessible::Name);
        EXPECT_TRUE(labelledBy.contains(label->text())) << field->objectName().toStdString() << ": labelled by "
                                                         << labelledBy.join(u", "_s).toStdString();
        bool labels = false;
        for (const auto &[node, relation] : labelNode->relations(QAccessible::Labelled))
            labels = labels || node->object() == field;
        EXPECT_TRUE(labels) << label->objectName().toStdString();
    }
    options().hide();
}

} // namespace
