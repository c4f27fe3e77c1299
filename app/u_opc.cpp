#include "app/u_opc.h"

#include "app/application.h"
#include "common/u_controls.h"
#include "common/u_log.h"
#include "common/u_paths.h"
#include "common/u_textfiles.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/strings.h"
#include "ui_u_opc.h"

#include <QColorDialog>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QShowEvent>


namespace {

const QString kDefaultDirectory = QStringLiteral(u"utwory");
const QString kDefaultFont = QStringLiteral(u"Times New Roman");
const QString kDefaultFontSize = QStringLiteral(u"8");
constexpr int kMinimumFontSize = 8;
constexpr TColor kDefaultBackground = 8421631;
constexpr TColor kDefaultFontColor = clBlack;
const QString kDefaultListPercent = QStringLiteral(u"10");
constexpr int kMinimumListPercent = 10;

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

// The decimal number a settings field holds, if it holds one.
std::optional<int> NumberIn(const QString &text)
{
    bool ok = false;
    const int value = TrimText(text).toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

TfrmOpcje::TfrmOpcje(const QString &appDir, QWidget *parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::TfrmOpcje>()), m_appDir(appDir),
      m_configFileName(ConfigFileOf(appDir))
{
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    // The header band is white in every palette, so its captions are black in every palette.
    SetPanelColor(m_ui->Panel1, clWhite);
    SetPanelFontColor(m_ui->Panel1, clBlack);
    // The bevel is a line along its top edge, not across its middle.
    m_ui->Bevel1->setFrameRect(QRect(0, 0, m_ui->Bevel1->width(), 2));
    MakeDigitField(m_ui->MaskEditRozmiarWTP, 3);
    MakeDigitField(m_ui->meListaUtworowSzerWys, 2);
    SetComboItemHeight(m_ui->ComboBoxWybierzKatalog, 20);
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
    return SongsDirOf(appDir, ReadTextKey(list, QStringLiteral(u"WybierzKatalog="), kDefaultDirectory));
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
    m_ui->ComboBoxWybierzKatalog->setCurrentText(
        ReadTextKey(list, QStringLiteral(u"WybierzKatalog="), kDefaultDirectory));
    m_ui->ComboBoxCzcionkaWTP->setCurrentText(ReadTextKey(list, QStringLiteral(u"CzcionkaWTP="), kDefaultFont));

    QLineEdit *fontSize = m_ui->MaskEditRozmiarWTP;
    ReadMaskKey(list, fontSize, QStringLiteral(u"RozmiarWTP="), kDefaultFontSize);
    std::int32_t size = 0;
    ConvertIntegerValue(TrimText(fontSize->text()), &size);
    if (size < kMinimumFontSize)
        fontSize->setText(kDefaultFontSize);

    ReadColorKey(list, m_ui->PanelKolorTla, QStringLiteral(u"KolorTla="), kDefaultBackground);
    ReadColorKey(list, m_ui->PanelKolorCzcionki, QStringLiteral(u"KolorCzcionki="), kDefaultFontColor);
    MatchCaptionToFontColor(m_ui->PanelKolorCzcionki, PanelColor(m_ui->PanelKolorCzcionki));

    ReadCheckKey(list, m_ui->cbListaUtworowPrawaStrona, QStringLiteral(u"ListaUtworowPrawaStrona="), false);

    // Text that is no number stays: the layout has its own fallback for it.
    QLineEdit *percent = m_ui->meListaUtworowSzerWys;
    ReadMaskKey(list, percent, QStringLiteral(u"ListaUtworowSzerWys="), kDefaultListPercent);
    std::int32_t share = kMinimumListPercent;
    ConvertIntegerValue(TrimText(percent->text()), &share);
    if (share < kMinimumListPercent)
        percent->setText(kDefaultListPercent);
}

SettingsResult TfrmOpcje::SaveSettings()
{
    struct Value {
        QString settingName;
        QString text;
    };
    const Value directory{QStringLiteral(u"Katalog z utworami"), TrimText(m_ui->ComboBoxWybierzKatalog->currentText())};
    const Value font{QStringLiteral(u"Czcionka"), TrimText(m_ui->ComboBoxCzcionkaWTP->currentText())};
    const Value fontSize{QStringLiteral(u"Rozmiar"), TrimText(m_ui->MaskEditRozmiarWTP->text())};
    const Value percent{QStringLiteral(u"Rozmiar listy utworów"), TrimText(m_ui->meListaUtworowSzerWys->text())};
    const QString &path = m_configFileName;
    for (const Value *value : {&directory, &font, &fontSize, &percent}) {
        if (HasControlCharacter(value->text))
            return {false, QStringLiteral(u"Nie można zapisać ustawień w pliku „%1”: ustawienie „%2” zawiera znak sterujący "
                                          u"(na przykład koniec wiersza), którego nie da się zapisać w wierszu pliku.")
                               .arg(path, value->settingName)};
        if (!EncodeCp1250(value->text, nullptr))
            return {false, QStringLiteral(u"Nie można zapisać ustawień w pliku „%1”: ustawienie „%2” zawiera znaki, "
                                          u"których nie da się zapisać w stronie kodowej windows-1250 („%3”).")
                               .arg(path, value->settingName, value->text)};
    }

    const QStringList lines{
        QStringLiteral(u";--== Plik konfiguracyjny ==--"),
        QStringLiteral(u";"),
        SectionLine(QStringLiteral(u"Katalog z utworami")),
        QStringLiteral(u"WybierzKatalog=") + directory.text,
        QString(),
        SectionLine(QStringLiteral(u"Okno z tekstem utworu")),
        QStringLiteral(u"CzcionkaWTP=") + font.text,
        QStringLiteral(u"RozmiarWTP=") + fontSize.text,
        QStringLiteral(u"KolorTla=") + QString::number(PanelColor(m_ui->PanelKolorTla)),
        QStringLiteral(u"KolorCzcionki=") + QString::number(PanelColor(m_ui->PanelKolorCzcionki)),
        QString(),
        SectionLine(QStringLiteral(u"Lista utworów")),
        QStringLiteral(u"ListaUtworowPrawaStrona=")
            + (m_ui->cbListaUtworowPrawaStrona->isChecked() ? QStringLiteral(u"T") : QStringLiteral(u"N")),
        QStringLiteral(u"ListaUtworowSzerWys=") + percent.text,
    };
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
    for (QLabel *label : {m_ui->LabelTitle, m_ui->LabelHint, m_ui->Label2, m_ui->Label6, m_ui->Label7,
                          m_ui->Label1})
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

    m_ui->LabelOpis->setText(m_ui->cbListaUtworowPrawaStrona->isChecked()
                                 ? QStringLiteral(u"Szerokość listy utworów:")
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
    // Unsorted: the entries come in the order the file system lists them.
    comboBox->clear();
    QList<QByteArray> folders;
    files::ForEachRawEntry(
        dir, QStringLiteral(u"*.*"), [](const files::EntryCounts &) {},
        [&folders](const files::RawEntry &entry) {
            if (entry.isDirectory)
                folders.append(QByteArray(entry.name, static_cast<qsizetype>(entry.size)));
        });
    // A folder is offered only under a name that leads to it. A name that is not UTF-8 shows in
    // a form that may equal another folder's name (or one that is trimmed away), and choosing
    // it would reach the other folder or none: such a folder is left out rather than offered
    // as a twin that cannot be reached.
    const QByteArray nativeDir = files::Resolve(dir);
    for (const QByteArray &folder : std::as_const(folders)) {
        const QString shown = TrimLower(files::DecodeName(folder));
        if (files::Resolve(dir + shown) == nativeDir + folder)
            comboBox->addItem(shown);
        else
            qCDebug(lcGrajnik) << "Folder list: not offered, its name leads elsewhere:" << folder;
    }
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
