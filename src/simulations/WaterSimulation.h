#pragma once

#include "ui/Random.h"

#include <QObject>

// The water theme's surface and splashes. Made once per themed view, in its resting state.
class WaterSimulation : public QObject {
    Q_OBJECT
public:
    explicit WaterSimulation(ui::Random& random, QObject* parent = nullptr) : QObject(parent), m_random(&random) {}

    bool isCalm() const { return m_isCalm; }

Q_SIGNALS:
    void isCalmChanged();

private:
    ui::Random* m_random;
    bool m_isCalm = true;
};
