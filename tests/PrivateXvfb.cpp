#include "PrivateXvfb.h"

#include <QStandardPaths>

#include <X11/Xlib.h>

PrivateXvfb::PrivateXvfb()
{
    const QString binary = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (binary.isEmpty())
        return;
    // Xvfb picks a free display itself and writes its number: choosing one here races with other
    // servers starting at the same time and can end up talking to someone else's. Without
    // -noreset the server resets when the probe below disconnects and refuses the next client.
    m_xvfb.start(binary,
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"), QStringLiteral("-screen"),
            QStringLiteral("0"), QStringLiteral("1440x900x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp") });
    if (!m_xvfb.waitForStarted(3000))
        return;
    QByteArray number;
    while (!number.contains('\n') && m_xvfb.waitForReadyRead(10000))
        number += m_xvfb.readAllStandardOutput();
    bool ok = false;
    const int n = number.trimmed().toInt(&ok);
    const QString name = QStringLiteral(":%1").arg(n);
    if (ok) {
        if (Display* d = XOpenDisplay(name.toLocal8Bit().constData())) {
            XCloseDisplay(d);
            m_display = name;
        }
    }
    if (m_display.isEmpty())
        m_xvfb.kill();
}

PrivateXvfb::~PrivateXvfb()
{
    if (m_xvfb.state() != QProcess::NotRunning) {
        m_xvfb.terminate();
        m_xvfb.waitForFinished(3000);
    }
}

bool PrivateXvfb::use() const
{
    if (m_display.isEmpty())
        return false;
    qputenv("DISPLAY", m_display.toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}
