#pragma once

#include "ui/Random.h"

#include <QObject>

// The particle engine of the glitter, balloon and fart themes. Made once per themed view, in its resting state.
class ParticleField : public QObject {
    Q_OBJECT
public:
    explicit ParticleField(ui::Random& random, QObject* parent = nullptr) : QObject(parent), m_random(&random) {}

    bool isActive() const { return m_isActive; }

Q_SIGNALS:
    void isActiveChanged();

private:
    ui::Random* m_random;
    bool m_isActive = false;
};
