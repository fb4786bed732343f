#pragma once

// An X server of the test's own, for the tests that need a real one: started
// before the application object, stopped when it goes. Its display is empty
// when Xvfb is not installed or does not come up, and the test skips.

#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <functional>

class PrivateXvfb {
public:
    // `opens` tries a display: the server has started once a client gets in.
    explicit PrivateXvfb(const std::function<bool(const QString&)>& opens)
    {
        const QString binary = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (binary.isEmpty())
            return;
        // Xvfb picks a free display itself and writes its number: choosing one here races with other
        // servers starting at the same time and can end up talking to someone else's. Without
        // -noreset the server resets when the probe below disconnects and refuses the next client.
        m_xvfb.start(binary,
            { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"), QStringLiteral("-screen"),
                QStringLiteral("0"), QStringLiteral("1440x900x24"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp") });
        if (!m_xvfb.waitForStarted(3000))
            return;
        QByteArray number;
        while (!number.contains('\n') && m_xvfb.waitForReadyRead(10000))
            number += m_xvfb.readAllStandardOutput();
        bool ok = false;
        const int n = number.trimmed().toInt(&ok);
        const QString name = QStringLiteral(":%1").arg(n);
        if (ok && opens(name))
            m_display = name;
        if (m_display.isEmpty())
            m_xvfb.kill();
    }
    ~PrivateXvfb()
    {
        if (m_xvfb.state() != QProcess::NotRunning) {
            m_xvfb.terminate();
            m_xvfb.waitForFinished(3000);
        }
    }
    PrivateXvfb(const PrivateXvfb&) = delete;
    PrivateXvfb& operator=(const PrivateXvfb&) = delete;

    const QString& display() const { return m_display; }

private:
    QProcess m_xvfb;
    QString m_display;
};
