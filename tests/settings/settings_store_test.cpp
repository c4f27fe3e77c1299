// The settings store: LoadSettings fills the seven controls of the options window from the
// settings file, SaveSettings writes them back, on real files in a temporary program folder.
#include "support/program_folder.h"

#include "settings/failing_read.h"

#include "app/u_opc.h"
#include "common/u_controls.h"
#include "platform/files/files.h"
#include "ui_u_opc.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <ostream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Byte strings may hold NULs and windows-1250 letters.
template <size_t N> QByteArray Bytes(const char (&text)[N])
{
    // N counts the literal's closing NUL, so one is taken off: "ab" has N = 3 and gives two bytes.
    // Passing the length keeps NULs inside the text, where a plain C string would end.
    return QByteArray(text, static_cast<qsizetype>(N - 1));
}

// The file as it is written when the store holds the defaults.
const QByteArray kWorkedExample = Bytes(";--== Plik konfiguracyjny ==--\r\n"
                                        ";\r\n"
                                        "--- Katalog z utworami ---------------------------------\r\n"
                                        "WybierzKatalog=utwory\r\n"
                                        "\r\n"
                                        "--- Okno z tekstem utworu ------------------------------\r\n"
                                        "CzcionkaWTP=Times New Roman\r\n"
                                        "RozmiarWTP=8\r\n"
                                        "KolorTla=8421631\r\n"
                                        "KolorCzcionki=0\r\n"
                                        "\r\n"
                                        "--- Lista utwor\xf3w --------------------------------------\r\n"
                                        "ListaUtworowPrawaStrona=N\r\n"
                                        "ListaUtworowSzerWys=10\r\n");

// A file that sets every setting away from its default, so a load that forgets a control shows.
const QByteArray kBusyFile = Bytes("WybierzKatalog=Inny\r\nCzcionkaWTP=Arial\r\nRozmiarWTP=20\r\nKolorTla=255\r\n"
                                   "KolorCzcionki=65280\r\nListaUtworowPrawaStrona=T\r\nListaUtworowSzerWys=50\r\n");

// What the seven controls show, as text where the control holds text. The initial values are the
// defaults, so a table row written as {} expects them all and other rows name just what differs.
struct Stored {
    QString directory = QStringLiteral(u"utwory");
    QString font = QStringLiteral(u"Times New Roman");
    QString fontSize = QStringLiteral(u"8");
    TColor background = 8421631;
    TColor fontColor = 0;
    bool ticked = false;
    QString percent = QStringLiteral(u"10");

    // Compares all seven members, so a control that a load forgot makes the whole comparison fail.
    bool operator==(const Stored &) const = default;
};

// Lets a failed comparison print the seven values in the order of the members.
void PrintTo(const Stored &s, std::ostream *os)
{
    *os << "{" << s.directory.toStdString() << ", " << s.font.toStdString() << ", " << s.fontSize.toStdString() << ", "
        << s.background << ", " << s.fontColor << ", " << (s.ticked ? "T" : "N") << ", " << s.percent.toStdString()
        << "}";
}

// The values of kBusyFile as the controls show them. Keep the two in step: the tests below use
// this to prove that the file was really loaded before they change anything.
const Stored kBusy{QStringLiteral(u"Inny"), QStringLiteral(u"Arial"), QStringLiteral(u"20"), 255, 65280, true,
                   QStringLiteral(u"50")};

// The values are given by position, so their order has to follow the members of Stored. The two
// text fields are read as they are shown, not as numbers, which lets the tests tell "$10" from
// "16".
Stored ReadStore(TfrmOpcje &window)
{
    Ui::TfrmOpcje &ui = window.ui();
    return {ui.ComboBoxWybierzKatalog->currentText(),
            ui.ComboBoxCzcionkaWTP->currentText(),
            ui.MaskEditRozmiarWTP->text(),
            PanelColor(ui.PanelKolorTla),
            PanelColor(ui.PanelKolorCzcionki),
            ui.cbListaUtworowPrawaStrona->isChecked(),
            ui.meListaUtworowSzerWys->text()};
}

struct LoadCase {
    const char *name;
    // An empty byte array is not the same as none: it makes a file of zero bytes, while none
    // removes the file.
    std::optional<QByteArray> file; // none: no settings file at all
    Stored expected;
};

// Names the row in GoogleTest's output instead of dumping its bytes.
std::ostream &operator<<(std::ostream &os, const LoadCase &c)
{
    return os << c.name;
}

// ProgramFolder is already a test class, so just the parameter interface is added; TestWithParam
// would bring in a second Test base.
class LoadSettingsCase : public ProgramFolder, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadSettingsCase, SetsTheSevenControls)
{
    const LoadCase &c = GetParam();
    WriteConfig(kBusyFile);
    // The window has the file's settings as soon as it is constructed, which the next assertion
    // relies on. From here every control is away from its default, so an expected default must
    // have been put there by the load below.
    TfrmOpcje window(AppDir());
    ASSERT_EQ(ReadStore(window), kBusy);

    if (c.file)
        WriteConfig(*c.file);
    else
        ASSERT_TRUE(QFile::remove(ConfigPath()));
    // A missing file and a file full of garbage are both successful loads; what cannot be used
    // falls back by the rules of the single setting.
    ASSERT_TRUE(window.LoadSettings().ok);

    EXPECT_EQ(ReadStore(window), c.expected);
    EXPECT_EQ(QFile::exists(ConfigPath()), c.file.has_value()) << "a load never creates the file";
}

// The rows show that the settings treat bad values differently. A size below 8 or not a number
// becomes 8, but a percentage is raised to 10 only if it converts: "5" gives "10", while "5a"
// stays. Fields cut what is too long, so 1234 shows as 123 and 150 as 15. An empty colour gives
// its default, but one that does not convert, or lies just outside 32 bits like 2147483648, gives
// 0.
const LoadCase kLoadCases[] = {
    {"MissingFile", std::nullopt, {}},
    {"EmptyFile", QByteArray(), {}},
    {"WorkedExample", kWorkedExample, {}},
    {"KeyCaseIgnoredValueCaseKept",
     Bytes("wybierzkatalog=Muzyka\r\nCZCIONKAWTP=Arial"),
     {.directory = QStringLiteral(u"Muzyka"), .font = QStringLiteral(u"Arial")}},
    {"SpaceBeforeEqualsIsNoKeyLine", Bytes("WybierzKatalog = Muzyka\r\nKolorTla =255\r\n"), {}},
    {"BlanksAndTabsAroundLineAndValue",
     Bytes("  \t KolorTla= \t255 \t \r\n\tCzcionkaWTP=\t Arial Narrow  \r\n"),
     {.font = QStringLiteral(u"Arial Narrow"), .background = 255}},
    {"FirstKeyWins", Bytes("KolorTla=255\r\nKolorTla=0\r\nkolortla=65280\r\n"), {.background = 255}},
    {"LoneCrAndLoneLfEndLines",
     Bytes("WybierzKatalog=A\rCzcionkaWTP=B\nRozmiarWTP=12"),
     {.directory = QStringLiteral(u"A"), .font = QStringLiteral(u"B"), .fontSize = QStringLiteral(u"12")}},
    {"CheckYes", Bytes("ListaUtworowPrawaStrona=yes"), {.ticked = true}},
    {"CheckOne", Bytes("ListaUtworowPrawaStrona=1"), {.ticked = true}},
    {"CheckSmallT", Bytes("ListaUtworowPrawaStrona=t"), {.ticked = true}},
    {"CheckTak", Bytes("ListaUtworowPrawaStrona=Tak"), {.ticked = true}},
    {"CheckN", Bytes("ListaUtworowPrawaStrona=N"), {.ticked = false}},
    {"CheckZero", Bytes("ListaUtworowPrawaStrona=0"), {.ticked = false}},
    {"CheckFalse", Bytes("ListaUtworowPrawaStrona=false"), {.ticked = false}},
    {"CheckEmptyGivesDefault", Bytes("ListaUtworowPrawaStrona=   "), {.ticked = false}},
    {"SizeBelowEight", Bytes("RozmiarWTP=5"), {.fontSize = QStringLiteral(u"8")}},
    {"SizeNotANumber", Bytes("RozmiarWTP=abc"), {.fontSize = QStringLiteral(u"8")}},
    {"SizeLarge", Bytes("RozmiarWTP=120"), {.fontSize = QStringLiteral(u"120")}},
    {"SizeLongerThanFieldShowsFirstDigits", Bytes("RozmiarWTP=1234"), {.fontSize = QStringLiteral(u"123")}},
    // The field keeps what it is given, so a size that is no number converts to nothing.
    {"SizeWithAUnit", Bytes("RozmiarWTP=12pt"), {.fontSize = QStringLiteral(u"8")}},
    {"SizeWithASpaceInside", Bytes("RozmiarWTP=1 2"), {.fontSize = QStringLiteral(u"8")}},
    {"SizeNegative", Bytes("RozmiarWTP=-20"), {.fontSize = QStringLiteral(u"8")}},
    {"SizeInHexadecimal", Bytes("RozmiarWTP=$10"), {.fontSize = QStringLiteral(u"$10")}},
    {"PercentBelowTen", Bytes("ListaUtworowSzerWys=5"), {.percent = QStringLiteral(u"10")}},
    {"PercentJustBelowTen", Bytes("ListaUtworowSzerWys=9"), {.percent = QStringLiteral(u"10")}},
    {"PercentEleven", Bytes("ListaUtworowSzerWys=11"), {.percent = QStringLiteral(u"11")}},
    {"SizeJustBelowEight", Bytes("RozmiarWTP=7"), {.fontSize = QStringLiteral(u"8")}},
    {"SizeNine", Bytes("RozmiarWTP=9"), {.fontSize = QStringLiteral(u"9")}},
    // A percentage that is no number stays in the field as it was.
    {"PercentNotANumber", Bytes("ListaUtworowSzerWys=ab"), {.percent = QStringLiteral(u"ab")}},
    {"PercentPartlyANumber", Bytes("ListaUtworowSzerWys=5a"), {.percent = QStringLiteral(u"5a")}},
    {"PercentLongerThanFieldShowsFirstDigits", Bytes("ListaUtworowSzerWys=150"), {.percent = QStringLiteral(u"15")}},
    {"ColourHexDollar", Bytes("KolorTla=$FF"), {.background = 255}},
    {"ColourHexZeroX", Bytes("KolorTla=0x1F\r\nKolorCzcionki=X10"), {.background = 31, .fontColor = 16}},
    {"ColourName", Bytes("KolorTla=red"), {.background = 0}},
    {"ColourEmptyGivesDefault", Bytes("KolorTla=\r\nKolorCzcionki="), {}},
    {"ColourSigns", Bytes("KolorTla=+255\r\nKolorCzcionki=-16777201"), {.background = 255, .fontColor = -16777201}},
    {"ColourOutOf32Bits", Bytes("KolorTla=2147483648\r\nKolorCzcionki=-2147483649"), {.background = 0, .fontColor = 0}},
    // Control characters, NUL included, around a line are trimmed like spaces.
    {"GarbageAndBinaryLines",
     Bytes(
         "\x00\x01\x02\xff\xfe\r\n\x81\x83 binarne\x00 KolorTla=1\r\n==\r\n\x00\x1bKolorTla=7\x00\r\nKolorTla=255\r\n"),
     {.background = 7}},
    {"LinesWithoutEquals", Bytes("KolorTla 255\r\nWybierzKatalog\r\nCzcionkaWTPArial\r\n"), {}},
    {"PolishLettersInWindows1250",
     Bytes("WybierzKatalog=Piosenki \xb9\xe6\xea\xbf\r\nCzcionkaWTP=\x8f"
           "r\xf3"
           "d\xb3"
           "o Sans\r\n"),
     {.directory = QStringLiteral(u"Piosenki ąćęż"), .font = QStringLiteral(u"Źródło Sans")}},
    // Saved by an editor as UTF-8 with its byte-order mark: the first key still counts, and the
    // Polish letters are read as UTF-8.
    {"Utf8WithByteOrderMark",
     Bytes("\xEF\xBB\xBFWybierzKatalog=Piosenki \xC4\x85\xC4\x87\r\nCzcionkaWTP=\xC5\xB9r\xC3\xB3"
           "d\xC5\x82o Sans\r\n"),
     {.directory = QStringLiteral(u"Piosenki ąć"), .font = QStringLiteral(u"Źródło Sans")}},
};

// The row's name becomes part of the test's name, so names must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, LoadSettingsCase, ::testing::ValuesIn(kLoadCases),
                         [](const ::testing::TestParamInfo<LoadCase> &param) { return std::string(param.param.name); });

using SettingsStore = ProgramFolder;

// One window goes through all the steps, so the caption has to be worked out again on each load.
// The expected colours alternate between white and black, and a caption left over from the step
// before would fail.
TEST_F(SettingsStore, CaptionColoursFollowTheFontColourOnEveryLoad)
{
    TfrmOpcje window(AppDir());
    QWidget *background = window.ui().PanelKolorTla;
    QWidget *fontPanel = window.ui().PanelKolorCzcionki;
    struct Step {
        QByteArray file;
        TColor fontCaption;
    };
    // In this order: each step starts from the caption the one before left.
    const Step steps[] = {
        {Bytes("KolorCzcionki=0\r\nKolorTla=0"), clWhite},
        {Bytes("KolorCzcionki=255\r\nKolorTla=16777215"), clBlack},
        {Bytes("KolorCzcionki=0"), clWhite},
        {Bytes("KolorCzcionki=16777215"), clBlack},
        {Bytes("KolorCzcionki=red"), clWhite}, // does not convert, so black
    };
    for (const Step &step : steps) {
        WriteConfig(step.file);
        ASSERT_TRUE(window.LoadSettings().ok);
        EXPECT_EQ(PanelFontColor(fontPanel), step.fontCaption) << step.file.toStdString();
        // The background panel's caption stays black in all the steps, the first one included,
        // where the background itself is set to 0.
        EXPECT_EQ(PanelFontColor(background), clBlack) << step.file.toStdString();
    }
}

// Each of these stands under the settings file's name and cannot be read: a load fails with a
// message that names the file, and the controls keep what they held.
TEST_F(SettingsStore, UnreadableFileFailsOnceAndKeepsWhatTheControlsHold)
{
    // The system calls below need the path in the file system's own encoding, as bytes.
    const QByteArray native = QFile::encodeName(ConfigPath());
    // The device node stands last because making it can be refused, and a skip there leaves the
    // whole test; by then the other two cases have run.
    const struct {
        const char *what;
        std::function<void()> make;
        const char16_t *reason;
    } cases[] = {
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(native.constData(), 0644), 0) << std::strerror(errno); },
         u"to nie jest zwykły plik"},
        {"regular file whose reads fail", [&] { WriteConfig(kWorkedExample); }, u"błąd wejścia/wyjścia"},
        {"device node",
         [&] {
             // GTEST_SKIP returns from this lambda alone, so the loop has to ask IsSkipped()
             // afterwards to stop as well.
             if (::mknod(native.constData(), S_IFCHR | 0644, makedev(1, 5)) != 0)
                 GTEST_SKIP() << "making a device node: " << std::strerror(errno);
         },
         u"to nie jest zwykły plik"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        WriteConfig(kBusyFile);
        // The window is built while the file is still readable, so its controls hold kBusy, and
        // those are the values the failed loads must not disturb.
        TfrmOpcje window(AppDir());
        ASSERT_EQ(ReadStore(window), kBusy);
        // mkfifo and mknod refuse a name that exists, so the good file has to go first.
        ASSERT_TRUE(QFile::remove(ConfigPath()));
        c.make();
        if (::testing::Test::IsSkipped())
            return;
        // The FIFO and the node were made by direct system calls, past WriteConfig, so the
        // program's listings are dropped here as that helper does.
        files::ForgetListings();
        // Must come after make(), since it looks up the file's device and inode. It is armed for
        // the FIFO and the node too, yet for these the expected reason is the kind of file and not
        // the I/O error.
        FailingReads failing(ConfigPath());

        const SettingsResult loaded = window.LoadSettings();
        EXPECT_FALSE(loaded.ok);
        // The message has to quote the full path, so the user knows which file is meant.
        EXPECT_TRUE(loaded.message.contains(u"„%1”"_s.arg(ConfigPath()))) << loaded.message.toStdString();
        EXPECT_TRUE(loaded.message.contains(QString::fromUtf16(c.reason))) << loaded.message.toStdString();
        // The controls are the settings in force: a read that failed once must not turn them into
        // defaults that the next OK would write over the file.
        EXPECT_EQ(ReadStore(window), kBusy);

        // The same file in the same state: nothing new to tell, and still nothing read.
        const SettingsResult again = window.LoadSettings();
        // Silence does not mean success: the load still reports failure and just leaves the
        // message empty, so a caller must look at ok.
        EXPECT_FALSE(again.ok);
        EXPECT_TRUE(again.message.isEmpty()) << again.message.toStdString();
        EXPECT_EQ(ReadStore(window), kBusy);
        // Another state of it (here its mode) is told anew.
        ASSERT_EQ(::chmod(native.constData(), 0600), 0);
        // The new mode alone is enough for the identical message to come again.
        EXPECT_EQ(window.LoadSettings().message, loaded.message);
        // Disarmed before the file is removed, because its inode number may be given to a new
        // file, whose reads would then fail too.
        failing.Stop();
        ASSERT_TRUE(QFile::remove(ConfigPath()));
    }
}

// A file over the limit (a log pasted into it, say) with the user's keys at its top: the whole
// lines of its first megabyte count, and the load says once what it did not read.
TEST_F(SettingsStore, AFileOverTheLimitIsReadToItsFirstMegabyte)
{
    // Sizes below are counted from the program's own limit, so the test follows it if it changes.
    const qint64 limit = files::kSettingsFileMaxBytes;
    QByteArray file = Bytes("; moje\r\nWybierzKatalog=inne\r\nKolorTla=255\r\n");
    // Filler lines up to near the limit, then a key in the last whole line, a key cut by the limit
    // and one past it.
    const QByteArray filler = QByteArray(60, '#') + "\r\n";
    // Ends in a lone LF, so the last line that counts also shows that the cut does not need a CR
    // LF.
    const QByteArray lastWhole = "RozmiarWTP=20\n";
    // The whole lines end 100 bytes before the limit, which leaves room for a line that starts
    // inside the first megabyte and ends outside it.
    const qint64 wholeLines = limit - 100;
    // Stops while there is still room for one more byte before the last line. The gap left is 1 to
    // 62 bytes, so the padding below has a length of 0 to 61 and cannot be negative.
    while (file.size() + filler.size() + lastWhole.size() < wholeLines)
        file += filler;
    // One padding line fills the gap exactly: its LF takes one byte, hence the - 1, and the last
    // whole line follows.
    file += QByteArray(wholeLines - lastWhole.size() - file.size() - 1, '#') + "\n" + lastWhole;
    ASSERT_EQ(file.size(), wholeLines);
    file += "CzcionkaWTP=Arial";
    // "CzcionkaWTP=Arial" is 17 bytes, so 83 spaces bring the file to the limit exactly. A reader
    // that took the cut line would see a believable font, Arial, and this is what the test has to
    // catch.
    file.append(limit - file.size(), ' ');
    // 47 bytes past the limit: the rest of the cut line (8), a second KolorTla (12) and the tick
    // (27).
    file += "Narrow\r\nKolorTla=0\r\nListaUtworowPrawaStrona=T\r\n";
    // All the lines end in LF here, so this is the number of lines read, and the first one not
    // read is the next.
    const qint64 linesBefore = file.left(wholeLines).count('\n');
    WriteConfig(file);

    TfrmOpcje window(AppDir());
    const SettingsResult loaded = window.LoadSettings();
    EXPECT_TRUE(loaded.ok) << "what was read is in force";
    // The font is still the default because its line was cut, and the box is unticked because its
    // key lies past the limit. Size 20 proves that reading went on to the last whole line.
    EXPECT_EQ(ReadStore(window), (Stored{.directory = u"inne"_s, .fontSize = u"20"_s, .background = 255}));
    const QString expected = u"Plik ustawień „%1” jest większy niż 1 MB, więc odczytano z niego tylko pełne wiersze "
                             u"pierwszego megabajtu. Nie odczytano reszty pliku, od wiersza %2. (%3 bajtów): "
                             u"ustawienia zapisane w tej części nie obowiązują. Zatwierdzenie okna „Opcje” przyciskiem "
                             u"OK zapisze plik od nowa, bez tej części."_s.arg(ConfigPath())
                                 .arg(linesBefore + 1)
                                 .arg(147);
    // 100 bytes from the end of the whole lines to the limit plus 47 beyond it. The cut line
    // counts as unread from its start, not from the limit.
    ASSERT_EQ(file.size() - wholeLines, 147);
    EXPECT_EQ(loaded.message, expected);
    EXPECT_TRUE(window.LoadSettings().message.isEmpty()) << "said twice";

    // What was read is what OK keeps.
    ASSERT_TRUE(window.SaveSettings().ok);
    // The new file is built from the controls, so the part that was not read is gone from it, as
    // the message said it would be.
    const QByteArray saved = ReadConfig();
    EXPECT_TRUE(saved.contains("\r\nWybierzKatalog=inne\r\n")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("\r\nKolorTla=255\r\n")) << saved.toStdString();
    const SettingsResult reloaded = window.LoadSettings();
    EXPECT_TRUE(reloaded.ok) << reloaded.message.toStdString();
}

// Looks at the mode bits for owner, group and others instead of trying to write, since root may
// write whatever the mode says. A missing file also gives false, so callers check the content
// separately.
bool HasWriteBits(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && (info.st_mode & 0222) != 0;
}

TEST_F(SettingsStore, SavingTheDefaultsWritesTheWorkedExampleReadOnly)
{
    TfrmOpcje window(AppDir());
    // The folder has no settings file yet, so the controls hold the defaults and the result must
    // match the worked example byte for byte.
    ASSERT_TRUE(window.SaveSettings().ok);
    EXPECT_EQ(ReadConfig(), kWorkedExample);
    EXPECT_FALSE(HasWriteBits(ConfigPath()));
    EXPECT_TRUE(files::IsReadOnly(ConfigPath()));

    // The program's own read-only file is no obstacle to the next save.
    window.ui().ComboBoxWybierzKatalog->setCurrentText(QStringLiteral(u"inne"));
    // The file on disk is read-only by now, and the save has to replace it all the same.
    ASSERT_TRUE(window.SaveSettings().ok);
    EXPECT_TRUE(ReadConfig().contains("\r\nWybierzKatalog=inne\r\n"));
    // The replaced file must be read-only again, not just the first one.
    EXPECT_FALSE(HasWriteBits(ConfigPath()));
    // Hidden names are listed too, so a temporary file left by either save would show up here.
    EXPECT_EQ(FolderEntries(), QStringList{QStringLiteral(u"brzmik.ini")});
}

TEST_F(SettingsStore, SaveWritesValuesAsHeldAndTheNextLoadAppliesMinimums)
{
    TfrmOpcje window(AppDir());
    Ui::TfrmOpcje &ui = window.ui();
    // Blanks around the value are not kept: the file expected below has "Piosenki żółte" without
    // them. The ones inside stay.
    ui.ComboBoxWybierzKatalog->setCurrentText(QStringLiteral(u"  Piosenki żółte \t"));
    ui.ComboBoxCzcionkaWTP->setCurrentText(QStringLiteral(u"Źródło Sans"));
    // Below the minimum of 8 on purpose. The save writes 3 as it is, and the load at the end turns
    // it into 8; the percentage of 5 becomes 10 in the same way.
    ui.MaskEditRozmiarWTP->setText(QStringLiteral(u"3"));
    // A colour with a negative value; it must be written as a signed decimal, -16777201, and come
    // back unchanged.
    SetPanelColor(ui.PanelKolorTla, clBtnFace);
    SetPanelColor(ui.PanelKolorCzcionki, 16777215);
    ui.cbListaUtworowPrawaStrona->setChecked(true);
    ui.meListaUtworowSzerWys->setText(QStringLiteral(u"5"));
    ASSERT_TRUE(window.SaveSettings().ok);

    // The Polish letters are single windows-1250 bytes, such as \xbf for ż. The literals are split
    // after some escapes because a hexadecimal escape takes in all the hex digits that follow:
    // "\xf3" and "d" together would be read as one number.
    const QByteArray expected = Bytes(";--== Plik konfiguracyjny ==--\r\n"
                                      ";\r\n"
                                      "--- Katalog z utworami ---------------------------------\r\n"
                                      "WybierzKatalog=Piosenki \xbf\xf3\xb3te\r\n"
                                      "\r\n"
                                      "--- Okno z tekstem utworu ------------------------------\r\n"
                                      "CzcionkaWTP=\x8f"
                                      "r\xf3"
                                      "d\xb3"
                                      "o Sans\r\n"
                                      "RozmiarWTP=3\r\n"
                                      "KolorTla=-16777201\r\n"
                                      "KolorCzcionki=16777215\r\n"
                                      "\r\n"
                                      "--- Lista utwor\xf3w --------------------------------------\r\n"
                                      "ListaUtworowPrawaStrona=T\r\n"
                                      "ListaUtworowSzerWys=5\r\n");
    EXPECT_EQ(ReadConfig(), expected);

    ASSERT_TRUE(window.LoadSettings().ok);
    EXPECT_EQ(ReadStore(window), (Stored{QStringLiteral(u"Piosenki żółte"), QStringLiteral(u"Źródło Sans"),
                                         QStringLiteral(u"8"), clBtnFace, 16777215, true, QStringLiteral(u"10")}));
}

// Only a line end cannot stand inside a line of the file: a tab, a DEL or any other character
// inside a value is written as it stands and read back the same, a hand-edited one included.
TEST_F(SettingsStore, OtherCharactersInsideAValueAreWrittenAsTheyStand)
{
    const struct {
        const char *what;
        QByteArray file; // the hand-edited file the window starts from
        // Points to one of the window's line edits. When it is null, the value comes from the
        // hand-edited file instead and nothing is typed.
        QLineEdit *Ui::TfrmOpcje::*field = nullptr;
        QString typed; // into `field` when there is one
        QByteArray line;
    } cases[] = {
        {"a tab in a hand-edited font name", Bytes("CzcionkaWTP=Times\tNew Roman\r\n"), nullptr, QString(),
         Bytes("CzcionkaWTP=Times\tNew Roman")},
        {"a DEL and a form feed in a hand-edited folder name",
         Bytes("WybierzKatalog=Stare\x7fUtwory\x0c"
               "A\r\n"),
         nullptr, QString(),
         Bytes("WybierzKatalog=Stare\x7fUtwory\x0c"
               "A")},
        {"a tab typed into the size", QByteArray(), &Ui::TfrmOpcje::MaskEditRozmiarWTP, u"1\t2"_s,
         Bytes("RozmiarWTP=1\t2")},
        {"a DEL in the list's share", QByteArray(), &Ui::TfrmOpcje::meListaUtworowSzerWys, u"3\x7f"_s,
         Bytes("ListaUtworowSzerWys=3\x7f")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // For the typed cases the file is empty, so the window starts from the defaults.
        WriteConfig(c.file);
        TfrmOpcje window(AppDir());
        if (c.field)
            (window.ui().*c.field)->setText(c.typed);
        // Taken after typing and before saving, to compare with what a new window reads from the
        // saved file.
        const Stored before = ReadStore(window);
        const SettingsResult saved = window.SaveSettings();
        ASSERT_TRUE(saved.ok) << saved.message.toStdString();
        const QByteArray written = ReadConfig();
        // The defaults' file with this one line changed.
        QByteArray expected = kWorkedExample;
        // The line end in front ties the match to the start of a line; the 2 added below steps
        // over it again. For "RozmiarWTP=1\t2" the key is "RozmiarWTP=", and the default line
        // "RozmiarWTP=8" is what gets replaced.
        const QByteArray key = "\r\n" + c.line.left(c.line.indexOf('=') + 1);
        const qsizetype at = expected.indexOf(key) + 2;
        expected.replace(at, expected.indexOf("\r\n", at) - at, c.line);
        // Percent encoding makes tabs, DELs and line ends visible when the two differ.
        EXPECT_EQ(written.toPercentEncoding().toStdString(), expected.toPercentEncoding().toStdString());
        TfrmOpcje reread(AppDir());
        // Typed values are left out because a load applies its own rules to them: a size that is
        // no number comes back as 8.
        if (!c.field)
            EXPECT_EQ(ReadStore(reread), before);
        ASSERT_TRUE(QFile::remove(ConfigPath()));
    }
}

// Saves that must fail: the old file stays byte for byte, no temporary file is left behind, and
// the error names the cause.
enum class Obstacle {
    // The file is written in windows-1250, which has no Cyrillic letters, so these values cannot
    // be stored without loss.
    CyrillicDirectory,
    CyrillicFont,
    LineBreakInDirectory,
    CarriageReturnInFontSize,
    // Made in one of two ways, depending on the user: a folder without write permission, or for
    // root a file system mounted read-only.
    ReadOnlyFolder,
    FullFileSystem
};

struct FailCase {
    const char *name;
    Obstacle obstacle;
};

// Shows the row's name in GoogleTest's output.
std::ostream &operator<<(std::ostream &os, const FailCase &c)
{
    return os << c.name;
}

class FailedSave : public ProgramFolder, public ::testing::WithParamInterface<FailCase> {
protected:
    // Runs after failed and skipped tests as well, so it undoes just what was really done. It must
    // come before the temporary directory is removed, which a mounted file system or a folder
    // without write permission would prevent. Detaching works even if something still holds a file
    // open there.
    void TearDown() override
    {
        if (!m_mountPoint.isEmpty())
            ::umount2(QFile::encodeName(m_mountPoint).constData(), MNT_DETACH);
        if (m_madeFolderReadOnly)
            ::chmod(QFile::encodeName(Folder()).constData(), 0755);
        ProgramFolder::TearDown();
    }

    // A small file system of our own, so that the test can fill it or make it read-only.
    bool MountSmallFileSystem(std::string *why)
    {
        const QString point = m_tempDir.path() + QStringLiteral(u"/Zamontowany");
        if (!QDir().mkpath(point))
            return *why = "cannot make the mount point", false;
        // 64 KB is enough for the settings file and quick to fill. The comma expression stores the
        // reason and then returns false.
        if (::mount("tmpfs", QFile::encodeName(point).constData(), "tmpfs", 0, "size=64k") != 0)
            return *why = std::string("cannot mount a tmpfs: ") + std::strerror(errno), false;
        // Set after the mount has succeeded, so TearDown unmounts nothing that was not mounted.
        // The test also uses it to tell which kind of read-only folder it has.
        m_mountPoint = point;
        // From here ConfigPath() and Folder() lie on the new file system, so this has to happen
        // before the settings file is written.
        UseFolder(point);
        return true;
    }

    static void FillFileSystem(const QString &path)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        const QByteArray block(4096, 'x');
        // Whole blocks fill most of the space; a block that fits just in part still counts as
        // progress, and the loop ends when nothing more can be written.
        while (::write(fd, block.constData(), static_cast<size_t>(block.size())) > 0) {
        }
        // Single bytes then take up whatever is too small for a block, so that not even a short
        // file finds room.
        const QByteArray one(1, 'x');
        while (::write(fd, one.constData(), 1) > 0) {
        }
        // Saved at once, because close() may change errno.
        const int error = errno;
        ::close(fd);
        // Any other error would mean that the space is not used up and the case would test
        // something else.
        ASSERT_EQ(error, ENOSPC);
    }

    QString m_mountPoint;
    bool m_madeFolderReadOnly = false;
};

TEST_P(FailedSave, KeepsTheOldFileAndLeavesNoTemporaryFile)
{
    QString reason;
    std::string why;
    // The first of two switches: it settles where the folder is and which system error to expect.
    // This has to be done before the old file is written, while the obstacle itself comes after
    // it.
    switch (GetParam().obstacle) {
    case Obstacle::CyrillicDirectory:
    case Obstacle::CyrillicFont:
    case Obstacle::LineBreakInDirectory:
    case Obstacle::CarriageReturnInFontSize:
        break;
    case Obstacle::ReadOnlyFolder:
        // Permission bits do not stop root, so root needs a read-only mount, and the system gives
        // a different reason for it than for a refused permission.
        if (::geteuid() == 0) {
            if (!MountSmallFileSystem(&why))
                GTEST_SKIP() << why;
            reason = QStringLiteral(u"system plików jest tylko do odczytu");
        } else {
            reason = QStringLiteral(u"brak dostępu");
        }
        break;
    case Obstacle::FullFileSystem:
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting a small file system to fill needs root";
        if (!MountSmallFileSystem(&why))
            GTEST_SKIP() << why;
        reason = QStringLiteral(u"brak miejsca na dysku");
        break;
    }

    WriteConfig(kBusyFile);
    // The old file is read-only, as a successful save leaves it, so the failure has to come from
    // the obstacle and not from an unusual start.
    ASSERT_TRUE(files::SetReadOnly(ConfigPath(), true));
    TfrmOpcje window(AppDir());
    ASSERT_EQ(ReadStore(window), kBusy);
    Ui::TfrmOpcje &ui = window.ui();
    // A valid change that makes a partly written file differ from kBusyFile, and whose value must
    // still be in the control after the failure.
    ui.MaskEditRozmiarWTP->setText(QStringLiteral(u"12"));

    // The second switch puts the obstacle in place, now that the old file exists and the window
    // has loaded it.
    switch (GetParam().obstacle) {
    case Obstacle::CyrillicDirectory:
        ui.ComboBoxWybierzKatalog->setCurrentText(QStringLiteral(u"Музыка"));
        reason = QStringLiteral(u"ustawienie „Katalog z utworami”");
        break;
    case Obstacle::CyrillicFont:
        ui.ComboBoxCzcionkaWTP->setCurrentText(QStringLiteral(u"Шрифт"));
        reason = QStringLiteral(u"ustawienie „Czcionka”");
        break;
    // A line end would break the file's one-value-a-line layout; the message says which one.
    case Obstacle::LineBreakInDirectory:
        ui.ComboBoxWybierzKatalog->setCurrentText(QStringLiteral(u"Nowe\nUtwory"));
        reason = QStringLiteral(u"ustawienie „Katalog z utworami” zawiera znak końca wiersza (LF, nowy wiersz)");
        break;
    case Obstacle::CarriageReturnInFontSize:
        // Replaces the 12 set above, so the check of that field at the end leaves this case out.
        ui.MaskEditRozmiarWTP->setText(QStringLiteral(u"1\r2"));
        reason = QStringLiteral(u"ustawienie „Rozmiar” zawiera znak końca wiersza (CR, powrót karetki)");
        break;
    case Obstacle::ReadOnlyFolder:
        if (m_mountPoint.isEmpty()) {
            // Without write permission on the folder, no file can be created, renamed or removed
            // in it; the settings file can still be read.
            ASSERT_EQ(::chmod(QFile::encodeName(Folder()).constData(), 0555), 0);
            m_madeFolderReadOnly = true;
        } else {
            // Changes the existing mount to read-only. It was writable until now so that the old
            // file could be put there.
            ASSERT_EQ(
                ::mount(nullptr, QFile::encodeName(m_mountPoint).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr),
                0)
                << std::strerror(errno);
        }
        break;
    case Obstacle::FullFileSystem:
        // The filler lies beside the settings file and is made before the entries are listed, so
        // it belongs to the expected content of the folder.
        FillFileSystem(Folder() + QStringLiteral(u"/wypelniacz"));
        break;
    }
    // Listed after the obstacle is in place and just before the save, so any difference comes from
    // the save.
    const QStringList entriesBefore = FolderEntries();

    const SettingsResult saved = window.SaveSettings();
    EXPECT_FALSE(saved.ok) << "the save went through";
    EXPECT_TRUE(saved.message.contains(reason)) << saved.message.toStdString();
    // The file is named as it is on disk, not in the lower case the program works in.
    EXPECT_TRUE(saved.message.contains(QStringLiteral(u"„%1”").arg(ConfigPath()))) << saved.message.toStdString();
    // The old file is compared in full, so truncating it or writing some of the new values would
    // be noticed.
    EXPECT_EQ(ReadConfig(), kBusyFile);
    EXPECT_EQ(FolderEntries(), entriesBefore);
    if (GetParam().obstacle != Obstacle::CarriageReturnInFontSize) {
        EXPECT_EQ(ui.MaskEditRozmiarWTP->text(), QStringLiteral(u"12")) << "a failed save keeps the controls";
    }
}

// One row for each obstacle; a new one needs a branch in both switches of the test as well.
const FailCase kFailCases[] = {
    {"CyrillicDirectory", Obstacle::CyrillicDirectory},
    {"CyrillicFont", Obstacle::CyrillicFont},
    {"LineBreakInDirectory", Obstacle::LineBreakInDirectory},
    {"CarriageReturnInFontSize", Obstacle::CarriageReturnInFontSize},
    {"ReadOnlyFolder", Obstacle::ReadOnlyFolder},
    {"FullFileSystem", Obstacle::FullFileSystem},
};

INSTANTIATE_TEST_SUITE_P(Obstacles, FailedSave, ::testing::ValuesIn(kFailCases),
                         [](const ::testing::TestParamInfo<FailCase> &param) { return std::string(param.param.name); });

} // namespace
