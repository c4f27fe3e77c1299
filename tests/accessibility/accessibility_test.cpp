// What a screen reader finds in the two windows: every control a user can reach with the keyboard
// or the mouse is in the accessibility tree under a name made of words, and a control whose
// caption is no word (">", "(?)", a picture, a colour, an empty box) is also described.
#include "support/window_fixture.h"

#include "platform/grid/stringgrid.h"
#include "ui_Unit1.h"
#include "ui_u_opc.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QSet>
#include <QTest>
#include <cmath>
#include <vector>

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
        const QString what =
            widget->objectName() + u" ("_s + QString::fromLatin1(widget->metaObject()->className()) + u')';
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
    for (QWidget *symbolic :
         std::initializer_list<QWidget *>{ui.sbMenu, ui.LabelSzukaj, ui.EditSzukaj, ui.StringGrid1, ui.RichEdit1})
        EXPECT_TRUE(IsReachable(symbolic)) << symbolic->objectName().toStdString();
}

TEST_F(AccessibilityTest, EveryControlOfTheOptionsWindowHasASpokenName)
{
    Start();
    options().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&options()));
    const QStringList faults = Faults(&options());
    Ui::TfrmOpcje &ui = options().ui();
    const std::initializer_list<QWidget *> symbolic{ui.Image1,
                                                    ui.PanelKolorTla,
                                                    ui.PanelKolorCzcionki,
                                                    ui.ComboBoxWybierzKatalog,
                                                    ui.MaskEditRozmiarWTP,
                                                    ui.meListaUtworowSzerWys};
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
        EXPECT_TRUE(labelledBy.contains(label->text()))
            << field->objectName().toStdString() << ": labelled by " << labelledBy.join(u", "_s).toStdString();
        bool labels = false;
        for (const auto &[node, relation] : labelNode->relations(QAccessible::Labelled))
            labels = labels || node->object() == field;
        EXPECT_TRUE(labels) << label->objectName().toStdString();
    }
    options().hide();
}

// The rows of the song list as a screen reader reads them across: "number|name" per row.
QStringList TableRows(QAccessibleTableInterface *table)
{
    QStringList rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < table->columnCount(); ++column) {
            QAccessibleInterface *cell = table->cellAt(row, column);
            cells << (cell ? cell->text(QAccessible::Name) : u"(none)"_s);
        }
        rows << cells.join(u'|');
    }
    return rows;
}

// A screen reader walks the list as a table: it must meet what a sighted user sees, the number
// and the name of each song, and neither the hidden path column nor the spare row's blanks.
TEST_F(AccessibilityTest, TheSongListShowsTheNumberAndTheNameOnly)
{
    WriteFile(u"utwory/Wesoła nuta.wav"_s);
    WriteFile(u"utwory/Smutna nuta.wav"_s);
    Start();
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(form().ui().StringGrid1);
    ASSERT_TRUE(list);
    QAccessibleTableInterface *table = list->tableInterface();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->columnCount(), 2);
    EXPECT_EQ(TableRows(table), QStringList({u"1|smutna nuta.wav"_s, u"2|wesoła nuta.wav"_s}));
    QStringList headers;
    for (int column = 0; column < table->columnCount(); ++column)
        headers << table->columnDescription(column);
    EXPECT_EQ(headers, QStringList({u"LP"_s, u"Nazwa utworu"_s}));
    // The tree offers those cells and the two headers, each once, and nothing else.
    QStringList offered;
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface *child = list->child(i);
        if (!child)
            continue;
        EXPECT_EQ(list->indexOfChild(child), i);
        offered << child->text(QAccessible::Name);
        if (QAccessibleTableCellInterface *cell = child->tableCellInterface()) {
            EXPECT_EQ(table->cellAt(cell->rowIndex(), cell->columnIndex()), child);
            ASSERT_EQ(cell->columnHeaderCells().size(), 1);
            EXPECT_EQ(cell->columnHeaderCells().front()->text(QAccessible::Name), headers.value(cell->columnIndex()));
        }
    }
    offered.sort();
    EXPECT_EQ(offered,
              QStringList({u"1"_s, u"2"_s, u"LP"_s, u"Nazwa utworu"_s, u"smutna nuta.wav"_s, u"wesoła nuta.wav"_s}));

    // A folder without songs is an empty table, not a row of blanks.
    options().ui().ComboBoxWybierzKatalog->setEditText(u"pusty"_s);
    form().pm1_OdwiezClick();
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_TRUE(TableRows(table).isEmpty());
}

// Moving along the list puts the screen reader on the cell of the row arrived at; choosing a row
// from the screen reader makes it the current song, as a click does.
TEST_F(AccessibilityTest, TheSongListFollowsTheCurrentRow)
{
    for (const QString &name : {u"a.wav"_s, u"b.wav"_s, u"c.wav"_s})
        WriteFile(u"utwory/"_s + name);
    Start();
    TStringGrid *grid = form().ui().StringGrid1;
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(grid);
    QAccessibleTableInterface *table = list->tableInterface();
    ASSERT_TRUE(table);
    grid->setFocus();
    const auto focused = [&]() {
        QAccessibleInterface *cell = list->focusChild();
        return cell && cell->tableCellInterface() && cell->state().focused && cell->tableCellInterface()->isSelected()
                   ? QString::number(cell->tableCellInterface()->rowIndex()) + u':' + cell->text(QAccessible::Name)
                   : u"(none)"_s;
    };
    EXPECT_EQ(focused(), u"0:1"_s);
    QTest::keyClick(grid, Qt::Key_Down);
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(focused(), u"2:3"_s);
    EXPECT_EQ(table->selectedRows(), QList<int>{2});

    EXPECT_TRUE(table->selectRow(0));
    EXPECT_EQ(grid->Row(), 1);
    EXPECT_EQ(focused(), u"0:1"_s);
    EXPECT_FALSE(table->selectRow(3)) << "the spare row is no song";
    EXPECT_EQ(grid->Row(), 1);
}

// The screen reader is on one cell of the current row: the first the list shows, whichever
// columns are hidden.
TEST_F(AccessibilityTest, OnlyTheFirstShownCellOfTheCurrentRowIsFocused)
{
    for (const QString &name : {u"a.wav"_s, u"b.wav"_s, u"c.wav"_s})
        WriteFile(u"utwory/"_s + name);
    Start();
    TStringGrid *grid = form().ui().StringGrid1;
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(grid);
    QAccessibleTableInterface *table = list->tableInterface();
    ASSERT_TRUE(table);
    grid->setFocus();
    grid->setRow(2);
    const auto focusedCells = [&]() {
        QStringList focused;
        for (int row = 0; row < table->rowCount(); ++row)
            for (int column = 0; column < table->columnCount(); ++column)
                if (QAccessibleInterface *cell = table->cellAt(row, column); cell && cell->state().focused)
                    focused << QString::number(row) + u':' + cell->text(QAccessible::Name);
        return focused;
    };
    EXPECT_EQ(focusedCells(), QStringList{u"1:2"_s});
    ASSERT_TRUE(list->focusChild());
    EXPECT_EQ(list->focusChild()->text(QAccessible::Name), u"2"_s);

    grid->setColWidth(0, 0); // the number column hidden: the name is the first cell shown
    ASSERT_EQ(table->columnCount(), 1);
    EXPECT_EQ(focusedCells(), QStringList{u"1:b.wav"_s});
    ASSERT_TRUE(list->focusChild());
    EXPECT_EQ(list->focusChild()->text(QAccessible::Name), u"b.wav"_s);
}

// A cell a screen reader took before a refresh that left fewer rows names nothing afterwards,
// whether it is still known or was let go of.
TEST_F(AccessibilityTest, ACellOfARowGoneInARefreshIsInvalid)
{
    for (const QString &name : {u"a.wav"_s, u"b.wav"_s, u"c.wav"_s})
        WriteFile(u"utwory/"_s + name);
    Start();
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(form().ui().StringGrid1);
    QAccessibleTableInterface *table = list->tableInterface();
    ASSERT_TRUE(table);
    ASSERT_EQ(table->rowCount(), 3);
    QAccessibleInterface *last = table->cellAt(2, 1);
    ASSERT_TRUE(last);
    ASSERT_EQ(last->text(QAccessible::Name), u"c.wav"_s);
    const QAccessible::Id id = QAccessible::uniqueId(last);

    ASSERT_TRUE(QFile::remove(ProgramDir() + u"/utwory/b.wav"_s));
    ASSERT_TRUE(QFile::remove(ProgramDir() + u"/utwory/c.wav"_s));
    form().pm1_OdwiezClick();
    ASSERT_EQ(table->rowCount(), 1);
    if (QAccessibleInterface *after = QAccessible::accessibleInterface(id)) {
        EXPECT_FALSE(after->isValid());
        EXPECT_EQ(after->text(QAccessible::Name), QString());
        EXPECT_EQ(list->indexOfChild(after), -1);
    }
    QAccessibleInterface *first = table->cellAt(0, 1);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isValid());
    EXPECT_EQ(first->text(QAccessible::Name), u"a.wav"_s);
}

// What a screen reader finds under the pointer: the column's header over the header, the cell
// over a song's row, nothing over the spare row.
TEST_F(AccessibilityTest, ChildAtFindsTheHeaderOrTheCellUnderAPoint)
{
    for (const QString &name : {u"a.wav"_s, u"b.wav"_s})
        WriteFile(u"utwory/"_s + name);
    Start();
    TStringGrid *grid = form().ui().StringGrid1;
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(grid);
    const QHeaderView *header = grid->horizontalHeader();
    const auto overHeader = [&](int col) {
        return header->viewport()->mapToGlobal(
            QPoint(header->sectionViewportPosition(col) + header->sectionSize(col) / 2, header->height() / 2));
    };
    const auto overCell = [&](int modelRow, int col) {
        return grid->viewport()->mapToGlobal(grid->visualRect(grid->model()->index(modelRow, col)).center());
    };
    const auto found = [&](QPoint at) {
        QAccessibleInterface *child = list->childAt(at.x(), at.y());
        if (!child)
            return u"(none)"_s;
        const QString role = child->role() == QAccessible::ColumnHeader ? u"header"_s
                             : child->role() == QAccessible::Cell       ? u"cell"_s
                                                                        : u"other"_s;
        const QAccessibleTableCellInterface *cell = child->tableCellInterface();
        return role + u' ' + (cell ? QString::number(cell->rowIndex()) + u' ' : QString()) +
               child->text(QAccessible::Name);
    };
    EXPECT_EQ(found(overHeader(0)), u"header LP"_s);
    EXPECT_EQ(found(overHeader(2)), u"header Nazwa utworu"_s);
    EXPECT_EQ(found(overCell(0, 0)), u"cell 0 1"_s);
    EXPECT_EQ(found(overCell(1, 2)), u"cell 1 b.wav"_s);
    EXPECT_EQ(found(overCell(2, 2)), u"(none)"_s) << "the spare row";
    EXPECT_EQ(found(grid->mapToGlobal(QPoint(-5, -5))), u"(none)"_s);
}

// WCAG's contrast ratio of two colours, from 1 (the same) to 21 (black on white).
double Contrast(QColor a, QColor b)
{
    const auto luminance = [](QColor c) {
        const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of a caption as drawn: its face is the colour most of its pixels have, its
// letters the pixel that stands out most from that face.
double CaptionContrast(const QImage &window, QRect area)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[window.pixel(x, y)];
    QRgb face = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            std::tie(face, most) = std::pair(it.key(), it.value());
    double best = 1.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, Contrast(QColor(it.key()), QColor(face)));
    return best;
}

struct NamedPalette {
    const char *name;
    QPalette palette;
};

std::vector<NamedPalette> Palettes()
{
    QPalette dark;
    for (const auto &[role, color] :
         std::initializer_list<std::pair<QPalette::ColorRole, QColor>>{{QPalette::Window, QColor(53, 53, 53)},
                                                                       {QPalette::WindowText, Qt::white},
                                                                       {QPalette::Base, QColor(42, 42, 42)},
                                                                       {QPalette::Text, Qt::white},
                                                                       {QPalette::Button, QColor(53, 53, 53)},
                                                                       {QPalette::ButtonText, Qt::white}})
        dark.setColor(role, color);
    QPalette contrast;
    for (const auto &[role, color] :
         std::initializer_list<std::pair<QPalette::ColorRole, QColor>>{{QPalette::Window, Qt::black},
                                                                       {QPalette::WindowText, Qt::white},
                                                                       {QPalette::Base, Qt::black},
                                                                       {QPalette::Text, Qt::white},
                                                                       {QPalette::Button, Qt::black},
                                                                       {QPalette::ButtonText, Qt::yellow}})
        contrast.setColor(role, color);
    return {{"default", QApplication::palette()}, {"dark", dark}, {"high contrast", contrast}};
}

// Every caption of both windows reads at 4.5 : 1 or better in the default, a dark and a
// high-contrast palette: where the windows fix a colour (the options' white header band, the
// teal info mark), the colour under it is fixed too.
TEST_F(AccessibilityTest, CaptionsAreReadableInEveryPalette)
{
    const QPalette original = QApplication::palette();
    for (const NamedPalette &palette : Palettes()) {
        // The desktop's palette is there before the program starts.
        QApplication::setPalette(palette.palette);
        Start();
        options().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&options()));
        QApplication::processEvents();
        Ui::TfrmOpcje &opc = options().ui();
        Ui::TForm1 &main = form().ui();
        const std::pair<QWidget *, std::vector<QLabel *>> windows[] = {
            {&options(),
             {opc.LabelTitle, opc.LabelHint, opc.Label2, opc.Label6, opc.Label7, opc.LabelOpis, opc.Label1}},
            {&form(), {main.Label1, main.LabelSzukaj}},
        };
        for (const auto &[window, labels] : windows) {
            const QImage image = window->grab().toImage();
            for (QLabel *label : labels) {
                // The caption's own letters, not the label's whole box.
                QRect area = label->contentsRect();
                area.setSize(label->sizeHint().boundedTo(area.size()));
                area.moveTopLeft(label->mapTo(window, area.topLeft()));
                const double ratio = CaptionContrast(image, area.intersected(image.rect()));
                EXPECT_GE(ratio, 4.5) << palette.name << ": " << label->objectName().toStdString() << " '"
                                      << label->text().toStdString() << "' reads at " << ratio << " : 1";
            }
        }
        options().hide();
    }
    QApplication::setPalette(original);
}

} // namespace
