#pragma once

#include <QObject>
#include <QString>

// The application's default notification centre: posts by name, on the main
// thread, to whoever observes.
class AppNotificationCenter : public QObject {
    Q_OBJECT
public:
    static AppNotificationCenter& defaultCenter();
    void post(const QString& name) { Q_EMIT posted(name); }

Q_SIGNALS:
    void posted(const QString& name);
};
