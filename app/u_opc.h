#pragma once

#include "platform/text/tcolor.h"

#include <QColor>
#include <QDialog>
#include <QString>
#include <memory>
#include <optional>

class QComboBox;
class QColorDialog;

namespace Ui {
class TfrmOpcje;
}

// The outcome of reading or writing the settings file: ok, or the message to show the user.
// A load's message is handed out once for the file in one state: a load that meets the same
// failure in the same file again has nothing new to say, and is ok.
// `ok` is false when the operation failed; `message` is what to tell the user, empty when there is
// nothing new to say (a load that met a failure it had already told fails without a word).
struct SettingsResult {
    bool ok = true;
    QString message;
};

// The options window. Its seven value-holding controls are the settings store: every part of
// the program reads a setting straight from them, through the getters below.
class TfrmOpcje : public QDialog {
    Q_OBJECT

public:
    // `appDir` is the program's folder (as AppDirOf gives it): the settings file is in it, and its
    // sub-folders are the choices for the songs folder.
    explicit TfrmOpcje(const QString &appDir, QWidget *parent = nullptr);
    ~TfrmOpcje() override;

    // Settings file -> controls (defaults and minimums applied). Fails when the file exists but
    // cannot be read; the controls then keep what they held (FormCreate alone, where they hold
    // nothing yet, gives them the defaults), and OK asks before it replaces that file. Of a file
    // over the size limit the whole lines of its first megabyte are read, and the message says
    // what was left. Either message is given once for the file in the same state.
    [[nodiscard]] SettingsResult LoadSettings();
    // Controls -> settings file, replaced atomically. Fails (leaving the old file as it was) on an
    // I/O error and when a value has no windows-1250 form.
    [[nodiscard]] SettingsResult SaveSettings();

    // The settings as the controls hold them now. The texts are untrimmed; a number is empty
    // when its field holds no decimal number.
    QString SongsDirName() const;
    QString TextFontName() const;
    std::optional<int> TextFontSize() const;
    TColor TextColor() const;
    TColor TextBackground() const;
    bool ListOnRight() const;
    std::optional<int> ListPercent() const;

    const QString &AppDir() const { return m_appDir; }
    const QString &ConfigFileName() const { return m_configFileName; }

    void FormCreate();
    void FormShow();
    void FormClose();
    void btnOKClick();
    void PanelKolorTlaClick();
    void PanelKolorCzcionkiClick();
    void FillDirectoryList(QComboBox *comboBox, const QString &directory);
    void RemoveComboItem(QComboBox *comboBox, const QString &text);

    bool Accepted() const { return m_accepted; }
    Ui::TfrmOpcje &ui() { return *m_ui; }
    QColorDialog *ColorDialog1();

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;
    // The two colour panels answer to a mouse click alone.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class FileRead { Whole, InPart, Not };
    struct Loaded {
        FileRead read;
        QString message; // what to tell the user; empty when the whole file was read
    };
    // Reads the file into the controls as LoadSettings does, and says what it could not read.
    Loaded ReadSettings();
    // The load's message, unless it was already given for the file in its present state.
    SettingsResult TellOnce(const Loaded &loaded);
    // Whether OK may write over a settings file the last load could not read: asks the user.
    bool MayReplaceUnreadFile();
    QString ShownConfigPath() const;
    // The settings of a key/value list, with defaults and minimums, into the seven controls.
    void ApplySettings(const QStringList &list);
    // Runs ColorDialog1; true, with the colour, when the user confirmed one.
    bool RunColorDialog(QColor *chosen);

    std::unique_ptr<Ui::TfrmOpcje> m_ui;
    const QString m_appDir;
    const QString m_configFileName;
    QColorDialog *m_colorDialog1 = nullptr;
    // What ColorDialog1 shows when it opens: the colour last confirmed in it.
    QColor m_lastConfirmedColor = Qt::black;
    bool m_accepted = false;
    // Why the last load could not read the file; empty when it could, or found none.
    QString m_notReadMessage;
    // The load's message last handed out, and the state of the file it was about.
    QString m_toldMessage;
    QByteArray m_toldStamp;
};

// The songs folder that the settings file in `appDir` names (the default one when the file is
// missing or unreadable), as the main window builds it at start-up: for reading it ahead.
QString SongsDirInSettings(const QString &appDir);

// The font families to offer: each once, by its plain name (the font database tags a family that
// several foundries make with the foundry, "C059 [UKWN]"), in alphabetical order.
QStringList FontFamilyChoices(const QStringList &families);
// The font name the settings file is given: an installed family's name without a foundry tag.
QString PlainFontFamily(const QString &name);
