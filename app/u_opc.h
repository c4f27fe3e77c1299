#pragma once

#include <QColor>
#include <QDialog>
#include <memory>

class QComboBox;
class QColorDialog;

namespace Ui {
class TfrmOpcje;
}

// The options window. Its seven value-holding controls are the settings store: every part of
// the program reads a setting straight from them.
class TfrmOpcje : public QDialog {
    Q_OBJECT

public:
    explicit TfrmOpcje(QWidget *parent = nullptr);
    ~TfrmOpcje() override;

    // Settings file -> controls (defaults and minimums applied). Throws files::IoError when the
    // file exists but cannot be read.
    void LoadSettings();
    // Controls -> settings file, replaced atomically. Throws files::IoError (the old file is then
    // left as it was), also when a value has no windows-1250 form.
    void SaveSettings();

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
    // Runs ColorDialog1; true, with the colour, when the user confirmed one.
    bool RunColorDialog(QColor *chosen);

    std::unique_ptr<Ui::TfrmOpcje> m_ui;
    QColorDialog *m_colorDialog1 = nullptr;
    // What ColorDialog1 shows when it opens: the colour last confirmed in it.
    QColor m_lastConfirmedColor = Qt::black;
    bool m_accepted = false;
};

extern TfrmOpcje *frmOpcje;
