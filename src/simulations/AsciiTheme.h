#pragma once

#include "dock/GlassTheme.h"
#include "dock/ThemeCatalog.h"
#include "ui/Random.h"

#include <QObject>

#include <memory>

// The ASCII theme's ripples and embers. Made once per themed view, in its resting state.
class AsciiRipples : public QObject {
    Q_OBJECT
public:
    explicit AsciiRipples(ui::Random& random, QObject* parent = nullptr) : QObject(parent), m_random(&random) {}

    bool isActive() const { return m_isActive; }

Q_SIGNALS:
    void isActiveChanged();

private:
    ui::Random* m_random;
    bool m_isActive = false;
};

// Drawn as glass until its own look is built.
class AsciiTheme : public GlassTheme {
public:
    static std::shared_ptr<const DockTheme> make(const ThemeInputs& in);
};
