#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// One tile's magnification factor; notifies only on a real change.
class IconScale : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    double value() const { return m_value; }
    void setValue(double v);
    // Where the tile's shown scale is on its way to `target`; not notified.
    void setShown(double shown, double target)
    {
        m_shown = shown;
        m_shownTarget = target;
    }
    // Shown at 1 and staying there.
    bool isResting() const { return m_shown == 1 && m_shownTarget == 1; }

Q_SIGNALS:
    void valueChanged();

private:
    friend class Magnifier;
    QString m_id; // whose scale it is
    double m_value = 1;
    double m_shown = 1, m_shownTarget = 1;
    // A centre reported and not yet taken.
    double m_reported = 0;
    bool m_hasReport = false;
};

// Per-tile scales and resting centres. Not observed: writing it re-renders
// nothing by itself.
class Magnifier {
public:
    // The tile's scale, made with value 1 when missing. Entries stay.
    IconScale& scale(const QString& id);
    const QHash<QString, std::shared_ptr<IconScale>>& scales() const { return m_scales; }
    // Window x of each tile's centre at rest, taken only while not magnifying
    // and every tile's scale has settled, so that the magnification never
    // feeds back into its own input.
    QHash<QString, double> centers;
    bool isMagnifying = false;

    void recordCenter(const QString& id, double x);
    // The same for the tile of `scale` (one of this magnifier's), without
    // looking it up: every tile that moves reports at each layout.
    void recordCenter(IconScale& scale, double x);
    // A raised-cosine bump around the pointer: `amount` at it, 1 from 2.5 tile
    // sizes away; every recorded tile without a pointer.
    void update(std::optional<double> pointerX, double iconSize, double amount);
    static double scaleAt(double distance, double iconSize, double amount);

private:
    QHash<QString, std::shared_ptr<IconScale>> m_scales;
    bool isResting() const;
    // Takes the latest reports as the centres once every tile rests unmagnified.
    void takeReported();
    // Centres reported since they were last taken: a tile whose place does not
    // change as the scales settle is reported no more.
    QHash<QString, double> m_reported; // of tiles with no scale yet
    std::vector<IconScale*> m_reporting; // scales with a report (entries stay, so they live)
    // The scale of each centre, found again only when the centres or the
    // scales change: an update comes with every pointer move.
    std::vector<std::pair<IconScale*, double>> m_targets;
    QHash<QString, double> m_targetsOf; // the centres it was found for, sharing their data until they change
    qsizetype m_targetScales = -1; // and the number of scales then (scales are only added, so it tells a change)
};

// Watches the pointer for the magnifier: updates on its first showing and
// whenever the pointer's x changes, never for a change of size or amount alone.
class MagnificationDriver {
public:
    // True when it updated the magnifier.
    bool react(std::optional<double> pointerX, double iconSize, double amount, Magnifier& magnifier);
    // The driver is gone (magnification switched off); a new one starts fresh.
    void reset() { m_last.reset(); }

private:
    std::optional<std::optional<double>> m_last;
};
