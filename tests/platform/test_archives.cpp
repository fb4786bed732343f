// Keyed archives in binary property lists and URL bookmarks, as read from
// other programs' files: round trips, and input that is cut short, points
// outside itself or refers to itself.

#include "platform/Bookmark.h"
#include "platform/KeyedArchive.h"

#include "TestMain.h"
#include <QDateTime>
#include <QRandomGenerator>

namespace {

// A plist with one object whose marker byte is given, and room after it.
QByteArray oneObject(const QByteArray& object, int offsetSize = 1, int refSize = 1, quint64 count = 1, quint64 top = 0,
    qint64 tableAt = -1)
{
    // The file is the 8-byte magic, the object, a one-entry offset table and a 32-byte trailer:
    // six zeros, the two sizes, then three 8-byte numbers. The default arguments describe it
    // correctly, so a test spoils one value and leaves the others right.
    QByteArray out("bplist00");
    out.append(object);
    // The table normally begins right after the object: at 9 for an object of one byte.
    const quint64 table = tableAt < 0 ? quint64(out.size()) : quint64(tableAt);
    out.append(char(8)); // the object's offset
    out.append(QByteArray(6, '\0'));
    out.append(char(offsetSize));
    out.append(char(refSize));
    // Highest byte first, as the format wants its numbers.
    for (quint64 v : { count, top, table })
        for (int i = 7; i >= 0; --i)
            out.append(char((v >> (8 * i)) & 0xff));
    return out;
}

} // namespace

class TestArchives : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void archiveRoundTrip()
    {
        // The values take different forms in the file. 300 bytes are too many for the length held
        // in a marker, which ends at 14, so the length is stored apart; the accented name is not
        // ASCII and needs UTF-16; and the count is negative.
        const QVariantMap root {
            { QStringLiteral("items"),
                QVariantList { QVariantMap { { QStringLiteral("Bookmark"), QByteArray("book\x01\x02", 6) },
                                   { QStringLiteral("visibility"), qint64(0) } },
                    QVariantMap { { QStringLiteral("Bookmark"), QByteArray(300, 'x') },
                        { QStringLiteral("name"), QStringLiteral("Caf\u00e9 & Bar") } } } },
            { QStringLiteral("count"), qint64(-3) },
            { QStringLiteral("ratio"), 0.5 },
            { QStringLiteral("flag"), true },
        };
        const auto back = KeyedArchive::unarchive(KeyedArchive::archive(root));
        QVERIFY(back);
        QCOMPARE(back->toMap(), root);
    }

    // Every prefix of a good archive, and every single-byte change to it,
    // gives an answer or nothing, never a crash or a hang.
    void damagedArchivesAreRefused()
    {
        const QVariantMap root { { QStringLiteral("items"),
            QVariantList {
                QVariantMap { { QStringLiteral("Bookmark"), Bookmark::make(QStringLiteral("/a/b.txt")) } } } } };
        const QByteArray good = KeyedArchive::archive(root);
        // Stops one short of the whole archive. The trailer is found from the end of the file, so
        // even a single lost byte shifts it.
        for (qsizetype n = 0; n < good.size(); ++n)
            QVERIFY2(!KeyedArchive::unarchive(good.left(n)), qPrintable(QString::number(n)));
        // A fixed seed repeats the same changes in each run, so a failure can be reproduced.
        QRandomGenerator random(7);
        for (int round = 0; round < 4000; ++round) {
            QByteArray bad = good;
            bad[random.bounded(int(bad.size()))] = char(random.bounded(256));
            // The result is not checked: the new byte may equal the old one, or alter only a value
            // and leave a readable archive. The test is that the call comes back.
            KeyedArchive::unarchive(bad);
        }
    }

    void malformedPlists_data()
    {
        // The marker 09 is the value true, a sound object, so its rows spoil only the trailer. The
        // rows after them keep the trailer right and spoil the object, whose marker holds the type
        // in its high four bits and a length or count in the low four.
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("no magic") << QByteArray(64, 'a');
        QTest::newRow("offset size 0") << oneObject(QByteArray("\x09", 1), 0);
        QTest::newRow("ref size 9") << oneObject(QByteArray("\x09", 1), 1, 9);
        // With one object the only index is 0.
        QTest::newRow("top past count") << oneObject(QByteArray("\x09", 1), 1, 1, 1, 1);
        QTest::newRow("count past the table") << oneObject(QByteArray("\x09", 1), 1, 1, 1000);
        // The whole file is 42 bytes: 8 of magic, 1 of object, 1 of table and 32 of trailer.
        QTest::newRow("table past the trailer") << oneObject(QByteArray("\x09", 1), 1, 1, 1, 0, 4000);
        // A low half of f means that the length follows as a number, here 65535 in eight bytes.
        QTest::newRow("data longer than the file")
            << oneObject(QByteArray("\x4f\x13\x00\x00\x00\x00\x00\x00\xff\xff", 10));
        // The length is the largest signed 64-bit number, so adding the string's position to it
        // would overflow and could pass a plain comparison with the end.
        QTest::newRow("string length overflowing")
            << oneObject(QByteArray("\x5f\x13\x7f\xff\xff\xff\xff\xff\xff\xff", 10));
        // 14 units take 28 bytes, from 9 to 37. That lies inside the 44-byte file but beyond the
        // object, which ends at 11, so a comparison with the file's length alone would not catch
        // it.
        QTest::newRow("utf-16 count past the end") << oneObject(QByteArray("\x6e\x00\x41", 3));
        // One element that refers to object 0, the array itself; followed blindly, it would
        // recurse without end.
        QTest::newRow("array holding itself") << oneObject(QByteArray("\xa1\x00", 2));
        QTest::newRow("dictionary holding itself") << oneObject(QByteArray("\xd1\x00\x00", 3));
        QTest::newRow("reference past the objects") << oneObject(QByteArray("\xa1\x05", 2));
        QTest::newRow("unknown marker") << oneObject(QByteArray("\x70", 1));
        // The low half 4 means 2 to the power of 4 bytes. All 16 are there, so it is the width
        // that has to be refused and not a shortage of data.
        QTest::newRow("int of 16 bytes") << oneObject(QByteArray("\x14", 1) + QByteArray(16, '\1'));
    }
    void malformedPlists()
    {
        QFETCH(QByteArray, data);
        QVERIFY(!KeyedArchive::parseBinaryPlist(data));
    }

    void archiveReferencesAreChecked_data()
    {
        QTest::addColumn<QVariant>("file");
        using KeyedArchive::UID;
        const auto uid = [](quint64 v) { return QVariant::fromValue(UID { v }); };
        const QVariantMap dictClass { { QStringLiteral("$classname"), QStringLiteral("NSDictionary") } };
        // Builds the frame of a keyed archive: a flat list of objects and a root, with each UID an
        // index into that list.
        const auto file = [&](const QVariantList& objects, quint64 root) {
            return QVariant(
                QVariantMap { { QStringLiteral("$top"), QVariantMap { { QStringLiteral("root"), uid(root) } } },
                    { QStringLiteral("$objects"), objects } });
        };
        QTest::newRow("root past the objects") << file({ QStringLiteral("$null") }, 4);
        QTest::newRow("class past the objects")
            << file({ QStringLiteral("$null"), QVariantMap { { QStringLiteral("$class"), uid(9) } } }, 1);
        // Object 1 is a dictionary whose class is object 2, whose key is object 3 and whose value
        // is object 1 again.
        QTest::newRow("dictionary of itself") << file(
            { QStringLiteral("$null"),
                QVariantMap { { QStringLiteral("NS.keys"), QVariantList { uid(3) } },
                    { QStringLiteral("NS.objects"), QVariantList { uid(1) } }, { QStringLiteral("$class"), uid(2) } },
                dictClass, QStringLiteral("self") },
            1);
        // One key and no value: pairing them by the number of keys would read past the values.
        QTest::newRow("keys and values of different counts")
            << file({ QStringLiteral("$null"),
                        QVariantMap { { QStringLiteral("NS.keys"), QVariantList { uid(3) } },
                            { QStringLiteral("NS.objects"), QVariantList {} }, { QStringLiteral("$class"), uid(2) } },
                        dictClass, QStringLiteral("k") },
                   1);
        QTest::newRow("no $top") << QVariant(QVariantMap { { QStringLiteral("$objects"), QVariantList {} } });
    }
    void archiveReferencesAreChecked()
    {
        QFETCH(QVariant, file);
        // Written out first, so the references pass through the binary format as they would in a
        // file.
        QVERIFY(!KeyedArchive::unarchive(KeyedArchive::writeBinaryPlist(file)));
    }

    void bookmarkRoundTrip()
    {
        // The second argument is the volume the path lies on, and it must come back apart from the
        // path.
        const QByteArray b = Bookmark::make(QStringLiteral("/Users/me/Documents/Trip Notes.md"), QStringLiteral("/"));
        const auto t = Bookmark::read(b);
        QVERIFY(t);
        QCOMPARE(t->path, QStringLiteral("/Users/me/Documents/Trip Notes.md"));
        QCOMPARE(t->volumePath, QStringLiteral("/"));
        const auto v
            = Bookmark::read(Bookmark::make(QStringLiteral("/Volumes/Backup/x"), QStringLiteral("/Volumes/Backup")));
        QVERIFY(v);
        QCOMPARE(v->volumePath, QStringLiteral("/Volumes/Backup"));
    }

    void damagedBookmarksAreRefused()
    {
        const QByteArray good = Bookmark::make(QStringLiteral("/Users/me/a.txt"));
        // Cut short at any length, a bookmark has to be refused outright.
        for (qsizetype n = 0; n < good.size(); ++n)
            QVERIFY2(!Bookmark::read(good.left(n)), qPrintable(QString::number(n)));
        QRandomGenerator random(11);
        for (int round = 0; round < 4000; ++round) {
            QByteArray bad = good;
            bad[random.bounded(int(bad.size()))] = char(random.bounded(256));
            // A changed byte may only turn one letter into another and leave a readable bookmark,
            // so success is allowed here. What may not come out is a path with a parent step, in
            // the middle or at the end.
            if (const auto t = Bookmark::read(bad))
                QVERIFY(!t->path.contains(QStringLiteral("/../")) && !t->path.endsWith(QStringLiteral("/..")));
        }
    }

    void bookmarksThatLeaveTheirFolderAreRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("parent") << QStringLiteral("/Users/../../etc/passwd");
        // Refused as well, although a single dot leads to no other folder.
        QTest::newRow("dot") << QStringLiteral("/Users/./me");
    }
    void bookmarksThatLeaveTheirFolderAreRefused()
    {
        QFETCH(QString, path);
        // Made by hand: make() drops nothing, so the components stay as written.
        QVERIFY(!Bookmark::read(Bookmark::make(path)));
    }
};

VARNET_TEST_GUILESS_MAIN(TestArchives)
#include "test_archives.moc"
