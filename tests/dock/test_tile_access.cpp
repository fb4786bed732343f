// What an assistive client reads of the tiles of a shown dock.
#include "DockViewFixture.h"

#include "TestMain.h"
#include <QAccessible>

// Checks the accessible side of the dock in two ways: as the host's own element list, and through
// Qt's QAccessible interface as a client would read it. Each test fills the model first and then
// shows the dock, so the tiles exist before they are looked up. Running state and badge are
// expected together in the value, while the name stays the plain label.
class TestTileAccess : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tileReadsNameAndStatus_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("value");
        QTest::newRow("running with a count") << true << "12"
                                              << "running, 12 new";
        // The badge text is passed on as it is, sign included, and " new" is added.
        QTest::newRow("a signed count, not running") << false << "+5"
                                                     << "+5 new";
        QTest::newRow("running, no badge") << true << ""
                                           << "running";
        QTest::newRow("neither") << false << ""
                                 << "";
    }
    void tileReadsNameAndStatus()
    {
        QFETCH(bool, running);
        QFETCH(QString, badge);
        QFETCH(QString, value);
        DockViewFixture f;
        const DockItem mail = DockViewFixture::app("Mail", running);
        f.model->setApps({ mail });
        // Leaves Mail as the only item set in the model.
        f.model->setOthers({});
        if (!badge.isEmpty())
            f.model->setBadges({ { mail.id, badge } });
        f.show();

        const auto element = ui::test::element(f.h.host, "Mail");
        QVERIFY(element);
        QCOMPARE(element->role, ui::AccessibleRole::button);
        QCOMPARE(element->value, value);
        QVERIFY(element->enabled);
        // The element must cover exactly the tile's drawn frame.
        QCOMPARE(element->frame, *f.frameOf(mail.id));
    }

    void spacerHasNoElement()
    {
        DockViewFixture f;
        const DockItem spacer(QStringLiteral("spacer-1"), DockItem::Kind::spacer(), QString(), std::nullopt);
        f.model->setApps({ DockViewFixture::app("Mail"), spacer, DockViewFixture::app("Notes") });
        f.model->setOthers({ DockViewFixture::file("notes.txt") });
        f.show();

        QStringList labels;
        for (const auto& e : f.h.host.accessibleElements())
            labels << e.label;
        // Comparing the whole list checks the order too: apps first, then the others, with nothing
        // in the spacer's place.
        QCOMPARE(labels, (QStringList { "Mail", "Notes", "notes.txt" }));
    }

    void badgeChangeReachesTheClient()
    {
        DockViewFixture f;
        const DockItem mail = DockViewFixture::app("Mail", true);
        f.model->setApps({ mail });
        f.model->setOthers({});
        f.show();
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&f.h.host);
        QVERIFY(root);
        // The interface found here is kept across the badge change, so the same object must report
        // the new value without another lookup.
        QAccessibleInterface* tile = nullptr;
        for (int i = 0; i < root->childCount(); ++i)
            if (root->child(i)->text(QAccessible::Name) == QLatin1String("Mail"))
                tile = root->child(i);
        QVERIFY(tile);
        QCOMPARE(tile->role(), QAccessible::Button);
        QCOMPARE(tile->text(QAccessible::Value), QString("running"));

        f.model->setBadges({ { mail.id, QStringLiteral("3") } });
        // The dock has to take up the model's change before the value is read again.
        f.settle();
        QCOMPARE(tile->text(QAccessible::Value), QString("running, 3 new"));
    }
};

VARNET_TEST_MAIN(TestTileAccess)
#include "test_tile_access.moc"
