// varnet-render draws a seeded Mac's dock into a PNG of the asked width.

#include "TestMain.h"
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// With VARNET_BIN_DIR unset this is /varnet-render, and the tests skip themselves when no such
// file exists.
QString renderTool()
{
    return qEnvironmentVariable("VARNET_BIN_DIR") + QStringLiteral("/varnet-render");
}

// Runs the renderer over a root in `dir`; returns its exit code.
int render(const QTemporaryDir& dir, const QStringList& args)
{
    QProcess p;
    // The root lies inside the caller's temporary directory, so no test sees another's Mac. Width
    // 900 at scale 1 is fixed here because the tests read pixels at set places, such as x = 450
    // for the middle.
    p.start(renderTool(),
        QStringList { QStringLiteral("--root"), dir.filePath(QStringLiteral("mac")), QStringLiteral("--width"),
            QStringLiteral("900"), QStringLiteral("--scale"), QStringLiteral("1") }
            + args);
    // Reached when the tool did not start as well as when it ran over a minute; -1 matches neither
    // of the codes the tests expect, 0 and 2.
    if (!p.waitForFinished(60000))
        return -1;
    return p.exitCode();
}

// How many pixels of two same-sized pictures differ within a band of rows.
int differing(const QImage& a, const QImage& b, int top, int bottom)
{
    int n = 0;
    // `bottom` itself is not included. `b` is read at the coordinates of `a`, so a smaller `b`
    // would be read outside its bounds.
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

} // namespace

// The renderer runs as a process of its own, so the tests judge it by its exit code and the PNGs
// it leaves: 0 with pictures for a good call, 2 and no picture for a refused one. Each test works
// in a temporary directory that goes away with it.
class TestRenderTool : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rendersTheSeededDock()
    {
        QTemporaryDir dir;
        const QString tool = qEnvironmentVariable("VARNET_BIN_DIR") + QStringLiteral("/varnet-render");
        if (!QFileInfo::exists(tool))
            QSKIP("varnet-render is not built");
        const QString out = dir.filePath(QStringLiteral("dock.png"));
        QProcess p;
        p.start(tool,
            { QStringLiteral("--root"), dir.filePath(QStringLiteral("mac")), QStringLiteral("--theme"),
                QStringLiteral("glass"), QStringLiteral("--width"), QStringLiteral("1000"), QStringLiteral("--scale"),
                QStringLiteral("1"), QStringLiteral("--out"), out });
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        // A missing or unreadable file loads as a null image of width 0, so the width check below
        // catches that too.
        const QImage img(out);
        QCOMPARE(img.width(), 1000);
        QVERIFY(img.height() > 60);
        // The translucent bar near the bottom middle, nothing in the top corner.
        QVERIFY(img.pixelColor(500, img.height() - 8).alpha() > 40);
        QCOMPARE(img.pixelColor(2, 2).alpha(), 0);
    }

    void refusesBadArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no output") << QStringList {};
        // Theme names are case-sensitive: "glass" is accepted in the other tests.
        QTest::newRow("unknown theme") << QStringList { QStringLiteral("--theme"), QStringLiteral("Glass") };
        QTest::newRow("bad width") << QStringList { QStringLiteral("--width"), QStringLiteral("wide") };
        QTest::newRow("bad pointer") << QStringList { QStringLiteral("--pointer"), QStringLiteral("12") };
    }
    void refusesBadArguments()
    {
        QFETCH(QStringList, args);
        QTemporaryDir dir;
        const QString tool = qEnvironmentVariable("VARNET_BIN_DIR") + QStringLiteral("/varnet-render");
        if (!QFileInfo::exists(tool))
            QSKIP("varnet-render is not built");
        // Built by hand, not with render(), which would put a good --width ahead of the bad one
        // under test.
        QStringList all { QStringLiteral("--root"), dir.filePath(QStringLiteral("mac")) };
        // The empty row is the case of the missing --out itself. The other rows get an output
        // path, so that only their own bad argument can be the reason for the refusal.
        if (!args.isEmpty())
            all << QStringLiteral("--out") << dir.filePath(QStringLiteral("x.png"));
        QProcess p;
        p.start(tool, all + args);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("x.png"))));
    }

    // The balloons' breezes come on the wall clock's half minutes: a seeded
    // picture starts its clock 12 s after the day's midnight, so a breeze falls
    // on the same frame in every run (here 16 s after the pictures' times start).
    void seededBreezesComeOutTheSame()
    {
        QTemporaryDir dir;
        if (!QFileInfo::exists(renderTool()))
            QSKIP("varnet-render is not built");
        // One run writes four pictures. With the breeze at 16 s, the one at 15 s comes before it
        // and those at 17, 18.5 and 21 s after its start.
        auto run = [&](const QString& name) {
            return render(dir,
                { QStringLiteral("--theme"), QStringLiteral("balloon"), QStringLiteral("--seed"), QStringLiteral("3"),
                    QStringLiteral("--at"), QStringLiteral("15,17,18.5,21"), QStringLiteral("--out"),
                    dir.filePath(name + QStringLiteral(".png")) });
        };
        QCOMPARE(run(QStringLiteral("a")), 0);
        // Puts the second run in another second of the real clock. A renderer that took its time
        // from there would draw the balloons differently.
        QTest::qWait(1300);
        QCOMPARE(run(QStringLiteral("b")), 0);
        for (const char* at : { "15", "17", "18.5", "21" }) {
            const QImage a(dir.filePath(QStringLiteral("a@%1.png").arg(QLatin1String(at))));
            const QImage b(dir.filePath(QStringLiteral("b@%1.png").arg(QLatin1String(at))));
            // Two null images compare equal, so without this check a run that wrote nothing would
            // pass.
            QVERIFY(!a.isNull());
            QVERIFY2(a == b, at);
        }
        // The breeze sways the balloons: the frames are not all the same.
        QVERIFY(QImage(dir.filePath(QStringLiteral("a@15.png"))) != QImage(dir.filePath(QStringLiteral("a@17.png"))));
    }

    void glitterIsNotGlass()
    {
        QTemporaryDir dir;
        if (!QFileInfo::exists(renderTool()))
            QSKIP("varnet-render is not built");
        for (const QString& theme : { QStringLiteral("glass"), QStringLiteral("glitter") })
            QCOMPARE(render(dir,
                         { QStringLiteral("--theme"), theme, QStringLiteral("--seed"), QStringLiteral("1"),
                             QStringLiteral("--out"), dir.filePath(theme + QStringLiteral(".png")) }),
                0);
        const QImage glass(dir.filePath(QStringLiteral("glass.png")));
        const QImage glitter(dir.filePath(QStringLiteral("glitter.png")));
        // With equal widths x = 450 is the middle of both. The heights differ, so the samples
        // below are taken 10 rows up from each bottom edge.
        QCOMPARE(glass.width(), glitter.width());
        // The velvet bar is opaque where glass is see-through, and glitter keeps
        // a band above the bar for what flies.
        const QColor velvet = glitter.pixelColor(450, glitter.height() - 10);
        QVERIFY2(velvet.alpha() > 240, qPrintable(velvet.name(QColor::HexArgb)));
        QVERIFY(glass.pixelColor(450, glass.height() - 10).alpha() < 200);
        QVERIFY(glitter.height() > glass.height());
    }

    // A press on a tile plays on the stepped clock: glitter flies above the bar,
    // moves from one picture to the next, and is gone once the click's ten
    // seconds are over; with the same seed the pictures come out the same.
    void scriptsPlayOnSteppedTime()
    {
        QTemporaryDir dir;
        if (!QFileInfo::exists(renderTool()))
            QSKIP("varnet-render is not built");
        QFile script(dir.filePath(QStringLiteral("press.txt")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("# a click on the first tile, then the pointer leaves\n"
                     "0.1 press 0\n"
                     "0.3 release\n"
                     "0.4 pointer off\n");
        // Closing writes the buffered text out; the renderer, another process, could otherwise
        // read an empty script.
        script.close();
        // The times are out of order on purpose of the check: 0.2 must still show the tile held,
        // between the press at 0.1 and the release at 0.3. At 0.6 the pointer has left, and 12
        // lies past the ten seconds, which end by about 10.3.
        auto run = [&](const QString& name) {
            return render(dir,
                { QStringLiteral("--theme"), QStringLiteral("glitter"), QStringLiteral("--seed"), QStringLiteral("5"),
                    QStringLiteral("--script"), script.fileName(), QStringLiteral("--at"), QStringLiteral("0.6,0.2,12"),
                    QStringLiteral("--out"), dir.filePath(name + QStringLiteral(".png")) });
        };
        QCOMPARE(run(QStringLiteral("a")), 0);
        QCOMPARE(run(QStringLiteral("b")), 0);
        const QImage early(dir.filePath(QStringLiteral("a@0.2.png")));
        const QImage later(dir.filePath(QStringLiteral("a@0.6.png")));
        const QImage rest(dir.filePath(QStringLiteral("a@12.png")));
        QVERIFY(!early.isNull() && !later.isNull() && !rest.isNull());
        QCOMPARE(QImage(dir.filePath(QStringLiteral("b@0.6.png"))), later);

        // The band above the bar holds only glitter and hover labels; the
        // pointer has left, so at rest it is empty.
        const int band = early.height() / 2;
        // Counts pixels with any ink at all, however faint, so a count of 0 means a fully
        // transparent band.
        auto drawnIn = [&](const QImage& img) {
            int n = 0;
            for (int y = 0; y < band; ++y)
                for (int x = 0; x < img.width(); ++x)
                    n += qAlpha(img.pixel(x, y)) > 0;
            return n;
        };
        QVERIFY2(drawnIn(early) > 20, "glitter thrown up by the press");
        QVERIFY2(drawnIn(later) > 20, "still in the air");
        // The two counts above would also pass with glitter frozen in the air; only comparing the
        // pictures shows that it moves.
        QVERIFY2(differing(early, later, 0, band) > 20, "and moving");
        QCOMPARE(drawnIn(rest), 0);
        // Back at rest, once the click's ten seconds are over.
        QCOMPARE(render(dir,
                     { QStringLiteral("--theme"), QStringLiteral("glitter"), QStringLiteral("--seed"),
                         QStringLiteral("5"), QStringLiteral("--out"), dir.filePath(QStringLiteral("still.png")) }),
            0);
        // Drawn without a script and without --at, so the name stays still.png. Matching it pixel
        // for pixel shows that the click left no trace in the bar either, not just in the band.
        const QImage still(dir.filePath(QStringLiteral("still.png")));
        // The loop reads both pictures at the same coordinates, so the sizes have to agree first.
        QCOMPARE(still.size(), rest.size());
        // Grows to the box around all differing pixels, so that a failure tells where to look:
        // differences at (3, 4) and (5, 4) give 3,4 3x1. It stays empty when the pictures match.
        QRect changed;
        for (int y = 0; y < rest.height(); ++y)
            for (int x = 0; x < rest.width(); ++x)
                if (rest.pixel(x, y) != still.pixel(x, y))
                    changed |= QRect(x, y, 1, 1);
        QVERIFY2(changed.isEmpty(),
            qPrintable(QStringLiteral("differs in %1,%2 %3x%4")
                           .arg(changed.x())
                           .arg(changed.y())
                           .arg(changed.width())
                           .arg(changed.height())));
    }

    // Launches name a bundle identifier or the bundle's path on the Mac.
    void launchesByThePathOnTheMac()
    {
        QTemporaryDir dir;
        if (!QFileInfo::exists(renderTool()))
            QSKIP("varnet-render is not built");
        QFile script(dir.filePath(QStringLiteral("s.txt")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The first path has a space in it, so the verb must take the rest of its line as one
        // path. Both name apps of the seeded Mac under --root, not of the machine that runs the
        // test.
        script.write("0.1 launch /System/Applications/App Store.app\n0.2 launch /Applications/Safari.app\n");
        script.close();
        const QString out = dir.filePath(QStringLiteral("x.png"));
        QCOMPARE(render(dir, { QStringLiteral("--script"), script.fileName(), QStringLiteral("--out"), out }), 0);
        QVERIFY(QFileInfo::exists(out));
    }

    void refusesBadScripts_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("no time") << QByteArray("soon press 0");
        QTest::newRow("negative time") << QByteArray("-1 press 0");
        QTest::newRow("unknown verb") << QByteArray("1 jump");
        // Tiles count from 0, so -1 is below the first.
        QTest::newRow("bad index") << QByteArray("1 press -1");
        QTest::newRow("bad point") << QByteArray("1 pointer 3");
        // Well formed, and wrong only because the dock has fewer tiles.
        QTest::newRow("no such tile") << QByteArray("1 click 999");
        // The dots climb out of the root; such a path is refused even if the file exists on the
        // host.
        QTest::newRow("launch above the root") << QByteArray("0.5 launch /../../bin/sh");
        QTest::newRow("launch of an app not installed") << QByteArray("0.5 launch /Applications/Slack.app");
    }
    void refusesBadScripts()
    {
        QFETCH(QByteArray, line);
        QTemporaryDir dir;
        if (!QFileInfo::exists(renderTool()))
            QSKIP("varnet-render is not built");
        QFile script(dir.filePath(QStringLiteral("s.txt")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(line + '\n');
        script.close();
        const QString out = dir.filePath(QStringLiteral("x.png"));
        QCOMPARE(render(dir, { QStringLiteral("--script"), script.fileName(), QStringLiteral("--out"), out }), 2);
        // A script that fails must leave no picture behind, whichever line or tile was at fault.
        QVERIFY(!QFileInfo::exists(out));
    }

    void refusesBadTimes_data()
    {
        QTest::addColumn<QString>("at");
        QTest::newRow("word") << QStringLiteral("later");
        QTest::newRow("negative") << QStringLiteral("-2");
        // 4000 s is past the 3600 s of an hour.
        QTest::newRow("over an hour") << QStringLiteral("4000");
        // A lone comma separates two empty entries, so the list holds no time at all.
        QTest::newRow("nothing") << QStringLiteral(",");
    }
    void refusesBadTimes()
    {
        QFETCH(QString, at);
        QTemporaryDir dir;
        if (!QFileInfo::exists(renderTool()))
            QSKIP("varnet-render is not built");
        QCOMPARE(
            render(dir, { QStringLiteral("--at"), at, QStringLiteral("--out"), dir.filePath(QStringLiteral("x.png")) }),
            2);
        QVERIFY(QDir(dir.path()).entryList({ QStringLiteral("x*.png") }).isEmpty());
    }
};

VARNET_TEST_MAIN(TestRenderTool)
#include "test_render_tool.moc"
