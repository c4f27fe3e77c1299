#include "app/u_opc.h"

#include "app/application.h"
#include "common/u_controls.h"
#include "common/u_paths.h"
#include "common/u_textfiles.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/strings.h"
#include "ui_u_opc.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCompleter>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMouseEvent>
#include <QShowEvent>

namespace {

// How a setting lives in its control and in the file.
enum class SettingKind {
    Text,   // a combo box's text, written trimmed
    Number, // a digit field's text, written trimmed; a number below the least loads as the default
    Colour, // a panel's colour, written in signed decimal
    Check,  // a check box, written "T" or "N"
};

// The seven settings: each key is spelled here once, and loading, saving and the start-up peek
// at the songs folder all go by this table. In the file they stand in this order, in three
// sections.
struct Setting {
    const char16_t *key; // with its "="
    SettingKind kind;
    const char16_t *defaultText; // Text and Number
    TColor defaultColour;        // Colour
    int least;                   // Number: the least value that loads as it is
    bool keepsNonNumber;         // Number: a text that is no number stays (else the default)
    const char16_t *caption;     // Text and Number: the setting as an error names it
    int section;
    QWidget *(*control)(Ui::TfrmOpcje &);
};

const Setting kSettings[] = {
    {u"WybierzKatalog=", SettingKind::Text, u"utwory", 0, 0, false, u"Katalog z utworami", 0,
     [](Ui::TfrmOpcje &ui) -> QWidget * { return ui.ComboBoxWybierzKatalog; }},
    {u"CzcionkaWTP=", SettingKind::Text, u"Times New Roman", 0, 0, false, u"Czcionka", 1,
     [](Ui::TfrmOpcje &ui) -> QWidget * { return ui.ComboBoxCzcionkaWTP; }},
    {u"RozmiarWTP=", SettingKind::Number, u"8", 0, 8, false, u"Rozmiar", 1,
     [](Ui::TfrmOpcje &ui) -> QWidget * { return ui.MaskEditRozmiarWTP; }},
    {u"KolorTla=", SettingKind::Colour, nullptr, 8421631, 0, false, nullptr, 1,
     [](Ui::TfrmOpcje &ui) -> QWidget * { return ui.PanelKolorTla; }},
    {u"KolorCzcionki=", SettingKind::Colour, nullptr, clBlack, 0, false, nullptr, 1,
     [](Ui::TfrmOpcje &ui) -> QWidget * { return ui.PanelKolorCzcionki; }},
    {u"ListaUtworowPrawaStrona=", SettingKind::Check, nullptr, 0, 0, false, nullptr, 2,
     [](Ui::TfrmOpcje &ui) -> QWidget * { return ui.cbListaUtworowPrawaStrona; }},
    // Text that is no number stays: the layout has its own fallback for it.
    {u"ListaUtworowSzerWys=", SettingKind::Number, u"10", 0, 10, true, u"Wysokość/Szerokość listy utworów", 2,
     [](Ui::TfrmOpcje &ui) -> QWidget * { return ui.meListaUtworowSzerWys; }},
};

const char16_t *const kSectionTitles[] = {u"Katalog z utworami", u"Okno z tekstem utworu", u"Lista utworów"};

const Setting &SongsDirSetting()
{
    return kSettings[0];
}

QString Key(const Setting &setting)
{
    return QString::fromUtf16(setting.key);
}

QString SectionLine(const QString &title)
{
    return QStringLiteral(u"--- ") + PadText(title, u'-', 52, true);
}

// The caption must stay readable on the two extreme colours; any other colour keeps the caption
// colour it had.
void MatchCaptionToFontColor(QWidget *panel, TColor color)
{
    if (color == clBlack)
        SetPanelFontColor(panel, clWhite);
    else if (color == clWhite)
        SetPanelFontColor(panel, clBlack);
}

// The setting as its control holds it, the way the file writes it.
QString TextOf(const Setting &setting, QWidget *control)
{
    switch (setting.kind) {
    case SettingKind::Text:
        return TrimText(static_cast<QComboBox *>(control)->currentText());
    case SettingKind::Number:
        return TrimText(static_cast<QLineEdit *>(control)->text());
    case SettingKind::Colour:
        return QString::number(PanelColor(control));
    case SettingKind::Check:
        return static_cast<QCheckBox *>(control)->isChecked() ? QStringLiteral(u"T") : QStringLiteral(u"N");
    }
    return QString();
}

void Apply(const Setting &setting, QWidget *control, const QStringList &list)
{
    const QString key = Key(setting);
    switch (setting.kind) {
    case SettingKind::Text:
        static_cast<QComboBox *>(control)->setCurrentText(
            ReadTextKey(list, key, QString::fromUtf16(setting.defaultText)));
        break;
    case SettingKind::Number: {
        auto *edit = static_cast<QLineEdit *>(control);
        ReadMaskKey(list, edit, key, QString::fromUtf16(setting.defaultText));
        std::int32_t value = setting.keepsNonNumber ? setting.least : 0;
        ConvertIntegerValue(TrimText(edit->text()), &value);
        if (value < setting.least)
            edit->setText(QString::fromUtf16(setting.defaultText));
        break;
    }
    case SettingKind::Colour:
        ReadColorKey(list, control, key, setting.defaultColour);
        break;
    case SettingKind::Check:
        ReadCheckKey(list, static_cast<QCheckBox *>(control), key, false);
        break;
    }
}

// The decimal number a settings field holds, if it holds one.
std::optional<int> NumberIn(const QString &text)
{
    bool ok = false;
    const int value = TrimText(text).toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

TfrmOpcje::TfrmOpcje(const QString &appDir, QWidget *parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::TfrmOpcje>()), m_appDir(appDir), m_configFileName(ConfigFileOf(appDir))
{
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // The header band is white in every palette, so its captions are black in every palette.
    SetPanelColor(m_ui->Panel1, clWhite);
    SetPanelFontColor(m_ui->Panel1, clBlack);
    // The bevel is a line along its top edge, not across its middle.
    m_ui->Bevel1->setFrameRect(QRect(0, 0, m_ui->Bevel1->width(), 2));
    MakeDigitField(m_ui->MaskEditRozmiarWTP, 3);
    MakeDigitField(m_ui->meListaUtworowSzerWys, 2);
    SetComboItemHeight(m_ui->ComboBoxWybierzKatalog, 20);
    // The folders are listed in lower case; a name typed in other letters is what the user
    // meant, and a box that ignores case would turn it into the listed one on leaving.
    if (QCompleter *completer = m_ui->ComboBoxWybierzKatalog->completer())
        completer->setCaseSensitivity(Qt::CaseSensitive);
    SetComboItemHeight(m_ui->ComboBoxCzcionkaWTP, 20);

    connect(m_ui->btnOK, &QPushButton::clicked, this, &TfrmOpcje::btnOKClick);
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    m_ui->PanelKolorTla->installEventFilter(this);
    m_ui->PanelKolorCzcionki->installEventFilter(this);

    FormCreate();
}

TfrmOpcje::~TfrmOpcje() = default;

QColorDialog *TfrmOpcje::ColorDialog1()
{
    // Made at the first use: a colour dialog is costly to build and most runs never need one.
    if (!m_colorDialog1) {
        m_colorDialog1 = new QColorDialog(this);
        m_colorDialog1->setOption(QColorDialog::DontUseNativeDialog);
        m_colorDialog1->setCurrentColor(m_lastConfirmedColor);
    }
    return m_colorDialog1;
}

void TfrmOpcje::FormCreate()
{
    if (const SettingsResult loaded = LoadSettings(); !loaded.ok) {
        // The controls hold nothing yet: the defaults stand in for what could not be read.
        ApplySettings(QStringList());
        TApplication::ReportError(loaded.message);
    }
}

QString TfrmOpcje::SongsDirName() const
{
    return m_ui->ComboBoxWybierzKatalog->currentText();
}

QString TfrmOpcje::TextFontName() const
{
    return m_ui->ComboBoxCzcionkaWTP->currentText();
}

std::optional<int> TfrmOpcje::TextFontSize() const
{
    return NumberIn(m_ui->MaskEditRozmiarWTP->text());
}

TColor TfrmOpcje::TextColor() const
{
    return PanelColor(m_ui->PanelKolorCzcionki);
}

TColor TfrmOpcje::TextBackground() const
{
    return PanelColor(m_ui->PanelKolorTla);
}

bool TfrmOpcje::ListOnRight() const
{
    return m_ui->cbListaUtworowPrawaStrona->isChecked();
}

std::optional<int> TfrmOpcje::ListPercent() const
{
    return NumberIn(m_ui->meListaUtworowSzerWys->text());
}

QString SongsDirInSettings(const QString &appDir)
{
    QStringList list;
    try {
        list = LoadKeyValueFile(ConfigFileOf(appDir));
    } catch (const std::exception &error) {
        // Nothing may stop the windows from being made: LoadSettings reports the error, and the
        // default folder is as good a guess as any.
        qCDebug(lcGrajnik) << "Read-ahead: settings not read:" << error.what();
    } catch (...) {
        qCDebug(lcGrajnik) << "Read-ahead: settings not read";
    }
    const Setting &songsDir = SongsDirSetting();
    return SongsDirOf(appDir, ReadTextKey(list, Key(songsDir), QString::fromUtf16(songsDir.defaultText)));
}

SettingsResult TfrmOpcje::LoadSettings()
{
    QStringList list;
    try {
        list = LoadKeyValueFile(m_configFileName);
    } catch (const files::IoError &error) {
        // The controls are the live settings: they keep what they hold, so that the next OK
        // does not write defaults over a file that only failed to be read this once.
        return {false, error.message()};
    }
    ApplySettings(list);
    return {};
}

void TfrmOpcje::ApplySettings(const QStringList &list)
{
    for (const Setting &setting : kSettings)
        Apply(setting, setting.control(*m_ui), list);
    MatchCaptionToFontColor(m_ui->PanelKolorCzcionki, PanelColor(m_ui->PanelKolorCzcionki));
}

SettingsResult TfrmOpcje::SaveSettings()
{
    const QString &path = m_configFileName;
    // The file as it is named on disk, as every other message about it names it.
    const QString shownPath = files::DecodeName(files::Resolve(path));
    QStringList lines{QStringLiteral(u";--== Plik konfiguracyjny ==--"), QStringLiteral(u";")};
    int section = -1;
    for (const Setting &setting : kSettings) {
        const QString text = TextOf(setting, setting.control(*m_ui));
        if (setting.caption) {
            const QString name = QString::fromUtf16(setting.caption);
            if (HasControlCharacter(text))
                return {false, QStringLiteral(
                                   u"Nie można zapisać ustawień w pliku „%1”: ustawienie „%2” zawiera znak sterujący "
                                   u"(na przykład koniec wiersza), którego nie da się zapisać w wierszu pliku.")
                                   .arg(shownPath, name)};
            if (!EncodeCp1250(text, nullptr))
                return {false,
                        QStringLiteral(u"Nie można zapisać ustawień w pliku „%1”: ustawienie „%2” zawiera znaki, "
                                       u"których nie da się zapisać w stronie kodowej windows-1250 („%3”).")
                            .arg(shownPath, name, text)};
        }
        if (setting.section != section) {
            if (section >= 0)
                lines << QString();
            section = setting.section;
            lines << SectionLine(QString::fromUtf16(kSectionTitles[section]));
        }
        lines << Key(setting) + text;
    }
    QByteArray content;
    // Every character was checked above, so the encoding cannot fail here.
    EncodeCp1250(lines.join(QStringLiteral(u"\r\n")) + QStringLiteral(u"\r\n"), &content);
    // One atomic replace instead of a delete and an append per line: a failure part-way can no
    // longer leave a truncated file that loads as defaults.
    try {
        files::ReplaceFile(path, content, true);
    } catch (const files::IoError &error) {
        return {false, error.message()};
    }
    return {};
}

void TfrmOpcje::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The window system's own re-showing (after a minimise) is no new showing of the window.
    if (!event->spontaneous()) {
        CentreOnScreen(this);
        FormShow();
    }
}

void TfrmOpcje::FormShow()
{
    m_accepted = false;
    QFont windowFont = font();
    windowFont.setPointSize(13);
    setFont(windowFont);
    for (QLabel *label : {m_ui->LabelTitle, m_ui->LabelHint, m_ui->Label2, m_ui->Label6, m_ui->Label7, m_ui->Label1})
        label->adjustSize();

    // Refilling a list changes its combo box's text, so the settings are loaded after it; should
    // the load fail, the two texts are the settings still in force and are put back.
    const QString directory = m_ui->ComboBoxWybierzKatalog->currentText();
    const QString fontName = m_ui->ComboBoxCzcionkaWTP->currentText();
    QStringList families = QFontDatabase::families();
    families.sort(Qt::CaseInsensitive);
    m_ui->ComboBoxCzcionkaWTP->clear();
    m_ui->ComboBoxCzcionkaWTP->addItems(families);
    FillDirectoryList(m_ui->ComboBoxWybierzKatalog, m_appDir);

    if (const SettingsResult loaded = LoadSettings(); !loaded.ok) {
        m_ui->ComboBoxWybierzKatalog->setCurrentText(directory);
        m_ui->ComboBoxCzcionkaWTP->setCurrentText(fontName);
        TApplication::ReportError(loaded.message);
    }

    m_ui->LabelOpis->setText(m_ui->cbListaUtworowPrawaStrona->isChecked() ? QStringLiteral(u"Szerokość listy utworów:")
                                                                          : QStringLiteral(u"Wysokość listy utworów:"));
    m_ui->LabelOpis->adjustSize();
    m_ui->ComboBoxWybierzKatalog->setFocus(Qt::OtherFocusReason);
}

void TfrmOpcje::done(int result)
{
    QDialog::done(result);
    FormClose();
}

void TfrmOpcje::FormClose()
{
    if (const SettingsResult loaded = LoadSettings(); !loaded.ok)
        TApplication::ReportError(loaded.message);
}

void TfrmOpcje::btnOKClick()
{
    if (const SettingsResult saved = SaveSettings(); !saved.ok) {
        // The window stays open with the user's edits, so the user can mend them or cancel.
        TApplication::ReportError(saved.message);
        return;
    }
    m_accepted = true;
    close();
}

bool TfrmOpcje::RunColorDialog(QColor *chosen)
{
    if (ColorDialog1()->exec() != QDialog::Accepted) {
        // Whatever the user moved to before cancelling is not kept.
        m_colorDialog1->setCurrentColor(m_lastConfirmedColor);
        return false;
    }
    m_lastConfirmedColor = m_colorDialog1->selectedColor();
    *chosen = m_lastConfirmedColor;
    return true;
}

void TfrmOpcje::PanelKolorTlaClick()
{
    QColor chosen;
    if (RunColorDialog(&chosen))
        SetPanelColor(m_ui->PanelKolorTla, FromQColor(chosen));
}

void TfrmOpcje::PanelKolorCzcionkiClick()
{
    QColor chosen;
    if (!RunColorDialog(&chosen))
        return;
    const TColor color = FromQColor(chosen);
    SetPanelColor(m_ui->PanelKolorCzcionki, color);
    MatchCaptionToFontColor(m_ui->PanelKolorCzcionki, color);
}

bool TfrmOpcje::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        auto *panel = qobject_cast<QWidget *>(watched);
        if (panel && mouse->button() == Qt::LeftButton && panel->rect().contains(mouse->position().toPoint())) {
            if (watched == m_ui->PanelKolorTla)
                PanelKolorTlaClick();
            else if (watched == m_ui->PanelKolorCzcionki)
                PanelKolorCzcionkiClick();
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmOpcje::FillDirectoryList(QComboBox *comboBox, const QString &directory)
{
    const QString dir = TrimLower(directory);
    if (dir.isEmpty())
        return;
    comboBox->clear();
    comboBox->addItems(files::FoldersByProgramNames(dir));
    RemoveComboItem(comboBox, QStringLiteral(u"."));
    RemoveComboItem(comboBox, QStringLiteral(u".."));
}

void TfrmOpcje::RemoveComboItem(QComboBox *comboBox, const QString &text)
{
    const QString folded = TrimLower(text);
    for (int i = comboBox->count() - 1; i >= 0; --i)
        if (TrimLower(comboBox->itemText(i)) == folded)
            comboBox->removeItem(i);
}
