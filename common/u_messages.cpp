/*
 * Shows application-modal message boxes and hands back the user's answer. Both functions block in
 * a nested event loop until the box closes, so timers and other slots can run before they return.
 */
#include "common/u_messages.h"

#include "platform/text/strings.h"

#include <QApplication>
#include <QMessageBox>

namespace {

QWidget *Owner()
{
    // A modal dialog goes before the active window, so that the box opens above it. With neither,
    // the null result leaves the box without a parent.
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

} // namespace

void ShowMessageBox(unsigned char kind, const QString &caption, const QString &text)
{
    const QString shownText = TrimText(text);
    if (shownText.isEmpty())
        return;
    QString shownCaption = TrimText(caption);
    QMessageBox::Icon icon = QMessageBox::Information;
    QString defaultCaption = QStringLiteral(u"Informacja");
    if (kind == 2) {
        icon = QMessageBox::Warning;
        defaultCaption = QStringLiteral(u"Ostrzeżenie");
    } else if (kind == 3) {
        icon = QMessageBox::Critical;
        defaultCaption = QStringLiteral(u"Błąd");
    }
    if (shownCaption.isEmpty())
        shownCaption = defaultCaption;
    QMessageBox box(icon, shownCaption, shownText, QMessageBox::Ok, Owner());
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

bool AskYesNo(const QString &caption, const QString &question)
{
    QString shownCaption = TrimText(caption);
    if (shownCaption.isEmpty())
        shownCaption = QStringLiteral(u"Pytanie");
    QMessageBox box(QMessageBox::Question, shownCaption, TrimText(question), QMessageBox::Yes | QMessageBox::No,
                    Owner());
    box.setWindowModality(Qt::ApplicationModal);
    box.setDefaultButton(QMessageBox::Yes);
    // Enter gives Yes, the default button; Escape or closing the box counts as No, so dismissing a
    // question never confirms it.
    return box.exec() == QMessageBox::Yes;
}
