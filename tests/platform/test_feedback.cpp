/*
 * Checks how the simulated Mac gives feedback through sounds, alerts and icons. A test that needs
 * a Mac builds a fresh one over its own temporary folder, so no state passes from one test to the
 * next. Files are written by their path on this machine, while the sound and icon services are
 * asked by paths of the Mac. Alerts run as real modal message boxes, so one test looks at the box
 * from a timer while the modal call is still blocking. The icon tests compare pixels for what is
 * drawn and cache keys for whether an image is shared.
 */
#include "BundleFixture.h"

#include "platform/sim/SimulatedMac.h"

#include "TestMain.h"
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

namespace {

// The order of the members matters: dir is built first, so the folder exists when the simulated
// Mac starts on it, and it is removed only after the Mac is gone.
struct Mac {
    QTemporaryDir dir;
    std::unique_ptr<SimulatedMac> mac { std::make_unique<SimulatedMac>(dir.path()) };
    QString path(const QString& relative) const { return dir.path() + u'/' + relative; }
    // A place under the root as the Mac names it; a path of the Mac as it is.
    QString onMac(const QString& path) const
    {
        // Cutting off only the root's length keeps the slash: with a root of /tmp/x,
        // /tmp/x/Volumes/USB becomes /Volumes/USB. The tested prefix ends in a slash, so a
        // neighbour such as /tmp/xy/a is not taken for a place under the root.
        return path.startsWith(dir.path() + u'/') ? path.mid(dir.path().size()) : path;
    }
};

// Takes a path on this machine and creates missing parent folders first, since opening a file for
// writing does not. A failed QVERIFY leaves only this helper; the calling test is marked as failed
// but runs on.
void touch(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// The order of the buttons counts: runModal() answers with an index into this list, so Empty Trash
// is 0 and Cancel is 1.
Alert emptyTrashAlert()
{
    return { QStringLiteral("Are you sure you want to permanently erase the items in the Trash?"),
        QStringLiteral("You can't undo this action."), { QStringLiteral("Empty Trash"), QStringLiteral("Cancel") },
        Alert::Style::warning };
}

} // namespace

class TestFeedback : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sounds()
    {
        Mac m;
        SimSound& sound = m.mac->sound();
        sound.beep();
        sound.beep();
        QCOMPARE(sound.beepCount(), 2);

        // The system's own sound is always there, under the Mac's root.
        QVERIFY(sound.playFile(Sound::emptyTrashSoundPath()));
        QVERIFY(QFileInfo::exists(m.mac->places().hostPath(Sound::emptyTrashSoundPath())));
        QCOMPARE(sound.playedFiles(), QStringList { Sound::emptyTrashSoundPath() });

        touch(m.path(QStringLiteral("notes.aif")), "just text, no sound");
        QVERIFY(!sound.playFile(QStringLiteral("/notes.aif")));
        QVERIFY(!sound.playFile(QStringLiteral("/System/Library/Sounds/Missing.aiff")));
        // The text file and the missing file were refused but still count as requested, hence one
        // played file against three requests.
        QCOMPARE(sound.playedFiles().size(), 1);
        QCOMPARE(sound.requestedFiles().size(), 3);
    }

    void aiffLayout()
    {
        // Half a second at 22050 frames a second makes 11025 frames, the number expected below.
        const QByteArray aiff = SimSound::makeAiff(0.5);
        QVERIFY(aiff.startsWith("FORM"));
        // The length stored after FORM leaves out the eight bytes of the id and of the length
        // itself.
        QCOMPARE(qFromBigEndian<quint32>(aiff.constData() + 4), quint32(aiff.size() - 8));
        QCOMPARE(aiff.mid(8, 4), QByteArray("AIFF"));
        const qsizetype comm = aiff.indexOf("COMM");
        QVERIFY(comm > 0);
        // Skips the chunk's four-byte id and four-byte length, so c points at the channel count.
        // The sample rate follows at c + 8, which is comm + 16 counted from the start of the file.
        const char* c = aiff.constData() + comm + 8;
        QCOMPARE(qFromBigEndian<quint16>(c), quint16(1)); // channels
        QCOMPARE(qFromBigEndian<quint32>(c + 2), quint32(11025)); // frames
        QCOMPARE(qFromBigEndian<quint16>(c + 6), quint16(16)); // bits
        // 22050 Hz as an 80-bit extended number.
        QCOMPARE(aiff.mid(comm + 16, 10), QByteArray::fromHex("400DAC44000000000000"));
        const qsizetype ssnd = aiff.indexOf("SSND");
        // The chunk holds eight bytes of offset and block size before the samples, which take two
        // bytes a frame: 8 + 22050 = 22058.
        QCOMPARE(qFromBigEndian<quint32>(aiff.constData() + ssnd + 4), quint32(8 + 11025 * 2));
    }

    void scriptedAnswersClickTheRealBox_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("expected");
        QTest::newRow("first button") << "Empty Trash" << 0;
        QTest::newRow("second button") << "Cancel" << 1;
        QTest::newRow("no such button") << "Delete" << -1;
    }
    void scriptedAnswersClickTheRealBox()
    {
        QFETCH(QString, answer);
        QFETCH(int, expected);
        Mac m;
        SimAlerts& alerts = m.mac->alerts();
        alerts.answerNext(answer);
        QString text, informative;
        QStringList buttons;
        // Has to be set up before runModal(), which blocks: the timer fires inside the modal event
        // loop. It must also run before the scripted click closes the box, or there would be no
        // active modal widget to read.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            text = box->text();
            informative = box->informativeText();
            for (QAbstractButton* b : box->buttons())
                buttons.append(b->text());
            QCOMPARE(box->defaultButton()->text(), QStringLiteral("Empty Trash"));
        });
        QCOMPARE(alerts.runModal(emptyTrashAlert()), expected);
        QCOMPARE(text, emptyTrashAlert().messageText);
        QCOMPARE(informative, emptyTrashAlert().informativeText);
        // Sorting makes the check independent of the order in which the box lists its buttons. The
        // recorded alert, checked last, must keep the order it was given.
        buttons.sort();
        QCOMPARE(buttons, (QStringList { "Cancel", "Empty Trash" }));
        QCOMPARE(alerts.shownAlerts().size(), 1);
        QCOMPARE(alerts.shownAlerts().first().buttons, emptyTrashAlert().buttons);
    }

    void anUnscriptedAlertWithNobodyToAnswerIsDismissed()
    {
        Mac m;
        // With no answer queued the call must come back by itself with -1, not wait for a click.
        QCOMPARE(m.mac->alerts().runModal(emptyTrashAlert()), -1);
        // Scripted answers are used in order.
        m.mac->alerts().answerNext(QStringLiteral("Cancel"));
        m.mac->alerts().answerNext(QStringLiteral("Empty Trash"));
        QCOMPARE(m.mac->alerts().runModal(emptyTrashAlert()), 1);
        QCOMPARE(m.mac->alerts().runModal(emptyTrashAlert()), 0);
        // Both queued answers are used up, so the alert is dismissed again.
        QCOMPARE(m.mac->alerts().runModal(emptyTrashAlert()), -1);
    }

    void icons()
    {
        Mac m;
        const IconSource& icons = m.mac->icons();
        const QString apps = m.path(QStringLiteral("Applications"));
        const QString withIcon
            = makeBundle(apps, QStringLiteral("Maps.app"), QStringLiteral("com.apple.Maps"), QColor(0, 200, 0));
        const QString without = makeBundle(apps, QStringLiteral("Game.app"), QStringLiteral("com.example.game"));
        const QString broken
            = makeBundle(apps, QStringLiteral("Broken.app"), QStringLiteral("com.example.broken"), Qt::red);
        // This bundle was made with an icon and then loses the file; it must fall back just like a
        // bundle made without one.
        QFile::remove(broken + QStringLiteral("/Contents/Resources/AppIcon.png"));

        const QImage own = icons.iconForFile(m.onMac(withIcon));
        QCOMPARE(own.size(), QSize(256, 256));
        QCOMPARE(QColor(own.pixel(128, 128)), QColor(0, 200, 0));
        // The Dock's preferences spell bundle URLs with a trailing slash.
        QCOMPARE(icons.iconForFile(m.onMac(withIcon + u'/')), own);

        // Without an icon of its own an application shows the generic one, pixel for pixel.
        const QImage generic = icons.iconForContentType(ContentType::applicationBundle);
        QCOMPARE(icons.iconForFile(m.onMac(without)), generic);
        QCOMPARE(icons.iconForFile(m.onMac(broken)), generic);
        QVERIFY(own != generic);

        QDir().mkpath(m.path(QStringLiteral("Users/me/Documents")));
        QCOMPARE(icons.iconForFile(m.onMac(m.path(QStringLiteral("Users/me/Documents")))),
            icons.iconForContentType(ContentType::folder));
        // Nothing exists at this path, and it still gets the plain document icon, not a null
        // image.
        QCOMPARE(icons.iconForFile(m.onMac(m.path(QStringLiteral("nothing.here")))),
            icons.iconForContentType(ContentType::document));
        touch(m.path(QStringLiteral("site.webloc")), "<plist/>");
        QCOMPARE(icons.iconForFile(m.onMac(m.path(QStringLiteral("site.webloc")))),
            icons.iconForContentType(ContentType::internetLocation));
        // A folder directly under /Volumes is shown as a volume, though nothing was mounted by a
        // call.
        QDir().mkpath(m.path(QStringLiteral("Volumes/USB")));
        QCOMPARE(icons.iconForFile(m.onMac(m.path(QStringLiteral("Volumes/USB")))),
            icons.iconForContentType(ContentType::volume));
        touch(m.path(QStringLiteral("report.pdf")), "%PDF");
        const QImage pdf = icons.iconForFile(m.onMac(m.path(QStringLiteral("report.pdf"))));
        QCOMPARE(pdf.size(), QSize(256, 256));
        QVERIFY(pdf != icons.iconForContentType(ContentType::document));

        const auto full = icons.namedImage(SystemImage::trashFull);
        const auto empty = icons.namedImage(SystemImage::trashEmpty);
        QVERIFY(full && empty);
        QVERIFY(*full != *empty);
        // This is already a path of the Mac, so onMac() returns it unchanged, and hostPath() is
        // needed to reach it on disk.
        const QString trash = m.mac->places().trashFolder();
        QDir().mkpath(m.mac->hostPath(trash));
        QCOMPARE(icons.iconForFile(m.onMac(trash)), *empty);
        // A single hidden file is enough to make the Trash full. The icon has to follow the
        // folder's content between two calls, so it cannot be remembered by path alone.
        touch(m.mac->hostPath(trash) + QStringLiteral("/.hidden"), "x");
        QCOMPARE(icons.iconForFile(m.onMac(trash)), *full);

        // Every generic kind is drawn, distinct, and the same image each time.
        QList<QImage> kinds;
        for (ContentType t : { ContentType::folder, ContentType::document, ContentType::applicationBundle,
                 ContentType::internetLocation, ContentType::volume }) {
            const QImage image = icons.iconForContentType(t);
            QCOMPARE(image.size(), QSize(256, 256));
            QVERIFY(image.pixelColor(128, 128).alpha() > 0);
            // QImage compares by pixels here, so two kinds that look alike would fail even if they
            // were drawn separately.
            QVERIFY(!kinds.contains(image));
            QCOMPARE(icons.iconForContentType(t).cacheKey(), image.cacheKey());
            kinds.append(image);
        }
    }

    // Icons drawn for kinds of file are shared while in use and let go after:
    // every new extension seen over a long run would otherwise stay for good.
    void aDrawnIconIsKeptOnlyWhileHeld()
    {
        Mac m;
        const IconSource& icons = m.mac->icons();
        touch(m.path(QStringLiteral("a.pdf")), "%PDF");
        touch(m.path(QStringLiteral("b.txt")), "b");
        const QString pdf = m.onMac(m.path(QStringLiteral("a.pdf")));
        QImage held = icons.iconForFile(pdf);
        // Copies of a QImage share their data and its key, so meeting this key again means the
        // icon was not drawn a second time.
        const qint64 heldKey = held.cacheKey();
        icons.iconForFile(m.onMac(m.path(QStringLiteral("b.txt"))));
        QCOMPARE(icons.iconForFile(pdf).cacheKey(), heldKey);

        // copy() duplicates the pixels. A plain assignment would share the data and so keep the
        // icon in use after held is cleared.
        const QImage pixels = held.copy();
        held = QImage();
        // Let go of when another icon is drawn.
        touch(m.path(QStringLiteral("c.md")), "c");
        icons.iconForFile(m.onMac(m.path(QStringLiteral("c.md"))));
        const QImage again = icons.iconForFile(pdf);
        // A different key shows that the icon was drawn anew; the pixels must still come out the
        // same.
        QVERIFY(again.cacheKey() != heldKey);
        QCOMPARE(again, pixels);
    }
};

VARNET_TEST_MAIN(TestFeedback)
#include "test_feedback.moc"
