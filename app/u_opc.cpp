// Placeholder of the options window until its real implementation lands.
#include "app/u_opc.h"

namespace Ui {
class TfrmOpcje {};
}

TfrmOpcje *frmOpcje = nullptr;

TfrmOpcje::TfrmOpcje(QWidget *parent) : QDialog(parent), m_ui(std::make_unique<Ui::TfrmOpcje>()) {}
TfrmOpcje::~TfrmOpcje() = default;
void TfrmOpcje::showEvent(QShowEvent *event) { QDialog::showEvent(event); }
void TfrmOpcje::done(int result) { QDialog::done(result); }
