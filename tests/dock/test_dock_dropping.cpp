// Files dragged in from outside: the hover state, spring-loading on stepped
// time, and drops carried out by the model over a simulated Mac.

#include "dock/DockDropping.h"
#include "model/DockModel.h"
#include "platform/sim/SimulatedMac.h"

#include "TestMain.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Apps Finder Mail at 0, 44; others Documents (a real folder), Pictures (a
// real folder), Trash at 100, 144, 188; 40 wide, 4 apart.
struct DropFixture {
    // One temporary directory holds the simulated Mac's root as well as the folders and files that
    // the tests drop, and it is declared first so that it outlives everything using it.
    QTemporaryDir dir;
    std::unique_ptr<SimulatedMac> mac = std::make_unique<SimulatedMac>(dir.path());
    Platform platform = mac->platform();
    std::unique_ptr<DockModel> model = std::make_unique<DockModel>(platform);
    // Time moves only when a test calls advance(), so the spring's delay can be checked without
    // waiting. The clock is passed on by reference and has to outlive dropping.
    ui::ManualClock clock;
    QList<DockItem> apps, others;
    QHash<QString, QRectF> frames;
    QList<QUrl> opened;
    std::unique_ptr<DockDropping> dropping;

    // The directory really exists, because a drop moves a file into it. The id comes from idFor(),
    // the same function the tests apply to dropped URLs, so a folder that is dropped onto the dock
    // can be recognised as a tile already there.
    DockItem folder(const QString& name)
    {
        const QString path = dir.filePath(name);
        QDir().mkpath(path);
        const QUrl url = QUrl::fromLocalFile(path);
        return DockItem(DockItem::idFor(url), DockItem::Kind::folder(), name, url);
    }
    static DockItem app(const QString& name)
    {
        const QString path = QStringLiteral("/Applications/") + name + QStringLiteral(".app");
        return DockItem(path, DockItem::Kind::app(), name, QUrl::fromLocalFile(path));
    }
    // The file is closed when f goes out of scope, so its byte is written before the URL is used.
    QUrl file(const QString& name)
    {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write("x");
        return QUrl::fromLocalFile(f.fileName());
    }

    DropFixture()
    {
        // With no modifier reported, a drop onto a folder is a move whatever keys are held while
        // the tests run.
        model->setModifierSource([] { return ModifierFlags(0); });
        apps = { app(QStringLiteral("Finder")), app(QStringLiteral("Mail")) };
        others = { folder(QStringLiteral("Documents")), folder(QStringLiteral("Pictures")),
            DockItem(QStringLiteral("trash"), DockItem::Kind::trash(false), QStringLiteral("Trash"), std::nullopt) };
        for (int i = 0; i < apps.size(); ++i)
            frames.insert(apps[i].id, QRectF(44 * i, 0, 40, 40));
        for (int i = 0; i < others.size(); ++i)
            frames.insert(others[i].id, QRectF(100 + 44 * i, 0, 40, 40));
        // The animation callback applies the changes and discards the completion, so these tests
        // see no state that depends on one having run. The next callback reports no drag inside
        // the dock, and the last records what a spring opens.
        dropping = std::make_unique<DockDropping>(
            *model, clock,
            [this] {
                DockSections s;
                s.apps = apps;
                s.others = others;
                s.frames = frames;
                s.size = 40;
                s.gap = 4;
                return s;
            },
            [](std::optional<ui::Animation>, const std::function<void()>& changes, std::function<void()>) {
                changes();
            },
            [] { return std::optional<DockDrag>(); }, [this](const QUrl& url) { opened.append(url); });
    }
    QPointF centre(const DockItem& item) const { return frames.value(item.id).center(); }
};

} // namespace

class TestDockDropping : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void noFileURLsIsForbiddenAndChangesNothing()
    {
        DropFixture f;
        const QList<QUrl> urls { f.file(QStringLiteral("a.txt")) };
        // The first update sets up a hovered folder and a waiting spring. The second, without
        // URLs, has to answer forbidden yet leave both as they were.
        f.dropping->dropUpdated(f.centre(f.others[0]), urls, false);
        QVERIFY(f.dropping->drop());
        QCOMPARE(f.dropping->dropUpdated(QPointF(300, 20), {}, false), ui::DropOperation::forbidden);
        QVERIFY(f.dropping->drop());
        QVERIFY(f.dropping->isSpringing());
    }

    // Seconds spent over the first folder, then where the pointer goes.
    void springLoading_data()
    {
        QTest::addColumn<double>("hover");
        QTest::addColumn<QString>("then");
        QTest::addColumn<int>("opens");
        QTest::newRow("under a second opens nothing") << 0.9 << "away" << 0;
        QTest::newRow("a second opens it") << 1.0 << "stay" << 1;
        QTest::newRow("staying long opens it once") << 5.0 << "stay" << 1;
        // 0.6 s on the first folder and 0.5 s on the second make 1.1 s, more than the delay of one
        // second. Nothing may be open by then, since the count starts again at the second folder.
        QTest::newRow("moving to another folder starts anew") << 0.6 << "second" << 1;
        QTest::newRow("leaving the dock cancels") << 0.5 << "exit" << 0;
        QTest::newRow("a drop cancels") << 0.5 << "drop" << 0;
    }
    void springLoading()
    {
        QFETCH(double, hover);
        QFETCH(QString, then);
        QFETCH(int, opens);
        DropFixture f;
        const QList<QUrl> urls { f.file(QStringLiteral("a.txt")) };
        const QPointF first = f.centre(f.others[0]);
        // Updates come as the pointer wiggles over the folder.
        for (double t = 0; t < hover; t += 0.1) {
            f.dropping->dropUpdated(first + QPointF(t, 0), urls, false);
            // The last step is cut to what is left, so the time adds up to hover although 0.1 has
            // no exact binary form. The repeated updates also show that wiggling keeps the waiting
            // spring: restarted each time, it would not open after 1.0 s.
            f.clock.advance(std::min(0.1, hover - t));
        }
        if (then == QLatin1String("away")) {
            // Mail ends at 84 and Documents begins at 100, so 95 is over no tile.
            f.dropping->dropUpdated(QPointF(95, 20), urls, false); // the gap before the folder
            QVERIFY(!f.dropping->isSpringing());
        } else if (then == QLatin1String("stay")) {
            f.dropping->dropUpdated(first, urls, false);
        } else if (then == QLatin1String("second")) {
            f.dropping->dropUpdated(f.centre(f.others[1]), urls, false);
            f.clock.advance(0.5);
            QVERIFY(f.opened.isEmpty());
        } else if (then == QLatin1String("exit")) {
            f.dropping->dropExited();
        } else {
            QVERIFY(f.dropping->performDrop(urls));
        }
        // Three more seconds are well past the delay, so a spring that was left waiting would show
        // up in the count, and one that fired twice would give 2. The second folder reaches its
        // full second here.
        f.clock.advance(3);
        QCOMPARE(f.opened.size(), opens);
        if (then == QLatin1String("second"))
            QCOMPARE(f.opened.value(0), *f.others[1].url);
        else if (opens)
            QCOMPARE(f.opened.value(0), *f.others[0].url);
    }

    void dropOntoAFolderFilesIt()
    {
        DropFixture f;
        const QUrl doc = f.file(QStringLiteral("report.txt"));
        QCOMPARE(f.dropping->dropUpdated(f.centre(f.others[0]), { doc }, false), ui::DropOperation::move);
        QVERIFY(f.dropping->performDrop({ doc }));
        // The macro runs the event loop until the file appears or its timeout ends, so the move
        // need not be finished when performDrop() returns.
        QTRY_VERIFY(QFile::exists(f.dir.filePath(QStringLiteral("Documents/report.txt"))));
        QVERIFY(!f.dropping->drop());
        QVERIFY(!f.dropping->isSpringing());
    }

    void dropIntoTheGaps_data()
    {
        QTest::addColumn<bool>("application");
        QTest::addColumn<double>("x");
        // Left of the Finder still means after it: the first place is taken, and the app goes
        // between Finder and Mail.
        QTest::newRow("an app left of everything") << true << -20.0;
        // Pictures spans 144 to 184, so 180 is inside its frame but close to its right edge. That
        // counts as the gap before the Trash, not as a drop into the folder.
        QTest::newRow("a document before the Trash") << false << 180.0;
    }
    void dropIntoTheGaps()
    {
        QFETCH(bool, application);
        QFETCH(double, x);
        DropFixture f;
        const QUrl url = application ? QUrl::fromLocalFile(QStringLiteral("/Applications/Safari.app"))
                                     : f.file(QStringLiteral("notes.txt"));
        QCOMPARE(f.dropping->dropUpdated(QPointF(x, 20), { url }, false), ui::DropOperation::copy);
        // A set section means a gap between tiles; a drop onto a tile would have a target in its
        // place.
        QVERIFY(f.dropping->drop() && f.dropping->drop()->section);
        QVERIFY(f.dropping->performDrop({ url }));
        const QString id = DockItem::idFor(url);
        if (application) {
            QCOMPARE(f.model->arrangement().appOrder, (QStringList { f.apps[0].id, id, f.apps[1].id }));
            // An app has to be marked as kept besides getting its place in the order.
            QVERIFY(f.model->arrangement().kept.contains(id));
        } else {
            // The Trash is left out of the stored order, although it is in the list of others.
            QCOMPARE(f.model->arrangement().otherOrder, (QStringList { f.others[0].id, f.others[1].id, id }));
        }
    }

    void aTileAlreadyInTheDockIsNotInsertedAgain()
    {
        // The pointer is at 180, where a new document is accepted as an insertion. Here the URL is
        // that of the Pictures tile, so inserting it would give the row two tiles with one id; the
        // drop is refused and no order is stored.
        DropFixture f;
        const QList<QUrl> urls { *f.others[1].url };
        QCOMPARE(f.dropping->dropUpdated(QPointF(180, 20), urls, false), ui::DropOperation::forbidden);
        QVERIFY(!f.dropping->performDrop(urls));
        QVERIFY(f.model->arrangement().otherOrder.isEmpty());
    }

    void springTaskEndsWithTheView()
    {
        DropFixture f;
        const QList<QUrl> urls { f.file(QStringLiteral("a.txt")) };
        f.dropping->dropUpdated(f.centre(f.others[0]), urls, false);
        // The spring is still waiting when its owner is destroyed. Advancing 2 s goes past the
        // delay and must neither open the folder nor reach the destroyed object.
        f.dropping.reset();
        f.clock.advance(2);
        QVERIFY(f.opened.isEmpty());
    }
};

VARNET_TEST_GUILESS_MAIN(TestDockDropping)
#include "test_dock_dropping.moc"
