/*
 * Simulates a small pack of dogs or cats that wander, answer calls, startle and nap along the
 * dock, and draws them with the park, icons and labels around them. The views share one PetPack:
 * the icon tiles call and startle it, while the pack layer gives it its width, steps it and paints
 * it. A step moves every animal through update(), then posts changes to the awake and busy flags,
 * and those flags decide whether the layer runs on a slow timer, on a frame timeline or not at
 * all. Animals can be made once a width above zero is known. Painting goes through drawPack() to
 * the dog or cat artist, which keeps still poses as pictures in PackSprites.
 */
#include "simulations/PetsTheme.h"

#include "dock/GlassTheme.h"
#include "dock/PointerWatcher.h"
#include "ui/Paint.h"
#include "ui/Toolkit.h"

#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

using namespace ui;

// --- The pack ----------------------------------------------------------------

namespace {

// Tuning per species, filled by position in traits(), so the order of the fields must match both
// rows there. Speeds are in view units per second, wag rates in radians per second because the
// phase goes straight into a sine, napAfter is in seconds and ignoresCall is a probability from 0
// to 1.
struct SpeciesTraits {
    qreal baseSpeed; // calls and startles
    // Read when an animal mills about a calling tile, and there multiplied by 1.2. The idle walks
    // write their own ranges out in the two idle choices, so a change here does not reach them.
    qreal wanderLow, wanderHigh;
    qreal acceleration;
    double calmWag, excitedWag;
    double napAfter;
    double ignoresCall;
};

const SpeciesTraits& traits(PetPack::Species s)
{
    static const SpeciesTraits dog { 110, 22, 38, 160, 9, 22, 11, 0 };
    static const SpeciesTraits cat { 95, 14, 26, 130, 3, 7, 9, 0.4 };
    return s == PetPack::Species::cat ? cat : dog;
}

// Targets are kept this far from both ends of the layer.
constexpr qreal margin = 12;
// Pulls hops back down. A hop that starts at speed v peaks near v * v / 1800: about 16 to 29 units
// for a startled cat (170 to 230), about 5 to 11 for an excited dog (90 to 140).
constexpr qreal gravity = 900;
// The longest time one step may simulate, so a stall does not throw animals across the dock. The
// calm timer's sixth of a second is cut to this too, so tails wag more slowly at that rate, while
// rests and naps, compared against the clock itself, keep their length.
constexpr double stepCap = 0.1;

} // namespace

// Starts on the shared system clock so there is a time to read before any view has supplied its
// host's clock.
PetPack::PetPack(ui::Random& random, QObject* parent)
    : QObject(parent)
    , m_random(&random)
    , m_clock(&SystemClock::shared())
{
    lastInteraction = m_clock->now();
}

void PetPack::setClock(ui::Clock& clock)
{
    // The layer and the icons call this whenever their bodies run, so a clock already in use must
    // leave the idle time untouched.
    if (m_clock == &clock)
        return;
    m_clock = &clock;
    // Idleness counts from when the views first showed the pack.
    if (!m_hasClock && dogs.empty())
        lastInteraction = clock.now();
    m_hasClock = true;
}

void PetPack::setIsAwake(bool on)
{
    if (m_isAwake == on)
        return;
    // Set before the signal, so whoever reacts to it reads the new value. The early return above
    // keeps an unchanged flag from running the layer's body again.
    m_isAwake = on;
    Q_EMIT isAwakeChanged();
}

void PetPack::setIsBusy(bool on)
{
    if (m_isBusy == on)
        return;
    m_isBusy = on;
    Q_EMIT isBusyChanged();
}

qreal PetPack::clampTarget(qreal x) const
{
    // With a width of 300, a target of 400 becomes 288 and one of -5 becomes 12. The inner max
    // keeps the upper bound from falling below the lower one: at a width of 20 both are 12, so
    // everything goes to 12.
    return std::min(std::max(x, margin), std::max(margin, width - margin));
}

PetPack::Dog PetPack::makeDog(int index, double t)
{
    Dog d;
    // The upper bound stays above the lower one on a narrow layer: a width of 30 draws from 20 to
    // 21.
    d.x = draw(20, std::max<qreal>(21, width - 20));
    d.velocity = 0;
    d.facing = coin() ? 1 : -1;
    d.target.reset();
    d.topSpeed = 30;
    d.activity = Activity::standing;
    // Staggered first rests, so that the animals do not all make their first choice in the same
    // step.
    d.activityUntil = t + draw(0.2, 3.0);
    d.stride = 0;
    // A random start within the sine's period keeps the tails from wagging in unison.
    d.wag = draw(0, 6);
    d.coat = index % 5; // both coat lists hold five
    // Also the depth: drawPack() paints smaller animals first, so larger ones stand in front.
    d.scale = draw(0.85, 1.1);
    return d;
}

// Replaces the whole pack, dropping every position and target, and wakes it. Without a width it
// does nothing and leaves the pack as it was; the layer calls it again once it has been laid out,
// if there are still no animals.
void PetPack::populate()
{
    if (!(width > 0))
        return;
    const double t = now();
    dogs.clear();
    for (int i = 0; i < dogCount; ++i)
        dogs.push_back(makeDog(i, t));
    lastInteraction = t;
    settling = false;
    wake();
}

// Calls the pack to x. Animals that answer get a target beside it and the gathering mark;
// gatherPoint then holds the pack there, since update() makes no idle choice and step() does not
// let the pack sleep until the point is cleared.
void PetPack::gather(qreal x)
{
    const double t = now();
    gatherPoint = x;
    lastInteraction = t;
    settling = false;
    wake();

    // Sorts indices rather than the animals, so the pack keeps its own order. The stable sort
    // leaves equally distant animals in that order too.
    std::vector<size_t> order(dogs.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(),
        [&](size_t a, size_t b) { return std::abs(dogs[a].x - x) < std::abs(dogs[b].x - x); });
    const SpeciesTraits& tr = traits(species);
    for (size_t k = 0; k < order.size(); ++k) {
        Dog& d = dogs[order[k]];
        // The species test comes first, so dogs use up no random number here. A cat that ignores
        // the call turns to look at it unless it is on its way somewhere, and it carries on with
        // what it was doing, sleep included.
        if (species == Species::cat && draw(0, 1) < tr.ignoresCall) {
            if (!d.target)
                d.facing = x > d.x ? 1 : -1;
            // It may have answered an earlier call, and the mark would send it milling about this
            // one.
            d.gathering = false;
            continue;
        }
        // Slots pair up on either side of the tile, nearest animal first.
        const qreal offset = (10 + 14 * qreal(k / 2)) * (k % 2 == 0 ? -1 : 1);
        // For k from 0 to 5 the offset runs -10, 10, -24, 24, -38, 38. A cat that ignored the call
        // still uses up its k, so its slot stays free. The draw of up to 3 either way loosens the
        // row, and near an end of the layer the clamp can bring several slots together.
        d.target = clampTarget(x + offset + draw(-3, 3));
        d.topSpeed = draw(0.8, 1.1) * tr.baseSpeed;
        d.activity = Activity::walking;
        d.excited = true;
        d.gathering = true;
    }
}

// Lets the pack go. Animals still walking keep their target and finish the walk; resting ones get
// a fresh, random wait so they drift off one after another. Sleepers stay asleep, as update() does
// not look at their wait.
void PetPack::endGathering()
{
    const double t = now();
    gatherPoint.reset();
    for (Dog& d : dogs) {
        d.gathering = false;
        if (!d.target)
            d.activityUntil = t + draw(0.8, 2.5);
    }
}

void PetPack::startle(qreal x)
{
    const double t = now();
    // Being startled overrides a call: with the point left in place, the animals would return to
    // milling about the tile as soon as they stopped.
    gatherPoint.reset();
    lastInteraction = t;
    settling = false;
    wake();
    const SpeciesTraits& tr = traits(species);
    for (Dog& d : dogs) {
        qreal dist = draw(90, 220);
        // Runs away from x: an animal to its left goes further left, one to its right or exactly
        // on it goes right. Clamping means that an animal near an end may have little room to run.
        if (d.x < x)
            dist = -dist;
        d.target = clampTarget(d.x + dist);
        d.topSpeed = draw(1.1, 1.4) * tr.baseSpeed;
        d.activity = Activity::walking;
        d.excited = false;
        d.gathering = false;
        // Both values are zero just when the cat is on the ground, so a second press during a leap
        // adds no second push.
        if (species == Species::cat && d.hop == 0 && d.hopVelocity == 0)
            d.hopVelocity = draw(170, 230);
    }
}

// Any pointer movement over the layer puts off the next nap. If some animals are asleep they stand
// up with different waits, so they do not all move off at once.
void PetPack::poke()
{
    const double t = now();
    lastInteraction = t;
    if (std::none_of(dogs.begin(), dogs.end(), [](const Dog& d) { return d.activity == Activity::sleeping; }))
        return;
    for (Dog& d : dogs) {
        if (d.activity != Activity::sleeping)
            continue;
        d.activity = Activity::standing;
        d.activityUntil = t + draw(0.3, 1.5);
    }
    wake();
}

void PetPack::wake()
{
    // Takes back a sleep that step() has posted but that has not run yet.
    settling = false;
    if (!m_isAwake) {
        // Forgets the time before the sleep, so the next step starts counting from its own time
        // instead of making a jump.
        lastStep.reset();
        setIsAwake(true);
    }
}

// Advances the pack to time t. The first call after waking finds no earlier step, gets a dt of 0
// and merely records the time; the next one moves the animals. A second call with the same time
// changes nothing, so a body that runs twice in a frame does no harm.
void PetPack::step(double t)
{
    if (!m_isAwake)
        return;
    const double dt = std::min(stepCap, t - lastStep.value_or(t));
    // Recorded before the return below, so the following step has a time to measure from, even
    // after a clock that went backwards.
    lastStep = t;
    if (dt <= 0)
        return;
    for (Dog& d : dogs)
        update(d, t, dt);

    // A walk or a leap needs the frame timeline; a wagging tail alone gets by with the calm timer.
    const bool busy = std::any_of(
        dogs.begin(), dogs.end(), [](const Dog& d) { return d.activity == Activity::walking || d.hop > 0; });
    // The flags change a turn later, so the frame that found them out finishes first.
    if (busy != m_isBusy) {
        // The pack may be destroyed before the task runs, so the task holds a pointer that becomes
        // null with it.
        const QPointer<PetPack> self(this);
        m_busyTask = Task::post(*m_clock, [self, busy] {
            if (self)
                self->setIsBusy(busy);
        });
    }
    // True for an empty pack as well, so with naps on such a pack also stops stepping until
    // populate() or another call wakes it.
    const bool allAsleep
        = std::all_of(dogs.begin(), dogs.end(), [](const Dog& d) { return d.activity == Activity::sleeping; });
    // The settling mark keeps later steps from posting the same sleep again. A held call keeps the
    // pack awake even when every animal is asleep, as cats that ignored it may be.
    if (naps && !gatherPoint && allAsleep && !settling) {
        settling = true;
        const QPointer<PetPack> self(this);
        m_sleepTask = Task::post(*m_clock, [self] {
            // A call, a poke or a startle that came in since the posting has cleared settling
            // through wake(), and it wins over the sleep.
            if (!self || !self->settling)
                return;
            self->lastStep.reset();
            self->setIsAwake(false);
        });
    }
}

// Moves one animal by dt. The tail and any hop advance first, whatever else goes on; then exactly
// one of three cases applies: walking to a target, waiting at a call, or choosing what to do next.
void PetPack::update(Dog& d, double t, double dt)
{
    const SpeciesTraits& tr = traits(species);
    d.wag += (d.excited ? tr.excitedWag : tr.calmWag) * dt;

    if (d.hop > 0 || d.hopVelocity != 0) {
        // The speed changes before the height. From 200 with a dt of 1/60, the speed becomes 185
        // and the height about 3.1.
        d.hopVelocity -= gravity * dt;
        d.hop += d.hopVelocity * dt;
        if (d.hop <= 0) {
            // Both go back to zero on landing, since that pair is how the rest of the code knows
            // the animal is on the ground.
            d.hop = 0;
            d.hopVelocity = 0;
        }
    } else if (species == Species::dog && d.excited && !d.target && 0.9 * dt > draw(0, 1)) {
        // Chance scales with dt, so an excited dog that has reached its place hops about 0.9 times
        // a second at any frame rate.
        d.hopVelocity = draw(90, 140);
    }

    if (d.target) {
        const qreal delta = *d.target - d.x;
        // Speed falls off with the distance left: with a topSpeed of 30, braking starts about 13.6
        // units from the target. The clamp needs a topSpeed that is not negative.
        const qreal wanted = std::clamp(2.2 * delta, -d.topSpeed, d.topSpeed);
        const qreal limit = tr.acceleration * dt;
        // Limits how fast the speed may change, so animals start and turn gradually. A dog's speed
        // changes by at most 16 in a step of 0.1 seconds.
        d.velocity += std::clamp(wanted - d.velocity, -limit, limit);
        // Slow corrections around the target must not flip the animal back and forth.
        if (std::abs(d.velocity) > 3)
            d.facing = d.velocity > 0 ? 1 : -1;
        d.x += d.velocity * dt;
        // The gait follows the distance covered, one full cycle per 9 units, so the feet keep pace
        // with the ground at any speed.
        d.stride += std::abs(d.velocity * dt) / 9;
        // Being near is not enough: an animal that is still fast runs past the target and is
        // steered back. The distance is the one measured before this step's move.
        if (std::abs(delta) < 1.5 && std::abs(d.velocity) < 8) {
            d.velocity = 0;
            d.target.reset();
            if (gatherPoint && d.gathering) {
                // Turns to the tile that called it, then rests briefly before milling about. Other
                // arrivals, including those whose call has ended, rest longer and keep their
                // direction.
                d.facing = *gatherPoint > d.x ? 1 : -1;
                d.activity = draw(0, 1) < 0.3 ? Activity::sitting : Activity::standing;
                d.activityUntil = t + draw(0.5, 2.2);
            } else {
                d.activity = coin() ? Activity::sitting : Activity::standing;
                d.activityUntil = t + draw(1.0, 4.5);
            }
        }
        return;
    }

    if (gatherPoint) {
        // Those answering the call mill about the tile; the rest wait it out.
        if (!d.gathering || t < d.activityUntil)
            return;
        qreal c = *gatherPoint + draw(-40, 40);
        // Too short a stroll would look like a twitch, so it is stretched to 14 in the same
        // direction: from 100, a pick of 95 becomes 86.
        if (std::abs(c - d.x) < 10)
            c = d.x > c ? d.x - 14 : d.x + 14;
        d.target = clampTarget(c);
        d.topSpeed = draw(tr.wanderLow, tr.wanderHigh) * 1.2;
        d.activity = Activity::walking;
        return;
    }

    // A sleeper makes no choices of its own; it takes a poke, a startle or an answered call to get
    // it up.
    if (d.activity == Activity::sleeping || t < d.activityUntil)
        return;
    // The excitement of a call ends here, at the first free choice after it, and not the moment
    // the call ends.
    d.excited = false;
    // Checked when a rest runs out, so the animals nod off one by one as their waits end. For a
    // dog that is the first choice made more than 11 seconds after the last interaction.
    if (naps && t - lastInteraction > tr.napAfter) {
        d.activity = Activity::sleeping;
        return;
    }
    if (species == Species::cat)
        catIdleChoice(d, t);
    else
        dogIdleChoice(d, t);
}

// Picks what a rested dog does next: 62% a walk, 23% sitting, 15% turning round. A walk sets no
// activityUntil, because arriving sets it. Near an end the clamp can shorten the walk: from 20,
// going 150 to the left stops at 12.
void PetPack::dogIdleChoice(Dog& d, double t)
{
    const double u = draw(0, 1);
    if (u < 0.62) {
        const qreal dist = draw(40, 200);
        d.target = clampTarget(coin() ? d.x + dist : d.x - dist);
        d.topSpeed = draw(22, 38);
        d.activity = Activity::walking;
    } else if (u < 0.85) {
        d.activity = Activity::sitting;
        d.activityUntil = t + draw(2, 6);
    } else {
        d.facing = -d.facing;
        d.activity = Activity::standing;
        d.activityUntil = t + draw(1, 3);
    }
}

// The same scheme for cats, with slower and shorter walks: 40% a walk, 25% sitting, 18% loafing,
// 17% grooming.
void PetPack::catIdleChoice(Dog& d, double t)
{
    const double u = draw(0, 1);
    if (u < 0.4) {
        const qreal dist = draw(30, 160);
        d.target = clampTarget(coin() ? d.x + dist : d.x - dist);
        d.topSpeed = draw(14, 26);
        d.activity = Activity::walking;
    } else if (u < 0.65) {
        d.activity = Activity::sitting;
        d.activityUntil = t + draw(3, 7);
    } else if (u < 0.83) {
        d.activity = Activity::loafing;
        d.activityUntil = t + draw(4, 9);
    } else {
        d.activity = Activity::grooming;
        d.activityUntil = t + draw(2, 5);
    }
}

// --- Colours -------------------------------------------------------------------

const ui::Color& DogsTheme::brown()
{
    static const Color ink = Color::rgb(0.42, 0.27, 0.16);
    return ink;
}

const std::vector<DogsTheme::Palette>& DogsTheme::palettes()
{
    // The alpha of 0 on the Home set's grass colour is what makes drawGroundBand() leave the
    // blades out.
    static const std::vector<Palette> list {
        { QStringLiteral("Park"), { Color::rgb(0.86, 0.94, 1.0), Color::rgb(0.95, 0.98, 0.93) },
            Color::rgb(0.55, 0.78, 0.38), Color::rgb(0.4, 0.63, 0.28), Color::rgb(0.36, 0.58, 0.24),
            Color::rgb(0.98, 0.96, 0.9) },
        // Indoors: a floor without grass.
        { QStringLiteral("Home"), { Color::rgb(0.98, 0.93, 0.84), Color::rgb(0.96, 0.88, 0.76) },
            Color::rgb(0.72, 0.5, 0.3), Color::rgb(0.56, 0.37, 0.2), Color::rgb(0.62, 0.42, 0.24, 0),
            Color::rgb(1.0, 0.97, 0.9) },
        { QStringLiteral("Snow"), { Color::rgb(0.8, 0.86, 0.95), Color::rgb(0.92, 0.95, 1.0) },
            Color::rgb(0.97, 0.98, 1.0), Color::rgb(0.82, 0.87, 0.95), Color::rgb(0.75, 0.82, 0.92),
            Color::rgb(1, 1, 1) },
    };
    return list;
}

const std::vector<DogsTheme::Palette>& CatsTheme::palettes()
{
    static const std::vector<DogsTheme::Palette> list {
        { QStringLiteral("Garden"), { Color::rgb(0.88, 0.94, 1.0), Color::rgb(0.96, 0.98, 0.94) },
            Color::rgb(0.6, 0.8, 0.42), Color::rgb(0.45, 0.66, 0.3), Color::rgb(0.38, 0.6, 0.26),
            Color::rgb(1.0, 0.97, 0.92) },
        { QStringLiteral("Home"), { Color::rgb(0.97, 0.91, 0.86), Color::rgb(0.94, 0.85, 0.78) },
            Color::rgb(0.62, 0.42, 0.3), Color::rgb(0.48, 0.31, 0.21), Color::clear, Color::rgb(1.0, 0.97, 0.92) },
        { QStringLiteral("Rooftop"), { Color::rgb(0.12, 0.14, 0.3), Color::rgb(0.28, 0.22, 0.42) },
            Color::rgb(0.62, 0.3, 0.22), Color::rgb(0.45, 0.2, 0.15), Color::rgb(0.5, 0.24, 0.18),
            Color::rgb(0.98, 0.95, 0.85) },
    };
    return list;
}

namespace {

QStringList namesOf(const std::vector<PetPalette>& list)
{
    QStringList names;
    for (const PetPalette& p : list)
        names.append(p.name);
    return names;
}

} // namespace

QStringList DogsTheme::colorSetNames()
{
    return namesOf(palettes());
}

QStringList CatsTheme::colorSetNames()
{
    return namesOf(palettes());
}

const std::vector<DogArt::Coat>& DogArt::coats()
{
    // makeDog() hands out coats by index modulo 5, so a coat added here also needs that number
    // changed before it appears.
    static const std::vector<Coat> list {
        { Color::rgb(0.86, 0.62, 0.32), Color::rgb(0.65, 0.42, 0.18), std::nullopt },
        { Color::rgb(0.95, 0.94, 0.9), Color::rgb(0.5, 0.33, 0.2), Color::rgb(0.5, 0.33, 0.2) },
        { Color::rgb(0.2, 0.19, 0.2), Color::rgb(0.1, 0.1, 0.1), std::nullopt },
        { Color::rgb(0.55, 0.36, 0.22), Color::rgb(0.36, 0.22, 0.12), std::nullopt },
        { Color::rgb(0.66, 0.66, 0.68), Color::rgb(0.45, 0.45, 0.48), std::nullopt },
    };
    return list;
}

const std::vector<CatArt::Coat>& CatArt::coats()
{
    // Each row holds the body, optional stripes and a list of patches. The first patch colour also
    // marks the head, so the order within that list shows.
    static const std::vector<Coat> list {
        { Color::rgb(0.95, 0.62, 0.28), Color::rgb(0.78, 0.45, 0.16), {} },
        { Color::rgb(0.16, 0.15, 0.17), std::nullopt, {} },
        { Color::rgb(0.6, 0.62, 0.66), Color::rgb(0.45, 0.47, 0.52), {} },
        { Color::rgb(0.97, 0.96, 0.93), std::nullopt, {} },
        { Color::rgb(0.97, 0.95, 0.9), std::nullopt, { Color::rgb(0.92, 0.55, 0.22), Color::rgb(0.2, 0.18, 0.18) } },
    };
    return list;
}

// --- Themes ----------------------------------------------------------------------

int PetsTheme::countFor(qint64 choice)
{
    static const int counts[3] = { 2, 4, 6 };
    // Choices outside the list go to its nearest end: -1 gives 2 animals and 7 gives 6.
    return counts[std::clamp<qint64>(choice, 0, 2)];
}

PetsTheme::PetsTheme(PetPalette palette, PetPack::Species species, int count, bool naps)
    : m_palette(std::move(palette))
    , m_species(species)
    , m_count(count)
    , m_naps(naps)
{
}

ui::Color PetsTheme::patternColor() const
{
    return DogsTheme::brown();
}

ui::Color PetsTheme::indicatorColor() const
{
    return DogsTheme::brown();
}

ui::View PetsTheme::background(double iconSize) const
{
    // Corner and ground scale with the icons: at a size of 50 the radius is 15.5 and the ground 22
    // high.
    return Park(m_palette, 0.31 * iconSize, 0.44 * iconSize);
}

ui::View PetsTheme::icon(const DockItem& item, bool isHovered) const
{
    return DogCallingIcon(item, isHovered);
}

ui::View PetsTheme::separator(double iconSize) const
{
    return Capsule().fill(DogsTheme::brown().opacity(0.6)).frame(2.5, 0.7 * iconSize);
}

ui::View PetsTheme::label(const QString& text) const
{
    const Color& ink = DogsTheme::brown();
    const View words = Text(text).font(Font::system(13, FontWeight::bold, FontDesign::rounded)).foregroundStyle(ink);
    View tag;
    if (m_species == PetPack::Species::dog)
        tag = words.padding(Edges::horizontal(16))
                  .padding(Edges::vertical(5))
                  .background(BoneShape().fill(m_palette.tag))
                  // Around the whole bone, not around each knob.
                  .overlay(PathShape([](const QRectF& r) {
                      return bonePath(r).simplified();
                  }).stroke(ink.opacity(0.5), StrokeStyle {}));
    else
        tag = words.padding(Edges::horizontal(14))
                  .padding(Edges::vertical(5))
                  .background(Capsule().fill(m_palette.tag))
                  .overlay(Capsule().strokeBorder(ink.opacity(0.45), StrokeStyle {}));
    return tag.shadow(Color::black.opacity(0.25), 4, 0, 2).fixedSize();
}

ui::View PetsTheme::overlay(double iconSize) const
{
    // The height unit every pose is drawn in, before each animal's own scale: at an icon size of
    // 50, 18 for cats and 19 for dogs.
    const qreal unit = (m_species == PetPack::Species::cat ? 0.36 : 0.38) * iconSize;
    return PackLayer(m_species, m_count, m_naps, unit);
}

DogsTheme::DogsTheme(const ThemeInputs& in)
    : PetsTheme(in.entry(palettes()), PetPack::Species::dog, countFor(in.option(QStringLiteral("dogs"))),
        in.option(QStringLiteral("naps")) != 0)
{
}

std::shared_ptr<const DockTheme> DogsTheme::make(const ThemeInputs& in)
{
    return std::make_shared<DogsTheme>(in);
}

CatsTheme::CatsTheme(const ThemeInputs& in)
    : PetsTheme(in.entry(palettes()), PetPack::Species::cat, countFor(in.option(QStringLiteral("cats"))),
        in.option(QStringLiteral("naps")) != 0)
{
}

std::shared_ptr<const DockTheme> CatsTheme::make(const ThemeInputs& in)
{
    return std::make_shared<CatsTheme>(in);
}

// --- Park ----------------------------------------------------------------------

std::vector<qreal> tuftPositions(qreal w)
{
    // Gaps cycle through 5, 6, 7 and 8, so the tufts start at 3, 8, 14, 21, 29, 34. The spacing is
    // fixed by the count so far, so a wider bar adds tufts at its end without moving the others. A
    // width of 3 or less gives none.
    std::vector<qreal> xs;
    for (qreal x = 3; w > x;) {
        xs.push_back(x);
        x += 5 + int(xs.size() - 1) % 4;
    }
    return xs;
}

QPainterPath tuftPath(qreal w)
{
    QPainterPath path;
    const std::vector<qreal> xs = tuftPositions(w);
    for (size_t i = 0; i < xs.size(); ++i) {
        const qreal x = xs[i];
        // Looks irregular but repeats on every redraw: the heights go 2.5, 3.7, 4.9, 3.1, 4.3 and
        // start over. The blades' feet lie 1.5 below the top of the ground, so the tips rise 1 to
        // 3.4 above it.
        const qreal blade = 2.5 + 0.6 * qreal((37 * i) % 5);
        path.moveTo(x - 1.5, 1.5);
        path.lineTo(x, 1.5 - blade);
        path.lineTo(x + 1.5, 1.5);
    }
    return path;
}

// Expects the painter's origin at the band's top left corner. Grass reaches above that origin, so
// the caller must not clip to the band.
void drawGroundBand(QPainter& p, qreal w, qreal h, const PetPalette& palette)
{
    p.fillRect(QRectF(0, 0, w, h),
        Paint(
            LinearGradient::points({ { 0, palette.ground }, { 1, palette.groundShade } }, QPointF(0, 0), QPointF(0, h)))
            .brush(QRectF(0, 0, w, h)));
    if (palette.tuft.a <= 0)
        return;
    const StrokeStyle line; // a width of 1
    p.strokePath(tuftPath(w), line.pen(QBrush(palette.tuft.toQColor())));
}

void drawPark(QPainter& p, const QRectF& r, const PetPalette& palette, qreal cornerRadius, qreal groundHeight)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath outline = continuousRoundedRect(r, cornerRadius);
    // Within the clip the painter came with: a repaint of a part must not draw past it.
    p.save();
    p.setClipPath(outline, Qt::IntersectClip);
    p.fillRect(r, Paint(LinearGradient::unit(evenStops(palette.sky), unit::top, unit::bottom)).brush(r));
    p.translate(r.left(), r.bottom() - groundHeight);
    drawGroundBand(p, r.width(), groundHeight, palette);
    // Drops the clip and the shift to the ground before the border, which is laid out in the
    // coordinates of r.
    p.restore();
    // A border just inside the edge.
    const StrokeStyle border; // a width of 1
    p.strokePath(continuousRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), std::max<qreal>(0, cornerRadius - 0.5)),
        border.pen(QBrush(Color::white_.opacity(0.6).toQColor())));
    p.restore();
}

namespace {

quint64 mixKey(quint64 h, double v)
{
    // The running hash seeds the next one, so the same numbers in another order give another key.
    return qHash(v, size_t(h)) * 0x100000001b3ull + 0x9e37;
}

// Covers the palette values that drawPark() paints with; the tag colour is absent because it
// belongs to the labels. A further colour used by the park has to be mixed in here, or a kept
// picture could go on showing the old one.
quint64 paletteKey(const PetPalette& palette)
{
    quint64 h = qHash(palette.name, 0x9a4c);
    for (const Color& c : palette.sky)
        h = mixKey(mixKey(mixKey(h, c.r), c.g), c.b);
    for (const Color& c : { palette.ground, palette.groundShade, palette.tuft })
        h = mixKey(mixKey(mixKey(mixKey(h, c.r), c.g), c.b), c.a);
    return h;
}

} // namespace

ui::View Park(const PetPalette& palette, qreal cornerRadius, qreal groundHeight)
{
    // Everything the drawing below captures must be part of this key.
    const quint64 key = mixKey(mixKey(paletteKey(palette), cornerRadius), groundHeight);
    // Drawn once per size and palette: the park never moves. The shadow is
    // blurred once per height, so a bar that magnifies never blurs again.
    return ZStack(align::center,
        { BarShadow(cornerRadius, Color::black.opacity(0.25), 8, 0, 4),
            DrawnImage(key,
                [palette, cornerRadius, groundHeight](
                    QPainter& p, const QRectF& r) { drawPark(p, r, palette, cornerRadius, groundHeight); }) })
        .allowsHitTesting(false);
}

// --- Bone ----------------------------------------------------------------------

QPainterPath bonePath(const QRectF& r)
{
    const qreal h = r.height();
    // The knobs' radius. At a height of 20 it is 7.2, with centres at 7.2 and 12.8, so the two
    // knobs at an end overlap while touching the top and bottom of r. The shaft starts inside them
    // at 0.8 of that radius.
    const qreal k = 0.36 * h;
    QPainterPath path = continuousRoundedRect(r.adjusted(0.8 * k, 0.14 * h, -0.8 * k, -0.14 * h), 3);
    for (const QPointF c : { QPointF(r.left() + k, r.top() + k), QPointF(r.left() + k, r.bottom() - k),
             QPointF(r.right() - k, r.top() + k), QPointF(r.right() - k, r.bottom() - k) })
        path.addEllipse(c, k, k);
    // With the default odd-even rule the overlaps of knobs and shaft would be holes.
    path.setFillRule(Qt::WindingFill);
    return path;
}

ui::Shape BoneShape()
{
    return PathShape(bonePath);
}

// --- Calling icon ------------------------------------------------------------------

namespace {

struct CallingState {
    // Shared with the geometry callback, which writes the tile's centre after layout; the body
    // reads it on a later run.
    std::shared_ptr<qreal> midX = std::make_shared<qreal>(0);
    // Empty until the body has run once, so a tile that first appears under the pointer records
    // its state without calling the pack.
    std::optional<bool> hovered;
    std::optional<bool> pressed;
    QPointer<PetPack> pack;

    CallingState() = default;
    // A copy's destructor would end a call that the original still holds.
    CallingState(const CallingState&) = delete;
    CallingState& operator=(const CallingState&) = delete;
    // A tile that goes away while hovered never sees its hover end: without
    // this its call would hold the pack (and keep it from sleeping) for good.
    // Only its own call: another tile may have called since.
    ~CallingState()
    {
        if (pack && hovered.value_or(false) && pack->gatherPoint == *midX)
            pack->endGathering();
    }
};

} // namespace

ui::View DogCallingIcon(const DockItem& item, bool isHovered)
{
    // Turns hover and press, which arrive as plain states, into events by comparing them with
    // those of the last run: a hover that begins calls the pack, one that ends lets it go, and a
    // press startles it.
    return Component([item, isHovered](Context& ctx) -> View {
        CallingState& st = ctx.state<CallingState>();
        const bool pressed = ctx.value<IsDockIconPressed>();
        PetPack* pack = ctx.object<PetPack>();
        st.pack = pack;
        if (pack) {
            // Comes before any call, so that the times the call stores are on the host's clock.
            pack->setClock(ctx.host().clock());
            if (st.hovered && *st.hovered != isHovered) {
                if (isHovered)
                    pack->gather(*st.midX);
                else
                    pack->endGathering();
            }
            // On press-down only.
            if (st.pressed && *st.pressed != pressed && pressed)
                pack->startle(*st.midX);
        }
        st.hovered = isHovered;
        st.pressed = pressed;
        const std::shared_ptr<qreal> midX = st.midX;
        return SystemIcon(item).onGeometryChange(
            CoordinateSpace::named(QStringLiteral("dockPanel")), [midX](const QRectF& f) {
                // An empty frame is a report from before layout (a pressed tile's icon), not its place.
                if (!f.isEmpty())
                    *midX = f.center().x();
            });
    });
}

// --- Pack layer ------------------------------------------------------------------

namespace {

// Kept across runs of the layer's body and shared with the callbacks it hands out, so the pictures
// survive a switch between the calm timer and the timeline.
struct PackLayerState {
    bool appeared = false;
    std::shared_ptr<ViewPlacement> placement = std::make_shared<ViewPlacement>();
    std::shared_ptr<PackSprites> sprites = std::make_shared<PackSprites>();
    std::shared_ptr<TimedWait> calmTick = std::make_shared<TimedWait>();
};

// Steps the pack at `at` and every sixth of a second after, repainting the layer
// each time without running a body; it ends when the handle is started anew or cancelled.
void scheduleCalmTick(const std::shared_ptr<TimedWait>& wait, Clock& clock, double at, QPointer<PetPack> pack,
    std::function<void()> display)
{
    // The wait holds the callback, so a strong pointer inside it would keep the wait alive through
    // itself.
    const std::weak_ptr<TimedWait> weak = wait;
    wait->start(clock, at, [weak, &clock, at, pack, display] {
        const auto w = weak.lock();
        if (!w || !pack)
            return;
        pack->step(at);
        display();
        // Counts on from the planned time rather than from when the tick ran, so one late tick
        // does not shift the ones after it.
        scheduleCalmTick(w, clock, at + 1.0 / 6, pack, display);
    });
}

} // namespace

// Paints a still pose from a kept picture, rendering it the first time. Pictures are matched on
// the pose, the exact device transform relative to the picture, and the size. Whatever `front`
// draws must depend on nothing else, or a stale picture would be shown.
void PackSprites::stamp(QPainter& p, const Pose& pose, const QRectF& box, const std::function<void(QPainter&)>& front)
{
    // Only a painter that scales (and may mirror) without turning: then a picture
    // made at the same fraction of a pixel is what drawing straight would give.
    const QTransform d = p.deviceTransform();
    // The vertical scale must be positive and at most 8, and the horizontal one equal to it apart
    // from its sign: 2 with -2 is a mirrored animal and passes. Anything else is drawn directly.
    const qreal ratio = d.m22();
    if (d.type() > QTransform::TxScale || !(ratio > 0 && ratio <= 8) || std::abs(std::abs(d.m11()) - ratio) > 1e-9) {
        front(p);
        return;
    }
    const QRectF area = d.mapRect(box);
    const QPoint origin(int(std::floor(area.left())), int(std::floor(area.top())));
    const QSize size(int(std::ceil(area.right())) - origin.x() + 1, int(std::ceil(area.bottom())) - origin.y() + 1);
    // Bounds the memory of a picture; an empty or larger one is drawn directly.
    if (size.width() <= 0 || size.height() <= 0 || size.width() > 1024 || size.height() > 1024) {
        front(p);
        return;
    }
    // Keeps the fraction of a pixel and drops the whole ones. For a box starting 28 pixels left of
    // a position at 100.25, the origin is 72 and the local offset 28.25, so an animal that moved
    // by whole pixels finds the same picture again.
    const QTransform local(d.m11(), 0, 0, d.m22(), d.dx() - origin.x(), d.dy() - origin.y());
    // A counter that marks when an entry was last used, so the longest unused one can be dropped.
    ++m_turn;
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
        [&](const Entry& e) { return e.pose == pose && e.device == local && e.image.size() == size; });
    if (it == m_entries.end()) {
        // A few more than a pack of six holds: a pose that went away makes room.
        if (m_entries.size() >= 12)
            m_entries.erase(std::min_element(
                m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) { return a.used < b.used; }));
        Entry e { pose, local, QImage(size, QImage::Format_ARGB32_Premultiplied), 0 };
        e.image.fill(Qt::transparent);
        QPainter q(&e.image);
        q.setRenderHints(p.renderHints());
        q.setTransform(local);
        front(q);
        // The painter must let go of the image before the entry is moved into the list.
        q.end();
        ++m_renders;
        m_entries.push_back(std::move(e));
        // Erasing and appending may have moved the entries, so the iterator is taken anew.
        it = m_entries.end() - 1;
    }
    it->used = m_turn;
    p.save();
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
    // Undoes the device pixel ratio, so the origin, computed in device pixels, lands on whole
    // pixels and the picture is copied one to one.
    p.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
    p.drawImage(origin, it->image);
    p.restore();
}

// Takes the animals by value because it sorts them by depth; the pack's own order must stay as it
// is. Stable sorting keeps animals of equal scale from swapping places between frames.
void drawPack(QPainter& p, std::vector<PetPack::Dog> dogs, PetPack::Species species, qreal canvasHeight,
    qreal dogHeight, PackSprites* sprites)
{
    std::stable_sort(
        dogs.begin(), dogs.end(), [](const PetPack::Dog& a, const PetPack::Dog& b) { return a.scale < b.scale; });
    // The feet stand 3 units above the canvas's lower edge.
    const qreal groundY = canvasHeight - 3;
    for (const PetPack::Dog& d : dogs) {
        if (species == PetPack::Species::cat)
            CatArt::draw(d, p, groundY, dogHeight, sprites);
        else
            DogArt::draw(d, p, groundY, dogHeight, sprites);
    }
}

ui::View PackLayer(PetPack::Species species, int dogCount, bool naps, qreal dogHeight)
{
    return Component([species, dogCount, naps, dogHeight](Context& ctx) -> View {
        PetPack* pack = ctx.object<PetPack>();
        if (!pack)
            return {};
        PackLayerState& st = ctx.state<PackLayerState>();
        Host* host = &ctx.host();
        pack->setClock(host->clock());
        // The schedule follows the two flags: only this layer runs again when they change.
        ctx.observe(pack, &PetPack::isAwakeChanged);
        ctx.observe(pack, &PetPack::isBusyChanged);
        pack->naps = naps;
        if (!st.appeared) {
            st.appeared = true;
            // The species goes in before populate(), and just on the layer's first run, so a new
            // layer of the other kind replaces the pack it finds.
            if (pack->species != species) {
                pack->species = species;
                pack->populate();
            }
        }
        // If there is no width yet, populate() returns at once; the count is stored all the same,
        // and the geometry callback below makes the animals later.
        if (pack->dogCount != dogCount) {
            pack->dogCount = dogCount;
            pack->populate();
        }

        const QPointer<PetPack> weak(pack);
        const std::shared_ptr<ViewPlacement> placement = st.placement;
        const std::shared_ptr<PackSprites> sprites = st.sprites;
        View content;
        if (pack->isAwake() && !pack->isBusy()) {
            // The calm rate is a timer of its own that steps the pack and repaints
            // the canvas, which reads the pack as it paints: no body runs and nothing
            // is laid out six times a second (as an animation schedule it would also
            // keep the frame clock ticking 60 times a second).
            const double now = ctx.now();
            // Brings the pack up to the present before the first calm tick, which comes a sixth of
            // a second later.
            pack->step(now);
            scheduleCalmTick(st.calmTick, host->clock(), now + 1.0 / 6, weak, ctx.displayer());
            content = LiveCanvas([weak, species, dogHeight, sprites](QPainter& p, QSizeF size) {
                if (!weak)
                    return;
                p.setRenderHint(QPainter::Antialiasing);
                drawPack(p, weak->dogs, species, size.height(), dogHeight, sprites.get());
            });
        } else {
            // Otherwise the timer would go on stepping and repainting beside the timeline.
            st.calmTick->cancel();
            // Steps at most about 20 times a second while something moves, and is paused while the
            // pack sleeps.
            content = TimelineView(TimelineSchedule::animation(0.05, !pack->isAwake()),
                [weak, species, dogHeight, sprites](const TimelineContext& tc) -> View {
                    if (!weak)
                        return {};
                    weak->step(tc.time);
                    // A copy: whatever the pack does next leaves this frame alone.
                    std::vector<PetPack::Dog> dogs = weak->dogs;
                    // One canvas draws every animal in one pass.
                    return Canvas([dogs = std::move(dogs), species, dogHeight, sprites](QPainter& p, QSizeF size) {
                        p.setRenderHint(QPainter::Antialiasing);
                        drawPack(p, dogs, species, size.height(), dogHeight, sprites.get());
                    });
                });
        }
        View layer = content.allowsHitTesting(false).onGeometryChange(
            CoordinateSpace::global(), [weak, placement](const QRectF& f) {
                *placement = ViewPlacement { f, f.size() };
                if (!weak)
                    return;
                // The pack reads its width when it picks new targets, so after a change animals
                // stay where they are until their next walk. The first width above zero is what
                // brings the pack into being.
                weak->width = f.width();
                if (weak->dogs.empty() && weak->width > 0)
                    weak->populate();
            });
        // The layer lets clicks through to the icons, so it learns of the pointer from a watcher
        // and checks for itself whether the position lies within its last known frame.
        return onPointerChange(layer, [weak, placement](std::optional<QPointF> location) {
            if (weak && location && placement->frame.contains(*location))
                weak->poke();
        }).allowsHitTesting(false);
    });
}

// --- Drawing -----------------------------------------------------------------------

namespace {

constexpr double pi = std::numbers::pi;
const Color eyeInk = Color::black.opacity(0.85);

// Leaves the painter without a pen, so strokes made with drawLine() or drawLines() must set their
// own, as they do here.
void fillEllipse(QPainter& p, qreal x, qreal y, qreal w, qreal t, const Color& c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c.toQColor());
    p.drawEllipse(QRectF(x, y, w, t));
}

void fillRounded(QPainter& p, qreal x, qreal y, qreal w, qreal t, qreal r, const Color& c)
{
    p.fillPath(continuousRoundedRect(QRectF(x, y, w, t), r), c.toQColor());
}

QPen roundPen(const Color& c, qreal width)
{
    QPen pen(c.toQColor(), width, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    return pen;
}

void strokeLine(QPainter& p, QPointF a, QPointF b, const Color& c, qreal width)
{
    p.setPen(roundPen(c, width));
    p.drawLine(a, b);
}

// Shades of a coat, mixed once per colour rather than per frame.
struct Shades {
    // Dogs fill the first two and cats the last; the others keep their default colour.
    Color legs, tail, dark;
};
const Shades& dogShades(int coat)
{
    static const std::vector<Shades> list = [] {
        std::vector<Shades> out;
        for (const DogArt::Coat& c : DogArt::coats())
            out.push_back({ c.body.mix(Color::black, 0.15), c.body.mix(Color::black, 0.10), {} });
        return out;
    }();
    // The list is built in the order of the coats, so the same index fits both, and the modulo
    // keeps any coat number within it.
    return list[size_t(coat) % list.size()];
}
const Shades& catShades(int coat)
{
    static const std::vector<Shades> list = [] {
        std::vector<Shades> out;
        for (const CatArt::Coat& c : CatArt::coats())
            out.push_back({ {}, {}, c.body.mix(Color::black, 0.18) });
        return out;
    }();
    return list[size_t(coat) % list.size()];
}

void shadow(QPainter& p, const PetPack::Dog& d, qreal groundY, qreal w, double opacity)
{
    fillEllipse(p, d.x - w / 2, groundY - 1.2, w, 2.4, Color::black.opacity(opacity));
}

void dogHead(QPainter& p, const DogArt::Coat& coat, QPointF head, qreal h)
{
    // Sizes the whole head, which looks to the right; the caller mirrors the painter for the other
    // direction. Later ellipses cover earlier ones: skull, muzzle, nose, ear, eye.
    const qreal r = 0.27 * h;
    const qreal x = head.x(), y = head.y();
    fillEllipse(p, x - r, y - r, 2 * r, 2 * r, coat.body);
    fillEllipse(p, x + 0.5 * r, y - 0.05 * r, 1.05 * r, 0.7 * r, coat.body);
    fillEllipse(p, x + 1.35 * r, y, 0.32 * r, 0.3 * r, eyeInk);
    fillEllipse(p, x - 0.75 * r, y - 0.7 * r, 0.6 * r, 1.2 * r, coat.ear);
    fillEllipse(p, x + 0.25 * r, y - 0.4 * r, 0.28 * r, 0.28 * r, eyeInk);
}

QPainterPath catEars(QPointF centre, qreal size)
{
    // The same share of the size as in drawHead(), so the ears sit on the head drawn there; change
    // both together.
    const qreal b = 0.22 * size;
    QPainterPath ears;
    for (const qreal x0 : { centre.x() - 0.55 * b, centre.x() + 0.35 * b }) {
        const qreal cy = centre.y();
        ears.moveTo(x0, cy - 0.5 * b);
        ears.lineTo(x0 + 0.3 * b, cy - 1.45 * b);
        ears.lineTo(x0 + 0.7 * b, cy - 0.55 * b);
        ears.closeSubpath();
    }
    ears.setFillRule(Qt::WindingFill);
    return ears;
}

} // namespace

namespace {

// The still part of a resting animal: from kept pictures when there are some.
void front(PackSprites* sprites, QPainter& p, const PetPack::Dog& dog, PetPack::Species species, qreal h,
    const QRectF& box, const std::function<void(QPainter&)>& draw)
{
    if (!sprites) {
        draw(p);
        return;
    }
    // The wag, stride and hop are not in the pose, so `draw` must not use them. The direction
    // needs no entry, as the mirrored painter already makes a different picture.
    sprites->stamp(p, { int(species), dog.coat, int(dog.activity), h }, box, draw);
}

// Every resting pose lies within this box of the animal's unit height around its feet.
QRectF restingBox(qreal h)
{
    // Bounds the kept picture: a pose that reached beyond it would be cut off there, yet whole
    // when drawn directly. The tallest is the seated animal, at about 1.4 h above the feet.
    return QRectF(QPointF(-1.4 * h, -1.8 * h), QPointF(1.4 * h, 0.4 * h));
}

} // namespace

void DogArt::draw(const PetPack::Dog& dog, QPainter& p, qreal groundY, qreal height, PackSprites* sprites)
{
    const qreal h = height * dog.scale;
    // The shadow stays on the ground and narrows as the dog rises: at a hop of 6 it has 0.8 of its
    // width, from 15 up it stays at half.
    shadow(p, dog, groundY, (1 - std::min<qreal>(0.5, dog.hop / 30)) * 1.3 * h, 0.18);

    const Coat& coat = coats()[size_t(dog.coat) % coats().size()];
    const Shades& shades = dogShades(dog.coat);
    p.save();
    // From here on the origin is at the feet, up is negative and the animal looks to the right; a
    // facing of -1 mirrors all of it.
    p.translate(dog.x, groundY - dog.hop);
    p.scale(dog.facing, 1);
    using A = PetPack::Activity;
    if (dog.activity == A::walking || dog.activity == A::standing) {
        const bool walking = dog.activity == A::walking;
        const double phi = 2 * pi * dog.stride;
        // The body rises twice per stride, once for each pair of legs. Both offsets are 0 for a
        // standing dog, which is what lets its body come from a kept picture.
        const qreal b = walking ? 0.05 * h * std::abs(std::sin(phi)) : 0;
        const qreal g = walking ? 0.03 * h * std::sin(2 * phi) : 0;
        const qreal leg = 0.42 * h;
        // Hip position and phase: the outermost two legs swing together and the inner two opposite
        // to them.
        const std::pair<qreal, double> legs[4]
            = { { 0.42, phi }, { 0.3, phi + pi }, { -0.38, phi + pi }, { -0.5, phi } };
        // One stroke for all four: they share their pen.
        QVector<QLineF> lines;
        for (const auto& [lx, phase] : legs) {
            const double a = walking ? 0.5 * std::sin(phase) : 0;
            const QPointF top(lx * h, -leg - b);
            lines.append(QLineF(top, top + QPointF(leg * std::sin(a), leg * std::cos(a))));
        }
        p.setPen(roundPen(shades.legs, 0.13 * h));
        p.drawLines(lines);
        // The added pi points the tail backwards. With a wag of 0 the angle is -0.9, which puts
        // its tip about 0.25 h behind and 0.31 h below the root.
        const double theta = 0.45 * std::sin(dog.wag) - 0.9;
        const QPointF tail(-0.58 * h, -0.66 * h - b);
        QPainterPath tailPath(tail);
        tailPath.quadTo(
            tail + QPointF(-0.2 * h, -0.05 * h), tail + 0.4 * h * QPointF(std::cos(theta + pi), std::sin(theta + pi)));
        p.strokePath(tailPath, roundPen(shades.tail, 0.1 * h));
        const auto body = [&](QPainter& q) {
            fillRounded(q, -0.62 * h, -0.84 * h - b, 1.2 * h, 0.48 * h, 0.22 * h, coat.body);
            if (coat.patch)
                fillEllipse(q, -0.35 * h, -0.84 * h - b, 0.45 * h, 0.28 * h, *coat.patch);
            dogHead(q, coat, QPointF(0.62 * h, -0.98 * h - b + g), h);
        };
        // A walking body changes with the stride, so keeping it would fill the list with pictures
        // used once.
        if (walking)
            body(p);
        else
            front(sprites, p, dog, PetPack::Species::dog, h, restingBox(h), body);
    } else if (dog.activity == A::sleeping) {
        front(sprites, p, dog, PetPack::Species::dog, h, restingBox(h), [&](QPainter& q) {
            fillEllipse(q, -0.6 * h, -0.42 * h, 1.2 * h, 0.42 * h, coat.body);
            fillEllipse(q, 0.2 * h, -0.5 * h, 0.42 * h, 0.36 * h, coat.body);
            fillEllipse(q, 0.3 * h, -0.5 * h, 0.16 * h, 0.24 * h, coat.ear);
        });
    } else {
        // Takes sitting and any other activity, so a dog given one of the cats' poses is drawn
        // seated.
        drawSitting(dog, p, h, sprites);
    }
    p.restore();
}

// Expects the painter already moved to the feet and mirrored by draw(). The wagging tail is
// painted directly and first, so the kept body covers its root.
void DogArt::drawSitting(const PetPack::Dog& dog, QPainter& p, qreal h, PackSprites* sprites)
{
    const Coat& coat = coats()[size_t(dog.coat) % coats().size()];
    const Shades& shades = dogShades(dog.coat);
    const qreal e = 0.18 * h * std::sin(dog.wag);
    QPainterPath tail(QPointF(-0.35 * h, -0.1 * h));
    tail.quadTo(QPointF(-0.6 * h, e - 0.2 * h), QPointF(-0.8 * h, -0.06 * h + 0.3 * e));
    p.strokePath(tail, roundPen(shades.tail, 0.1 * h));
    front(sprites, p, dog, PetPack::Species::dog, h, restingBox(h), [&](QPainter& q) {
        fillEllipse(q, -0.5 * h, -0.55 * h, 0.7 * h, 0.55 * h, coat.body);
        fillRounded(q, -0.05 * h, -h, 0.42 * h, 0.9 * h, 0.2 * h, coat.body);
        if (coat.patch)
            fillEllipse(q, -0.42 * h, -0.52 * h, 0.36 * h, 0.26 * h, *coat.patch);
        strokeLine(q, QPointF(0.08 * h, -0.4 * h), QPointF(0.12 * h, 0), shades.legs, 0.12 * h);
        strokeLine(q, QPointF(0.24 * h, -0.4 * h), QPointF(0.28 * h, 0), shades.legs, 0.12 * h);
        dogHead(q, coat, QPointF(0.32 * h, -1.12 * h), h);
    });
}

void CatArt::drawHead(const Coat& coat, QPainter& p, QPointF centre, qreal size)
{
    const qreal b = 0.22 * size;
    const qreal cx = centre.x(), cy = centre.y();
    // Ears come before the skull, which hides their lower edge.
    p.fillPath(catEars(centre, size), coat.body.toQColor());
    fillEllipse(p, cx - b, cy - 0.9 * b, 2 * b, 1.8 * b, coat.body);
    // Lies over the upper left quarter of the head's box and under the eye, which is painted after
    // it.
    if (!coat.patches.empty())
        fillEllipse(p, cx - b, cy - 0.9 * b, b, b, coat.patches.front());
    fillEllipse(p, cx + 0.25 * b, cy - 0.35 * b, 0.3 * b, 0.36 * b, eyeInk);
    QPainterPath whiskers(QPointF(cx + 0.8 * b, cy + 0.15 * b));
    whiskers.lineTo(cx + 1.6 * b, cy + 0.05 * b);
    whiskers.moveTo(cx + 0.8 * b, cy + 0.35 * b);
    whiskers.lineTo(cx + 1.6 * b, cy + 0.45 * b);
    QPen pen(Color::black.opacity(0.4).toQColor(), 0.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    p.strokePath(whiskers, pen);
}

void CatArt::drawMarkings(const Coat& coat, QPainter& p, const QRectF& r)
{
    const qreal x0 = r.left(), y0 = r.top(), w = r.width(), t = r.height();
    // Three bars at 25, 45 and 65 percent of the width, reaching down 55 percent of the height.
    if (coat.stripes)
        for (const qreal k : { 0.25, 0.45, 0.65 })
            fillRounded(p, x0 + k * w, y0, 0.07 * w, 0.55 * t, 1, *coat.stripes);
    // The first patch starts at a tenth of the width, later ones at 0.55.
    for (size_t i = 0; i < coat.patches.size(); ++i)
        fillEllipse(p, x0 + (i == 0 ? 0.1 : 0.55) * w, y0, 0.35 * w, 0.6 * t, coat.patches[i]);
}

void CatArt::draw(const PetPack::Dog& dog, QPainter& p, qreal groundY, qreal height, PackSprites* sprites)
{
    const qreal h = height * dog.scale;
    // As for dogs, but with higher leaps in mind: the shadow reaches half its width at a hop of
    // 20.
    shadow(p, dog, groundY, (1 - std::min<qreal>(0.5, dog.hop / 40)) * 1.1 * h, 0.16);

    const Coat& coat = coats()[size_t(dog.coat) % coats().size()];
    const Color& dark = catShades(dog.coat).dark;
    p.save();
    p.translate(dog.x, groundY - dog.hop);
    p.scale(dog.facing, 1);
    using A = PetPack::Activity;
    const auto still = [&](const std::function<void(QPainter&)>& draw) {
        front(sprites, p, dog, PetPack::Species::cat, h, restingBox(h), draw);
    };
    switch (dog.activity) {
    case A::walking:
    case A::standing: {
        const bool walking = dog.activity == A::walking;
        const double phi = 2 * pi * dog.stride;
        const qreal leg = 0.38 * h;
        const std::pair<qreal, double> legs[4]
            = { { 0.32, phi }, { 0.22, phi + pi }, { -0.3, phi + pi }, { -0.4, phi } };
        QVector<QLineF> lines;
        for (const auto& [lx, phase] : legs) {
            const double a = walking ? 0.45 * std::sin(phase) : 0;
            const QPointF top(lx * h, -leg);
            lines.append(QLineF(top, top + QPointF(leg * std::sin(a), leg * std::cos(a))));
        }
        p.setPen(roundPen(dark, 0.09 * h));
        p.drawLines(lines);
        // Sways the upper part of the tail; the root and the first control point do not move.
        const qreal s = 0.12 * h * std::sin(dog.wag);
        QPainterPath tail(QPointF(-0.45 * h, -0.62 * h));
        tail.cubicTo(
            QPointF(-0.75 * h, -0.75 * h), QPointF(-0.75 * h + s, -1.2 * h), QPointF(-0.55 * h + s, -1.25 * h));
        tail.quadTo(QPointF(-0.45 * h + s, -1.35 * h), QPointF(-0.4 * h + s, -1.18 * h));
        p.strokePath(tail, roundPen(dark, 0.09 * h));
        // Zero for a standing cat, so its kept picture does not depend on the stride.
        const qreal bob = walking ? 0.02 * h * std::sin(2 * phi) : 0;
        const auto body = [&](QPainter& q) {
            fillRounded(q, -0.5 * h, -0.72 * h, h, 0.36 * h, 0.18 * h, coat.body);
            drawMarkings(coat, q, QRectF(-0.5 * h, -0.72 * h, h, 0.36 * h));
            drawHead(coat, q, QPointF(0.52 * h, -0.82 * h + bob), h);
        };
        if (walking)
            body(p);
        else
            still(body);
        break;
    }
    case A::sitting:
    case A::grooming: {
        const qreal s = 0.06 * h * std::sin(dog.wag);
        QPainterPath tail(QPointF(-0.3 * h, -0.08 * h));
        tail.quadTo(QPointF(-0.1 * h, 0.06 * h), QPointF(0.4 * h, -0.05 * h + s));
        p.strokePath(tail, roundPen(dark, 0.1 * h));
        const bool grooming = dog.activity == A::grooming;
        // Sitting and grooming use the same body but differ in the pose's activity, so the picture
        // without a head is not mistaken for the one with it.
        still([&](QPainter& q) {
            fillEllipse(q, -0.42 * h, -0.55 * h, 0.62 * h, 0.55 * h, coat.body);
            fillRounded(q, -0.02 * h, -0.95 * h, 0.34 * h, 0.9 * h, 0.17 * h, coat.body);
            drawMarkings(coat, q, QRectF(-0.42 * h, -0.55 * h, 0.62 * h, 0.4 * h));
            if (!grooming)
                drawHead(coat, q, QPointF(0.2 * h, -1.08 * h), h);
        });
        // A grooming head bobs with the tail: drawn as it moves.
        if (grooming)
            drawHead(coat, p, QPointF(0.3 * h, -0.82 * h + 0.04 * h * std::sin(6 * dog.wag)), h);
        break;
    }
    case A::loafing:
        still([&](QPainter& q) {
            fillRounded(q, -0.5 * h, -0.5 * h, 0.95 * h, 0.5 * h, 0.24 * h, coat.body);
            drawHead(coat, q, QPointF(0.42 * h, -0.62 * h), h);
        });
        break;
    case A::sleeping:
        // Nothing moves in this pose, so the tail is part of the picture too.
        still([&](QPainter& q) {
            fillEllipse(q, -0.55 * h, -0.4 * h, 1.1 * h, 0.4 * h, coat.body);
            fillEllipse(q, 0.12 * h, -0.46 * h, 0.38 * h, 0.3 * h, coat.body);
            q.fillPath(catEars(QPointF(0.31 * h, -0.4 * h), 0.8 * h), coat.body.toQColor());
            QPainterPath tail(QPointF(-0.5 * h, -0.1 * h));
            tail.quadTo(QPointF(-0.15 * h, 0.05 * h), QPointF(0.25 * h, -0.04 * h));
            q.strokePath(tail, roundPen(dark, 0.1 * h));
        });
        break;
    }
    // Pairs with the save before the switch, so the cases must leave by break and not by return.
    p.restore();
}
