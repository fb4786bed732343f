#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

// One tile's magnification factor; notifies only on a real change.
class IconScale : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    double value() const { return m_value; }
    void setValue(double v);

Q_SIGNALS:
    void valueChanged();

private:
    double m_value = 1;
};

// Per-tile scales and resting centres. Not observed: writing it re-renders
// nothing by itself.
class Magnifier {
public:
    // The tile's scale, made with value 1 when missing. Entries stay.
    IconScale& scale(const QString& id);
    const QHash<QString, std::shared_ptr<IconScale>>& scales() const { return m_scales; }
    // Window x of each tile's centre, recorded only while not magnifying, so
    // that the magnification never feeds back into its own input.
    QHash<QString, double> centers;
    bool isMagnifying = false;

    void recordCenter(const QString& id, double x);
    // A raised-cosine bump around the pointer: `amount` at it, 1 from 2.5 tile
    // sizes away; every recorded tile without a pointer.
    void update(std::optional<double> pointerX, double iconSize, double amount);
    static double scaleAt(double distance, double iconSize, double amount);

private:
    QHash<QString, std::shared_ptr<IconScale>> m_scales;
    // Centres reported while magnifying, taken when it ends: a tile whose
    // place does not change then is reported no more.
    QHash<QString, double> m_reportedWhileMagnifying;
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
