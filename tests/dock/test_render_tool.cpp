// varnet-render draws a seeded Mac's dock into a PNG of the asked width.

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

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
        p.start(tool, {QStringLiteral("--root"), dir.filePath(QStringLiteral("mac")), QStringLiteral("--theme"),
                       QStringLiteral("glass"), QStringLiteral("--width"), QStringLiteral("1000"),
                       QStringLiteral("--scale"), QStringLiteral("1"), QStringLiteral("--out"), out});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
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
        QTest::newRow("no output") << QStringList{};
        QTest::newRow("unknown theme") << QStringList{QStringLiteral("--theme"), QStringLiteral("Glass")};
        QTest::newRow("bad width") << QStringList{QStringLiteral("--width"), QStringLiteral("wide")};
        QTest::newRow("bad pointer") << QStringList{QStringLiteral("--pointer"), QStringLiteral("12")};
    }
    void refusesBadArguments()
    {
        QFETCH(QStringList, args);
        QTemporaryDir dir;
        const QString tool = qEnvironmentVariable("VARNET_BIN_DIR") + QStringLiteral("/varnet-render");
        if (!QFileInfo::exists(tool))
            QSKIP("varnet-render is not built");
        QStringList all{QStringLiteral("--root"), dir.filePath(QStringLiteral("mac"))};
        if (!args.isEmpty())
            all << QStringLiteral("--out") << dir.filePath(QStringLiteral("x.png"));
        QProcess p;
        p.start(tool, all + args);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("x.png"))));
    }
};

QTEST_MAIN(TestRenderTool)
#include "test_render_tool.moc"
