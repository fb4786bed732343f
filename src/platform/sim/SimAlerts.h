#pragma once

#include "platform/Alerts.h"

#include <QList>

#include <functional>

// Alerts of the simulated Mac: a real modal QMessageBox. Tests and the
// control channel script the answer by button title; the box is then shown
// and that button clicked. Without a script and without a screen to show it
// on, the alert is dismissed (-1) rather than waiting for nobody.
class SimAlerts : public Alerts {
public:
    int runModal(const Alert& alert) override;

    // The next alert is answered with the button of that title (-1 when it
    // has none). Answers are used in the order given.
    void answerNext(const QString& buttonTitle) { m_answers.append(buttonTitle); }
    QList<Alert> shownAlerts() const { return m_shown; }

private:
    QList<QString> m_answers;
    QList<Alert> m_shown;
};
