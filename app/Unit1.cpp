// Placeholder of the main window until its real implementation lands: paths only.
#include "app/Unit1.h"

#include "platform/mediaplayer.h"
#include "platform/strings.h"

#include <QCoreApplication>

namespace Ui {
class TForm1 {};
}

TForm1 *Form1 = nullptr;

TForm1::TForm1(std::unique_ptr<TMediaPlayer> player, QWidget *parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::TForm1>()), m_mediaPlayer(std::move(player))
{
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::FormCreate()
{
    SetExecutablePath(QCoreApplication::applicationFilePath());
}

void TForm1::SetExecutablePath(const QString &exePath)
{
    m_appExeName = TrimLower(exePath);
    m_appDir = m_appExeName.left(LastSeparatorIndex(m_appExeName) + 1);
    m_configFileName = m_appDir + QStringLiteral(u"brzmik.ini");
}

void TForm1::showEvent(QShowEvent *event) { QWidget::showEvent(event); }
void TForm1::resizeEvent(QResizeEvent *event) { QWidget::resizeEvent(event); }
void TForm1::closeEvent(QCloseEvent *event) { QWidget::closeEvent(event); }
void TForm1::keyPressEvent(QKeyEvent *event) { QWidget::keyPressEvent(event); }
bool TForm1::eventFilter(QObject *watched, QEvent *event) { return QWidget::eventFilter(watched, event); }
