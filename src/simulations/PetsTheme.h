#pragma once

#include "dock/GlassTheme.h"
#include "dock/ThemeCatalog.h"
#include "ui/Random.h"

#include <QObject>

#include <memory>

// The pack of the dogs and cats themes. Made once per themed view, in its resting state.
class PetPack : public QObject {
    Q_OBJECT
public:
    explicit PetPack(ui::Random& random, QObject* parent = nullptr) : QObject(parent), m_random(&random) {}

    bool isAwake() const { return m_isAwake; }
    bool isBusy() const { return m_isBusy; }

Q_SIGNALS:
    void isAwakeChanged();
    void isBusyChanged();

private:
    ui::Random* m_random;
    bool m_isAwake = false;
    bool m_isBusy = false;
};

// Drawn as glass until its own look is built.
class DogsTheme : public GlassTheme {
public:
    static std::shared_ptr<const DockTheme> make(const ThemeInputs& in);
};

// Drawn as glass until its own look is built.
class CatsTheme : public GlassTheme {
public:
    static std::shared_ptr<const DockTheme> make(const ThemeInputs& in);
};
