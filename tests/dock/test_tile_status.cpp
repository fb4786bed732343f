/*
 * Checks the phrase that accessibilityStatus builds from a running flag and a badge text: a badge
 * that reads as a whole number gains " new", other text is passed on as it is, and "running" goes
 * in front, with a comma if a badge follows.
 */
#include "dock/DockItemView.h"

#include "TestMain.h"

class TestTileStatus : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void accessibilityStatus_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("status");
        QTest::newRow("running with a count") << true << "12"
                                              << "running, 12 new";
        // The sign is kept as written and not dropped by a conversion to a number and back.
        QTest::newRow("count with a plus") << false << "+5"
                                           << "+5 new";
        QTest::newRow("negative count") << false << "-3"
                                        << "-3 new";
        QTest::newRow("not a number") << true << "!"
                                      << "running, !";
        QTest::newRow("number and text") << false << "5 min"
                                         << "5 min";
        // All twenty characters are digits, but the value does not fit in 64 bits, so it is
        // treated as text.
        QTest::newRow("beyond 64 bits") << false << "99999999999999999999"
                                        << "99999999999999999999";
        QTest::newRow("sign alone") << false << "+"
                                    << "+";
        QTest::newRow("sign after digits") << false << "5-"
                                           << "5-";
        // Only the digits 0 to 9 make a count, so digits of another script get no " new".
        QTest::newRow("other digits") << false << QStringLiteral("\u0661\u0662") << QStringLiteral("\u0661\u0662");
        QTest::newRow("running only") << true << ""
                                      << "running";
        QTest::newRow("neither") << false << ""
                                 << "";
    }
    void accessibilityStatus()
    {
        QFETCH(bool, running);
        QFETCH(QString, badge);
        QFETCH(QString, status);
        QCOMPARE(DockItemView::accessibilityStatus(running, badge), status);
    }
};

VARNET_TEST_MAIN(TestTileStatus)
#include "test_tile_status.moc"
