// The song-text view of the real window: whatever the text before it looked like, each text is
// shown in the font, size and colours of the options, with only its own formatting on top.
#include "support/window_fixture.h"

#include "platform/grid/stringgrid.h"
#include "ui_Unit1.h"

#include <QImage>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

namespace {

// How each run of the view's text is drawn, with what the view itself gives filled in; a text
// shown in one style throughout gives one line.
QStringList ShownStyles(QTextEdit *view)
{
    QTextDocument *document = view->document();
    const QFont base = document->defaultFont();
    QStringList styles;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const Qt::Alignment align = block.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            const QColor colour = format.hasProperty(QTextFormat::ForegroundBrush)
                                      ? format.foreground().color()
                                      : view->palette().color(QPalette::Text);
            const qreal size =
                format.hasProperty(QTextFormat::FontPointSize) ? format.fontPointSize() : base.pointSizeF();
            const bool bold =
                format.hasProperty(QTextFormat::FontWeight) ? format.fontWeight() > QFont::Normal : base.bold();
            const QString family = format.hasProperty(QTextFormat::FontFamilies)
                                       ? format.fontFamilies().toStringList().join(u',')
                                       : base.family();
            const QString style =
                u"%1 %2pt %3 %4 %5"_s.arg(colour.name(), QString::number(size), family, bold ? u"bold"_s : u"normal"_s,
                                          QString::number(int(align == 0 ? Qt::AlignLeft : align)));
            if (!styles.contains(style))
                styles << style;
        }
    }
    return styles;
}

// Pixels of the view in a strong blue: text of the formatted song, drawn on the screen.
int BluePixels(QTextEdit *view)
{
    const QImage image = view->viewport()->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.blue() > 160 && pixel.red() < 90 && pixel.green() < 90)
                ++count;
        }
    return count;
}

class SongTextView : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // Green text, 11 pt, on white.
        WriteFile(u"brzmik.ini"_s, "CzcionkaWTP=Liberation Serif\r\nRozmiarWTP=11\r\nKolorTla=16777215\r\n"
                                   "KolorCzcionki=32768\r\n");
        WriteFile(u"utwory/1 niebieski.mp3"_s);
        WriteFile(u"utwory/1 niebieski.txt"_s, "{\\rtf1\\ansi{\\colortbl;\\red0\\green0\\blue255;}"
                                               "\\qc\\cf1\\fs48\\b NIEBIESKI TEKST\\par WIELKI}");
        WriteFile(u"utwory/2 zwykly.mp3"_s);
        WriteFile(u"utwory/2 zwykly.txt"_s, "Zwykly tekst\r\nbez formatu");
        WriteFile(u"utwory/3 rtf bez formatu.mp3"_s);
        WriteFile(u"utwory/3 rtf bez formatu.txt"_s, "{\\rtf1\\ansi Tekst RTF\\par bez formatu}");
        WriteFile(u"utwory/4 bez tekstu.mp3"_s);
        Start();
        form().resize(900, 600);
    }

    void Play(const QString &name)
    {
        TStringGrid *grid = form().ui().StringGrid1;
        for (int row = 1; row < grid->RowCount(); ++row)
            if (grid->Cells(2, row) == name) {
                grid->setRow(row);
                form().pm1_OdtworzClick();
                return;
            }
        FAIL() << "no row " << name.toStdString();
    }
};

TEST_F(SongTextView, EveryTextStartsFromTheOptionsFontAndColours)
{
    QTextEdit *view = form().ui().RichEdit1;
    const QString optionsStyle = u"#008000 11pt Liberation Serif normal %1"_s.arg(int(Qt::AlignLeft));
    const struct {
        QString song, text;
    } cases[] = {
        {u"2 zwykly.mp3"_s, u"Zwykly tekst\nbez formatu"_s},
        {u"3 rtf bez formatu.mp3"_s, u"Tekst RTF\nbez formatu"_s},
        {u"4 bez tekstu.mp3"_s, u"BŁĄD -?Brak pliku z tekstem piosenki!"_s},
    };
    for (const auto &c : cases) {
        // Before each, a text of its own colour, size, weight and alignment, on screen as such.
        Play(u"1 niebieski.mp3"_s);
        ASSERT_TRUE(view->toPlainText().startsWith(u"NIEBIESKI"_s));
        const QStringList formatted = ShownStyles(view);
        ASSERT_FALSE(formatted.contains(optionsStyle)) << formatted.join(u" | "_s).toStdString();
        ASSERT_GT(BluePixels(view), 0);

        Play(c.song);
        EXPECT_EQ(view->toPlainText(), c.text);
        const QStringList shown = ShownStyles(view);
        EXPECT_EQ(shown, QStringList{optionsStyle})
            << c.song.toStdString() << ": " << shown.join(u" | "_s).toStdString();
        EXPECT_EQ(BluePixels(view), 0) << c.song.toStdString();
    }
}

TEST_F(SongTextView, ATextWithAnEndlessWordIsBrokenAnywhereAndTheNextOneAtItsWords)
{
    // Laid out at its words, a quarter-megabyte word held the window for seconds; broken anywhere
    // it shows at once. Ordinary texts, long ones too, keep breaking at their words.
    const QByteArray endless(256 * 1024, 'x');
    WriteFile(u"utwory/5 ciag.mp3"_s);
    WriteFile(u"utwory/5 ciag.txt"_s, "Tytul\r\n" + endless);
    WriteFile(u"utwory/6 ciag rtf.mp3"_s);
    WriteFile(u"utwory/6 ciag rtf.txt"_s, "{\\rtf1\\ansi Tytul\\par " + endless + "}");
    WriteFile(u"utwory/7 dlugi.mp3"_s);
    WriteFile(u"utwory/7 dlugi.txt"_s, QByteArray("slowo ").repeated(50000));
    form().pm1_OdwiezClick();

    QTextEdit *view = form().ui().RichEdit1;
    const struct {
        QString song;
        QTextOption::WrapMode wrap;
    } cases[] = {
        {u"5 ciag.mp3"_s, QTextOption::WrapAnywhere},
        {u"2 zwykly.mp3"_s, QTextOption::WrapAtWordBoundaryOrAnywhere},
        {u"6 ciag rtf.mp3"_s, QTextOption::WrapAnywhere},
        {u"7 dlugi.mp3"_s, QTextOption::WrapAtWordBoundaryOrAnywhere},
        {u"4 bez tekstu.mp3"_s, QTextOption::WrapAtWordBoundaryOrAnywhere},
    };
    for (const auto &c : cases) {
        Play(c.song);
        view->viewport()->grab(); // laid out and drawn, as on the screen
        EXPECT_EQ(view->wordWrapMode(), c.wrap) << c.song.toStdString();
        EXPECT_GT(view->document()->characterCount(), 10) << c.song.toStdString();
    }
    EXPECT_TRUE(view->toPlainText().startsWith(u"BŁĄD"_s));
}

} // namespace
