#pragma once

#include "ui/Clock.h"
#include "ui/Random.h"

#include <QObject>
#include <QPointF>

#include <array>
#include <optional>
#include <vector>

// The water theme's surface: a row of spring columns across the tank, and what a
// splash throws up (droplets, crowns, bubbles). Tank space: x from the tank's left
// edge, y down from its top. Advanced in whole ticks by the views that draw it.
class WaterSimulation : public QObject {
    Q_OBJECT
public:
    struct Droplet {
        enum class Kind { drop, spray, mist };
        Kind kind = Kind::drop;
        QPointF position;
        QPointF velocity; // points per second, y downward
        double radius = 1;
        double age = 0;
    };
    struct Crown {
        double x = 0;
        double strength = 0;
        double age = 0;
    };
    struct Bubble {
        double x = 0;
        double rise = 0; // 0 at the tank bottom, 1 at the surface
        double radius = 1;
        double speed = 0; // rise gained per tick
        double phase = 0;
    };

    static constexpr int columnCount = 96;
    static constexpr double tension = 0.025;
    static constexpr double damping = 0.03;
    static constexpr double spread = 0.24;
    static constexpr int spreadPasses = 6;
    static constexpr double frameRate = 60;
    static constexpr double maxHeight = 14;
    static constexpr int maxTicksPerStep = 4;
    static constexpr int maxDroplets = 260;
    static constexpr int maxCrowns = 6;
    static constexpr double crownLife = 0.42;
    static constexpr double mistLife = 0.6;
    static constexpr double calmThreshold = 0.03;

    explicit WaterSimulation(ui::Random& random, QObject* parent = nullptr);

    // The clock that dates input and runs the settle task on a later turn; the
    // views hand in their host's.
    void setClock(ui::Clock& clock) { m_clock = &clock; }

    bool isCalm() const { return m_isCalm; }
    int splashes() const { return m_splashes; }
    double lastSplashX() const { return m_lastSplashX; }
    const std::array<double, columnCount>& heights() const { return m_heights; }
    const std::array<double, columnCount>& velocities() const { return m_velocities; }
    const std::vector<Bubble>& bubbles() const { return m_bubbles; }
    const std::vector<Droplet>& droplets() const { return m_droplets; } // oldest first
    const std::vector<Crown>& crowns() const { return m_crowns; } // oldest first
    std::optional<double> lastStep() const { return m_lastStep; }
    bool isSettling() const { return m_settling; }

    // Written by the tank.
    double width() const { return m_width; }
    double tankHeight() const { return m_tankHeight; }
    double level() const { return m_level; }
    void setWidth(double w) { m_width = w; }
    void setTankHeight(double h) { m_tankHeight = h; }
    void setLevel(double l) { m_level = l; }
    double surfaceY() const { return (1 - m_level) * m_tankHeight; }

    // Positive strength pushes the surface down at x. Inert while the tank has no width.
    void disturb(double x, double strength, double spreadWidth);
    void addBubbles(int count, double x);
    void splash(double x, double strength);
    // The surface's upward displacement at x, between columns interpolated.
    double height(double x) const;
    // Advances to `now` (the clock's seconds) in whole ticks, at most four of them.
    void step(double now);

    // For tests: the columns as they stand.
    void setColumn(int i, double height, double velocity);

Q_SIGNALS:
    void isCalmChanged();
    void splashesChanged();

private:
    void wake();
    void kernel(double x, double strength, double spreadWidth);
    void tick();
    void settle();

    ui::Random* m_random;
    ui::Clock* m_clock;
    bool m_isCalm = true;
    int m_splashes = 0;
    double m_lastSplashX = 0;
    std::array<double, columnCount> m_heights {};
    std::array<double, columnCount> m_velocities {};
    std::vector<Bubble> m_bubbles;
    std::vector<Droplet> m_droplets;
    std::vector<Crown> m_crowns;
    double m_width = 1;
    double m_tankHeight = 1;
    double m_level = 0.3;
    std::optional<double> m_lastStep;
    bool m_settling = false;
    ui::Task m_settleTask;
};
