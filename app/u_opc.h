#pragma once

#include "platform/tcolor.h"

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
    // nothing yet, gives them the defaults).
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
};

// The songs folder that the settings file in `appDir` names (the default one when the file is
// missing or unreadable), as the main window builds it at start-up: for reading it ahead.
QString SongsDirInSettings(const QString &appDir);
