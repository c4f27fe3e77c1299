#include "app/Unit1.h"

#include "app/application.h"
#include "app/u_opc.h"
#include "common/u_controls.h"
#include "common/u_gridtools.h"
#include "common/u_messages.h"
#include "common/u_paths.h"
#include "common/u_timedview.h"
#include "platform/desktop/windowframe.h"
#include "platform/files/files.h"
#include "platform/grid/stringgrid.h"
#include "platform/log.h"
#include "platform/sound/songformats.h"
#include "platform/text/strings.h"
#include "ui_Unit1.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QCompleter>
#include <QDateTime>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
#include <QSessionManager>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cmath>

namespace {

const QString kExitQuestion = QStringLiteral(u"Czy chcesz wyjść z programu?");
const QString kNoTextLine = QStringLiteral(u"BŁĄD -?Brak pliku z tekstem piosenki!");
// What a screen reader says with the row of the song that plays.
const QString kPlayingMark = QStringLiteral(u"odtwarzany");
constexpr int kMinimumOuterWidth = 800;
// The list area's least size: above the text, its search row and a list of the header and one
// song row (55 + 49); on the right, a search box and a name column of 100 pixels each.
constexpr int kMinimumListAreaHeight = 104;
constexpr int kMinimumListAreaWidth = 276;

QIcon TwoStateIcon(const QString &name)
{
    QIcon icon;
    icon.addFile(QStringLiteral(u":/icons/%1.svg").arg(name), QSize(), QIcon::Normal);
    icon.addFile(QStringLiteral(u":/icons/%1_off.svg").arg(name), QSize(), QIcon::Disabled);
    return icon;
}

// A size computed below zero is shown as zero: the control is then not seen.
int NotNegative(int value)
{
    return value < 0 ? 0 : value;
}

// The dialog splits a filter's patterns at spaces only, and "*.mp3;*.wav" must split at ";" too.
void ApplyFilterPatterns(QFileDialog *dialog, const QString &filter)
{
    const qsizetype open = filter.lastIndexOf(u'(');
    const qsizetype close = filter.lastIndexOf(u')');
    if (open < 0 || close < open)
        return;
    static const QRegularExpression separators(QStringLiteral(u"[; ]"));
    const QStringList patterns = filter.mid(open + 1, close - open - 1).split(separators, Qt::SkipEmptyParts);
    if (auto *model = dialog->findChild<QFileSystemModel *>())
        model->setNameFilters(patterns);
}

// The dialog's own file-name box (a widget of its inner design).
QLineEdit *FileNameBox(QFileDialog *dialog)
{
    return dialog->findChild<QLineEdit *>(QStringLiteral(u"fileNameEdit"));
}

// A completion whose folder was still being read when the dialog closed comes up on its own
// once the folder has been read, over whatever window is there then: it is dropped with the
// dialog.
void ForgetCompletion(QLineEdit *fileName)
{
    QCompleter *completer = fileName->completer();
    if (!completer)
        return;
    completer->setCompletionPrefix(QString());
    if (QAbstractItemView *popup = completer->popup())
        popup->hide();
}

// The import dialog's file details as a Polish user reads them: sizes in Polish words, dates
// written the Polish way. Everything else is the dialog's own model's.
class PolishFileDetails : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    static constexpr int kSizeColumn = 1;
    static constexpr int kDateColumn = 3;

    QVariant data(const QModelIndex &index, int role) const override
    {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (role != Qt::DisplayRole || !files || !index.isValid())
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        if (index.column() == kSizeColumn && !files->isDir(source))
            return FileSizeText(files->size(source));
        if (index.column() == kDateColumn)
            return DateText(files->lastModified(source));
        return QIdentityProxyModel::data(index, role);
    }

    static QString DateText(const QDateTime &time) { return QLocale().toString(time, QLocale::ShortFormat); }
};

// Gives the size and date columns of the dialog's detail view room for their widest texts.
void WidenDetailColumns(QFileDialog *dialog)
{
    auto *view = dialog->findChild<QTreeView *>(QStringLiteral(u"treeView"));
    if (!view)
        return;
    const QFontMetrics metrics(view->font());
    // Room for the cell's margins and the sort mark of the header.
    const int margins = 3 * metrics.horizontalAdvance(u'M');
    const QString widestDate = PolishFileDetails::DateText(QDateTime(QDate(2028, 12, 28), QTime(23, 58, 58)));
    view->header()->resizeSection(PolishFileDetails::kSizeColumn,
                                  metrics.horizontalAdvance(FileSizeText(1022)) + margins);
    view->header()->resizeSection(PolishFileDetails::kDateColumn, metrics.horizontalAdvance(widestDate) + margins);
}

} // namespace

QString FileSizeText(qint64 bytes)
{
    bytes = std::max<qint64>(bytes, 0);
    if (bytes < 1024) {
        const qint64 ones = bytes % 10;
        const qint64 tens = bytes % 100;
        const char16_t *word = bytes == 1                                           ? u"bajt"
                               : ones >= 2 && ones <= 4 && (tens < 12 || tens > 14) ? u"bajty"
                                                                                    : u"bajtów";
        return QString::number(bytes) + u' ' + QString::fromUtf16(word);
    }
    static const char16_t *const units[] = {u"KB", u"MB", u"GB", u"TB", u"PB", u"EB"};
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // A value that rounds to 1024 of a unit is shown as 1 of the next one.
    while (unit + 1 < std::size(units) && std::round(value) >= 1024) {
        value /= 1024;
        ++unit;
    }
    // One decimal below 10 of a unit, none above; a whole number shows no decimal.
    const double shown = value < 10 ? std::round(value * 10) / 10 : std::round(value);
    const int decimals = shown == std::floor(shown) ? 0 : 1;
    return QLocale(QLocale::Polish, QLocale::Poland).toString(shown, 'f', decimals) + u' ' +
           QString::fromUtf16(units[unit]);
}

TForm1::TForm1(TfrmOpcje &options, const QString &exePath, std::unique_ptr<TMediaPlayer> player, QWidget *parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::TForm1>()), m_options(options),
      m_mediaPlayer(player ? std::move(player) : CreateSdlMediaPlayer()),
      m_playback(std::make_unique<TPlayback>(*m_mediaPlayer))
{
    m_ui->setupUi(this);
    m_timedText = std::make_unique<TimedTextView>(m_ui->RichEdit1, [this] { return m_playback->positionUs(); });
    BuildPopupMenu();

    m_runOpenDialog = [](QFileDialog *dialog) {
        if (dialog->exec() != QDialog::Accepted)
            return QString();
        return dialog->selectedFiles().value(0);
    };
    ConnectHandlers();
    SetExecutablePath(exePath);
    FormCreate();
}

TForm1::~TForm1() = default;

QFileDialog *TForm1::OpenDialog1()
{
    // Made at the first import: a file dialog is costly to build and most runs never need one.
    if (m_openDialog1)
        return m_openDialog1;
    m_openDialog1 = new QFileDialog(this);
    m_openDialog1->setOption(QFileDialog::DontUseNativeDialog);
    m_openDialog1->setFileMode(QFileDialog::AnyFile);
    m_openDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    m_openDialog1->setDefaultSuffix(QString::fromUtf16(SongFormats().front().extension).mid(1));
    m_openDialog1->setNameFilters(SongFilters());
    m_openDialog1->setProxyModel(new PolishFileDetails(m_openDialog1));
    WidenDetailColumns(m_openDialog1);
    connect(m_openDialog1, &QFileDialog::filterSelected, this,
            [this](const QString &filter) { ApplyFilterPatterns(m_openDialog1, filter); });
    return m_openDialog1;
}

void TForm1::BuildPopupMenu()
{
    m_popupMenu1 = new QMenu(this);
    m_popupMenu1->setObjectName(QStringLiteral(u"PopupMenu1"));
    for (QAction *item : {m_ui->pm1_Odwiez, m_ui->N3, m_ui->pm1_Odtworz, m_ui->pm1_Stop, m_ui->N2,
                          m_ui->pm1_PobierzMP3iWAV, m_ui->N1, m_ui->pm1_Opcje, m_ui->N4, m_ui->pm1_Wyjscie})
        m_popupMenu1->addAction(item);

    const struct {
        QToolButton *button;
        QAction *item;
        const char16_t *icon;
    } commands[] = {
        {m_ui->sbOdswiez, m_ui->pm1_Odwiez, u"odswiez"},
        {m_ui->sbOdtworz, m_ui->pm1_Odtworz, u"odtworz"},
        {m_ui->sbStop, m_ui->pm1_Stop, u"stop"},
        {m_ui->sbPobierzMP3iWAV, m_ui->pm1_PobierzMP3iWAV, u"pobierz"},
        {m_ui->sbWyjscie, m_ui->pm1_Wyjscie, u"wyjscie"},
    };
    for (const auto &command : commands) {
        command.item->setIcon(TwoStateIcon(QString::fromUtf16(command.icon)));
        command.item->setIconVisibleInMenu(false);
        // The menu item is the master: the button shows its caption and follows its enabled state.
        command.button->setDefaultAction(command.item);
        command.button->setIconSize(QSize(20, 20));
        // The button would show the item's caption as a hint, copied anew at every change of the
        // item (the change reaches the button before this signal): the buttons have no hints.
        QToolButton *button = command.button;
        button->setToolTip(QString());
        connect(command.item, &QAction::changed, button, [button] { button->setToolTip(QString()); });
    }
}

void TForm1::ConnectHandlers()
{
    connect(m_ui->sbMenu, &QToolButton::clicked, this, &TForm1::sbMenuClick);
    connect(m_ui->pm1_Odwiez, &QAction::triggered, this, &TForm1::pm1_OdwiezClick);
    connect(m_ui->pm1_Odtworz, &QAction::triggered, this, &TForm1::pm1_OdtworzClick);
    connect(m_ui->pm1_Stop, &QAction::triggered, this, &TForm1::pm1_StopClick);
    connect(m_ui->pm1_PobierzMP3iWAV, &QAction::triggered, this, &TForm1::pm1_PobierzMP3iWAVClick);
    connect(m_ui->pm1_Opcje, &QAction::triggered, this, &TForm1::pm1_OpcjeClick);
    connect(m_ui->pm1_Wyjscie, &QAction::triggered, this, &TForm1::pm1_WyjscieClick);
    connect(m_ui->StringGrid1, &TStringGrid::Click, this, &TForm1::StringGrid1Click);
    connect(m_ui->StringGrid1, &TStringGrid::DblClick, this, &TForm1::pm1_OdtworzClick);
    connect(m_ui->EditSzukaj, &QLineEdit::textChanged, this, &TForm1::EditSzukajChange);
    // What plays is the playback's; the window shows it and lends it its Play command.
    connect(m_playback.get(), &TPlayback::playCurrentRow, this, &TForm1::pm1_OdtworzClick);
    connect(m_playback.get(), &TPlayback::stopped, this, &TForm1::SongStopped);
    connect(m_playback.get(), &TPlayback::stateChanged, this, &TForm1::MarkPlayingRow);
    connect(m_playback.get(), &TPlayback::songChanged, this, &TForm1::MarkPlayingRow);
    // A timed text follows the heard position: at once after a pause, a resume or a seek.
    connect(m_playback.get(), &TPlayback::stateChanged, this, &TForm1::FollowPlaybackState);
    connect(m_playback.get(), &TPlayback::seeked, this, [this] {
        if (m_playback->isOpen())
            m_timedText->Seeked();
    });
    connect(m_ui->pm1_Odtworz, &QAction::changed, this,
            [this] { m_playback->setPlayEnabled(m_ui->pm1_Odtworz->isEnabled()); });
    m_playback->setPlayEnabled(m_ui->pm1_Odtworz->isEnabled());
    for (QWidget *control : {static_cast<QWidget *>(m_ui->EditSzukaj), static_cast<QWidget *>(m_ui->StringGrid1),
                             static_cast<QWidget *>(m_ui->RichEdit1)})
        control->installEventFilter(this);
    // Songs dragged from a file manager anywhere onto the window are imported; the read-only
    // text view takes no drop of its own.
    setAcceptDrops(true);
    m_ui->RichEdit1->setAcceptDrops(false);
    m_ui->RichEdit1->viewport()->setAcceptDrops(false);
    // The session manager asks first whether the program may end (and lets it ask the user when
    // someone is there); the application's end that follows closes the window without a question.
    if (auto *app = qobject_cast<TApplication *>(QCoreApplication::instance())) {
        connect(app, &TApplication::EndRequested, this, &TForm1::EndRun);
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &manager) {
            if (!SessionEndQuery(manager.allowsInteraction()))
                manager.cancel();
        });
    }
}

void TForm1::FormCreate()
{
    setWindowTitle(QStringLiteral(u"Grajnik"));
    TApplication::SetHintTiming(100, 10000);
}

void TForm1::SetExecutablePath(const QString &exePath)
{
    m_appExeName = TrimLower(exePath);
    m_appDir = AppDirOf(exePath);
    m_configFileName = ConfigFileOf(m_appDir);
}

void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    FormShow();
    // Centred on the screen when first shown; the least width counts the frame once it is known.
    CentreOnScreen(this, [this] { KeepMinimumOuterWidth(); });
}

void TForm1::FormShow()
{
    QFont windowFont = font();
    windowFont.setPointSize(13);
    setFont(windowFont);

    HideMediaPlayer(*m_mediaPlayer);

    StylePanel(m_ui->PanelM, clBtnFace, true);
    m_ui->PanelM->setFrameShape(QFrame::Box);
    m_ui->PanelM->setLineWidth(1);
    m_ui->PanelM->setGeometry(0, 0, width(), 40);
    m_ui->PanelM->raise();

    m_ui->sbMenu->resize(24, m_ui->sbMenu->height());
    m_ui->sbMenu->setIcon(QIcon());
    m_ui->sbMenu->setToolTip(QStringLiteral(u"F10 – Menu"));
    m_ui->sbMenu->setText(QStringLiteral(u">"));

    StylePanel(m_ui->PanelSzukaj, clBtnFace, true);

    // Emptying the box runs the search on the still empty list, as any change of its text does.
    if (m_ui->EditSzukaj->text().isEmpty())
        EditSzukajChange();
    else
        m_ui->EditSzukaj->clear();

    StyleTextView(m_ui->RichEdit1);
    m_ui->RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_ui->RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_ui->RichEdit1->clear();
    m_ui->RichEdit1->setLineWrapMode(QTextEdit::WidgetWidth);

    StyleInfoLabel(m_ui->LabelSzukaj, true,
                   QStringLiteral(u"Wyszukuje utwory, których nazwa") + QChar(13) +
                       QStringLiteral(u"zaczyna się od wpisanych znaków."));

    m_ui->StringGrid1->setTabKeyNavigation(false);

    if (const SettingsResult loaded = m_options.LoadSettings(); !loaded.message.isEmpty()) {
        // Shown once the window is up; the window carries on with what could be loaded.
        QTimer::singleShot(0, this, [message = loaded.message] { TApplication::ReportError(message); });
    }
    FormResize();
    pm1_OdwiezClick();
    StringGrid1Click();
    m_shownDirName = TrimText(m_options.SongsDirName());
    FocusQuietly(m_ui->StringGrid1);
}

void TForm1::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_ui->PanelM->setGeometry(0, 0, width(), m_ui->PanelM->height());
    if (m_shown)
        FormResize();
}

void TForm1::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // A window manager frames the window after it is shown, and moves it as it does.
    if (m_shown)
        KeepMinimumOuterWidth();
}

void TForm1::FormResize()
{
    KeepMinimumOuterWidth();
    ArrangeLayout();
}

void TForm1::KeepMinimumOuterWidth()
{
    const QRect outer = OuterGeometry(this);
    const int frameExtra = outer.width() - width();
    const int leastClientWidth = std::max(kMinimumOuterWidth - frameExtra, 0);
    // A width that only the least width gave, before the frame was known, is that least width
    // still: frame included.
    const bool atLeastWidth = m_leastClientWidth >= 0 && width() == m_leastClientWidth;
    m_leastClientWidth = leastClientWidth;
    setMinimumWidth(leastClientWidth);
    if (outer.width() < kMinimumOuterWidth || (atLeastWidth && width() != leastClientWidth))
        resize(leastClientWidth, height());
}

int PercentOf(signed char percent, int length)
{
    const auto product = static_cast<std::int32_t>(static_cast<std::int64_t>(percent) * length);
    // nearbyint rounds halves to even under the default rounding mode.
    return static_cast<int>(std::nearbyint(static_cast<double>(product) / 100.0));
}

LayoutPlaces ComputeLayout(int clientWidth, int clientHeight, signed char percent, bool listOnRight)
{
    LayoutPlaces places;
    if (listOnRight) {
        // The text view's share is worked out in 8 bits, as the list share is held.
        const auto textShare = static_cast<signed char>(100 - percent);
        int viewWidth = NotNegative(PercentOf(textShare, clientWidth));
        // A small share would squeeze the search box and the names to nothing: the text view
        // gives up what the list area needs, as far as it has it.
        viewWidth = std::min(viewWidth, NotNegative(clientWidth - kMinimumListAreaWidth));
        places.textView = QRect(0, 42, viewWidth, NotNegative(clientHeight - 42));
        places.listArea = QRect(viewWidth, 42, NotNegative(clientWidth - viewWidth), NotNegative(clientHeight - 42));
    } else {
        int listHeight = NotNegative(PercentOf(percent, clientHeight - 41));
        // A small share would hide the list under its search row: the list area grows to show
        // at least the header and one song, as far as the window has room for it.
        listHeight = std::max(listHeight, std::min(kMinimumListAreaHeight, NotNegative(clientHeight - 42)));
        places.listArea = QRect(0, 42, clientWidth, listHeight);
        const int viewTop = 42 + listHeight;
        places.textView = QRect(0, viewTop, clientWidth, NotNegative(clientHeight - viewTop));
    }
    const int areaWidth = places.listArea.width();
    const int areaHeight = places.listArea.height();
    places.infoMarkLeft = areaWidth - 34;
    places.searchBoxWidth = NotNegative(areaWidth - 176);
    places.list = QSize(NotNegative(areaWidth - 23), NotNegative(areaHeight - 55));
    places.nameColumnWidth = NotNegative(places.list.width() - 124);
    return places;
}

void TForm1::ArrangeLayout()
{
    QTextEdit *view = m_ui->RichEdit1;
    QFrame *listArea = m_ui->PanelSzukaj;

    QFont textFont = view->font();
    textFont.setFamily(TrimText(m_options.TextFontName()));
    const int pointSize = m_options.TextFontSize().value_or(12);
    if (pointSize > 0)
        textFont.setPointSize(pointSize);
    view->setFont(textFont);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Text, ToQColor(m_options.TextColor()));
    palette.setColor(QPalette::Base, ToQColor(m_options.TextBackground()));
    const bool recoloured = palette != view->palette();
    view->setPalette(palette);
    if (recoloured)
        m_timedText->ColoursChanged();

    const auto percent = static_cast<signed char>(m_options.ListPercent().value_or(35));
    const LayoutPlaces places = ComputeLayout(width(), height(), percent, m_options.ListOnRight());
    view->setGeometry(places.textView);
    listArea->setGeometry(places.listArea);
    m_ui->LabelSzukaj->move(places.infoMarkLeft, m_ui->LabelSzukaj->y());
    m_ui->EditSzukaj->resize(places.searchBoxWidth, m_ui->EditSzukaj->height());
    m_ui->StringGrid1->resize(places.list);
    m_ui->StringGrid1->setColWidth(kNameColumn, places.nameColumnWidth);
}

void TForm1::sbMenuClick()
{
    m_lastMenuPoint = OuterGeometry(this).topLeft() + QPoint(26, 31);
    m_popupMenu1->popup(m_lastMenuPoint);
}

void TForm1::SetCommandEnabled(QAction *item, bool enabled)
{
    // The bound tool button follows the menu item at once.
    item->setEnabled(enabled);
}

void TForm1::StringGrid1Click()
{
    SetCommandEnabled(m_ui->pm1_Odwiez, true);
    SetCommandEnabled(m_ui->pm1_PobierzMP3iWAV, true);
    TStringGrid *grid = m_ui->StringGrid1;
    const bool onSong = !TrimText(grid->Cells(kPathColumn, grid->Row())).isEmpty();
    SetCommandEnabled(m_ui->pm1_Odtworz, onSong);
    SetCommandEnabled(m_ui->pm1_Stop, onSong);
    m_playback->setCurrentSong(CurrentSong());
}

TForm1::Song TForm1::CurrentSong() const
{
    const TStringGrid *grid = m_ui->StringGrid1;
    const int row = grid->Row();
    const QString path = TrimLower(grid->Cells(kPathColumn, row));
    if (path.isEmpty())
        return {};
    return {row, grid->Cells(kNameColumn, row), path};
}

void TForm1::pm1_OdwiezClick()
{
    TStringGrid *grid = m_ui->StringGrid1;
    const QString dirName = m_options.SongsDirName();
    m_songsDir = SongsDirOf(m_appDir, dirName);
    ClearGridRows(grid, 0);
    SetUpGrid(grid, 3, 25);
    AddColumnHeader(grid, QStringLiteral(u"LP"), 65);
    AddColumnHeader(grid, QStringLiteral(u"Nazwa utworu i ścieżka dostępu"), 0);
    AddColumnHeader(grid, QStringLiteral(u"Nazwa utworu"), OuterGeometry(this).width() - 155);
    for (const SongFormat &format : SongFormats())
        ScanDirIntoGrid(grid, m_songsDir, format.Mask(), 1);
    AppendRowIfLastNumbered(grid);
    NumberGridRows(grid);
    // A re-made list is shown from its top with its first row current, whatever was current or
    // in view before.
    grid->setRow(1);
    grid->SyncView();
    grid->scrollToTop();
    setWindowTitle(QStringLiteral(u"Grajnik - [") + TrimText(dirName) + QStringLiteral(u"]"));
    StringGrid1Click();
    // The song that plays on keeps its mark in the list made anew.
    MarkPlayingRow();
    FocusQuietly(grid);
}

void TForm1::EditSzukajChange()
{
    SearchGridByPrefix(m_ui->StringGrid1, kNameColumn, m_ui->EditSzukaj->text());
}

void TForm1::LoadSongText(const QString &textPath)
{
    const QByteArray content = ReadSongTextFile(textPath);
    // A timed text is shown by the timed view; a plain or formatted one as it always was.
    if (!m_timedText->ShowSongText(content)) {
        ShowSongText(m_ui->RichEdit1, content);
        return;
    }
    // The song has just started from its beginning (or did not start at all).
    if (m_playback->state() == TPlayback::State::Playing)
        m_timedText->Started();
}

void TForm1::pm1_OdtworzClick()
{
    TStringGrid *grid = m_ui->StringGrid1;
    const QString cell = grid->Cells(kPathColumn, grid->Row());
    const QString textPath = SongTextFileOf(cell);
    const QString songPath = TrimLower(cell);
    m_timedText->Forget();
    m_ui->RichEdit1->clear();
    if (textPath.isEmpty() || songPath.isEmpty() || !m_ui->pm1_Odtworz->isEnabled()) {
        qCDebug(lcGrajnik) << "Play: no song in the current row" << grid->Row();
        return;
    }
    if (files::FileExists(songPath)) {
        m_playback->Play({grid->Row(), grid->Cells(kNameColumn, grid->Row()), songPath});
        if (files::FileExists(textPath)) {
            try {
                LoadSongText(textPath);
            } catch (const std::exception &error) {
                // The song plays on; it must stay possible to stop it.
                SetCommandEnabled(m_ui->pm1_Stop, true);
                TApplication::ReportException(error);
                return;
            }
            FocusQuietly(m_ui->RichEdit1);
        } else {
            ShowPlainText(m_ui->RichEdit1, kNoTextLine);
        }
    } else {
        qCDebug(lcGrajnik) << "Play: the song is gone:" << songPath;
    }
    SetCommandEnabled(m_ui->pm1_Stop, true);
}

void TForm1::pm1_StopClick()
{
    m_playback->Stop();
}

void TForm1::SongStopped()
{
    m_timedText->Forget();
    m_ui->RichEdit1->clear();
    SetCommandEnabled(m_ui->pm1_Stop, false);
}

void TForm1::FollowPlaybackState(TPlayback::State state)
{
    switch (state) {
    case TPlayback::State::Playing:
        m_timedText->Resumed();
        break;
    case TPlayback::State::Paused:
        m_timedText->Paused();
        break;
    case TPlayback::State::Ended:
    case TPlayback::State::Stopped:
        // Nothing is heard: nothing is marked; the text stays (Stop empties the view itself).
        m_timedText->Ended();
        break;
    }
}

void TForm1::MarkPlayingRow()
{
    TStringGrid *grid = m_ui->StringGrid1;
    if (!m_playback->isOpen()) {
        grid->setMarkedRow(-1);
        return;
    }
    // A list made anew while the song plays on may hold it in another row.
    const TPlayback::Song &song = m_playback->song();
    int row = song.row;
    if (TrimLower(grid->Cells(kPathColumn, row)) != song.path)
        row = grid->FindFolded(kPathColumn, song.path);
    grid->setMarkedRow(row, kPlayingMark);
}

void ImportSong(const QString &source, const QString &songsDir)
{
    // The file is copied as given: a lower-cased path may name another file beside it on a file
    // system that tells letter case apart. Only the copies' names are lower-cased.
    const QString song = TrimText(source);
    const QString lower = TrimLower(song);
    if (lower.isEmpty())
        return;
    const QString songTarget = songsDir + lower.mid(LastSeparatorIndex(lower) + 1);
    const QString textSource = song.left(ExtensionStart(song)) + QStringLiteral(u".txt");
    const QString textTarget = songsDir + NameWithExtension(lower, QStringLiteral(u".txt"));
    const QString timedSource = song.left(ExtensionStart(song)) + QStringLiteral(u".lrc");
    const QString timedTarget = songsDir + NameWithExtension(lower, QStringLiteral(u".lrc"));
    // No copy ever replaces a file already in the songs folder; failures stay silent.
    for (const auto &[from, target] :
         {std::pair(song, songTarget), std::pair(textSource, textTarget), std::pair(timedSource, timedTarget)}) {
        QString error;
        if (!files::CopyFileNoOverwrite(from, target, &error))
            qCDebug(lcGrajnik) << "Import: not copied:" << from << "->" << target << error;
    }
}

QStringList DraggedSongs(const QMimeData &data)
{
    QStringList songs;
    for (const QUrl &url : data.urls()) {
        const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
        if (!SongFormatOf(TrimText(path)) || !QFileInfo(path).isFile())
            return {};
        songs << path;
    }
    return songs;
}

void TForm1::pm1_PobierzMP3iWAVClick()
{
    QFileDialog *dialog = OpenDialog1();
    dialog->setWindowTitle(QStringLiteral(u"Pobierz plik muzyczny MP3 i WAV"));
    QLineEdit *fileName = FileNameBox(dialog);
    // selectFile(QString()) leaves the last name in the box: the box itself is emptied.
    if (fileName)
        fileName->clear();
    const QString firstFilter = dialog->nameFilters().value(0);
    dialog->selectNameFilter(firstFilter);
    ApplyFilterPatterns(dialog, firstFilter);
    const QString chosen = TrimText(m_runOpenDialog(dialog));
    if (fileName)
        ForgetCompletion(fileName);
    if (TrimLower(chosen).isEmpty()) {
        qCDebug(lcGrajnik) << "Import: cancelled";
        return;
    }
    ImportSong(chosen, m_songsDir);
    pm1_OdwiezClick();
}

bool TForm1::FormDragDrop(QEvent *event)
{
    if (event->type() != QEvent::DragEnter && event->type() != QEvent::DragMove && event->type() != QEvent::Drop)
        return false;
    auto *drop = static_cast<QDropEvent *>(event);
    if (!drop->mimeData()->hasUrls())
        return false;
    const QStringList songs = DraggedSongs(*drop->mimeData());
    if (songs.isEmpty()) {
        drop->ignore();
        return true;
    }
    drop->acceptProposedAction();
    if (event->type() == QEvent::Drop) {
        for (const QString &song : songs)
            ImportSong(song, m_songsDir);
        pm1_OdwiezClick();
    }
    return true;
}

void TForm1::pm1_OpcjeClick()
{
    m_options.exec();
    if (!m_options.Accepted())
        return;
    // A reload that fails ends the handler here: the song plays on and the list stays. A file read
    // in part is in force, with its notice.
    if (const SettingsResult loaded = m_options.LoadSettings(); !loaded.ok || !loaded.message.isEmpty()) {
        if (!loaded.message.isEmpty())
            TApplication::ReportError(loaded.message);
        if (!loaded.ok)
            return;
    }
    const QString dirName = TrimLower(m_options.SongsDirName());
    if (TrimLower(m_shownDirName) != dirName) {
        m_shownDirName = dirName;
        pm1_StopClick();
        pm1_OdwiezClick();
    }
    FormResize();
}

void TForm1::pm1_WyjscieClick()
{
    close();
}

bool TForm1::FormCloseQuery()
{
    if (m_closing)
        return false;
    m_closing = true;
    const bool yes = AskYesNo(QString(), kExitQuestion);
    m_closing = false;
    if (!yes)
        return false;
    pm1_StopClick();
    QCoreApplication::quit();
    return true;
}

bool TForm1::SessionEndQuery(bool mayAsk)
{
    // Unasked (a forced shut-down), with the question already on the screen, or ending anyway:
    // the log-off goes on, and its end closes the program.
    if (!mayAsk || m_closing || m_ending)
        return true;
    // A signal that ends the program while the question is open answers for the user.
    return FormCloseQuery() || m_ending;
}

void TForm1::EndRun()
{
    m_ending = true;
    // A dialog closed here is cancelled: the exit question answers No, the options drop their
    // edits. Each close hands the modality to the dialog below it, if any.
    for (int open = 0; open < 8; ++open) {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->close())
            break;
    }
    pm1_StopClick();
    // exit, not quit: quit would close the windows first, and closing asks the question.
    QCoreApplication::exit(0);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (m_ending) {
        pm1_StopClick();
        event->accept();
    } else if (FormCloseQuery()) {
        event->accept();
    } else {
        event->ignore();
    }
}

void TForm1::FormKeyDown(QObject *sender, int key, Qt::KeyboardModifiers shift)
{
    Q_UNUSED(sender);
    Q_UNUSED(shift);
    if (key == Qt::Key_F10 || key == Qt::Key_Alt)
        sbMenuClick();
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        pm1_OdtworzClick();
    if (focusWidget() == m_ui->EditSzukaj && (key == Qt::Key_Down || key == Qt::Key_Up))
        FocusQuietly(m_ui->StringGrid1);
}

void TForm1::EditSzukajKeyPress(QChar key)
{
    if (key.unicode() == 27)
        m_ui->EditSzukaj->setText(QString());
}

void TForm1::StringGrid1KeyPress(QChar key)
{
    Q_UNUSED(key);
    FocusQuietly(m_ui->EditSzukaj);
}

void TForm1::RichEdit1KeyPress(QChar key)
{
    const char16_t c = key.unicode();
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))
        FocusQuietly(m_ui->StringGrid1);
}

void TForm1::keyPressEvent(QKeyEvent *event)
{
    // Keys that a bound control ignored arrive here too; those were handled by the filter already.
    QWidget *focus = focusWidget();
    if (focus != m_ui->EditSzukaj && focus != m_ui->StringGrid1 && focus != m_ui->RichEdit1)
        FormKeyDown(this, event->key(), event->modifiers());
    QWidget::keyPressEvent(event);
}

void TForm1::dragEnterEvent(QDragEnterEvent *event)
{
    FormDragDrop(event);
}

void TForm1::dragMoveEvent(QDragMoveEvent *event)
{
    FormDragDrop(event);
}

void TForm1::dropEvent(QDropEvent *event)
{
    FormDragDrop(event);
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    // Files dragged over the search box are the window's drop; a text is the box's own.
    if (watched == m_ui->EditSzukaj && FormDragDrop(event))
        return true;
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto *keyEvent = static_cast<QKeyEvent *>(event);
    FormKeyDown(watched, keyEvent->key(), keyEvent->modifiers());
    // The character that the key makes, as the control would receive it; Tab moves the focus,
    // and Delete, though X11 gives it the character U+007F, makes none.
    const QString text = keyEvent->text();
    const int key = keyEvent->key();
    if (text.size() == 1 && key != Qt::Key_Tab && key != Qt::Key_Backtab && text.at(0) != QChar(0x7f)) {
        const QChar character = text.at(0);
        if (watched == m_ui->EditSzukaj)
            EditSzukajKeyPress(character);
        else if (watched == m_ui->StringGrid1)
            StringGrid1KeyPress(character);
        else if (watched == m_ui->RichEdit1)
            RichEdit1KeyPress(character);
    }
    // The handlers never consume the key: the control handles it as it always would.
    return false;
}
