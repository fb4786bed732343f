#pragma once

#include <QString>
#include <QStringList>

// A modal alert: a message, a smaller explanation, and buttons from right to
// left in the order given (the first is the default one).
struct Alert {
    enum class Style { warning, informational, critical };

    QString messageText;
    QString informativeText;
    QStringList buttons;
    Style style = Style::warning;
};

class Alerts {
public:
    virtual ~Alerts() = default;

    // Runs the alert modally; the index of the chosen button (0 for the
    // first), or -1 when it was dismissed without one.
    virtual int runModal(const Alert& alert) = 0;
};
