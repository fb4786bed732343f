#pragma once

#include "ui/Random.h"

#include <QObject>

// The shots of the armed FPS theme. Made once per themed view, in its resting state.
class ShotEffects : public QObject {
    Q_OBJECT
public:
    explicit ShotEffects(ui::Random& random, QObject* parent = nullptr) : QObject(parent), m_random(&random) {}

    bool isActive() const { return m_isActive; }

Q_SIGNALS:
    void isActiveChanged();

private:
    ui::Random* m_random;
    bool m_isActive = false;
};
