// Section geometry of the dock row: sections, drag targets, slots, orders
// after a drag, drop hovering with spring-loading, and drop outcomes. A small
// row lays the slots out like the bar does, so each answer can be fed back
// through the frames it causes.

#include "dock/DockSections.h"

#include "TestMain.h"

#include <set>

// QTest keeps table values by their meta type, so the optional drag has to be declared before
// slots_data() adds a column of it. The macro must stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<DockDrag>)

namespace {

constexpr double size = 40;
constexpr double spacing = 4;
// The distance from one tile's left edge to the next: 44. Between sections the step is 44 + 10 + 4
// = 58, so Notes at 88 is followed by Music at 146.
constexpr double slot = size + spacing;
constexpr double divider = 10;

DockItem app(const QString& name, bool running = false)
{
    const QString path = QStringLiteral("/Applications/") + name + QStringLiteral(".app");
    DockItem item(path, DockItem::Kind::app(), name, QUrl::fromLocalFile(path));
    item.isRunning = running;
    return item;
}
// Without a URL the tile looks and hits like a folder but has nothing to open, which is what the
// spring-loading test needs.
DockItem folder(const QString& name, bool withURL = true)
{
    const QString path = QStringLiteral("/Users/me/") + name;
    return DockItem(
        path, DockItem::Kind::folder(), name, withURL ? std::optional<QUrl>(QUrl::fromLocalFile(path)) : std::nullopt);
}
DockItem file(const QString& name)
{
    const QString path = QStringLiteral("/Users/me/") + name;
    return DockItem(path, DockItem::Kind::file(), name, QUrl::fromLocalFile(path));
}
// The id is given by the caller, since a spacer has no path to derive it from.
DockItem spacer(const QString& id)
{
    return DockItem(id, DockItem::Kind::spacer(), QString(), std::nullopt);
}
DockItem window(const QString& id)
{
    return DockItem(id, DockItem::Kind::window(), id, std::nullopt);
}
DockItem trash()
{
    return DockItem(QStringLiteral("trash"), DockItem::Kind::trash(false), QStringLiteral("Trash"),
        QUrl::fromLocalFile(QStringLiteral("/Users/me/.Trash")));
}

// Unlike app(), this takes the name with its extension, which lets a table write Safari.APP or
// Safari.app and test the difference.
QUrl appURL(const QString& name)
{
    return QUrl::fromLocalFile(QStringLiteral("/Applications/") + name);
}
QUrl docURL(const QString& name)
{
    return QUrl::fromLocalFile(QStringLiteral("/Users/me/") + name);
}

// Short names stand for the full ids in tables: "Mail" for "/Applications/Mail.app".
QString shortName(const QString& id)
{
    // "/Applications/" is 14 characters and "/Users/me/" is 10. For apps the last 4, ".app", go
    // too: "/Applications/Mail.app" becomes "Mail". Ids with neither prefix, such as "trash" or
    // "spacer-1", pass through unchanged.
    QString s = id;
    if (s.startsWith(QLatin1String("/Applications/")))
        s = s.mid(14).chopped(4);
    else if (s.startsWith(QLatin1String("/Users/me/")))
        s = s.mid(10);
    return s;
}
QStringList shortNames(const QStringList& ids)
{
    QStringList out;
    for (const QString& id : ids)
        out.append(shortName(id));
    return out;
}

// The default row: apps Finder Mail Notes, recents Music Maps, others
// Documents (folder) notes.txt (file) and the Trash.
struct Row {
    // Tests change these lists and frames directly. After changing a list, clear the frames and
    // call layout() when positions matter; otherwise the old places remain in use.
    DockSections s;

    Row()
    {
        s.apps = { app(QStringLiteral("Finder")), app(QStringLiteral("Mail")), app(QStringLiteral("Notes")) };
        s.recents = { app(QStringLiteral("Music"), true), app(QStringLiteral("Maps"), true) };
        s.others = { folder(QStringLiteral("Documents")), file(QStringLiteral("notes.txt")), trash() };
        s.size = size;
        s.gap = spacing;
        layout();
    }

    // Accepts a full id or a short name and searches apps, recents and others in that order. The
    // tile is returned as a copy, so it stays valid when a test replaces the lists. An unknown
    // name ends the whole test program, which makes a typing error in a table obvious.
    DockItem find(const QString& name) const
    {
        for (const auto* list : { &s.apps, &s.recents, &s.others })
            for (const DockItem& item : *list)
                if (item.id == name || shortName(item.id) == name)
                    return item;
        qFatal("no tile %s", qPrintable(name));
    }

    // Lays the slots out as the bar does: slot by slot with one spacing after
    // each (a collapsed slot keeps its spacing), a divider between sections.
    // Frames are added or replaced, never removed.
    void layout(
        const std::optional<DockDrag>& drag = std::nullopt, const std::optional<ExternalDrop>& drop = std::nullopt)
    {
        double x = 0;
        bool first = true;
        for (const DockSection section : { DockSection::apps, DockSection::recents, DockSection::others }) {
            // The slots come from the code under test, so an opened gap or a collapsed tile shifts
            // all that follows. With "gap apps 1" the gap lies at 44, Mail moves to 88, Notes to
            // 132, Music to 190 and Documents to 292.
            const QList<DockSlot> slots = s.slots(section, drag, drop);
            // An empty section takes up no room and brings no divider, so first stays true until a
            // section really has slots.
            if (slots.isEmpty())
                continue;
            if (!first)
                x += divider + spacing;
            first = false;
            for (const DockSlot& one : slots) {
                double width = size;
                // A collapsed slot is 0 wide, but x still moves on by 4. With Maps collapsed at
                // 190 the others start at 190 + 4 + 14 = 208, not at 248.
                if (one.isCollapsed)
                    width = 0;
                else if (one.item && one.item->kind == DockItem::Kind::spacer())
                    width = 0.5 * size;
                // A gap has no item, yet it gets a frame under its slot's own id, so hit tests can
                // find the gap as drawn. That entry stays in the table after the gap closes.
                s.frames.insert(one.id(), QRectF(x, 0, width, size));
                x += width + spacing;
            }
        }
    }

    double centre(const QString& name) const { return s.frames.value(find(name).id).center().x(); }
};

QString describe(const QList<DockSlot>& slots)
{
    QStringList out;
    for (const DockSlot& one : slots) {
        // "[]" is an empty gap, "~" marks a hidden tile and "_" a collapsed one. "Finder Mail~_
        // Notes" therefore means that Mail is neither visible nor takes up its width.
        QString s = one.item ? shortName(one.item->id) : QStringLiteral("[]");
        if (one.isHidden)
            s += u'~';
        if (one.isCollapsed)
            s += u'_';
        out.append(s);
    }
    return out.join(u' ');
}

QString describe(const std::optional<ExternalDrop>& drop)
{
    if (!drop)
        return QStringLiteral("none");
    // A target wins over a section, as only one of the two is expected to be set. Past this point
    // the section is dereferenced, so a drop with neither would be undefined behaviour.
    if (drop->target)
        return QStringLiteral("tile ") + shortName(*drop->target);
    // Indexed by the enumerator's value, so the names must follow the order in which DockSection
    // numbers its sections. The table in orderAfterDrag() relies on the same order.
    static const char* names[] = { "apps", "recents", "others" };
    return QStringLiteral("gap %1 %2").arg(QLatin1String(names[int(*drop->section)])).arg(drop->index);
}

QString describe(const DockSections::SpringLoad& spring)
{
    switch (spring.kind) {
    case DockSections::SpringLoad::Kind::start:
        // The item is read for a start alone; keep and stop are described without looking at it.
        return QStringLiteral("start ") + shortName(spring.item->id);
    case DockSections::SpringLoad::Kind::keep:
        return QStringLiteral("keep");
    case DockSections::SpringLoad::Kind::stop:
        break;
    }
    return QStringLiteral("stop");
}

QString describe(ui::DropOperation op)
{
    switch (op) {
    case ui::DropOperation::copy:
        return QStringLiteral("copy");
    case ui::DropOperation::move:
        return QStringLiteral("move");
    default:
        return QStringLiteral("forbidden");
    }
}

QList<QUrl> urlsOf(const QString& spec)
{
    // A word with a dot goes under /Applications unless it ends in .txt or .pdf; the rest go under
    // /Users/me. So "Safari.APP" keeps its odd extension in /Applications, while "Documents"
    // becomes the id of the folder tile. A table that uses another document extension needs it
    // added here.
    QList<QUrl> urls;
    for (const QString& name : spec.split(u' ', Qt::SkipEmptyParts))
        urls.append(
            name.contains(u'.') && !name.endsWith(QLatin1String(".txt")) && !name.endsWith(QLatin1String(".pdf"))
                ? appURL(name)
                : docURL(name));
    return urls;
}

// Parses "gap apps 2", "tile Mail" or "" into a current drop.
std::optional<ExternalDrop> dropOf(const Row& row, const QString& spec)
{
    // Any section word other than "apps" is read as others, so a gap in the recents can't be
    // written. A tile is looked up with find(), which ends the program for an unknown name;
    // outcome() builds its missing target by hand for that reason.
    const QStringList w = spec.split(u' ', Qt::SkipEmptyParts);
    if (w.isEmpty())
        return std::nullopt;
    if (w[0] == QLatin1String("tile"))
        return ExternalDrop { row.find(w[1]).id, std::nullopt, 0 };
    const DockSection section = w[1] == QLatin1String("apps") ? DockSection::apps : DockSection::others;
    return ExternalDrop { std::nullopt, section, w[2].toInt() };
}

} // namespace

class TestDockSections : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sectionOfTile_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("section");
        QTest::newRow("kept app") << QStringLiteral("/Applications/Mail.app") << int(DockSection::apps);
        QTest::newRow("recent") << QStringLiteral("/Applications/Maps.app") << int(DockSection::recents);
        QTest::newRow("folder") << QStringLiteral("/Users/me/Documents") << int(DockSection::others);
        QTest::newRow("trash") << QStringLiteral("trash") << int(DockSection::others);
        // An id found in no list is reported as belonging to the apps; there is no separate answer
        // for "not found".
        QTest::newRow("unknown id") << QStringLiteral("/Applications/Gone.app") << int(DockSection::apps);
        // Decomposed form of an id stored composed.
        QTest::newRow("canonical equivalence") << QStringLiteral("/Users/me/Cafe\u0301") << int(DockSection::others);
    }
    void sectionOfTile()
    {
        QFETCH(QString, id);
        QFETCH(int, section);
        Row row;
        // The stored id has one character for the accented letter, the queried id has a letter
        // followed by a combining accent. Plain QString comparison would call them different and
        // the answer would fall back to apps instead of others.
        row.s.others.prepend(folder(QStringLiteral("Caf\u00e9")));
        QCOMPARE(int(row.s.section(id)), section);
    }

    void gapInSection()
    {
        Row row;
        const DockItem mail = row.find(QStringLiteral("Mail"));
        const DockItem maps = row.find(QStringLiteral("Maps"));
        using Gap = DockSections::Gap;
        // At rest the gap is the tile's own place: Mail has index 1 and takes a full slot of 44. A
        // section that doesn't hold the tile has no gap for it.
        QCOMPARE(row.s.gapIn(DockSection::apps, mail.id, std::nullopt), std::optional<Gap>(Gap { 1, slot }));
        QCOMPARE(row.s.gapIn(DockSection::others, mail.id, std::nullopt), std::nullopt);

        // During a move the gap is where the tile would land, index 2, and no longer its old
        // place.
        const DockDrag within { mail, DockSection::apps, DockSection::apps, 2, false };
        QCOMPARE(row.s.gapIn(DockSection::apps, mail.id, within), std::optional<Gap>(Gap { 2, slot }));
        DockDrag removing = within;
        // A tile being removed goes back to its home index 1, whatever index the drag holds, and
        // leaves just the spacing of 4, as a collapsed slot does.
        removing.isRemoving = true;
        QCOMPARE(row.s.gapIn(DockSection::apps, mail.id, removing), std::optional<Gap>(Gap { 1, spacing }));

        // A recent dragged into the apps has two gaps at once: a full slot where it would be kept,
        // and the bare spacing at its home in the recents. A section that is neither origin nor
        // target has none.
        const DockDrag keep { maps, DockSection::recents, DockSection::apps, 3, false };
        QCOMPARE(row.s.gapIn(DockSection::apps, maps.id, keep), std::optional<Gap>(Gap { 3, slot }));
        QCOMPARE(row.s.gapIn(DockSection::recents, maps.id, keep), std::optional<Gap>(Gap { 1, spacing }));
        QCOMPARE(row.s.gapIn(DockSection::others, maps.id, keep), std::nullopt);
    }

    // from < 0: the first movement of a drag; otherwise the drag first moved to
    // x = from (and the row laid itself out for it) before reaching (x, y).
    void dragTarget_data()
    {
        QTest::addColumn<QString>("tile");
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("removing");
        const int A = int(DockSection::apps), R = int(DockSection::recents), O = int(DockSection::others);
        // apps at 0 44 88, recents at 146 190, others at 248 292 336; top 0.
        QTest::newRow("unmoved app keeps its index") << "Mail" << -1.0 << 64.0 << 20.0 << A << 1 << false;
        QTest::newRow("unmoved last app") << "Notes" << -1.0 << 108.0 << 20.0 << A << 2 << false;
        QTest::newRow("unmoved folder") << "Documents" << -1.0 << 268.0 << 20.0 << O << 0 << false;
        // The Finder holds index 0, so the lowest index for another app is 1 however far left the
        // pointer goes.
        QTest::newRow("app far left stays after the first") << "Notes" << -1.0 << -200.0 << 20.0 << A << 1 << false;
        QTest::newRow("app past its neighbour") << "Mail" << 64.0 << 110.0 << 20.0 << A << 2 << false;
        // The index counts the other tiles of the section, without the dragged one. With Mail
        // taken out, Finder and Notes remain, so 2 is the end.
        QTest::newRow("app far right ends the apps") << "Mail" << -1.0 << 900.0 << 20.0 << A << 2 << false;
        // Without Documents the list is notes.txt and the Trash, and the Trash has to stay last,
        // so the highest index is 1.
        QTest::newRow("other far right stays before the Trash")
            << "Documents" << -1.0 << 900.0 << 20.0 << O << 1 << false;
        QTest::newRow("other far left") << "notes.txt" << -1.0 << -500.0 << 20.0 << O << 0 << false;
        // The last app ends at 88 + 40 = 128, and half the gap of 4 is added, which gives 130. Up
        // to 129 a recent aims at the apps; at 130 exactly it belongs to the recents again.
        QTest::newRow("recent left of the apps' edge") << "Music" << -1.0 << 129.0 << 20.0 << A << 2 << false;
        QTest::newRow("recent on the apps' edge + gap/2") << "Music" << -1.0 << 130.0 << 20.0 << R << 0 << false;
        QTest::newRow("recent between apps") << "Maps" << -1.0 << 50.0 << 20.0 << A << 1 << false;
        QTest::newRow("recent over recents keeps its place") << "Maps" << -1.0 << 150.0 << 20.0 << R << 1 << false;
        // Even 500 points above the row a recent just keeps its place: lifting high removes kept
        // apps and others, not recents.
        QTest::newRow("recent lifted high is not removed") << "Maps" << -1.0 << 150.0 << -500.0 << R << 1 << false;
        // The top is 0 and the limit is 0.6 * 40 = 24 above it. The comparison is strict, so -24
        // is still a move and -24.001 removes.
        QTest::newRow("exactly 0.6 sizes above moves") << "Mail" << -1.0 << 64.0 << -24.0 << A << 1 << false;
        QTest::newRow("a hair higher removes") << "Mail" << -1.0 << 64.0 << -24.001 << A << 1 << true;
        QTest::newRow("removing still computes the index") << "Documents" << -1.0 << 900.0 << -100.0 << O << 1 << true;
    }
    void dragTarget()
    {
        QFETCH(QString, tile);
        QFETCH(double, from);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(int, target);
        QFETCH(int, index);
        QFETCH(bool, removing);
        Row row;
        const DockItem item = row.find(tile);
        std::optional<DockDrag> current;
        if (from >= 0) {
            current = row.s.dragTarget(item, QPointF(from, 20), std::nullopt);
            // The second call has to see the row as the first answer drew it, since frames and
            // current drag go together. Passing a drag with the frames of the resting row would
            // test a state that the dock doesn't show.
            row.layout(current);
        }
        const DockDrag d = row.s.dragTarget(item, QPointF(x, y), current);
        QCOMPARE(d.item, item);
        QCOMPARE(int(d.target), target);
        QCOMPARE(d.index, index);
        QCOMPARE(d.isRemoving, removing);
        QCOMPARE(d.origin, row.s.section(item.id));
    }

    void dragTargetWithoutFrames()
    {
        Row row;
        // This is the state before a first layout. Items are still in their lists, so sections are
        // known, but no pointer position can pass a tile.
        row.s.frames.clear();
        // No frame passes, so only the clamps decide; no top means 0.
        const DockDrag app = row.s.dragTarget(row.find(QStringLiteral("Notes")), QPointF(500, 20), std::nullopt);
        QCOMPARE(app.index, 1);
        QVERIFY(!app.isRemoving);
        QVERIFY(row.s.dragTarget(row.find(QStringLiteral("Notes")), QPointF(0, -25), std::nullopt).isRemoving);
        // With no app frame the apps' reach is 0: a recent left of it still targets apps.
        QCOMPARE(
            row.s.dragTarget(row.find(QStringLiteral("Maps")), QPointF(1, 20), std::nullopt).target, DockSection::apps);
        // The Trash is the one tile left and is also the dragged one, so no place before it
        // remains. The upper bound must not drop below 0.
        row.s.others = { trash() };
        QCOMPARE(row.s.dragTarget(trash(), QPointF(500, 20), std::nullopt).index, 0);
    }

    // Every place the pointer can be must give an answer that holds once the
    // row has laid itself out for it; otherwise the gap jumps to and fro.
    void dragFollowsItsOwnLayout_data()
    {
        QTest::addColumn<QString>("tile");
        QTest::newRow("kept app") << QStringLiteral("Mail");
        QTest::newRow("recent") << QStringLiteral("Music");
        QTest::newRow("folder") << QStringLiteral("Documents");
    }
    void dragFollowsItsOwnLayout()
    {
        QFETCH(QString, tile);
        Row row;
        const DockItem item = row.find(tile);
        std::optional<DockDrag> current;
        // Right along the row and back, one point at a time.
        for (int step = 0; step <= 840; ++step) {
            // Steps 0 to 420 give x from -20 to 400, and steps 421 to 840 lead from 399 back to
            // -20. Both directions are needed because the answer depends on the current drag, so
            // the way back can take different branches.
            const double x = step <= 420 ? step - 20 : 820 - step;
            QList<DockDrag> answers;
            // The first answer may change, since the pointer has just moved, and the layout
            // follows it. The second answer is given for that new layout and the third for the
            // second's. If those two differ, the gap would keep moving under a resting pointer.
            for (int i = 0; i < 3; ++i) {
                current = row.s.dragTarget(item, QPointF(x, 20), current);
                answers.append(*current);
                row.layout(current);
            }
            QVERIFY2(answers[1] == answers[2], qPrintable(QStringLiteral("flips at x = %1").arg(x)));
        }
    }

    void recentCanBeKeptAtTheEndOfTheApps()
    {
        Row row;
        const DockItem music = row.find(QStringLiteral("Music"));
        // Notes has its centre at 108, so this is 152, the centre of the slot right after the last
        // app. In the resting row that point lies over Music, so reaching index 3 depends on the
        // gap already being open there.
        const double end = row.centre(QStringLiteral("Notes")) + slot;
        std::set<int> reached;
        std::optional<DockDrag> current;
        for (double x = 0; x <= 400; x += 1) {
            current = row.s.dragTarget(music, QPointF(x, 20), current);
            row.layout(current);
            if (current->target == DockSection::apps)
                reached.insert(current->index);
        }
        // Index 0 is missing because the Finder keeps the first place. Index 3 is the one easily
        // lost: it lies beyond the last app, where the recents begin.
        QCOMPARE(reached, (std::set<int> { 1, 2, 3 }));

        // Moved in from the left and released right after the last app, it
        // joins the kept apps there.
        Row fresh;
        // The drag from the first sweep belongs to the other row's frames, so the second sweep has
        // to start without one.
        current.reset();
        for (double x = 0; x <= end; x += 1) {
            current = fresh.s.dragTarget(music, QPointF(x, 20), current);
            fresh.layout(current);
        }
        const DockDrag d = *current;
        QCOMPARE(d.target, DockSection::apps);
        QCOMPARE(d.index, 3);
        const auto order = fresh.s.order(d);
        QVERIFY(order);
        // The section in the result is the one the tile came from, not the one whose order
        // follows. A caller can tell from it that Music was a recent which is now to be kept among
        // the apps.
        QCOMPARE(order->first, DockSection::recents);
        QCOMPARE(shortNames(order->second), (QStringList { "Finder", "Mail", "Notes", "Music" }));
    }

    // The place right after a spacer is reachable once the spacer has a frame.
    void placeAfterSpacerIsReachable()
    {
        Row row;
        // A spacer is half a tile wide, so the row is Documents at 248, the spacer from 292 to
        // 312, notes.txt at 316 and the Trash at 360.
        row.s.others = { folder(QStringLiteral("Documents")), spacer(QStringLiteral("spacer-1")),
            file(QStringLiteral("notes.txt")), trash() };
        row.s.frames.clear();
        row.layout();
        std::set<int> drags, drops;
        // Each call passes no current drag or drop and the row isn't laid out again, so every x is
        // judged against the resting row.
        for (double x = 240; x <= 420; x += 1) {
            drags.insert(row.s.dragTarget(row.find(QStringLiteral("Documents")), QPointF(x, 20), std::nullopt).index);
            const auto hover
                = row.s.hover({ docURL(QStringLiteral("b.pdf")) }, QPointF(x, 20), std::nullopt, false, false);
            if (hover.drop && hover.drop->section)
                drops.insert(hover.drop->index);
        }
        // Documents is the dragged tile, so the spacer and notes.txt are counted and 2 is the last
        // place before the Trash. A dropped file is new to the row and also counts Documents,
        // which makes 3 the last. Index 2 as a drop is the place between spacer and notes.txt.
        QCOMPARE(drags, (std::set<int> { 0, 1, 2 }));
        QCOMPARE(drops, (std::set<int> { 0, 1, 2, 3 }));
    }

    void slots_data()
    {
        QTest::addColumn<int>("section");
        QTest::addColumn<std::optional<DockDrag>>("drag");
        QTest::addColumn<QString>("drop");
        QTest::addColumn<QString>("slots");
        const int A = int(DockSection::apps), R = int(DockSection::recents), O = int(DockSection::others);
        // Needed just for its items; slots() builds a fresh row, whose tiles are equal.
        const Row row;
        const DockItem mail = row.find(QStringLiteral("Mail"));
        const DockItem maps = row.find(QStringLiteral("Maps"));
        const DockItem docs = row.find(QStringLiteral("Documents"));
        using D = std::optional<DockDrag>;
        QTest::newRow("plain") << A << D() << ""
                               << "Finder Mail Notes";
        QTest::newRow("drop gap") << A << D() << "gap apps 1"
                                  << "Finder [] Mail Notes";
        // Index 9 is cut to the length of the list, which here includes the Trash. Keeping a gap
        // before the Trash is the task of hover(), not of slots().
        QTest::newRow("drop gap past the end") << O << D() << "gap others 9"
                                               << "Documents notes.txt trash []";
        QTest::newRow("drop gap of another section") << A << D() << "gap others 1"
                                                     << "Finder Mail Notes";
        QTest::newRow("hovered tile opens no gap") << A << D() << "tile Mail"
                                                   << "Finder Mail Notes";
        // Mail is taken out first and then put in at index 2 of the remaining Finder and Notes. It
        // stays in the row as a hidden slot, so its own place is the gap.
        QTest::newRow("move within") << A << D(DockDrag { mail, DockSection::apps, DockSection::apps, 2, false }) << ""
                                     << "Finder Notes Mail~";
        QTest::newRow("move within, index past the end")
            << A << D(DockDrag { mail, DockSection::apps, DockSection::apps, 7, false }) << ""
            << "Finder Notes Mail~";
        // The drag says index 2, but a tile being removed collapses at its home index 1 and its
        // neighbours close up around it.
        QTest::newRow("removing collapses at home")
            << A << D(DockDrag { mail, DockSection::apps, DockSection::apps, 2, true }) << ""
            << "Finder Mail~_ Notes";
        // The apps hold no tile for Maps, so its landing place is an empty gap. The row after this
        // one shows the other half of the same drag, where Maps stays in the recents, hidden and
        // with no width.
        QTest::newRow("recent into apps: gap")
            << A << D(DockDrag { maps, DockSection::recents, DockSection::apps, 1, false }) << ""
            << "Finder [] Mail Notes";
        QTest::newRow("recent into apps: home collapses")
            << R << D(DockDrag { maps, DockSection::recents, DockSection::apps, 1, false }) << ""
            << "Music Maps~_";
        // A drag that is removing offers no landing place, even when its target is another
        // section.
        QTest::newRow("removing target shows no gap")
            << A << D(DockDrag { maps, DockSection::recents, DockSection::apps, 1, true }) << ""
            << "Finder Mail Notes";
        QTest::newRow("other section untouched")
            << O << D(DockDrag { mail, DockSection::apps, DockSection::apps, 2, false }) << ""
            << "Documents notes.txt trash";
        // One row can show one gap. With a drag going on, that gap is the dragged tile's, and the
        // "gap others 0" from outside opens nothing.
        QTest::newRow("outside drop ignored during a drag")
            << O << D(DockDrag { docs, DockSection::others, DockSection::others, 1, false }) << "gap others 0"
            << "notes.txt Documents~ trash";
    }
    void slots()
    {
        QFETCH(int, section);
        QFETCH(std::optional<DockDrag>, drag);
        QFETCH(QString, drop);
        QFETCH(QString, slots);
        Row row;
        QCOMPARE(describe(row.s.slots(DockSection(section), drag, dropOf(row, drop))), slots);
    }

    void slotsOfAnEmptyApps()
    {
        Row row;
        // The frames are cleared as well, since old app frames would still be taken for positions
        // in the row.
        row.s.apps.clear();
        row.s.recents.clear();
        row.s.frames.clear();
        row.layout();
        const auto hover
            = row.s.hover({ appURL(QStringLiteral("Safari.app")) }, QPointF(-30, 20), std::nullopt, false, false);
        // The index is 1 although there is no first app to stand after: the lower bound doesn't
        // look at the list. slots() must then cut it to 0 so that the gap still shows.
        QCOMPARE(describe(hover.drop), QStringLiteral("gap apps 1"));
        QCOMPARE(describe(row.s.slots(DockSection::apps, std::nullopt, hover.drop)), QStringLiteral("[]"));
    }

    void orderAfterDrag_data()
    {
        QTest::addColumn<QString>("tile");
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("removing");
        QTest::addColumn<QString>("order");
        const int A = int(DockSection::apps), R = int(DockSection::recents), O = int(DockSection::others);
        // The index applies to the list without the dragged tile: Finder out of the row leaves
        // Mail and Notes, and index 2 puts it after both.
        QTest::newRow("app moved") << "Finder" << A << 2 << false << "apps: Mail Notes Finder";
        // Dropping a tile where it was still gives the full order, not none.
        QTest::newRow("app unmoved") << "Mail" << A << 1 << false << "apps: Finder Mail Notes";
        QTest::newRow("recent kept") << "Maps" << A << 1 << false << "recents: Finder Maps Mail Notes";
        // The recents have no order to store, so a recent released in its own section gives none.
        QTest::newRow("recent back in recents") << "Maps" << R << 1 << false << "none";
        QTest::newRow("other moved, Trash left out") << "Documents" << O << 1 << false << "others: notes.txt Documents";
        QTest::newRow("removing") << "Mail" << A << 2 << true << "none";
        QTest::newRow("recent removing") << "Maps" << A << 1 << true << "none";
    }
    void orderAfterDrag()
    {
        QFETCH(QString, tile);
        QFETCH(int, target);
        QFETCH(int, index);
        QFETCH(bool, removing);
        QFETCH(QString, order);
        Row row;
        const DockItem item = row.find(tile);
        // The origin is taken from the row, so "Maps" with target apps is a recent that is being
        // kept, while "Mail" with the same target is a plain move.
        const auto result
            = row.s.order(DockDrag { item, row.s.section(item.id), DockSection(target), index, removing });
        static const char* names[] = { "apps", "recents", "others" };
        const QString got = result
            ? QLatin1String(names[int(result->first)]) + QStringLiteral(": ") + shortNames(result->second).join(u' ')
            : QStringLiteral("none");
        QCOMPARE(got, order);
    }

    // Row: apps Finder(0) Mail(44) Notes(88), recents Music(146) Maps(190),
    // others Documents(248) notes.txt(292) trash(336); each 40 wide.
    void hover_data()
    {
        QTest::addColumn<QString>("urls");
        QTest::addColumn<double>("x");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("springing");
        QTest::addColumn<bool>("copy");
        QTest::addColumn<QString>("drop");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("spring");
        QTest::newRow("file onto an app") << "a.txt" << 64.0 << "" << false << false << "tile Mail"
                                          << "copy"
                                          << "stop";
        // An app bundle can mean "open with this tile" or "insert here". Near the centre, 64, it
        // is the tile; at 46, two points inside Mail's left edge, it is the gap before it.
        QTest::newRow("app bundle onto an app's centre") << "Safari.app" << 64.0 << "" << false << false << "tile Mail"
                                                         << "copy"
                                                         << "stop";
        QTest::newRow("app bundle near an app's edge opens a gap")
            << "Safari.app" << 46.0 << "" << false << false << "gap apps 1"
            << "copy"
            << "stop";
        // Finder ends at 40 and Mail starts at 44, so 43 is in the space between, nearer to Mail.
        // A document can't be inserted among the apps, so the nearer tile takes it.
        QTest::newRow("file near an app's edge still hits it") << "a.txt" << 43.0 << "" << false << false << "tile Mail"
                                                               << "copy"
                                                               << "stop";
        // Copying is asked for here, yet the Trash answers move. On a folder the same flag turns
        // move into copy.
        QTest::newRow("onto the Trash") << "a.txt Safari.app" << 356.0 << "" << false << true << "tile trash"
                                        << "move"
                                        << "stop";
        QTest::newRow("onto a folder moves") << "a.txt" << 268.0 << "" << false << false << "tile Documents"
                                             << "move"
                                             << "start Documents";
        QTest::newRow("onto a folder with Option copies") << "a.txt" << 268.0 << "" << false << true << "tile Documents"
                                                          << "copy"
                                                          << "start Documents";
        // This row and the next differ in springing alone. With a task already waiting the answer
        // is keep, so its time runs on; without one the same hover has to start it.
        QTest::newRow("hovered folder keeps springing")
            << "a.txt" << 268.0 << "tile Documents" << true << false << "tile Documents"
            << "move"
            << "keep";
        QTest::newRow("hovered folder without a task starts one")
            << "a.txt" << 268.0 << "tile Documents" << false << false << "tile Documents"
            << "move"
            << "start Documents";
        // notes.txt spans 292 to 332 with its centre at 312. A plain file can't receive a drop, so
        // 313, just past the centre, means the gap after it.
        QTest::newRow("a file tile takes no drop") << "a.txt" << 313.0 << "" << false << false << "gap others 2"
                                                   << "copy"
                                                   << "stop";
        QTest::newRow("apps left of everything go after the first")
            << "Safari.app" << -30.0 << "" << false << false << "gap apps 1"
            << "copy"
            << "stop";
        // The recents end at 230, and apps are accepted up to one gap of 4 beyond that. 233 still
        // leads to the end of the apps, 240 is refused.
        QTest::newRow("apps past the recents are refused") << "Safari.app" << 240.0 << "" << false << false << "none"
                                                           << "forbidden"
                                                           << "stop";
        QTest::newRow("apps within a gap past the recents")
            << "Safari.app" << 233.0 << "" << false << false << "gap apps 3"
            << "copy"
            << "stop";
        // 132 lies between the apps and the recents, over no tile and far from the others, the one
        // section that takes documents.
        QTest::newRow("documents over the apps are refused") << "a.txt" << 132.0 << "" << false << false << "none"
                                                             << "forbidden"
                                                             << "stop";
        QTest::newRow("documents past the Trash go into it") << "a.txt" << 500.0 << "" << false << false << "tile trash"
                                                             << "move"
                                                             << "stop";
        QTest::newRow("documents before the Trash stay before it")
            << "a.txt" << 330.0 << "" << false << false << "gap others 2"
            << "copy"
            << "stop";
        // "gap others 2" is already open, so the gap lies from 336 to 376 and the Trash has moved
        // to 380. The gap's middle is 356: at 362 the Trash is the target, at 350 the gap stays.
        // Without this split a pointer on its way to the Trash would keep pushing it ahead.
        QTest::newRow("the gap's half nearer the Trash is the Trash")
            << "a.txt" << 362.0 << "gap others 2" << false << false << "tile trash"
            << "move"
            << "stop";
        QTest::newRow("the gap's other half stays the gap")
            << "a.txt" << 350.0 << "gap others 2" << false << false << "gap others 2"
            << "copy"
            << "stop";
        QTest::newRow("the Trash's left edge is the Trash") << "a.txt" << 337.0 << "" << false << false << "tile trash"
                                                            << "move"
                                                            << "stop";
        // One document is enough to make the whole list a matter for the others. 244 is one gap to
        // the left of Documents at 248, so it counts as the place before the first tile.
        QTest::newRow("a mix goes to others") << "Safari.app a.txt" << 244.0 << "" << false << false << "gap others 0"
                                              << "copy"
                                              << "stop";
        // The extension is compared with its case, so this bundle is treated as a document and
        // refused where documents are refused.
        QTest::newRow("upper-case extension is no app") << "Safari.APP" << 132.0 << "" << false << false << "none"
                                                        << "forbidden"
                                                        << "stop";
        // "Documents" is the id of a tile in the row, so inserting it would make a second one.
        // Dropping it onto another tile, as in the next row, inserts nothing and is allowed.
        QTest::newRow("a tile already in the dock is not inserted")
            << "Documents" << 244.0 << "" << false << false << "none"
            << "forbidden"
            << "stop";
        QTest::newRow("a tile already in the dock still drops on a tile")
            << "Documents" << 356.0 << "" << false << false << "tile trash"
            << "move"
            << "stop";
        // Mail ends at 84, and half the gap brings its reach to 86. The limit belongs to the tile
        // being hovered, so the hover doesn't flicker in the space between two tiles.
        QTest::newRow("hovered tile keeps the hover to mid-gap")
            << "Safari.app" << 86.0 << "tile Mail" << false << false << "tile Mail"
            << "copy"
            << "stop";
    }
    void hover()
    {
        QFETCH(QString, urls);
        QFETCH(double, x);
        QFETCH(QString, current);
        QFETCH(bool, springing);
        QFETCH(bool, copy);
        QFETCH(QString, drop);
        QFETCH(QString, operation);
        QFETCH(QString, spring);
        Row row;
        const auto c = dropOf(row, current);
        // The frames must match the current drop before hover() is asked, since an open gap moves
        // the tiles after it by 44.
        row.layout(std::nullopt, c);
        const auto h = row.s.hover(urlsOf(urls), QPointF(x, 20), c, springing, copy);
        QCOMPARE(describe(h.drop), drop);
        QCOMPARE(describe(h.operation), operation);
        QCOMPARE(describe(h.spring), spring);
    }

    void hoverOutsideTheRowHeight()
    {
        Row row;
        // y = 60 is below the row, which ends at 40, so no tile is hit although 268 is the centre
        // of Documents. The x alone then picks the gap, and as the pointer isn't past that centre,
        // it is the one before Documents.
        const auto h = row.s.hover({ docURL(QStringLiteral("a.txt")) }, QPointF(268, 60), std::nullopt, false, false);
        QCOMPARE(describe(h.drop), QStringLiteral("gap others 0"));
    }

    void folderWithoutURLStopsSpringing()
    {
        Row row;
        // The replacement has the same id, so the existing frame still applies and no new layout
        // is needed.
        row.s.others[0] = folder(QStringLiteral("Documents"), false);
        const auto h = row.s.hover({ docURL(QStringLiteral("a.txt")) }, QPointF(268, 20),
            ExternalDrop { row.s.others[0].id, std::nullopt, 0 }, true, false);
        // With a URL, this hovered tile and the waiting spring would give keep. Without one the
        // spring is stopped, but the folder stays the drop target.
        QCOMPARE(describe(h.drop), QStringLiteral("tile Documents"));
        QCOMPARE(describe(h.spring), QStringLiteral("stop"));
    }

    void spacersAndWindowsTakeNoDrop()
    {
        Row row;
        // The window lies at 248, the spacer from 292 to 312 and the Trash at 316, so the loop
        // from 240 passes over both tiles and the spaces around them.
        row.s.others = { window(QStringLiteral("window-7")), spacer(QStringLiteral("spacer-1")), trash() };
        row.s.frames.clear();
        row.layout();
        // Up to the Trash, which takes drops from its left edge on.
        for (double x = 240; x < row.s.frames.value(QStringLiteral("trash")).left(); x += 2) {
            const auto h = row.s.hover({ docURL(QStringLiteral("a.txt")) }, QPointF(x, 20), std::nullopt, false, false);
            // A gap or no drop at all is fine here; what must not appear is a target.
            QVERIFY2(!h.drop || !h.drop->target, qPrintable(QString::number(x)));
        }
    }

    // Feeding each hover back through the layout it causes reaches a fixed
    // point everywhere: the target never alternates between a tile beside the
    // gap and the gap itself.
    void hoverFollowsItsOwnLayout_data()
    {
        QTest::addColumn<QString>("urls");
        QTest::addColumn<bool>("recents");
        QTest::newRow("documents") << QStringLiteral("a.txt") << true;
        QTest::newRow("applications") << QStringLiteral("Safari.app") << false;
        // The gap at the end of the apps pushes the recents under the pointer.
        QTest::newRow("applications past the recents") << QStringLiteral("Safari.app") << true;
    }
    void hoverFollowsItsOwnLayout()
    {
        QFETCH(QString, urls);
        QFETCH(bool, recents);
        Row row;
        if (!recents)
            row.s.recents.clear();
        // Two folders side by side give the harder case: both take drops, so at each boundary a
        // tile competes with the gap beside it.
        row.s.others = { folder(QStringLiteral("Documents")), folder(QStringLiteral("Pictures")), trash() };
        // With four apps the row is one slot longer, and the sweep therefore turns at 420, not at
        // 400.
        row.s.apps.append(app(QStringLiteral("Calendar")));
        row.s.frames.clear();
        row.layout();
        std::optional<ExternalDrop> current;
        for (int step = 0; step <= 880; ++step) {
            const double x = step <= 440 ? step - 20 : 860 - step;
            QList<std::optional<ExternalDrop>> answers;
            for (int i = 0; i < 3; ++i) {
                // The drop is the one part of the answer carried on to the next round. The spring
                // doesn't affect the layout and isn't checked here.
                current = row.s.hover(urlsOf(urls), QPointF(x, 20), current, current.has_value(), false).drop;
                answers.append(current);
                row.layout(std::nullopt, current);
            }
            // The first answer is left out of the comparison because it was given for the layout
            // of the previous x. A difference between the second and third means that the row and
            // the answer chase each other.
            QVERIFY2(answers[1] == answers[2],
                qPrintable(
                    QStringLiteral("x = %1: %2 then %3").arg(x).arg(describe(answers[1]), describe(answers[2]))));
        }
    }

    // A person drags files along the row onto the Trash, or down onto it from
    // above: each answer is fed back through the layout it causes. Wherever
    // the pointer is over the Trash as drawn, the Trash is the target, and
    // the drop lands in it.
    void sweepOntoTheTrash_data()
    {
        QTest::addColumn<QString>("urls");
        QTest::addColumn<QList<QPointF>>("path");
        QList<QPointF> fromLeft, fromAbove, fromAboveAtItsLeftEdge;
        for (double x = -20; x <= 420; x += 1)
            fromLeft.append(QPointF(x, 20));
        for (double y = -30; y <= 20; y += 1) {
            // 356 is the centre of the resting Trash and 337 is one point inside its left edge.
            // Coming from above, the pointer starts outside the row, where a gap may open and push
            // the Trash 44 to the right before the pointer reaches it.
            fromAbove.append(QPointF(356, y));
            fromAboveAtItsLeftEdge.append(QPointF(337, y));
        }
        QTest::newRow("documents from the left") << "a.txt" << fromLeft;
        QTest::newRow("applications from the left") << "Safari.app" << fromLeft;
        QTest::newRow("a mix from the left") << "Safari.app a.txt" << fromLeft;
        QTest::newRow("documents from above") << "a.txt" << fromAbove;
        QTest::newRow("documents from above at its left edge") << "a.txt" << fromAboveAtItsLeftEdge;
    }
    void sweepOntoTheTrash()
    {
        QFETCH(QString, urls);
        QFETCH(QList<QPointF>, path);
        Row row;
        std::optional<ExternalDrop> current;
        for (const QPointF& p : path) {
            // Three rounds at each point stand for a pointer that rests there while the row
            // settles, so the check below sees the row as it would finally be drawn.
            for (int i = 0; i < 3; ++i) {
                current = row.s.hover(urlsOf(urls), p, current, false, false).drop;
                row.layout(std::nullopt, current);
            }
            // Read after the layout, because an open gap before the Trash moves it. Taking the
            // frame once before the loop would check a place where the Trash is no longer drawn.
            const QRectF trash = row.s.frames.value(QStringLiteral("trash"));
            // All four edges are counted in, which is stricter than QRectF::contains() would make
            // plain: a pointer exactly on the border must hit the Trash too.
            if (p.x() >= trash.left() && p.x() <= trash.right() && p.y() >= trash.top() && p.y() <= trash.bottom())
                QVERIFY2(current && current->target == QStringLiteral("trash"),
                    qPrintable(QStringLiteral("at %1,%2: %3").arg(p.x()).arg(p.y()).arg(describe(current))));
        }
        QCOMPARE(describe(current), QStringLiteral("tile trash"));
        // The hover alone would not show where the files end up, so the last answer is carried
        // through to the outcome.
        const auto o = row.s.outcome(*current, urlsOf(urls), std::nullopt);
        QCOMPARE(o.kind, DockSections::DropOutcome::Kind::receive);
        QCOMPARE(o.item->id, QStringLiteral("trash"));
    }

    void outcome_data()
    {
        QTest::addColumn<QString>("drop");
        QTest::addColumn<QString>("urls");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("onto a tile") << "tile Documents"
                                     << "a.txt"
                                     << "receive Documents";
        QTest::newRow("onto a recent") << "tile Maps"
                                       << "a.txt"
                                       << "receive Maps";
        // Several URLs go in as one block, in the order they were given, starting at the index:
        // Safari, then Pages, both before Mail.
        QTest::newRow("apps into the gap") << "gap apps 1"
                                           << "Safari.app Pages.app"
                                           << "keepApps Finder Safari Pages Mail Notes";
        // Index 2 is after notes.txt. The Trash is in the list of others but not in the resulting
        // ids, since its last place isn't part of the stored order.
        QTest::newRow("others into the gap, no Trash") << "gap others 2"
                                                       << "a.txt b.pdf"
                                                       << "addOthers Documents notes.txt a.txt b.pdf";
        // Index 9 is cut to the end of the three apps, so the drop is carried out and not refused.
        QTest::newRow("gap index past the end") << "gap apps 9"
                                                << "Safari.app"
                                                << "keepApps Finder Mail Notes Safari";
        // The tile can vanish between the last hover and the drop. With no section to fall back
        // on, nothing is done.
        QTest::newRow("gone target, no section") << "tile Gone"
                                                 << "a.txt"
                                                 << "none";
    }
    void outcome()
    {
        QFETCH(QString, drop);
        QFETCH(QString, urls);
        QFETCH(QString, outcome);
        Row row;
        ExternalDrop x;
        const QStringList w = drop.split(u' ');
        if (w[0] == QLatin1String("tile"))
            x.target = w[1] == QLatin1String("Gone") ? QStringLiteral("/Users/me/Gone") : row.find(w[1]).id;
        else
            x = *dropOf(row, drop);
        const auto o = row.s.outcome(x, urlsOf(urls), std::nullopt);
        QString got;
        switch (o.kind) {
        case DockSections::DropOutcome::Kind::receive:
            got = QStringLiteral("receive ") + shortName(o.item->id);
            // The result must carry the whole tile and not just its id, so it is compared with the
            // row's own item. Rows with this outcome have a tile word, which makes w[1] the name
            // to look up.
            QCOMPARE(*o.item, row.find(w[1]));
            break;
        case DockSections::DropOutcome::Kind::keepApps:
            got = QStringLiteral("keepApps ") + shortNames(o.ids).join(u' ');
            break;
        case DockSections::DropOutcome::Kind::addOthers:
            got = QStringLiteral("addOthers ") + shortNames(o.ids).join(u' ');
            break;
        case DockSections::DropOutcome::Kind::none:
            got = QStringLiteral("none");
            break;
        }
        QCOMPARE(got, outcome);
    }

    void outcomeDuringAnInDockDragHasNoGap()
    {
        Row row;
        const DockItem docs = row.find(QStringLiteral("Documents"));
        // A drag inside the dock has the row's one gap for itself, so there is no slot for a.txt
        // and it is missing from the ids. What comes back is the order shown during the drag:
        // Documents at index 1, after notes.txt.
        const auto o = row.s.outcome(ExternalDrop { std::nullopt, DockSection::others, 0 },
            { docURL(QStringLiteral("a.txt")) }, DockDrag { docs, DockSection::others, DockSection::others, 1, false });
        QCOMPARE(o.kind, DockSections::DropOutcome::Kind::addOthers);
        QCOMPARE(shortNames(o.ids), (QStringList { "notes.txt", "Documents" }));
    }

    void equalityComparesTilesCanonically()
    {
        const ExternalDrop composed { QStringLiteral("/Users/me/Caf\u00e9"), std::nullopt, 0 };
        const ExternalDrop decomposed { QStringLiteral("/Users/me/Cafe\u0301"), std::nullopt, 0 };
        // The two strings differ in their code units but stand for the same path. If they compared
        // unequal, a hover over one tile could look like a change of target.
        QVERIFY(composed == decomposed);
        // A drop onto a tile and a drop into a gap stay different even though both have index 0.
        QVERIFY(!(composed == ExternalDrop { std::nullopt, DockSection::others, 0 }));
    }
};

VARNET_TEST_GUILESS_MAIN(TestDockSections)
#include "test_dock_sections.moc"
