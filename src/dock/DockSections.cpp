/*
 * Works out where a dragged tile or files from outside would land, which slots a section then
 * shows, and what a release changes, from the tile lists and the recorded tile frames. For a tile,
 * dragTarget turns the pointer into a DockDrag, slots arranges the section around it, and order
 * reads the new ids back from those slots. For files, hover asks hoverAt, tests the answer on a
 * row rearranged by relaidFor, and outcome turns the drop into ids. The caller passes the current
 * drag or drop in, and the frames have to be those of the row drawn with it.
 */
#include "dock/DockSections.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString trashID = QStringLiteral("trash");

int indexOf(const QList<DockItem>& items, const QString& id)
{
    for (int i = 0; i < items.size(); ++i)
        if (TileText::equal(items[i].id, id))
            return i;
    return -1;
}

bool contains(const QList<DockItem>& items, const QString& id)
{
    return indexOf(items, id) >= 0;
}

QList<DockItem> without(const QList<DockItem>& items, const QString& id)
{
    QList<DockItem> rest;
    for (const DockItem& item : items)
        if (!TileText::equal(item.id, id))
            rest.append(item);
    return rest;
}

bool optionalTextEqual(const std::optional<QString>& a, const std::optional<QString>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    // Both are set or both are empty by now, so testing a alone also covers b.
    return !a || TileText::equal(*a, *b);
}

QStringList withoutTrash(QStringList ids)
{
    ids.removeIf([](const QString& id) { return id == trashID; });
    return ids;
}

// True for an empty list as well, so a drag offering no URLs is treated by hoverAt like one of
// applications.
bool allApplications(const QList<QUrl>& urls)
{
    return std::all_of(urls.begin(), urls.end(), [](const QUrl& url) {
        // Exactly "app": an upper-case or missing extension is not an application.
        QString path = url.path();
        // A directory URL may end in a slash, which would leave an empty last section:
        // "/x/Foo.app/" has to give "Foo.app". The size test keeps the root "/" itself.
        while (path.size() > 1 && path.endsWith(u'/'))
            path.chop(1);
        const QString name = path.section(u'/', -1);
        const qsizetype dot = name.lastIndexOf(u'.');
        // A position of -1 means no dot and 0 a name that is nothing but ".app"; neither counts.
        return dot > 0 && name.mid(dot + 1) == QLatin1String("app");
    });
}

} // namespace

// hover depends on this comparison to notice that an answer would be taken back, so the target is
// compared by tile text, like the ids elsewhere here.
bool ExternalDrop::operator==(const ExternalDrop& other) const
{
    return optionalTextEqual(target, other.target) && section == other.section && index == other.index;
}

bool DockSections::DropOutcome::operator==(const DropOutcome& other) const
{
    return kind == other.kind && item == other.item && ids == other.ids;
}

const QList<DockItem>& DockSections::items(DockSection section) const
{
    switch (section) {
    case DockSection::recents:
        return recents;
    case DockSection::others:
        return others;
    case DockSection::apps:
        break;
    }
    return apps;
}

std::optional<QRectF> DockSections::frameOf(const QString& id) const
{
    // The lookup goes through the canonical form, so ids that differ only in their text encoding
    // need it to find the same frame.
    const auto found = frames.constFind(TileText::canonical(id));
    if (found == frames.constEnd())
        return std::nullopt;
    return *found;
}

// An id found in neither recents nor others counts as an app, even when the apps do not list it.
DockSection DockSections::section(const QString& id) const
{
    if (contains(recents, id))
        return DockSection::recents;
    if (contains(others, id))
        return DockSection::others;
    return DockSection::apps;
}

// Tells dragTarget which gap the frames already contain, so that it can be subtracted. Without a
// drag yet, the tile's own slot is that gap: dragTarget leaves the tile out of the list, and the
// tiles after it then have to count as one slot further left.
std::optional<DockSections::Gap> DockSections::gapIn(
    DockSection section, const QString& id, const std::optional<DockDrag>& drag) const
{
    const int own = indexOf(items(section), id);
    if (!drag)
        return own >= 0 ? std::optional<Gap>(Gap { own, slotWidth() }) : std::nullopt;
    if (drag->target == section && !drag->isRemoving)
        return Gap { drag->index, slotWidth() };
    // The collapsed slot of the dragged tile still takes one spacing.
    if (own >= 0 && section == drag->origin)
        return Gap { own, gap };
    return std::nullopt;
}

double DockSections::rowTop() const
{
    double top = std::numeric_limits<double>::infinity();
    for (auto it = frames.constBegin(); it != frames.constEnd(); ++it)
        if (it.key() != dragGapID)
            top = std::min(top, it.value().top());
    // Infinity is left when no tile has a frame; with 0 instead, dragTarget can still compare
    // heights.
    return std::isinf(top) ? 0 : top;
}

DockDrag DockSections::dragTarget(const DockItem& item, QPointF point, const std::optional<DockDrag>& current) const
{
    const DockSection origin = section(item.id);

    // Only a recent can change section, and only to the apps; any other tile stays where it came
    // from, however far sideways the pointer goes.
    DockSection target = origin;
    if (origin == DockSection::recents) {
        double reach = 0;
        for (const DockItem& app : apps)
            if (const auto f = frameOf(app.id))
                reach = std::max(reach, f->right());
        // A gap open after the last app tile belongs to the apps' reach, or a
        // recent could never be kept at the very end of the row.
        if (current && current->target == DockSection::apps && !current->isRemoving && current->index >= apps.size())
            reach += slotWidth();
        target = point.x() < reach + gap / 2 ? DockSection::apps : DockSection::recents;
    }

    // The dragged tile is left out, so the index counts places among the remaining tiles, which is
    // also how slots inserts it.
    const QList<DockItem> rest = without(items(target), item.id);
    const std::optional<Gap> opening = gapIn(target, item.id, current);

    int index = 0;
    for (int i = 0; i < rest.size(); ++i) {
        const auto f = frameOf(rest[i].id);
        if (!f)
            continue;
        const double shift = opening && i >= opening->index ? opening->width : 0;
        // Each tile is moved back by the open gap before comparing. With slots 60 wide and a gap
        // open before a tile centred at 160, the limit is 160 - 60 + 30 = 130, the right end of
        // the gap, so the index holds while the pointer stays inside it.
        if (point.x() > f->center().x() - shift + slotWidth() / 2)
            index = i + 1;
    }

    // Place 0 of the apps is never given out, a recent left among the recents keeps its own place,
    // and in others the highest index is the one before the last tile, which keeps the Trash at
    // the end.
    switch (target) {
    case DockSection::apps:
        index = std::max(index, 1);
        break;
    case DockSection::recents:
        if (const int own = indexOf(recents, item.id); own >= 0)
            index = own;
        break;
    case DockSection::others:
        index = rest.isEmpty() ? 0 : std::min(index, int(rest.size()) - 1);
        break;
    }

    // Heights grow downwards: with a row top of 100 and a size of 50, the pointer must be above
    // 70. A recent is never marked for removal.
    const bool removing = point.y() < rowTop() - 0.6 * size && origin != DockSection::recents;
    return DockDrag { item, origin, target, index, removing };
}

QList<DockSlot> DockSections::slots(
    DockSection section, const std::optional<DockDrag>& drag, const std::optional<ExternalDrop>& drop) const
{
    const QList<DockItem>& tiles = items(section);
    QList<DockSlot> result;
    // Clamping lets callers pass an index past the end, such as the minimum of 1 for the apps when
    // no other app is left.
    const auto insertAt = [&result](int index, DockSlot slot) {
        result.insert(std::clamp(index, 0, int(result.size())), std::move(slot));
    };

    // The external drop is looked at only here; while a tile is being dragged it has no effect on
    // the slots.
    if (!drag) {
        for (const DockItem& tile : tiles)
            result.append(DockSlot { tile, false, false });
        if (drop && drop->isInsertionGap() && *drop->section == section)
            insertAt(drop->index, DockSlot {});
        return result;
    }

    for (const DockItem& tile : tiles)
        if (!TileText::equal(tile.id, drag->item.id))
            result.append(DockSlot { tile, false, false });
    // The index in the full list also fits the shortened one, since the tiles before it are all
    // still there: dragging b out of a, b, c leaves a, c and a home of 1.
    const int before = indexOf(tiles, drag->item.id);
    const int home = before >= 0 ? before : int(result.size());

    const bool isTarget = section == drag->target;
    const bool isOrigin = section == drag->origin;
    // A tile coming from another section opens an empty slot here, while its own section keeps it
    // as a collapsed slot in its old place. Within one section the tile itself moves to the index,
    // or collapses at home when it is being removed.
    if (isTarget && !isOrigin) {
        if (!drag->isRemoving)
            insertAt(drag->index, DockSlot {});
    } else if (isTarget && isOrigin) {
        if (drag->isRemoving)
            insertAt(home, DockSlot { drag->item, true, true });
        else
            insertAt(drag->index, DockSlot { drag->item, true, false });
    } else if (isOrigin) {
        insertAt(home, DockSlot { drag->item, true, true });
    }
    return result;
}

// The section returned is the one the tile came from, not the one whose order follows: a recent
// dropped among the apps gives recents together with the new ids of the apps. A recent released
// among the recents changes nothing and gives no value.
std::optional<std::pair<DockSection, QStringList>> DockSections::order(const DockDrag& drag) const
{
    if (drag.isRemoving)
        return std::nullopt;
    QStringList ids;
    // The empty slot is where a tile from another section lands, so it takes the dragged tile's
    // id.
    for (const DockSlot& slot : slots(drag.target, drag, std::nullopt))
        ids.append(slot.item ? slot.item->id : drag.item.id);

    using S = DockSection;
    if (drag.origin == S::apps && drag.target == S::apps)
        return std::pair { S::apps, ids };
    if (drag.origin == S::recents && drag.target == S::apps)
        return std::pair { S::recents, ids };
    if (drag.origin == S::others && drag.target == S::others)
        return std::pair { S::others, withoutTrash(ids) };
    return std::nullopt;
}

double DockSections::pointerX(double x, const std::optional<ExternalDrop>& current) const
{
    if (!current || !current->isInsertionGap())
        return x;
    // Map the pointer into the row as it would be without the open gap: before
    // the gap unchanged, after it back by one slot, inside it onto the gap's
    // place. Shifting every point by half a slot instead made the answer
    // alternate between a tile next to the gap and the gap itself.
    const double w = slotWidth();
    std::optional<double> gapLeft;
    if (const auto f = frameOf(dragGapID)) {
        gapLeft = f->left() - gap / 2;
    } else {
        // Without a frame for the gap, its left end is worked out from the tile before it, or else
        // from the tile after it, less one slot. If neither has a frame, x is returned unchanged.
        const QList<DockItem>& tiles = items(*current->section);
        const int at = std::clamp(current->index, 0, int(tiles.size()));
        if (at > 0) {
            if (const auto f = frameOf(tiles[at - 1].id))
                gapLeft = f->right() + gap / 2;
        }
        if (!gapLeft && at < tiles.size()) {
            if (const auto f = frameOf(tiles[at].id))
                gapLeft = f->left() - gap / 2 - w;
        }
    }
    if (!gapLeft)
        return x;
    // With the gap from 100 to 160, an x of 90 stays 90, 130 becomes 100 and 170 becomes 110.
    if (x < *gapLeft)
        return x;
    if (x >= *gapLeft + w)
        return x - w;
    return *gapLeft;
}

DockSections::DropHover DockSections::hover(
    const QList<QUrl>& urls, QPointF point, const std::optional<ExternalDrop>& current, bool springing, bool copy) const
{
    DropHover answer = hoverAt(urls, point, current, springing, copy);
    // Opening or closing a gap moves tiles under a still pointer. An answer
    // that the next update at the same point would take back again is not
    // taken, or the target would flip between the two on every update.
    if (current && answer.drop != current) {
        // Asks the same question again on the row as it would look once the answer was taken. If
        // that leads back to the current drop, the current drop stays.
        DropHover back = relaidFor(current, answer.drop).hoverAt(urls, point, answer.drop, springing, copy);
        if (back.drop == current) {
            // The second question was asked as if the answer were current, so a folder already
            // hovered looks newly entered there. Keeping the spring prevents its wait from
            // starting over at each update.
            if (springing && back.spring.kind == SpringLoad::Kind::start)
                back.spring = SpringLoad::keep();
            return back;
        }
    }
    return answer;
}

DockSections DockSections::relaidFor(
    const std::optional<ExternalDrop>& shown, const std::optional<ExternalDrop>& next) const
{
    DockSections row = *this;
    const double w = slotWidth();
    const auto gapAt
        = [&](const ExternalDrop& drop) { return std::clamp(drop.index, 0, int(items(*drop.section).size())); };
    // Every tile from the gap on, in its section and the later ones, moves by dx.
    const auto shift = [&](const ExternalDrop& drop, double dx) {
        const int at = gapAt(drop);
        for (const DockSection section : { DockSection::apps, DockSection::recents, DockSection::others }) {
            // This compares enum values, as adjusted in hoverAt does, so DockSection has to be
            // declared in the order the sections have in the row.
            if (section < *drop.section)
                continue;
            const QList<DockItem>& tiles = items(section);
            for (int i = section == *drop.section ? at : 0; i < tiles.size(); ++i)
                if (const auto found = row.frames.find(tiles[i].id); found != row.frames.end())
                    found->translate(dx, 0);
        }
    };
    // The shown gap is closed before the next one is opened, because the new place is read from
    // the frames of the closed row.
    if (shown && shown->isInsertionGap()) {
        shift(*shown, -w);
        row.frames.remove(dragGapID);
    }
    if (next && next->isInsertionGap()) {
        const QList<DockItem>& tiles = items(*next->section);
        const int at = gapAt(*next);
        std::optional<QRectF> place;
        // The gap takes the left edge of the tile it opens before, so this has to be read before
        // that tile is shifted. With slots of 60, a tile at 100 leaves the gap at 100 and moves to
        // 160. At the end of a section, the place after the previous tile is used.
        if (const auto f = at < tiles.size() ? row.frameOf(tiles[at].id) : std::nullopt)
            place = QRectF(f->left(), f->top(), size, f->height());
        else if (const auto g = at > 0 ? row.frameOf(tiles[at - 1].id) : std::nullopt)
            place = QRectF(g->right() + gap, g->top(), size, g->height());
        shift(*next, w);
        if (place)
            row.frames.insert(dragGapID, *place);
    }
    return row;
}

// Looks first for a tile that takes the drop, in row order, and only then for a place to insert.
// Pointer and frames are both mapped to the row without its gap, so an open gap does not distort
// the comparison.
DockSections::DropHover DockSections::hoverAt(
    const QList<QUrl>& urls, QPointF point, const std::optional<ExternalDrop>& current, bool springing, bool copy) const
{
    using ui::DropOperation;
    const double w = slotWidth();
    const bool gapOpen = current && current->isInsertionGap();
    const double x = pointerX(point.x(), current);
    const double y = point.y();
    const bool onlyApps = allApplications(urls);
    const DockSection insertion = onlyApps ? DockSection::apps : DockSection::others;

    const auto adjusted = [&](DockSection section, int position, QRectF frame) {
        if (gapOpen && (section > *current->section || (section == *current->section && position >= current->index)))
            frame.translate(-w, 0);
        return frame;
    };

    for (const DockSection section : { DockSection::apps, DockSection::recents, DockSection::others }) {
        const QList<DockItem>& tiles = items(section);
        for (int i = 0; i < tiles.size(); ++i) {
            const DockItem& tile = tiles[i];
            // Other kinds, such as spacers, cannot take a drop; they still count when the
            // insertion index is worked out below.
            const auto kind = tile.kind.value();
            if (kind != DockItem::Kind::Case::trash && kind != DockItem::Kind::Case::app
                && kind != DockItem::Kind::Case::folder)
                continue;
            const auto frame = frameOf(tile.id);
            if (!frame)
                continue;
            const QRectF f = adjusted(section, i, *frame);
            const bool hovered = current && current->target && TileText::equal(*current->target, tile.id);
            if (kind == DockItem::Kind::Case::trash) {
                // Nothing goes after the Trash, so its edges open no gap: from
                // where it is drawn rightwards, at any height of the row, the
                // Trash takes the drop. A gap opened before it would otherwise
                // push it away from the pointer for good.
                bool over = x >= (hovered ? f.left() - gap / 2 : f.left());
                // With the gap open right before it, the gap's nearer half is
                // the Trash's already: closing the gap brings the Trash back
                // under the pointer.
                if (!over && gapOpen && *current->section == section && current->index >= i)
                    if (const auto g = frameOf(dragGapID))
                        over = point.x() >= g->center().x();
                if (!over)
                    continue;
            } else {
                // Where files could also be inserted, only the middle half of a tile takes them,
                // leaving its outer quarters to open a gap. Once hovered, the tile holds on out to
                // half the spacing on each side. A tile from 100 to 148 with a spacing of 4 is
                // entered between 112 and 136 and held from 98 to 150.
                const bool inner = section == insertion && !hovered;
                const double left = inner ? f.left() + f.width() / 4 : f.left() - gap / 2;
                const double right = inner ? f.right() - f.width() / 4 : f.right() + gap / 2;
                if (x < left || x > right || y < f.top() || y > f.bottom())
                    continue;
            }

            DropHover result;
            result.drop = ExternalDrop { tile.id, std::nullopt, 0 };
            switch (kind) {
            case DockItem::Kind::Case::app:
                result.operation = DropOperation::copy;
                result.spring = SpringLoad::stop();
                break;
            case DockItem::Kind::Case::trash:
                result.operation = DropOperation::move;
                result.spring = SpringLoad::stop();
                break;
            default:
                result.operation = copy ? DropOperation::copy : DropOperation::move;
                // A folder without a URL has nothing to open. Otherwise start is answered until
                // the caller reports springing, and keep after that while the same folder stays
                // hovered.
                if (!tile.url)
                    result.spring = SpringLoad::stop();
                else if (hovered && springing)
                    result.spring = SpringLoad::keep();
                else
                    result.spring = SpringLoad::start(tile);
                break;
            }
            return result;
        }
    }

    double end = 0;
    for (const DockSection section : { DockSection::apps, DockSection::recents }) {
        const QList<DockItem>& tiles = items(section);
        for (int i = 0; i < tiles.size(); ++i)
            if (const auto frame = frameOf(tiles[i].id))
                end = std::max(end, adjusted(section, i, *frame).right());
    }
    // The ranges overlap by one spacing: with an end of 500 and a spacing of 4, applications are
    // accepted up to 504 and other files from just past 500.
    const bool inRange = onlyApps ? x <= end + gap : x > end;

    bool already = false;
    // One URL that is already in the dock refuses the whole drop, even if the others are new.
    for (const QUrl& url : urls) {
        const QString id = idOf(url);
        if (contains(apps, id) || contains(recents, id) || contains(others, id))
            already = true;
    }
    if (already || !inRange)
        return DropHover { std::nullopt, DropOperation::forbidden, SpringLoad::stop() };

    const QList<DockItem>& tiles = items(insertion);
    int index = 0;
    for (int i = 0; i < tiles.size(); ++i)
        if (const auto frame = frameOf(tiles[i].id); frame && x > adjusted(insertion, i, *frame).center().x())
            index = i + 1;
    // The same limits as in dragTarget: never first among the apps, and in others before the last
    // tile. With only the Trash there, the index is 0.
    if (insertion == DockSection::apps)
        index = std::max(index, 1);
    else
        index = tiles.isEmpty() ? 0 : std::min(index, int(tiles.size()) - 1);
    return DropHover { ExternalDrop { std::nullopt, insertion, index }, DropOperation::copy, SpringLoad::stop() };
}

// hoverAt looks for duplicates with these ids and outcome inserts them, so both have to get them
// here.
QString DockSections::idOf(const QUrl& url) const
{
    return files ? DockItem::idFor(url, *files) : DockItem::idForResolved(url);
}

DockSections::DropOutcome DockSections::outcome(
    const ExternalDrop& drop, const QList<QUrl>& urls, const std::optional<DockDrag>& drag) const
{
    // A target that is no longer listed matches nothing; a drop on a tile carries no section, so
    // the outcome is then none.
    if (drop.target) {
        for (const DockSection section : { DockSection::apps, DockSection::recents, DockSection::others })
            for (const DockItem& tile : items(section))
                if (TileText::equal(tile.id, *drop.target))
                    return DropOutcome::receive(tile);
    }
    if (!drop.section)
        return DropOutcome::none();

    QStringList ids;
    for (const DockSlot& slot : slots(*drop.section, drag, drop))
        ids.append(slot.id());
    // The dropped ids replace the gap in the order of the URLs: a, gap, b with x and y dropped
    // gives a, x, y, b. Without a gap the ids stay as they are and no URL is added.
    if (const qsizetype at = ids.indexOf(dragGapID); at >= 0) {
        QStringList dropped;
        for (const QUrl& url : urls)
            dropped.append(idOf(url));
        ids.remove(at);
        for (qsizetype i = 0; i < dropped.size(); ++i)
            ids.insert(at + i, dropped[i]);
    }
    if (*drop.section == DockSection::apps)
        return DropOutcome::keepApps(ids);
    return DropOutcome::addOthers(withoutTrash(ids));
}
