// Under a test host the Dock is left alone: this process sets one of the
// host's variables (empty) before anything reads the flag.
#include "app/SystemDock.h"
#include "model/RunEnvironment.h"
#include "platform/Preferences.h"
#include "platform/sim/SimulatedMac.h"

#include <QTemporaryDir>
#include <QTest>

class TestTestRun : public QObject {
    Q_OBJECT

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

int main(int argc, char** argv)
{
    qputenv("XCTestBundlePath", QByteArray(""));
    QCoreApplication app(argc, argv);
    TestTestRun test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_testrun.moc"
