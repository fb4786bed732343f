#pragma once

// An X server of the test's own, for the tests that need a real one: started
// before the application object, stopped when it goes. Its display is empty
// when Xvfb is not installed or does not come up, and the test skips.

#include <QProcess>
#include <QString>

class PrivateXvfb {
public:
    PrivateXvfb();
    ~PrivateXvfb();
    PrivateXvfb(const PrivateXvfb&) = delete;
    PrivateXvfb& operator=(const PrivateXvfb&) = delete;

    const QString& display() const { return m_display; }
    // Points DISPLAY and Qt's platform at it; false, changing nothing, when
    // there is none.
    bool use() const;

private:
    QProcess m_xvfb;
    QString m_display;
};
