#include "TestMain.h"

#include <QByteArray>
#include <QFileInfo>

#include <clocale>

namespace testkit {

void prepareEnvironment()
{
    // A display of one's own may be asked for; the rest is fixed.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_FONT_DPI", "96");
    qputenv("QT_SCALE_FACTOR", "1");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qputenv("LC_ALL", "C.UTF-8");
    // Temporary roots in memory wherever TMPDIR points: the simulated Mac
    // syncs every preference write, which on a busy disk costs far more than
    // the test itself (a minute instead of seconds for the model's actions).
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    if (shm.isDir() && shm.isWritable())
        qputenv("TMPDIR", "/dev/shm");
    std::setlocale(LC_ALL, "");
}

} // namespace testkit
