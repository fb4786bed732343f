#pragma once

#include <QObject>
#include <QString>

// The application's notification centre: posts by name, on the main thread,
// to whoever observes. One per Mac, handed in with the other services.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    void post(const QString& name) { Q_EMIT posted(name); }

Q_SIGNALS:
    void posted(const QString& name);
};
