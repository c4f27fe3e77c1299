#include "app/u_opc.h"

#include "app/application.h"
#include "common/u_controls.h"
#include "common/u_messages.h"
#include "common/u_paths.h"
#include "common/u_textfiles.h"
#include "platform/files/files.h"
#include "platform/log.h"
#include "platform/text/codepage.h"
#include "platform/text/strings.h"
#include "ui_u_opc.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSet>
#include <QShowEvent>

#include <span>
#include <variant>

namespace {

// The seven settings, by how each lives in its control and in the file. Each names its control
// by its exact type, so a row that names a control of another kind does not compile. Each key is
// spelled here once, and loading, saving and the start-up peek at the songs folder all go by these
// rows.
struct TextSetting {     // a combo box's text, written trimmed
    const char16_t *key; // with its "="
    QComboBox *Ui::TfrmOpcje::*control;
    const char16_t *defaultText;
    const char16_t *caption; // the setting as an error names it
    // What the file is given for the trimmed text; the text itself when null.
    QString (*written)(const QString &text) = nullptr;
};
struct NumberSetting { // a digit field's text, written trimmed
    const char16_t *key;
    QLineEdit *Ui::TfrmOpcje::*control;
    const char16_t *defaultText;
    int least;           // a number below it loads as the default
    bool keepsNonNumber; // a text that is no number stays (else the default)
    const char16_t *caption;
};
struct ColourSetting { // a panel's colour, written in signed decimal
    const char16_t *key;
    QLabel *Ui::TfrmOpcje::*control;
    TColor defaultColour;
};
struct CheckSetting { // a check box, written "T" or "N"
    const char16_t *key;
    QCheckBox *Ui::TfrmOpcje::*control;
    bool defaultChecked;
};
using Setting = std::variant<TextSetting, NumberSetting, ColourSetting, CheckSetting>;

const TextSetting kSongsDir{.key = u"WybierzKatalog=",
                            .control = &Ui::TfrmOpcje::ComboBoxWybierzKatalog,
                            .defaultText = u"utwory",
                            .caption = u"Katalog z utworami"};

const Setting kFolderSettings[] = {kSongsDir};
const Setting kTextViewSettings[] = {
    TextSetting{.key = u"CzcionkaWTP=",
                .control = &Ui::TfrmOpcje::ComboBoxCzcionkaWTP,
                .defaultText = u"Times New Roman",
                .caption = u"Czcionka",
                .written = &PlainFontFamily},
    NumberSetting{.key = u"RozmiarWTP=",
                  .control = &Ui::TfrmOpcje::MaskEditRozmiarWTP,
                  .defaultText = u"8",
                  .least = 8,
                  .keepsNonNumber = false,
                  .caption = u"Rozmiar"},
    ColourSetting{.key = u"KolorTla=", .control = &Ui::TfrmOpcje::PanelKolorTla, .defaultColour = 8421631},
    ColourSetting{.key = u"KolorCzcionki=", .control = &Ui::TfrmOpcje::PanelKolorCzcionki, .defaultColour = clBlack},
};
const Setting kListSettings[] = {
    CheckSetting{.key = u"ListaUtworowPrawaStrona=",
                 .control = &Ui::TfrmOpcje::cbListaUtworowPrawaStrona,
                 .defaultChecked = false},
    // Text that is no number stays: the layout has its own fallback for it.
    NumberSetting{.key = u"ListaUtworowSzerWys=",
                  .control = &Ui::TfrmOpcje::meListaUtworowSzerWys,
                  .defaultText = u"10",
                  .least = 10,
                  .keepsNonNumber = true,
                  .caption = u"Wysokość/Szerokość listy utworów"},
};

// The file's three sections, in the order the file holds them.
struct Section {
    const char16_t *title;
    std::span<const Setting> settings;
};
const Section kSections[] = {
    {u"Katalog z utworami", kFolderSettings},
    {u"Okno z tekstem utworu", kTextViewSettings},
    {u"Lista utworów", kListSettings},
};

template <typename... Visitors> struct Overloaded : Visitors... {
    using Visitors::operator()...;
};
template <typename... Visitors> Overloaded(Visitors...) -> Overloaded<Visitors...>;

QString Key(const Setting &setting)
{
    return std::visit([](const auto &kind) { return QString::fromUtf16(kind.key); }, setting);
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

// A text the file takes as its control holds it, with the name an error gives the setting.
struct HeldText {
    QString text;
    const char16_t *caption = nullptr; // null: a value the program itself forms, always writable
};

// The setting as its control holds it, the way the file writes it.
HeldText TextOf(const Setting &setting, Ui::TfrmOpcje &ui)
{
    return std::visit(
        Overloaded{
            [&](const TextSetting &text) -> HeldText {
                const QString trimmed = TrimText((ui.*text.control)->currentText());
                return {text.written ? text.written(trimmed) : trimmed, text.caption};
            },
            [&](const NumberSetting &number) -> HeldText {
                return {TrimText((ui.*number.control)->text()), number.caption};
            },
            [&](const ColourSetting &colour) -> HeldText { return {QString::number(PanelColor(ui.*colour.control))}; },
            [&](const CheckSetting &check) -> HeldText {
                return {(ui.*check.control)->isChecked() ? QStringLiteral(u"T") : QStringLiteral(u"N")};
            },
        },
        setting);
}

void Apply(const Setting &setting, Ui::TfrmOpcje &ui, const QStringList &list)
{
    const QString key = Key(setting);
    std::visit(
        Overloaded{
            [&](const TextSetting &text) {
                (ui.*text.control)->setCurrentText(ReadTextKey(list, key, QString::fromUtf16(text.defaultText)));
            },
            [&](const NumberSetting &number) {
                QLineEdit *edit = ui.*number.control;
                ReadMaskKey(list, edit, key, QString::fromUtf16(number.defaultText));
                std::int32_t value = number.keepsNonNumber ? number.least : 0;
                ConvertIntegerValue(TrimText(edit->text()), &value);
                if (value < number.least)
                    edit->setText(QString::fromUtf16(number.defaultText));
            },
            [&](const ColourSetting &colour) { ReadColorKey(list, ui.*colour.control, key, colour.defaultColour); },
            [&](const CheckSetting &check) { ReadCheckKey(list, ui.*check.control, key, check.defaultChecked); },
        },
        setting);
}

// The decimal number a settings field holds, if it holds one.
std::optional<int> NumberIn(const QString &text)
{
    bool ok = false;
    const int value = TrimText(text).toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

QString StripFoundry(const QString &family)
{
    // The font database names a family that several foundries make "family [foundry]".
    const qsizetype open = family.lastIndexOf(QStringLiteral(u" ["));
    if (open <= 0 || !family.endsWith(u']') || family.indexOf(u']', open) != family.size() - 1)
        return family;
    return family.left(open);
}

// "bajt", "bajty" or "bajtów", as the number before it asks.
QString BytesText(qint64 count)
{
    const qint64 ones = count % 10;
    const qint64 tens = count % 100;
    const char16_t *word = count == 1                                           ? u"bajt"
                           : ones >= 2 && ones <= 4 && (tens < 12 || tens > 14) ? u"bajty"
                                                                                : u"bajtów";
    return QStringLiteral(u"%1 %2").arg(count).arg(QString::fromUtf16(word));
}

} // namespace

QStringList FontFamilyChoices(const QStringList &families)
{
    QStringList plain;
    QSet<QString> seen;
    for (const QString &family : families) {
        const QString name = StripFoundry(family);
        if (!seen.contains(name)) {
            seen.insert(name);
            plain.append(name);
        }
    }
    plain.sort(Qt::CaseInsensitive);
    return plain;
}

QString PlainFontFamily(const QString &name)
{
    const QString plain = StripFoundry(name);
    if (plain == name)
        return name;
    // A name of the user's own that only looks tagged stays as it is.
    return FontFamilyChoices(QFontDatabase::families()).contains(plain) ? plain : name;
}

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
    // The controls hold nothing yet: the defaults stand in for what could not be read. What the
    // load has to say is told by the next one, once a window is up to tell it over: the main
    // window's at start-up.
    if (ReadSettings().read == FileRead::Not)
        ApplySettings(QStringList());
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
    return SongsDirOf(appDir,
                      ReadTextKey(list, QString::fromUtf16(kSongsDir.key), QString::fromUtf16(kSongsDir.defaultText)));
}

QString TfrmOpcje::ShownConfigPath() const
{
    // The file as it is named on disk, as every other message about it names it.
    return files::DecodeName(files::Resolve(m_configFileName));
}

TfrmOpcje::Loaded TfrmOpcje::ReadSettings()
{
    QStringList list;
    UnreadPart unread;
    try {
        list = LoadKeyValueFile(m_configFileName, &unread);
    } catch (const files::IoError &error) {
        // The controls are the live settings: they keep what they hold, so that the next OK
        // does not write defaults over a file that only failed to be read this once.
        m_notReadMessage = error.message();
        return {FileRead::Not, m_notReadMessage};
    }
    m_notReadMessage.clear();
    ApplySettings(list);
    if (unread.bytes == 0) {
        m_toldMessage.clear();
        m_toldStamp.clear();
        return {FileRead::Whole, QString()};
    }
    const QString start =
        QStringLiteral(u"Plik ustawień „%1” jest większy niż 1 MB, więc odczytano z niego tylko pełne wiersze "
                       u"pierwszego megabajtu. ")
            .arg(ShownConfigPath());
    const QString rest = unread.fromLine > 1
                             ? QStringLiteral(u"Nie odczytano reszty pliku, od wiersza %1. (%2): ustawienia zapisane "
                                              u"w tej części nie obowiązują. ")
                                   .arg(unread.fromLine)
                                   .arg(BytesText(unread.bytes))
                             : QStringLiteral(u"Jego pierwszy wiersz jest dłuższy niż 1 MB, więc nie odczytano z niego "
                                              u"nic (%1): obowiązują ustawienia domyślne. ")
                                   .arg(BytesText(unread.bytes));
    return {FileRead::InPart,
            start + rest +
                QStringLiteral(u"Zatwierdzenie okna „Opcje” przyciskiem OK zapisze plik od nowa, bez tej części.")};
}

SettingsResult TfrmOpcje::TellOnce(const Loaded &loaded)
{
    // A file read in part is loaded all the same; one not read at all is a failed load, told or not.
    const bool ok = loaded.read != FileRead::Not;
    if (loaded.message.isEmpty())
        return {ok, QString()};
    const QByteArray stamp = files::StateOf(m_configFileName).stamp;
    if (loaded.message == m_toldMessage && stamp == m_toldStamp)
        return {ok, QString()};
    m_toldMessage = loaded.message;
    m_toldStamp = stamp;
    return {ok, loaded.message};
}

SettingsResult TfrmOpcje::LoadSettings()
{
    return TellOnce(ReadSettings());
}

void TfrmOpcje::ApplySettings(const QStringList &list)
{
    for (const Section &section : kSections)
        for (const Setting &setting : section.settings)
            Apply(setting, *m_ui, list);
    MatchCaptionToFontColor(m_ui->PanelKolorCzcionki, PanelColor(m_ui->PanelKolorCzcionki));
}

SettingsResult TfrmOpcje::SaveSettings()
{
    const QString &path = m_configFileName;
    const QString shownPath = ShownConfigPath();
    QStringList lines{QStringLiteral(u";--== Plik konfiguracyjny ==--"), QStringLiteral(u";")};
    for (const Section &section : kSections) {
        if (&section != &kSections[0])
            lines << QString();
        lines << SectionLine(QString::fromUtf16(section.title));
        for (const Setting &setting : section.settings) {
            const HeldText held = TextOf(setting, *m_ui);
            if (held.caption) {
                const QString name = QString::fromUtf16(held.caption);
                // Only a line end breaks the file's one-value-a-line layout; a tab or any other
                // character is written as it stands.
                if (const QChar lineBreak = FirstLineBreak(held.text); !lineBreak.isNull())
                    return {false,
                            QStringLiteral(u"Nie można zapisać ustawień w pliku „%1”: ustawienie „%2” zawiera znak "
                                           u"końca wiersza (%3), którego nie da się zapisać w wierszu pliku.")
                                .arg(shownPath, name,
                                     lineBreak == u'\r' ? QStringLiteral(u"CR, powrót karetki")
                                                        : QStringLiteral(u"LF, nowy wiersz"))};
                if (!EncodeCp1250(held.text, nullptr))
                    return {false,
                            QStringLiteral(u"Nie można zapisać ustawień w pliku „%1”: ustawienie „%2” zawiera znaki, "
                                           u"których nie da się zapisać w stronie kodowej windows-1250 („%3”).")
                                .arg(shownPath, name, held.text)};
            }
            lines << Key(setting) + held.text;
        }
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
    m_ui->ComboBoxCzcionkaWTP->clear();
    m_ui->ComboBoxCzcionkaWTP->addItems(FontFamilyChoices(QFontDatabase::families()));
    FillDirectoryList(m_ui->ComboBoxWybierzKatalog, m_appDir);

    const Loaded loaded = ReadSettings();
    if (loaded.read == FileRead::Not) {
        m_ui->ComboBoxWybierzKatalog->setCurrentText(directory);
        m_ui->ComboBoxCzcionkaWTP->setCurrentText(fontName);
    }
    if (const SettingsResult told = TellOnce(loaded); !told.message.isEmpty())
        TApplication::ReportError(told.message);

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

bool TfrmOpcje::MayReplaceUnreadFile()
{
    if (m_notReadMessage.isEmpty())
        return true;
    // Nothing to lose where nothing stands, and what is no regular file the save refuses itself.
    const files::EntryState state = files::StateOf(m_configFileName);
    if (!state.exists || !state.regularFile)
        return true;
    return AskYesNo(QString(),
                    m_notReadMessage +
                        QStringLiteral(u"\n\nOK zastąpi ten plik ustawieniami z okna „Opcje”, a tego, co jest w nim "
                                       u"teraz, program nie odczytał i nie zachowa.\n\nCzy zastąpić plik ustawień?"));
}

void TfrmOpcje::btnOKClick()
{
    if (!MayReplaceUnreadFile())
        return;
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
    // Qt's own runtime beside the program (the portable Windows folder keeps it in one sub-folder,
    // which qt.conf names) holds no songs.
    const QFileInfo qtRuntime(QLibraryInfo::path(QLibraryInfo::PluginsPath));
    if (TrimLower(QDir::cleanPath(qtRuntime.absolutePath())) == TrimLower(QDir::cleanPath(dir)))
        RemoveComboItem(comboBox, qtRuntime.fileName());
}

void TfrmOpcje::RemoveComboItem(QComboBox *comboBox, const QString &text)
{
    const QString folded = TrimLower(text);
    for (int i = comboBox->count() - 1; i >= 0; --i)
        if (TrimLower(comboBox->itemText(i)) == folded)
            comboBox->removeItem(i);
}
