/*
 * Records each alert, then finds its answer as a position in the alert's button list, or -1 for
 * none. A queued title, if there is one, is used up first and turned into an index, whether or not
 * a box can be shown. With a widget application running, the box then runs modally and a scripted
 * answer is clicked from inside its event loop, so scripted and hand-made answers leave by the
 * same path.
 */
#include "platform/sim/SimAlerts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace {

QMessageBox::Icon iconOf(Alert::Style style)
{
    switch (style) {
    case Alert::Style::informational:
        return QMessageBox::Information;
    case Alert::Style::critical:
        return QMessageBox::Critical;
    case Alert::Style::warning:
        break;
    }
    return QMessageBox::Warning;
}

} // namespace

int SimAlerts::runModal(const Alert& alert)
{
    m_shown.append(alert);
    const bool scripted = !m_answers.isEmpty();
    const QString answer = scripted ? m_answers.takeFirst() : QString();
    // With buttons "Delete" and "Cancel", the answer "Cancel" gives 1 and an unknown title gives
    // -1.
    const int scriptedIndex = scripted ? int(alert.buttons.indexOf(answer)) : -1;

    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return scriptedIndex;
    if (!scripted && QGuiApplication::platformName() == QLatin1String("offscreen"))
        return -1;

    QMessageBox box;
    box.setIcon(iconOf(alert.style));
    box.setText(alert.messageText);
    box.setInformativeText(alert.informativeText);
    QList<QPushButton*> buttons;
    for (int i = 0; i < alert.buttons.size(); ++i) {
        // The first button is the default one; a "Cancel" answers Escape.
        const bool cancels = alert.buttons[i] == QStringLiteral("Cancel");
        QPushButton* button = box.addButton(alert.buttons[i],
            i == 0 ? QMessageBox::AcceptRole : (cancels ? QMessageBox::RejectRole : QMessageBox::ActionRole));
        buttons.append(button);
        if (cancels)
            box.setEscapeButton(button);
    }
    if (!buttons.isEmpty())
        box.setDefaultButton(buttons.first());
    if (scripted) {
        // Queued before exec(), which blocks until the box closes; its event loop then runs this.
        QTimer::singleShot(0, &box, [&box, &buttons, scriptedIndex] {
            if (scriptedIndex >= 0)
                buttons[scriptedIndex]->click();
            else
                box.reject();
        });
    }
    box.exec();
    // With no button clicked this looks up a null pointer, which is not in the list, and gives -1.
    const qsizetype chosen = buttons.indexOf(qobject_cast<QPushButton*>(box.clickedButton()));
    return int(chosen);
}
