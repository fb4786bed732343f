#pragma once

#include "dock/DockTheme.h"
#include "ui/Clock.h"
#include "ui/Random.h"
#include "ui/View.h"

#include <QImage>
#include <QLineF>
#include <QObject>
#include <QPointF>

#include <functional>
#include <optional>
#include <vector>

// The shots of the armed FPS theme: where each landed, when, and its sparks.
// Made once per themed view; only `isActive` is observed.
class ShotEffects : public QObject {
    Q_OBJECT
public:
    struct Shot {
        QPointF windowPoint;
        double time = 0;
        std::vector<QPointF> sparks; // nine velocities, points a second
    };
    static constexpr int maxShots = 12;

    explicit ShotEffects(ui::Random& random, QObject* parent = nullptr);
    void setClock(ui::Clock& clock) { m_clock = &clock; }

    bool isActive() const { return m_isActive; }
    const std::vector<Shot>& shots() const { return m_shots; }
    const ViewPlacement& placement() const { return m_placement; }
    void setPlacement(const ViewPlacement& p) { m_placement = p; }
    bool isSettling() const { return m_settling; }

    void fire(std::optional<QPointF> at, double now);
    void prune(double now);

    // A window point in the layer's coordinates, and back.
    QPointF toLayer(QPointF window) const;
    QPointF toWindow(QPointF layer) const;

Q_SIGNALS:
    void isActiveChanged();

private:
    ui::Random* m_random;
    ui::Clock* m_clock = nullptr;
    bool m_isActive = false;
    std::vector<Shot> m_shots;
    ViewPlacement m_placement;
    bool m_settling = false;
    ui::Task m_settleTask;
};

namespace LiveFire {

// The five cracks around a hole at a layer point; a point far off or not
// finite gives cracks all the same, never an overflow.
std::vector<QLineF> cracks(QPointF at);
// How long an icon near a shot shakes.
inline constexpr double shakeDuration = 0.25;
// How far an icon whose frame is this is pushed from the newest shot near it.
QPointF shakeOffset(const QRectF& frame, const ShotEffects& shots, double now);
void drawShot(
    QPainter& p, const ShotEffects::Shot& shot, QPointF at, double age, qreal layerHeight, const ui::Color& accent);
// What drawShot paints of that shot at that age, antialiasing included.
QRectF shotReach(const ShotEffects::Shot& shot, QPointF at, double age, qreal layerHeight);

} // namespace LiveFire

// The overlay of the armed theme: the shots, and the reticle over the dock.
ui::View LiveFireLayer(const ui::Color& accent, qreal margin);
// An icon that shakes away from shots and fires when pressed; `content` makes
// the icon it wraps.
ui::View ArmedIcon(const DockItem& item, std::function<ui::View()> content);
// The reticle cursor's picture in a colour: 32 x 32 points, made once per colour.
const QImage& reticleCursor(const ui::Color& color);
