#pragma once

#include "dock/DockTheme.h"
#include "model/DockThemeID.h"
#include "ui/Clock.h"
#include "ui/Environment.h"
#include "ui/Random.h"

#include <functional>
#include <memory>

// What a theme value is made from: the theme id, the colour-set index and the
// option choices stored for it, and the background pattern (brutal prints its
// own pattern only for themeDefault).
struct ThemeInputs {
    DockThemeID id;
    qint64 colorSet = 0;
    ThemeOptionValues stored;
    QList<ThemeOption> options;
    BackgroundPattern pattern;

    // Entry `colorSet` of a list, or its first entry when the index lies outside it.
    template <class List> const auto& entry(const List& list) const
    {
        return colorSet >= 0 && colorSet < qint64(list.size()) ? list[qsizetype(colorSet)] : list[0];
    }
    qint64 option(const QString& optionID) const { return ThemeOption::value(optionID, stored, options); }
};

// The simulation objects of one themed view. Made once when the view first
// shows a theme id, released with it; every view inside finds each object in
// its environment, keyed by the object's own type.
class ThemeSimulations {
public:
    virtual ~ThemeSimulations() = default;
    virtual ui::Environment provide(const ui::Environment& env) const = 0;
};

// What the dock view knows of the themes above it. Whoever makes a dock view
// puts one into its host's environment (as a `const ThemeCatalog`); without
// one, every id draws as glass and no simulation runs.
struct ThemeCatalog {
    std::function<std::shared_ptr<const DockTheme>(const ThemeInputs&)> makeTheme;
    std::function<std::shared_ptr<ThemeSimulations>(ui::Random&)> makeSimulations;

    static const ThemeCatalog& glassOnly();
};

// The generator behind every random draw of the themes: the one in the
// environment (a test or the renderer pins it there), else one seeded from
// the clock.
ui::Random& themeRandom(const ui::Environment& env);

// A wait for a moment on a clock's continuous time, for the themes' timed
// loops. `fire` runs once the clock has reached `target`: a wake that comes
// early (a timer rounds, a system clock is coarse) sleeps again for what is
// left, so a loop that waits for its next moment never fires one event twice.
// Starting again replaces the wait; it ends with the handle.
class TimedWait {
public:
    TimedWait() = default;
    TimedWait(const TimedWait&) = delete;
    TimedWait& operator=(const TimedWait&) = delete;
    ~TimedWait() { cancel(); }

    void start(ui::Clock& clock, double target, std::function<void()> fire);
    void cancel();
    bool isPending() const { return m_wait && m_wait->timer != 0; }

private:
    struct Wait {
        ui::Clock* clock = nullptr;
        ui::Clock::TimerId timer = 0;
        double target = 0;
        std::function<void()> fire;
    };
    static void arm(const std::shared_ptr<Wait>& wait);
    std::shared_ptr<Wait> m_wait;
};
