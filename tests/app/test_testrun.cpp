// Under a test host the Dock is left alone: this process sets one of the
// host's variables (empty) before anything reads the flag.
#include "app/SystemDock.h"
#include "model/RunEnvironment.h"
#include "platform/Preferences.h"
#include "platform/sim/SimulatedMac.h"

#include "TestMain.h"

#include <QTemporaryDir>

class TestTestRun : public QObject {
    Q_OBJECT

public:
    // Before the application object, as a test host would.
    static void initMain() { qputenv("XCTestBundlePath", QByteArray("")); }

private Q_SLOTS:
    void dockIsNeitherReadNorWritten();
};

void TestTestRun::dockIsNeitherReadNorWritten()
{
    QVERIFY(isRunningTests());
    QTemporaryDir dir;
    SimulatedMac mac(dir.path());
    PreferenceDomain& dock = mac.preferences().domain(Preferences::systemDockDomain);
    dock.setValue(QStringLiteral("autohide"), false);
    const QVariantMap before = dock.values();

    QVERIFY(!SystemDock::isManaged(mac.preferences()));
    SystemDock systemDock;
    systemDock.hide(mac.platform());
    systemDock.restore(mac.platform());

    dock.synchronize();
    QCOMPARE(dock.values(), before);
    QVERIFY(!mac.preferences().standard().hasValue(SystemDock::originalKey));
    QVERIFY(!systemDock.watchdogProcessID());
}

VARNET_TEST_GUILESS_MAIN(TestTestRun)

#include "test_testrun.moc"
