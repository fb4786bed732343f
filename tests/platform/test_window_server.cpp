/*
 * Drives a simulated Mac through its window-server and accessibility interfaces and compares what
 * they report with the state set up behind them. Tests that need a machine build a fresh Mac over
 * a temporary directory, launch small bundles through its workspace, then read the result back as
 * window dictionaries or accessibility elements. The tests of number and rectangle parsing need no
 * machine and work on bare variants. Within a test the order of steps matters, because later
 * expectations rest on windows opened, badges set or trust withdrawn earlier.
 */
#include "BundleFixture.h"

#include "platform/sim/SimulatedMac.h"

#include "TestMain.h"
#include <QPointF>
#include <QSignalSpy>
#include <QSizeF>
#include <QTemporaryDir>

#include <cmath>

namespace {

// Members are destroyed in reverse order, so the simulated machine goes before the temporary
// directory that it was built on is removed. Keep dir declared ahead of mac.
struct Mac {
    QTemporaryDir dir;
    std::unique_ptr<SimulatedMac> mac;
    QString safari, notes, terminal;

    // The bundles are written first, so they are already on disk when SimulatedMac is constructed
    // over the same root.
    Mac()
    {
        const QString apps = dir.path() + QStringLiteral("/Applications");
        safari = makeBundle(apps, QStringLiteral("Safari.app"), QStringLiteral("com.apple.Safari"));
        notes = makeBundle(apps, QStringLiteral("Notes.app"), QStringLiteral("com.apple.Notes"));
        terminal = makeBundle(apps, QStringLiteral("Terminal.app"), QStringLiteral("com.apple.Terminal"));
        mac = std::make_unique<SimulatedMac>(dir.path());
    }
    SimWorkspace& ws() { return mac->workspace(); }
    SimAccessibility& ax() { return mac->accessibility(); }
    SimRunningApplicationPtr launch(const QString& path) { return ws().launch(QUrl::fromLocalFile(path)); }
};

QVariantMap fileTile(const QString& path, const QString& type = QStringLiteral("file-tile"))
{
    return { { "tile-type", type },
        { "tile-data",
            QVariantMap { { "file-data",
                QVariantMap { { "_CFURLString", QUrl::fromLocalFile(path + u'/').toString() },
                    { "_CFURLStringType", 15 } } } } } };
}

// Reduces a window list to its titles, keeping the order, so that a test row can state
// front-to-back order as plain strings. Desktop windows are recognised by layer and not by title.
QStringList titles(const QVariantList& list)
{
    QStringList out;
    for (const QVariant& v : list) {
        const QVariantMap w = v.toMap();
        if (w.value(QString::fromLatin1(WindowInfo::ownerName)).toString() == QLatin1String("Window Server"))
            continue; // the menu bar
        out.append(w.value(QString::fromLatin1(WindowInfo::layer)).toLongLong() == SimWindowServer::desktopLayer
                ? QStringLiteral("<desktop>")
                : w.value(QString::fromLatin1(WindowInfo::name)).toString());
    }
    return out;
}

} // namespace

// Qt Test finds the private slots by name and runs a slot once for each row of the slot with the
// same name plus _data, so the two must be renamed together.
class TestWindows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void windowList_data()
    {
        // The options are bits, written as raw numbers: 1 on screen only, 2 above the given
        // window, 4 below it, 8 including it, 16 without the desktop. So 17 is 1 + 16 and 10 is 2
        // + 8.
        QTest::addColumn<quint32>("options");
        QTest::addColumn<QString>("relativeTo");
        QTest::addColumn<QStringList>("expected");
        // Front to back: Notes' (minimised), Terminal's (app hidden), S2, S1, the desktop.
        QTest::newRow("all") << 0u << "" << QStringList { "Notes", "Terminal", "S2", "Safari", "<desktop>" };
        QTest::newRow("on screen") << 1u << "" << QStringList { "S2", "Safari", "<desktop>" };
        QTest::newRow("on screen, no desktop") << 17u << "" << QStringList { "S2", "Safari" };
        QTest::newRow("all, no desktop") << 16u << "" << QStringList { "Notes", "Terminal", "S2", "Safari" };
        // Notes and Terminal are further forward than Safari too, but one is minimised and the
        // other hidden, so asking for what is above yields S2 alone.
        QTest::newRow("above") << 2u << "Safari" << QStringList { "S2" };
        QTest::newRow("above, including") << 10u << "Safari" << QStringList { "S2", "Safari" };
        QTest::newRow("below") << 4u << "S2" << QStringList { "Safari", "<desktop>" };
        // Notes is minimised here, yet it is returned: bit 8 on its own names a window whether or
        // not it is on screen.
        QTest::newRow("only the one") << 8u << "Notes" << QStringList { "Notes" };
        // An unknown window gives a list that is present but empty, which differs from having no
        // list at all.
        QTest::newRow("above an unknown window") << 2u << "none" << QStringList {};
    }
    void windowList()
    {
        QFETCH(quint32, options);
        QFETCH(QString, relativeTo);
        QFETCH(QStringList, expected);
        Mac m;
        // Launching also opens a window titled after the application, which is why the expected
        // lists hold Safari, Notes and Terminal although only S2 is opened by hand.
        const auto safari = m.launch(m.safari);
        m.ws().openWindow(safari->truePid(), QStringLiteral("S2"));
        const auto notes = m.launch(m.notes);
        const auto terminal = m.launch(m.terminal);
        terminal->hide();
        m.ws().setWindowMinimized(m.ws().windows(notes->truePid()).first().number, true);
        // Window numbers are known only at run time, so the row names a title and the number is
        // looked up here.
        quint32 reference = 0;
        for (const SimWindow& w : m.ws().windows())
            if (w.title == relativeTo)
                reference = w.number;
        // The title "none" matches no window and would leave the reference at 0, so that row
        // passes 99999 as a number that no window in this small scene has.
        const auto list
            = m.mac->windowServer().windowList(options, relativeTo == QLatin1String("none") ? 99999 : reference);
        QVERIFY(list);
        QCOMPARE(titles(*list), expected);
    }

    void windowDictionaries()
    {
        Mac m;
        const auto safari = m.launch(m.safari);
        const quint32 number
            = m.ws().openWindow(safari->truePid(), QStringLiteral("Panel"), QRectF(10, 20, 300, 200), 3, 0.5);
        const auto list
            = m.mac->windowServer().windowList(WindowInfo::optionOnScreenOnly | WindowInfo::excludeDesktopElements);
        // If the panel is not found, w stays empty and its number reads as 0, so the first
        // comparison below fails before the other fields are looked at.
        QVariantMap w;
        for (const QVariant& entry : *list)
            if (entry.toMap().value(WindowInfo::number).toUInt() == number)
                w = entry.toMap();
        QCOMPARE(w.value(WindowInfo::number).toUInt(), number);
        QCOMPARE(w.value(WindowInfo::layer).toInt(), 3);
        QCOMPARE(w.value(WindowInfo::ownerPID).toInt(), safari->processIdentifier());
        QCOMPARE(w.value(WindowInfo::ownerName).toString(), QStringLiteral("Safari"));
        QCOMPARE(w.value(WindowInfo::alpha).toDouble(), 0.5);
        QCOMPARE(WindowInfo::rectFromDictionary(w.value(WindowInfo::bounds)), QRectF(10, 20, 300, 200));

        // An unavailable server answers with nullopt, not with an empty list, so a caller can tell
        // "no answer" from "no windows".
        m.mac->windowServer().setAvailable(false);
        QCOMPARE(m.mac->windowServer().windowList(0), std::nullopt);
    }

    void rectFromDictionary_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("valid");
        // The valid case mixes int, double and qint64 on purpose: each counts as a number. The
        // later rows copy it and spoil a single key, so a rejection can have only one cause.
        const QVariantMap good { { "X", 1 }, { "Y", 2.5 }, { "Width", 80 }, { "Height", qint64(60) } };
        QTest::newRow("numbers") << QVariant(good) << true;
        QVariantMap missing = good;
        missing.remove(QStringLiteral("Height"));
        QTest::newRow("missing key") << QVariant(missing) << false;
        QVariantMap text = good;
        // QVariant would convert the text "80" to a number, so this row pins down that the type is
        // checked before the value is used.
        text.insert(QStringLiteral("Width"), QStringLiteral("80"));
        QTest::newRow("string") << QVariant(text) << false;
        QVariantMap nan = good;
        nan.insert(QStringLiteral("X"), std::nan(""));
        QTest::newRow("not a number") << QVariant(nan) << false;
        // The right four numbers in a list are still refused, because the sides are looked up by
        // key.
        QTest::newRow("not a dictionary") << QVariant(QVariantList { 1, 2, 80, 60 }) << false;
    }
    // Only acceptance is checked here; the resulting values are compared in windowDictionaries.
    void rectFromDictionary()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, valid);
        QCOMPARE(WindowInfo::rectFromDictionary(value).has_value(), valid);
    }

    // One reading of numbers for every window and accessibility dictionary.
    void windowNumbers_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("integer"); // invalid: none
        QTest::addColumn<QVariant>("real");
        const QVariant none;
        QTest::newRow("int") << QVariant(3) << QVariant(qint64(3)) << QVariant(3.0);
        QTest::newRow("unsigned") << QVariant(7u) << QVariant(qint64(7)) << QVariant(7.0);
        // 2^63 is one more than the largest qint64, so there is no integer reading, while a double
        // holds it exactly.
        QTest::newRow("past 63 bits") << QVariant::fromValue<quint64>(quint64(1) << 63) << none
                                      << QVariant(9223372036854775808.0);
        // The stored type decides, not the value: 2.0 is whole but still has no integer reading.
        QTest::newRow("whole real") << QVariant(2.0) << none << QVariant(2.0);
        QTest::newRow("real") << QVariant(0.5) << none << QVariant(0.5);
        // QVariant would turn true into 1, so Booleans have to be refused explicitly in both
        // readings.
        QTest::newRow("Boolean") << QVariant(true) << none << none;
        QTest::newRow("string") << QVariant(QStringLiteral("1")) << none << none;
        QTest::newRow("not a number") << QVariant(std::nan("")) << none << none;
        QTest::newRow("absent") << none << none << none;
    }
    void windowNumbers()
    {
        QFETCH(QVariant, value);
        QFETCH(QVariant, integer);
        QFETCH(QVariant, real);
        const auto n = WindowInfo::integer(value);
        // Presence is compared first; when both sides are absent there is no value left to
        // compare.
        QCOMPARE(n.has_value(), integer.isValid());
        if (n)
            QCOMPARE(*n, integer.toLongLong());
        const auto r = WindowInfo::real(value);
        QCOMPARE(r.has_value(), real.isValid());
        if (r)
            QCOMPARE(*r, real.toDouble());
    }

    void readingAndRestoringWindows()
    {
        Mac m;
        const auto safari = m.launch(m.safari);
        const qint32 pid = safari->processIdentifier();
        const quint32 second = m.ws().openWindow(pid, QStringLiteral("Second"), QRectF(0, 30, 400, 300));
        Accessibility& ax = m.ax();
        const AXElement app = ax.applicationElement(pid);
        QCOMPARE(ax.setMessagingTimeout(app, 0.25), AXError::success);

        // The list runs front to back, so the window opened last comes first. These elements are
        // kept and used for the rest of the test, through minimising, raising and closing.
        const AXElementList windows = ax.attributeValue(app, AXAttribute::windows).elements();
        QCOMPARE(windows.size(), 2);
        QCOMPARE(ax.attributeValue(windows[0], AXAttribute::title).string(), QStringLiteral("Second"));
        QCOMPARE(ax.attributeValue(windows[1], AXAttribute::title).string(), QStringLiteral("Safari"));
        QCOMPARE(ax.attributeValue(windows[0], AXAttribute::minimized).boolean(), false);
        QCOMPARE(ax.attributeValue(windows[0], AXAttribute::position).value.toPointF(), QPointF(0, 30));
        // Each read hands out equal elements with equal hashes.
        QCOMPARE(ax.attributeValue(app, AXAttribute::windows).elements(), windows);
        QCOMPARE(windows[0].hash(), ax.attributeValue(app, AXAttribute::windows).elements()[0].hash());
        QVERIFY(windows[0].hash() != windows[1].hash());

        // Lets notifications still queued from the launch and the opened window go out before the
        // spy is attached, so that it counts only the change made next.
        QCoreApplication::processEvents();
        QSignalSpy changed(&ax, &Accessibility::windowsChanged);
        QCOMPARE(ax.setAttributeValue(windows[0], AXAttribute::minimized, true), AXError::success);
        QVERIFY(m.ws().window(second)->minimized);
        // The signal may arrive only once the event loop runs, so this waits for it instead of
        // checking at once.
        QTRY_COMPARE(changed.size(), 1);
        QCOMPARE(changed.first().first().toInt(), pid);

        // Restoring: un-minimise, then raise; the window comes to the front.
        m.ws().raiseWindow(m.ws().windows(pid).last().number);
        // The other window has just been put in front, so finding the second one first afterwards
        // shows that these calls moved it.
        QCOMPARE(ax.setAttributeValue(windows[0], AXAttribute::minimized, false), AXError::success);
        QCOMPARE(ax.performAction(windows[0], AXAction::raise), AXError::success);
        QVERIFY(!m.ws().window(second)->minimized);
        QCOMPARE(m.ws().windows(pid).first().number, second);

        QCOMPARE(
            ax.setAttributeValue(windows[0], AXAttribute::minimized, QStringLiteral("yes")), AXError::illegalArgument);
        // Setting the size leaves the origin alone: the frame goes from (0, 30, 400, 300) to (0,
        // 30, 500, 400).
        QCOMPARE(ax.setAttributeValue(windows[0], AXAttribute::size, QSizeF(500, 400)), AXError::success);
        QCOMPARE(m.ws().window(second)->frame, QRectF(0, 30, 500, 400));
        QCOMPARE(ax.performAction(windows[0], QStringLiteral("AXZoom")), AXError::actionUnsupported);

        // A closed window's element is stale.
        m.ws().closeWindow(second);
        QCOMPARE(ax.attributeValue(windows[0], AXAttribute::title).error, AXError::invalidElement);
        QCOMPARE(ax.setAttributeValue(windows[0], AXAttribute::minimized, false), AXError::invalidElement);
    }

    void untrustedReadsNothing()
    {
        Mac m;
        const auto safari = m.launch(m.safari);
        // Trust is withdrawn after the launch, so there is a real window that the refused calls
        // could have read or changed.
        m.ax().setTrusted(false);
        Accessibility& ax = m.ax();
        // Asking plainly raises no prompt; passing true counts one prompt, and the answer is still
        // no.
        QVERIFY(!ax.isProcessTrusted());
        QCOMPARE(m.ax().promptCount(), 0);
        QVERIFY(!ax.isProcessTrusted(true));
        QCOMPARE(m.ax().promptCount(), 1);
        const AXElement app = ax.applicationElement(safari->processIdentifier());
        const AXResult windows = ax.attributeValue(app, AXAttribute::windows);
        QCOMPARE(windows.error, AXError::apiDisabled);
        QVERIFY(windows.elements().isEmpty());
        QCOMPARE(ax.setMessagingTimeout(app, 0.25), AXError::apiDisabled);
        // Without trust the window list cannot be read, so the element is put together by hand
        // from the process and window number to reach the write and action paths.
        const AXElement window(
            AXElement::Kind::window, safari->processIdentifier(), m.ws().windows(safari->truePid()).first().number);
        QCOMPARE(ax.setAttributeValue(window, AXAttribute::minimized, true), AXError::apiDisabled);
        QCOMPARE(ax.performAction(window, AXAction::raise), AXError::apiDisabled);
        QVERIFY(!m.ws().windows(safari->truePid()).first().minimized);

        QSignalSpy changed(&ax, &Accessibility::windowsChanged);
        m.ws().openWindow(safari->truePid(), QStringLiteral("Unseen"));
        // windowsChanged can be delivered late, so the loop has to run for a while before a count
        // of zero means anything.
        QTest::qWait(5);
        QCOMPARE(changed.size(), 0);
        const AXElement dock = ax.applicationElement(m.ws().systemDock()->processIdentifier());
        QCOMPARE(ax.attributeValue(dock, AXAttribute::children).error, AXError::apiDisabled);
    }

    // A process that hangs and one that does not exist both give cannotComplete, so the error
    // alone does not tell them apart. It does differ from apiDisabled, which means missing trust.
    void anApplicationThatDoesNotAnswer()
    {
        Mac m;
        const auto notes = m.launch(m.notes);
        m.ax().setResponding(notes->truePid(), false);
        const AXElement app = m.ax().applicationElement(notes->processIdentifier());
        QCOMPARE(m.ax().attributeValue(app, AXAttribute::windows).error, AXError::cannotComplete);
        m.ax().setResponding(notes->truePid(), true);
        QCOMPARE(m.ax().attributeValue(app, AXAttribute::windows).elements().size(), 1);
        // No such process.
        QCOMPARE(m.ax().attributeValue(m.ax().applicationElement(12345678), AXAttribute::windows).error,
            AXError::cannotComplete);
    }

    void theDocksTilesCarryBadges()
    {
        Mac m;
        PreferenceDomain& dock = m.mac->preferences().domain(Preferences::systemDockDomain);
        const QString documents = m.dir.path() + QStringLiteral("/Users/me/Documents");
        QDir().mkpath(documents);
        // Only the two file tiles turn into elements. The spacer and the bare string are passed
        // over without disturbing their neighbours.
        dock.setValue(QStringLiteral("persistent-apps"),
            QVariantList { fileTile(m.safari),
                QVariantMap { { "tile-type", "spacer-tile" }, { "tile-data", QVariantMap {} } }, fileTile(m.notes),
                QStringLiteral("not a tile") });
        dock.setValue(QStringLiteral("persistent-others"),
            QVariantList { fileTile(documents, QStringLiteral("directory-tile")),
                QVariantMap { { "tile-type", "url-tile" },
                    { "tile-data",
                        QVariantMap { { "label", "Example" },
                            { "url",
                                QVariantMap {
                                    { "_CFURLString", "https://example.com/" }, { "_CFURLStringType", 15 } } } } } } });
        // Terminal is not among the kept applications, so it gets a tile only because it is
        // running, placed after the kept ones.
        m.launch(m.terminal);
        m.launch(m.safari); // kept, so no second tile
        m.ax().setBadge(QStringLiteral("com.apple.Safari"), QStringLiteral("3"));
        m.ax().setBadge(QStringLiteral("com.apple.Terminal"), QStringLiteral("1"));

        Accessibility& ax = m.ax();
        const AXElement app = ax.applicationElement(m.ws().systemDock()->processIdentifier());
        const AXElementList lists = ax.attributeValue(app, AXAttribute::children).elements();
        // One list, as the Dock has: applications, a separator, then the rest.
        QCOMPARE(lists.size(), 1);
        // Writes each tile as title|badge|address, with "-" when the badge read fails. Local paths
        // end in a slash, so their file name is empty and the last field stays blank: Safari gives
        // "Safari|3|". A web address adds its host, as in "Example|-|example.com".
        const auto read = [&](const AXElement& list) {
            QStringList out;
            for (const AXElement& tile : ax.attributeValue(list, AXAttribute::children).elements()) {
                const AXResult label = ax.attributeValue(tile, AXAttribute::statusLabel);
                const auto url = ax.attributeValue(tile, AXAttribute::url).url();
                out.append(ax.attributeValue(tile, AXAttribute::title).string().value_or(QStringLiteral("?")) + u'|'
                    + (label.ok() ? label.string().value_or(QString()) : QStringLiteral("-")) + u'|'
                    + (url ? QFileInfo(url->path()).fileName() + (url->isLocalFile() ? QString() : url->host())
                           : QStringLiteral("no url")));
            }
            return out;
        };
        QCOMPARE(read(lists[0]),
            (QStringList { "Finder|-|", "Safari|3|", "Notes|-|", "Terminal|1|", "|-|no url", "Documents|-|",
                "Example|-|example.com", "Trash|-|" }));
        // Index 1 follows Finder. The element is kept and read again below, after Safari has moved
        // to index 2.
        const AXElement safariTile = ax.attributeValue(lists[0], AXAttribute::children).elements().at(1);
        QCOMPARE(ax.attributeValue(safariTile, AXAttribute::title).string(), QStringLiteral("Safari"));
        QCOMPARE(ax.attributeValue(safariTile, AXAttribute::url).url()->toLocalFile(), m.safari + u'/');

        // The Dock follows its preferences and the running applications.
        dock.setValue(QStringLiteral("persistent-apps"), QVariantList { fileTile(m.notes) });
        // Safari is no longer kept but still runs, so it moves behind Notes with its badge intact,
        // while Terminal loses its tile on quitting. The list element obtained earlier shows the
        // new state when its children are read again.
        m.ws().quit(m.ws().runningApplications(QStringLiteral("com.apple.Terminal")).first()->processIdentifier());
        QCOMPARE(read(lists[0]),
            (QStringList { "Finder|-|", "Notes|-|", "Safari|3|", "|-|no url", "Documents|-|", "Example|-|example.com",
                "Trash|-|" }));

        // An empty text takes the badge away.
        m.ax().setBadge(QStringLiteral("com.apple.Safari"), QString());
        // The tile still exists, so the removed badge reads as noValue, not as invalidElement or
        // an empty text.
        QCOMPARE(ax.attributeValue(safariTile, AXAttribute::statusLabel).error, AXError::noValue);

        // A relaunched Dock is another process; the old elements are gone.
        m.ws().restartSystemDock();
        QCOMPARE(ax.attributeValue(lists[0], AXAttribute::children).error, AXError::invalidElement);
    }
};

// The class with Q_OBJECT lives in a source file, so moc's output is included below, after the
// full class definition.
VARNET_TEST_GUILESS_MAIN(TestWindows)
#include "test_window_server.moc"
