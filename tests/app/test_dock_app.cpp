// The real varnet, offscreen over a temporary root, driven by varnet-sim.
#include "RunningVarnet.h"
#include "WaitFor.h"
#include "model/AutoHide.h"
#include "platform/Preferences.h"
#include "platform/sim/ControlServer.h"
#include "platform/sim/SimulatedMac.h"
#include "platform/sim/SystemApps.h"

#include "TestMain.h"
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <memory>

namespace {

// The running binary with its own settings written before the start.
struct Dock : RunningVarnet {
    // Hides the base's start and calls it with a callback that gets the simulated Mac. Each entry
    // goes into the standard preferences under its key as it stands, and the default empty map
    // writes nothing.
    bool start(const QVariantMap& settings = {})
    {
        return RunningVarnet::start([&](SimulatedMac& mac) {
            for (auto it = settings.begin(); it != settings.end(); ++it)
                mac.preferences().standard().setValue(it.key(), it.value());
        });
    }
    // Only declared here, because its body needs rectOf, which is defined after the struct.
    std::optional<QRectF> windowFrame(const QString& title);
};

// Reads a frame sent as [x, y, width, height]. A missing or short array does not crash: the absent
// numbers read as 0, so a lost frame turns up as an empty rectangle at the origin and fails the
// checks on size.
QRectF rectOf(const QJsonValue& v)
{
    const QJsonArray a = v.toArray();
    return QRectF(a.at(0).toDouble(), a.at(1).toDouble(), a.at(2).toDouble(), a.at(3).toDouble());
}

// Asks the running dock afresh on every call, so it can be polled inside waitFor. The first window
// with the title wins, and a reply that isn't a JSON array counts as no window.
std::optional<QRectF> Dock::windowFrame(const QString& title)
{
    for (const QJsonValue& v : QJsonDocument::fromJson(sim({ QStringLiteral("windows") }).out).array()) {
        const QJsonObject w = v.toObject();
        if (w.value(QStringLiteral("title")).toString() == title)
            return rectOf(w.value(QStringLiteral("frame")));
    }
    return std::nullopt;
}

} // namespace

// Each test starts a Dock of its own, so windows, launched apps and the pointer never carry over
// to the next one. The exception is badRequestsFailClearly, whose rows share m_shared to save a
// start for each row.
class TestDockApp : public QObject {
    Q_OBJECT
    std::unique_ptr<Dock> m_shared;

private Q_SLOTS:
    // Qt Test calls this once after the last test function, so the shared dock ends here and not
    // with the test object. If the rows that use it were not run, the pointer is null and the
    // reset does nothing.
    void cleanupTestCase() { m_shared.reset(); }

    void stateShowsThePlacedPanelAndTheSeededTiles()
    {
        Dock dock;
        QVERIFY(dock.start());
        QJsonObject s;
        // The panel is null in the state until it has been placed. The poll assigns s itself, so
        // the checks below read the very snapshot that ended the wait.
        QVERIFY(waitFor(
            [&] {
                s = dock.state();
                return !s.value(QStringLiteral("panel")).isNull();
            },
            5000));
        // Full width on the bottom edge of the 1440 x 900 screen (the macOS
        // Dock is hidden, so the frame, not the visible frame, is the base).
        const QRectF panel = rectOf(s.value(QStringLiteral("panel")));
        QCOMPARE(panel.left(), 0.0);
        QCOMPARE(panel.width(), 1440.0);
        QCOMPARE(panel.bottom(), 900.0);
        // Loose bounds: the height follows the settings, so this only rules out a collapsed panel
        // or one that takes up half the screen.
        QVERIFY(panel.height() > 50 && panel.height() < 400);
        // The bar sits centred in it, on its bottom, inside the interactive area.
        const QRectF bar = rectOf(s.value(QStringLiteral("bar")));
        const QRectF interactive = rectOf(s.value(QStringLiteral("interactive")));
        // 720 is half of 1440. The bar's frame is in the panel's own space, but the panel starts
        // at x = 0, so the two spaces agree on x here.
        QVERIFY(std::abs(bar.center().x() - 720) < 1);
        // Compared with the panel's height and not its bottom edge, since the bar is measured from
        // the panel's top. In a panel 200 high the bar would have to end above 180 and at most at
        // 200.
        QVERIFY(bar.bottom() <= panel.height() && bar.bottom() > panel.height() - 20);
        QVERIFY(interactive.contains(bar));
        QCOMPARE(s.value(QStringLiteral("isShown")).toBool(), true);
        // Being shown does not mean taking the mouse: clicks pass through the panel until the
        // pointer is over the bar, which pointerOverTheBar checks.
        QCOMPARE(s.value(QStringLiteral("ignoresMouseEvents")).toBool(), true);

        QStringList apps, others;
        for (const QJsonValue& v : s.value(QStringLiteral("apps")).toArray())
            apps.append(v.toObject().value(QStringLiteral("name")).toString());
        for (const QJsonValue& v : s.value(QStringLiteral("others")).toArray())
            others.append(v.toObject().value(QStringLiteral("name")).toString());
        // value() gives an empty string for an index out of range, so an empty list fails the
        // comparison instead of asserting. The same holds for the last of the others, where an
        // empty list asks for index -1.
        QCOMPARE(apps.value(0), QStringLiteral("Finder"));
        QVERIFY(apps.contains(QStringLiteral("Safari")));
        QCOMPARE(others.value(others.size() - 1), QStringLiteral("Trash"));
        const QJsonObject finder = s.value(QStringLiteral("apps")).toArray().at(0).toObject();
        QCOMPARE(finder.value(QStringLiteral("kind")).toString(), QStringLiteral("app"));
        // Tile ids are the Mac's paths, links resolved, and never name the root.
        QCOMPARE(
            finder.value(QStringLiteral("id")).toString(), QStringLiteral("/System/Library/CoreServices/Finder.app"));
        QCOMPARE(dock.tile(QStringLiteral("Safari"))->value(QStringLiteral("id")).toString(),
            QStringLiteral("/System/Volumes/Preboot/Cryptexes/App/System/Applications/Safari.app"));
        // The user's name is read through a second SimulatedMac over the same root, so the
        // expected path follows whatever user that root has.
        QCOMPARE(dock.tile(QStringLiteral("Documents"))->value(QStringLiteral("id")).toString(),
            QStringLiteral("/Users/") + SimulatedMac(dock.dir.path()).places().userName()
                + QStringLiteral("/Documents"));
        QCOMPARE(finder.value(QStringLiteral("running")).toBool(), true);
        QVERIFY(rectOf(finder.value(QStringLiteral("frame"))).width() > 0);
    }

    // The verbs come from the running program and not from a list kept here, so a verb added
    // without a word in the README fails this test.
    void readmeNamesEveryVerb()
    {
        Dock dock;
        QVERIFY(dock.start());
        const RunningVarnet::Run verbs = dock.sim({ QStringLiteral("verbs") });
        QCOMPARE(verbs.code, 0);
        // The macro is the directory of this test's source, tests/app, so two levels up is the top
        // of the project.
        QFile readme(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../../README.md"));
        QVERIFY(readme.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(readme.readAll());
        const QJsonArray names = QJsonDocument::fromJson(verbs.out).array();
        // Without this, an empty or unreadable reply would leave the loop nothing to check and the
        // test would pass.
        QVERIFY(names.size() > 10);
        QStringList missing;
        for (const QJsonValue& v : names) {
            // As a person would look it up: `verb` or `verb ARG...`.
            const QString verb = v.toString();
            // The backtick before and the backtick or space after keep one verb from standing in
            // for another: `windows` in the README does not count as a mention of window.
            if (!text.contains(u'`' + verb + u'`') && !text.contains(u'`' + verb + u' '))
                missing.append(verb);
        }
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("README lacks: ") + missing.join(u' ')));
    }

    void launchingMakesTheTileRunningAndBadgesShow()
    {
        Dock dock;
        QVERIFY(dock.start());
        QCOMPARE(dock.tile(QStringLiteral("Safari"))->value(QStringLiteral("running")).toBool(), false);
        QCOMPARE(dock.sim({ QStringLiteral("launch"), QStringLiteral("com.apple.Safari") }).code, 0);
        // Polled, because the command's reply does not promise that the tile has caught up with
        // the launch.
        QVERIFY(waitFor(
            [&] { return dock.tile(QStringLiteral("Safari"))->value(QStringLiteral("running")).toBool(); }, 5000));
        QCOMPARE(
            dock.sim({ QStringLiteral("badge"), QStringLiteral("com.apple.Safari"), QStringLiteral("7") }).code, 0);
        // Compared as a JSON string, so a badge sent as the number 7 would not match.
        QVERIFY(waitFor(
            [&] {
                return dock.tile(QStringLiteral("Safari"))->value(QStringLiteral("badge"))
                    == QJsonValue(QStringLiteral("7"));
            },
            5000));
        // Quitting clears the running mark but leaves the tile, which the polls here go on
        // reading.
        QCOMPARE(dock.sim({ QStringLiteral("quit"), QStringLiteral("com.apple.Safari") }).code, 0);
        QVERIFY(waitFor(
            [&] { return !dock.tile(QStringLiteral("Safari"))->value(QStringLiteral("running")).toBool(); }, 5000));

        // By the path the Dock keeps, a link to the cryptex: the same tile runs.
        QCOMPARE(dock.sim({ QStringLiteral("launch"), QStringLiteral("/Applications/Safari.app") }).code, 0);
        QVERIFY(waitFor(
            [&] { return dock.tile(QStringLiteral("Safari"))->value(QStringLiteral("running")).toBool(); }, 5000));
        // Each comparison adds 0 or 1. Had the launch by the link's path been taken for another
        // app, a second Safari tile would make this 2.
        int safaris = 0;
        for (const QJsonValue& v : dock.state().value(QStringLiteral("apps")).toArray())
            safaris += v.toObject().value(QStringLiteral("name")).toString() == QLatin1String("Safari");
        QCOMPARE(safaris, 1);
    }

    void pointerOverTheBar_data()
    {
        QTest::addColumn<bool>("magnification");
        QTest::newRow("magnifies") << true;
        QTest::newRow("stays flat") << false;
    }
    void pointerOverTheBar()
    {
        QFETCH(bool, magnification);
        Dock dock;
        // Size and amount are fixed here, so that the growth looked for below doesn't hang on the
        // defaults.
        QVERIFY(dock.start({ { QStringLiteral("dockMagnification"), magnification },
            { QStringLiteral("iconSize"), 48.0 }, { QStringLiteral("magnificationAmount"), 2.0 } }));
        QJsonObject s;
        QVERIFY(waitFor(
            [&] {
                s = dock.state();
                return !s.value(QStringLiteral("panel")).isNull();
            },
            5000));
        const QRectF panel = rectOf(s.value(QStringLiteral("panel")));
        const QRectF bar = rectOf(s.value(QStringLiteral("bar")));
        const QRectF safari = rectOf(dock.tile(QStringLiteral("Safari"))->value(QStringLiteral("frame")));
        const double restingWidth = safari.width();
        // Over Safari's column, in the middle of the bar's height.
        QPointF at(panel.left() + bar.left() + safari.center().x(), panel.top() + bar.center().y());
        // QString::number keeps six significant digits, so 612.34567 goes out as 612.346. Rounding
        // the expected point the same way lets the exact comparisons below hold.
        at = QPointF(QString::number(at.x()).toDouble(), QString::number(at.y()).toDouble()); // as sent
        QCOMPARE(dock.sim({ QStringLiteral("pointer"), QString::number(at.x()), QString::number(at.y()) }).code, 0);
        // Read once, without waiting: the pointer command must have taken full effect by the time
        // it returns.
        s = dock.state();
        QCOMPARE(s.value(QStringLiteral("ignoresMouseEvents")).toBool(), false);
        // Reported where `pointer` took it; the dock's own space has the panel's top-left as origin.
        QCOMPARE(s.value(QStringLiteral("pointer")).toArray(), (QJsonArray { at.x(), at.y() }));
        QCOMPARE(s.value(QStringLiteral("pointerInDock")).toArray(),
            (QJsonArray { at.x() - panel.left(), at.y() - panel.top() }));
        // Half as wide again lies between the resting tile and the amount of 2.0, so a tile
        // resting at 48 must pass 72. In the flat row running out of time is the wanted result,
        // which is why that wait is cut to 500 ms.
        const bool grew = waitFor(
            [&] {
                return rectOf(dock.tile(QStringLiteral("Safari"))->value(QStringLiteral("frame"))).width()
                    > restingWidth * 1.5;
            },
            magnification ? 5000 : 500);
        QCOMPARE(grew, magnification);

        // Away again: the panel lets the mouse through and the pointer is gone.
        QCOMPARE(dock.sim({ QStringLiteral("pointer"), QStringLiteral("700"), QStringLiteral("300") }).code, 0);
        s = dock.state();
        QCOMPARE(s.value(QStringLiteral("ignoresMouseEvents")).toBool(), true);
        QCOMPARE(s.value(QStringLiteral("pointer")).toArray(), (QJsonArray { 700, 300 }));
        QVERIFY(s.value(QStringLiteral("pointerInDock")).isNull());
    }

    void autoHideRevealsAtTheEdgeAndHidesAfterLeaving()
    {
        Dock dock;
        QVERIFY(dock.start(
            { { QStringLiteral("autoHides"), true }, { QStringLiteral("iconSize"), 48.0 } })); // not a first start
        QJsonObject s;
        QVERIFY(waitFor(
            [&] {
                s = dock.state();
                return !s.value(QStringLiteral("panel")).isNull();
            },
            5000));
        const QRectF panel = rectOf(s.value(QStringLiteral("panel")));
        const QRectF bar = rectOf(s.value(QStringLiteral("bar")));
        // The bar's centre moved from the panel's space to the screen's. The same column serves
        // for leaving and for returning, so only the height of the pointer decides.
        const QString x = QString::number(panel.left() + bar.center().x());
        // Away from the dock it goes; the bottom row under the bar brings it back.
        QCOMPARE(dock.sim({ QStringLiteral("pointer"), x, QStringLiteral("200") }).code, 0);
        QVERIFY(waitFor([&] { return !dock.state().value(QStringLiteral("isShown")).toBool(); }, 3000));
        // 899 is the last row of a screen 900 high, and x = 5 is far left of the centred bar.
        // Touching the edge alone must not reveal the dock.
        QCOMPARE(dock.sim({ QStringLiteral("pointer"), QStringLiteral("5"), QStringLiteral("899") }).code, 0);
        // Nothing tells that a reveal will not come: a wrong one would come one
        // reveal delay after the move, so waiting a little longer shows it.
        QTest::qWait(int(AutoHide::Timing().revealDelay * 1000) + 160);
        QCOMPARE(dock.state().value(QStringLiteral("isShown")).toBool(), false); // beside the bar
        QCOMPARE(dock.sim({ QStringLiteral("pointer"), x, QStringLiteral("899") }).code, 0);
        QVERIFY(waitFor([&] { return dock.state().value(QStringLiteral("isShown")).toBool(); }, 3000));
        QCOMPARE(dock.sim({ QStringLiteral("pointer"), x, QStringLiteral("200") }).code, 0);
        QVERIFY(waitFor([&] { return !dock.state().value(QStringLiteral("isShown")).toBool(); }, 3000));
    }

    // In each row, says is a fragment to be found in the error output and not the whole message,
    // so the wording around it may change.
    void badRequestsFailClearly_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        QTest::newRow("unknown verb") << QStringList { "fly" } << "unknown verb";
        QTest::newRow("pointer without numbers") << QStringList { "pointer", "x", "3" } << "usage: pointer X Y";
        QTest::newRow("pointer not finite") << QStringList { "pointer", "inf", "3" } << "usage: pointer X Y";
        QTest::newRow("launch of nothing") << QStringList { "launch", "com.example.None" } << "com.example.None";
        QTest::newRow("launch without id") << QStringList { "launch" } << "usage: launch ID";
        // Climbs above the root by its dots, while the next row leaves it through a link. Both
        // must be refused with the same words.
        QTest::newRow("launch above the root")
            << QStringList { "launch", "/../../bin/sh" } << "not a place on this Mac";
        QTest::newRow("launch through a link out") << QStringList { "launch", "/out/sh" } << "not a place on this Mac";
        // This path does lie inside the root, so it gets past the check on places and fails only
        // because it is no app.
        QTest::newRow("launch of a path that is no app") << QStringList { "launch", "/Users" } << "can't be opened";
        QTest::newRow("quit of an app not running") << QStringList { "quit", "com.apple.Mail" } << "not running";
        QTest::newRow("activate of an app not running")
            << QStringList { "activate", "com.apple.Mail" } << "not running";
        QTest::newRow("window of an app not running")
            << QStringList { "window", "com.apple.Mail", "A" } << "not running";
        // The order is x, y, width, height, so the zero here is the width.
        QTest::newRow("window with a bad frame")
            << QStringList { "window", "com.apple.finder", "A", "--frame", "1,2,0,4" } << "bad frame";
        QTest::newRow("window with an unknown flag")
            << QStringList { "window", "com.apple.finder", "A", "--big" } << "usage: window";
        QTest::newRow("badge without text") << QStringList { "badge", "com.apple.Safari" } << "usage: badge";
        QTest::newRow("state with arguments") << QStringList { "state", "now" } << "no arguments";
    }
    void badRequestsFailClearly()
    {
        if (!m_shared) { // one dock serves every row
            m_shared = std::make_unique<Dock>();
            QVERIFY(m_shared->start());
        }
        // The link below is what the row with /out/sh goes through. It is asked for again on every
        // row; once it exists the call just returns false, which is ignored.
        Dock* dock = m_shared.get();
        // A link from inside the Mac to this machine's own programs.
        QFile::link(QStringLiteral("/bin"), dock->dir.filePath(QStringLiteral("out")));
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        const RunningVarnet::Run result = dock->sim(args);
        // Both halves matter to a script: the exit code tells it that the request failed, and the
        // error output tells why.
        QVERIFY(result.code != 0);
        QVERIFY2(result.err.contains(says.toUtf8()), result.err.constData());
    }

    void windowsOpenMinimizedWithTheirFrames()
    {
        Dock dock;
        QVERIFY(dock.start());
        const RunningVarnet::Run opened
            = dock.sim({ QStringLiteral("window"), QStringLiteral("com.apple.finder"), QStringLiteral("Notes"),
                QStringLiteral("--minimized"), QStringLiteral("--frame"), QStringLiteral("10,40,500,300") });
        QCOMPARE(opened.code, 0);
        const QJsonArray windows = QJsonDocument::fromJson(dock.sim({ QStringLiteral("windows") }).out).array();
        // Guards the loop: if no window had the title, none of the checks inside would run.
        bool found = false;
        for (const QJsonValue& v : windows) {
            const QJsonObject w = v.toObject();
            if (w.value(QStringLiteral("title")).toString() != QLatin1String("Notes"))
                continue;
            found = true;
            QCOMPARE(w.value(QStringLiteral("minimized")).toBool(), true);
            // A window opened minimised still reports the frame it was given, not that of its
            // tile.
            QCOMPARE(rectOf(w.value(QStringLiteral("frame"))), QRectF(10, 40, 500, 300));
        }
        QVERIFY(found);
        // A minimised window gets a tile of its own.
        QVERIFY(waitFor([&] { return dock.tile(QStringLiteral("Notes")).has_value(); }, 5000));
    }

    void maximisedWindowEndsAtTheDocksTop()
    {
        Dock dock;
        QVERIFY(dock.start());
        QCOMPARE(dock.sim({ QStringLiteral("launch"), QStringLiteral("com.apple.Safari") }).code, 0);
        // From 25 down by 875 is 900, so the window is asked to reach the very bottom of the
        // screen, behind the dock.
        QVERIFY(dock.sim({ QStringLiteral("window"), QStringLiteral("com.apple.Safari"), QStringLiteral("Wide"),
                             QStringLiteral("--frame"), QStringLiteral("0,25,1440,875") })
                    .code
            == 0);
        const QJsonObject s = dock.state();
        // The bar's top is measured within the panel, so the panel's own top is added: 700 and 130
        // would make 830.
        const double dockTop
            = rectOf(s.value(QStringLiteral("panel"))).top() + rectOf(s.value(QStringLiteral("bar"))).top();
        // Also catches a state without frames, which would give 0 here.
        QVERIFY(dockTop > 700 && dockTop < 900);
        std::optional<QRectF> frame;
        // The dock shortens the window after it has opened, hence the wait, and a difference of
        // one point is let through. The last frame seen stays in frame for the message and the
        // checks after it.
        QVERIFY2(waitFor(
                     [&] {
                         frame = dock.windowFrame(QStringLiteral("Wide"));
                         return frame && std::abs(frame->bottom() - dockTop) <= 1;
                     },
                     5000),
            qPrintable(frame ? QStringLiteral("bottom %1, dock top %2").arg(frame->bottom()).arg(dockTop)
                             : QStringLiteral("no window")));
        // Only the bottom edge may move: the top and the full width stay as asked.
        QCOMPARE(frame->top(), 25.0);
        QCOMPARE(frame->width(), 1440.0);
    }

    void fullScreenHidesTheDockAndLeavingBringsItBack()
    {
        Dock dock;
        QVERIFY(dock.start());
        QCOMPARE(dock.sim({ QStringLiteral("launch"), QStringLiteral("com.apple.Safari") }).code, 0);
        const RunningVarnet::Run opened = dock.sim({ QStringLiteral("window"), QStringLiteral("com.apple.Safari"),
            QStringLiteral("Film"), QStringLiteral("--frame"), QStringLiteral("100,100,800,500") });
        QCOMPARE(opened.code, 0);
        // The fullscreen verb takes a window's number, not its title, and the reply to opening the
        // window carries it.
        const QString number
            = QString::number(QJsonDocument::fromJson(opened.out).object().value(QStringLiteral("window")).toInt());
        QCOMPARE(dock.sim({ QStringLiteral("activate"), QStringLiteral("com.apple.Safari") }).code, 0);
        QCOMPARE(dock.sim({ QStringLiteral("fullscreen"), number, QStringLiteral("on") }).code, 0);
        // The default is the opposite of what is awaited, here and in the wait for the dock's
        // return, so a state without isShown can't end either wait.
        QVERIFY(waitFor([&] { return !dock.state().value(QStringLiteral("isShown")).toBool(true); }, 5000));
        QCOMPARE(dock.sim({ QStringLiteral("fullscreen"), number, QStringLiteral("off") }).code, 0);
        QVERIFY(waitFor([&] { return dock.state().value(QStringLiteral("isShown")).toBool(false); }, 5000));
    }

    void shortcutTilesTwoWindowsAndPassesWithOne()
    {
        Dock dock;
        QVERIFY(dock.start());
        const QStringList leftKey { QStringLiteral("key"), QStringLiteral("123"), QStringLiteral("--control"),
            QStringLiteral("--shift") };
        // A launch opens the app's one window: nothing to tile, so the key goes on to the app.
        QCOMPARE(dock.sim({ QStringLiteral("launch"), QStringLiteral("com.apple.Safari") }).code, 0);
        // The key's reply says whether the app got it. The default given to toBool is again the
        // wrong answer, so an unreadable reply fails both here and in the second press.
        QJsonObject reply = QJsonDocument::fromJson(dock.sim(leftKey).out).object();
        QCOMPARE(reply.value(QStringLiteral("delivered")).toBool(false), true);

        QCOMPARE(dock.sim({ QStringLiteral("launch"), QStringLiteral("com.apple.mail") }).code, 0);
        QCOMPARE(dock.sim({ QStringLiteral("activate"), QStringLiteral("com.apple.mail") }).code, 0);
        // With a second window open the dock keeps the key for itself, so it is not delivered to
        // Mail.
        reply = QJsonDocument::fromJson(dock.sim(leftKey).out).object();
        QCOMPARE(reply.value(QStringLiteral("delivered")).toBool(true), false);
        std::optional<QRectF> one, two;
        // Either window may take the left half. The wait ends once one starts at 0 and the other
        // elsewhere, so two windows still lying on each other don't count.
        QVERIFY(waitFor(
            [&] {
                one = dock.windowFrame(QStringLiteral("Safari"));
                two = dock.windowFrame(QStringLiteral("Mail"));
                return one && two && (one->left() == 0 || two->left() == 0) && one->left() != two->left();
            },
            5000));
        // Side by side, splitting the width between them, both from the menu bar down.
        QCOMPARE(one->width() + two->width(), 1440.0);
        // The smaller right edge must meet the larger left edge. For 0 to 720 and 720 to 1440 both
        // are 720, and a gap or an overlap would make them differ.
        QCOMPARE(std::min(one->right(), two->right()), std::max(one->left(), two->left()));
        QCOMPARE(one->top(), 25.0);
        QCOMPARE(two->top(), 25.0);
    }
};

// The moc file has to be included after it because the Q_OBJECT class is defined in this source
// file and not in a header.
VARNET_TEST_MAIN(TestDockApp)
#include "test_dock_app.moc"
