#pragma once

#include "platform/KeyTap.h"

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

// The simulated keyboard's key-down stream with its taps. A key press goes
// to the first live tap, which decides on its own thread; a tap that takes
// longer than the timeout to decide is switched off and told so, as the
// system does, and keys pass it by until it is enabled again. The thread
// serving a tap must have left runTap before this object goes.
class SimKeyTap : public QObject, public KeyTap {
    Q_OBJECT
public:
    explicit SimKeyTap(QObject* parent = nullptr);
    ~SimKeyTap() override;

    quint64 createKeyDownTap(Callback callback) override;
    void enableTap(quint64 port, bool enabled) override;
    void runTap(quint64 port) override;
    void invalidateTap(quint64 port) override;

    // The user presses a key. `done` runs on the main thread with whether the
    // key reached the frontmost application.
    void press(const KeyEvent& event, std::function<void(bool delivered)> done = {});
    // The system switches a tap off (type tapDisabledByTimeout or
    // tapDisabledByUserInput) and tells its callback.
    void disableTap(quint64 port, quint32 reason);
    bool isTapEnabled(quint64 port) const;
    int liveTapCount() const;

    void setTapsAvailable(bool available) { m_available = available; }
    void setCallbackTimeout(double seconds) { m_timeoutSeconds = seconds; }

Q_SIGNALS:
    // A key that reached the frontmost application.
    void keyDelivered(qint64 keyCode, quint64 flags);

private:
    struct Item {
        KeyEvent event;
        std::function<void(bool)> done;
    };
    struct Tap {
        Callback callback;
        bool enabled = true;
        bool invalid = false;
        std::deque<Item> queue;
        std::condition_variable wake;
    };

    std::shared_ptr<Tap> tap(quint64 port) const;
    void finish(const Item& item, bool delivered);

    mutable std::mutex m_mutex; // guards the map and every tap's state
    std::map<quint64, std::shared_ptr<Tap>> m_taps;
    quint64 m_nextPort = 1;
    bool m_available = true;
    double m_timeoutSeconds = 1.0;
};
