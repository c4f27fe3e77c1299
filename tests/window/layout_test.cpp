// Where the list area and the song-text view go, by the list's side and share.
#include "support/window_fixture.h"

#include "common/u_controls.h"
#include "platform/grid/stringgrid.h"
#include "ui_Unit1.h"
#include "ui_u_opc.h"

#include <QTest>

TEST(PercentOf, RoundsHalvesToEven)
{
    const struct {
        signed char percent;
        int length, expected;
    } cases[] = {{35, 297, 104}, {65, 790, 514},  {65, 770, 500}, {50, 297, 148},
                 {1, 792, 8},    {100, 792, 792}, {0, 500, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(PercentOf(c.percent, c.length), c.expected) << int(c.percent) << "% of " << c.length;
}

TEST(ComputeLayout, PlacesEveryControlByTheListsSideAndShare)
{
    // P = -1 stands for a field that holds no number: the layout then uses 35.
    const struct {
        int width, height;
        signed char percent;
        bool right;
        QRect view, area;
        int markLeft, searchWidth;
        QSize list;
        int nameColumn;
    } cases[] = {
        // The worked example, both arrangements.
        {792, 338, 35, true, {0, 42, 515, 296}, {515, 42, 277, 296}, 243, 101, {254, 241}, 130},
        {792, 338, 35, false, {0, 146, 792, 192}, {0, 42, 792, 104}, 758, 616, {769, 49}, 645},
        // Shares above the least list area keep their computed sizes to the pixel.
        {792, 338, 36, false, {0, 149, 792, 189}, {0, 42, 792, 107}, 758, 616, {769, 52}, 645},
        {792, 338, 50, true, {0, 42, 396, 296}, {396, 42, 396, 296}, 362, 220, {373, 241}, 249},
        {792, 338, 50, false, {0, 190, 792, 148}, {0, 42, 792, 148}, 758, 616, {769, 93}, 645},
        {792, 338, 99, true, {0, 42, 8, 296}, {8, 42, 784, 296}, 750, 608, {761, 241}, 637},
        {792, 338, 99, false, {0, 336, 792, 2}, {0, 42, 792, 294}, 758, 616, {769, 239}, 645},
        // Smaller shares give the list area its least size: a header and one song row above,
        // a search box and a name column of 100 pixels on the right.
        {792, 338, 10, true, {0, 42, 516, 296}, {516, 42, 276, 296}, 242, 100, {253, 241}, 129},
        {792, 338, 34, true, {0, 42, 516, 296}, {516, 42, 276, 296}, 242, 100, {253, 241}, 129},
        {792, 338, 10, false, {0, 146, 792, 192}, {0, 42, 792, 104}, 758, 616, {769, 49}, 645},
        {792, 338, 34, false, {0, 146, 792, 192}, {0, 42, 792, 104}, 758, 616, {769, 49}, 645},
        // A short window: the list area takes what there is, the text view nothing.
        {800, 120, 35, true, {0, 42, 520, 78}, {520, 42, 280, 78}, 246, 104, {257, 23}, 133},
        {800, 120, 35, false, {0, 120, 800, 0}, {0, 42, 800, 78}, 766, 624, {777, 23}, 653},
        {800, 120, 99, false, {0, 120, 800, 0}, {0, 42, 800, 78}, 766, 624, {777, 23}, 653},
        {800, 30, 35, false, {0, 42, 800, 0}, {0, 42, 800, 0}, 766, 624, {777, 0}, 653},
        // A client narrower than the least list area: all of it goes to the list area.
        {200, 338, 50, true, {0, 42, 0, 296}, {0, 42, 200, 296}, 166, 24, {177, 241}, 53},
    };
    for (const auto &c : cases) {
        const LayoutPlaces places = ComputeLayout(c.width, c.height, c.percent, c.right);
        const std::string label = std::to_string(c.width) + "x" + std::to_string(c.height) +
                                  " P=" + std::to_string(c.percent) + (c.right ? " right" : " above");
        EXPECT_EQ(places.textView, c.view) << label;
        EXPECT_EQ(places.listArea, c.area) << label;
        EXPECT_EQ(places.infoMarkLeft, c.markLeft) << label;
        EXPECT_EQ(places.searchBoxWidth, c.searchWidth) << label;
        EXPECT_EQ(places.list, c.list) << label;
        EXPECT_EQ(places.nameColumnWidth, c.nameColumn) << label;
    }
}

TEST_F(ProgramTest, LayoutFollowsTheSettingsInTheOptionsWindow)
{
    WriteFile(u"utwory/a.mp3"_s);
    Start();
    Ui::TfrmOpcje &settings = options().ui();
    const struct {
        QString percentText;
        bool right;
        signed char usedPercent;
    } cases[] = {{u"35"_s, true, 35},  {u"10"_s, false, 10}, {u"50"_s, true, 50},
                 {u"99"_s, false, 99}, {u"ab"_s, true, 35},  {u""_s, false, 35}};
    for (const auto &c : cases) {
        settings.meListaUtworowSzerWys->setText(c.percentText);
        settings.cbListaUtworowPrawaStrona->setChecked(c.right);
        form().FormResize();
        const LayoutPlaces expected = ComputeLayout(form().width(), form().height(), c.usedPercent, c.right);
        Ui::TForm1 &ui = form().ui();
        const std::string label = c.percentText.toStdString() + (c.right ? " right" : " above");
        EXPECT_EQ(ui.RichEdit1->geometry(), expected.textView) << label;
        EXPECT_EQ(ui.PanelSzukaj->geometry(), expected.listArea) << label;
        EXPECT_EQ(ui.LabelSzukaj->x(), expected.infoMarkLeft) << label;
        EXPECT_EQ(ui.EditSzukaj->width(), expected.searchBoxWidth) << label;
        EXPECT_EQ(ui.StringGrid1->size(), expected.list) << label;
        EXPECT_EQ(ui.StringGrid1->ColWidths(2), expected.nameColumnWidth) << label;
    }
}

TEST_F(ProgramTest, TextViewTakesTheFontAndColoursOfTheSettings)
{
    Start();
    Ui::TfrmOpcje &settings = options().ui();
    settings.ComboBoxCzcionkaWTP->setEditText(u" Liberation Serif "_s);
    settings.MaskEditRozmiarWTP->setText(u"17"_s);
    SetPanelColor(settings.PanelKolorCzcionki, 0x0000FF);
    SetPanelColor(settings.PanelKolorTla, 0x00FF00);
    form().FormResize();
    const QTextEdit *view = form().ui().RichEdit1;
    EXPECT_EQ(view->font().family(), u"Liberation Serif"_s);
    EXPECT_EQ(view->font().pointSize(), 17);
    EXPECT_EQ(view->palette().color(QPalette::Text), QColor(255, 0, 0));
    EXPECT_EQ(view->palette().color(QPalette::Base), QColor(0, 255, 0));

    // A size field without a number gives 12 points.
    settings.MaskEditRozmiarWTP->setText(u""_s);
    form().FormResize();
    EXPECT_EQ(form().ui().RichEdit1->font().pointSize(), 12);
}

TEST_F(ProgramTest, WindowIsNeverNarrowerThan800ButMayBeShort)
{
    Start();
    form().resize(500, 150);
    DrainEvents(); // the window system's answer to the resize
    EXPECT_EQ(form().frameGeometry().width(), 800);
    EXPECT_EQ(form().height(), 150);
    form().resize(1000, 400);
    DrainEvents();
    EXPECT_EQ(form().width(), 1000);
    EXPECT_EQ(form().ui().PanelM->width(), 1000);
}

TEST_F(ProgramTest, FirstStartShowsTheHeaderAndASongRowOfTheList)
{
    // No settings file: the list stands above the text and its share is 10 percent.
    WriteFile(u"utwory/a.mp3"_s);
    WriteFile(u"utwory/b.mp3"_s);
    Start();
    Ui::TForm1 &ui = form().ui();
    TStringGrid *grid = ui.StringGrid1;
    EXPECT_EQ(ui.PanelSzukaj->geometry(), QRect(0, 42, form().width(), 104));
    EXPECT_EQ(ui.RichEdit1->geometry(), QRect(0, 146, form().width(), form().height() - 146));
    EXPECT_EQ(grid->height(), 49);
    grid->SyncView();
    const QRect firstSong = grid->visualRect(grid->model()->index(0, 2));
    EXPECT_TRUE(firstSong.isValid());
    EXPECT_GT(grid->viewport()->height(), 0);
    EXPECT_TRUE(grid->viewport()->rect().contains(firstSong.topLeft())) << "the first song row is out of sight";

    // The same least size after a resize, whatever the height.
    form().resize(form().width(), 500);
    DrainEvents();
    EXPECT_EQ(ui.PanelSzukaj->height(), 104);
    EXPECT_EQ(ui.RichEdit1->geometry(), QRect(0, 146, form().width(), 500 - 146));
}
