#pragma once

#include "dock/DockTheme.h"
#include "dock/ThemeCatalog.h"
#include "ui/Clock.h"
#include "ui/Color.h"
#include "ui/Random.h"

#include <QImage>
#include <QObject>
#include <QPainterPath>
#include <QTransform>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

// The pack of the dogs and cats themes: a few animals that wander the park
// along the bottom of the bar, come running to a hovered tile, scatter from a
// pressed one and nap after a quiet while. Only `isAwake` and `isBusy` are
// observed; the pack layer reads everything else while it draws. Times are
// seconds on the views' continuous clock.
class PetPack : public QObject {
    Q_OBJECT
public:
    enum class Species { dog, cat };
    enum class Activity { walking, standing, sitting, sleeping, loafing, grooming };

    // One animal of either species.
    struct Dog {
        qreal x = 0;
        qreal velocity = 0;
        qreal facing = 1;
        std::optional<qreal> target; // set exactly while walking
        qreal topSpeed = 30;
        Activity activity = Activity::standing;
        double activityUntil = 0;
        double stride = 0; // one per 9 points walked
        double wag = 0;
        bool excited = false;
        bool gathering = false;
        qreal hop = 0;
        qreal hopVelocity = 0;
        int coat = 0;
        qreal scale = 1;
    };

    explicit PetPack(ui::Random& random, QObject* parent = nullptr);

    // The clock that says what "now" is for the calls from outside and that
    // runs the pack's deferred flag changes. The views hand in their host's.
    void setClock(ui::Clock& clock);

    bool isAwake() const { return m_isAwake; }
    bool isBusy() const { return m_isBusy; }

    std::vector<Dog> dogs;
    qreal width = 0;
    int dogCount = 4;
    bool naps = true;
    Species species = Species::dog;
    std::optional<qreal> gatherPoint;
    double lastInteraction = 0;
    std::optional<double> lastStep;
    bool settling = false;

    void populate();
    void gather(qreal x);
    void endGathering();
    void startle(qreal x);
    void poke();
    void wake();
    void step(double now);

    // The park margin every target is kept within.
    qreal clampTarget(qreal x) const;

Q_SIGNALS:
    void isAwakeChanged();
    void isBusyChanged();

private:
    double now() const { return m_clock->now(); }
    void setIsAwake(bool on);
    void setIsBusy(bool on);
    Dog makeDog(int index, double now);
    void update(Dog& dog, double now, double dt);
    void dogIdleChoice(Dog& dog, double now);
    void catIdleChoice(Dog& dog, double now);
    double draw(double lo, double hi) { return m_random->uniform(lo, hi); }
    bool coin() { return m_random->next() < 0.5; }

    ui::Random* m_random;
    ui::Clock* m_clock;
    bool m_hasClock = false;
    bool m_isAwake = true;
    bool m_isBusy = true;
    ui::Task m_busyTask;
    ui::Task m_sleepTask;
};

// The park's colours, shared by both themes.
struct PetPalette {
    QString name;
    std::vector<ui::Color> sky; // top, bottom
    ui::Color ground;
    ui::Color groundShade;
    ui::Color tuft;
    ui::Color tag;
};

// What the two pet themes share: the park, the calling icons, the separator
// and the pack overlay; they differ in colour sets, tag shape, species and
// the animals' size.
class PetsTheme : public DockTheme {
public:
    PetsTheme(PetPalette palette, PetPack::Species species, int count, bool naps);

    const PetPalette& palette() const { return m_palette; }
    int count() const { return m_count; }
    bool naps() const { return m_naps; }
    PetPack::Species species() const { return m_species; }

    double hoverScale() const override { return 1.08; }
    double hoverLift() const override { return 0.06; }
    ui::Color patternColor() const override;
    ui::Color indicatorColor() const override;
    ui::View background(double iconSize) const override;
    ui::View icon(const DockItem& item, bool isHovered) const override;
    ui::View separator(double iconSize) const override;
    ui::View label(const QString& text) const override;
    ui::View overlay(double iconSize) const override;

    // The count option's choice (clamped into 0...2) as a number of animals.
    static int countFor(qint64 choice);

private:
    PetPalette m_palette;
    PetPack::Species m_species;
    int m_count;
    bool m_naps;
};

class DogsTheme : public PetsTheme {
public:
    using Palette = PetPalette;
    // The colour set at the stored index (the first when outside the list), the count and naps options.
    explicit DogsTheme(const ThemeInputs& in);
    static std::shared_ptr<const DockTheme> make(const ThemeInputs& in);

    int dogCount() const { return count(); }

    static const std::vector<Palette>& palettes();
    static QStringList colorSetNames();
    // The ink of both pet themes.
    static const ui::Color& brown();
};

class CatsTheme : public PetsTheme {
public:
    explicit CatsTheme(const ThemeInputs& in);
    static std::shared_ptr<const DockTheme> make(const ThemeInputs& in);

    int catCount() const { return count(); }

    static const std::vector<DogsTheme::Palette>& palettes();
    static QStringList colorSetNames();
};

// The bar background: a sky gradient with a ground band and grass tufts.
ui::View Park(const PetPalette& palette, qreal cornerRadius, qreal groundHeight);
void drawPark(QPainter& p, const QRectF& r, const PetPalette& palette, qreal cornerRadius, qreal groundHeight);
// The ground band of width w and height h, with its tufts poking above its top.
void drawGroundBand(QPainter& p, qreal w, qreal h, const PetPalette& palette);
// The x of every grass tuft along a band w wide, and the tufts as one path.
std::vector<qreal> tuftPositions(qreal w);
QPainterPath tuftPath(qreal w);

// A tile's icon that calls the pack while hovered and startles it when pressed.
ui::View DogCallingIcon(const DockItem& item, bool isHovered);

// Pictures of the still parts of resting animals (all but a wagging tail or a
// grooming head), in device pixels at the fraction of a pixel they were drawn
// at: the calm pack stamps them instead of filling a dozen shapes an animal.
class PackSprites {
public:
    struct Pose {
        int species = 0;
        int coat = 0;
        int activity = 0;
        qreal height = 0;
        bool operator==(const Pose&) const = default;
    };
    // Draws `front` as it would draw on `p` (local box `box` holds all of it),
    // from a kept picture when one matches the pose and the painter's place.
    void stamp(QPainter& p, const Pose& pose, const QRectF& box, const std::function<void(QPainter&)>& front);
    int renderCount() const { return m_renders; }

private:
    struct Entry {
        Pose pose;
        QTransform device;
        QImage image;
        quint64 used = 0;
    };
    std::vector<Entry> m_entries;
    quint64 m_turn = 0;
    int m_renders = 0;
};

// The overlay over the whole bar that steps the pack and draws it.
ui::View PackLayer(PetPack::Species species, int dogCount, bool naps, qreal dogHeight);
// The animals in drawing order (smallest first) on a canvas `canvasHeight` high,
// their ground line 3 points above its bottom; resting ones from `sprites` when given.
void drawPack(QPainter& p, std::vector<PetPack::Dog> dogs, PetPack::Species species, qreal canvasHeight,
    qreal dogHeight, PackSprites* sprites = nullptr);

// The outline of the dog name tag: a shaft with four round knobs.
ui::Shape BoneShape();
QPainterPath bonePath(const QRectF& r);

struct DogArt {
    struct Coat {
        ui::Color body;
        ui::Color ear;
        std::optional<ui::Color> patch;
    };
    static const std::vector<Coat>& coats();
    static void draw(const PetPack::Dog& dog, QPainter& p, qreal groundY, qreal height, PackSprites* sprites = nullptr);
    static void drawSitting(const PetPack::Dog& dog, QPainter& p, qreal h, PackSprites* sprites = nullptr);
};

struct CatArt {
    struct Coat {
        ui::Color body;
        std::optional<ui::Color> stripes;
        std::vector<ui::Color> patches;
    };
    static const std::vector<Coat>& coats();
    static void draw(const PetPack::Dog& dog, QPainter& p, qreal groundY, qreal height, PackSprites* sprites = nullptr);
    static void drawHead(const Coat& coat, QPainter& p, QPointF centre, qreal size);
    static void drawMarkings(const Coat& coat, QPainter& p, const QRectF& r);
};
