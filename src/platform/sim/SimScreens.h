#pragma once

#include "platform/Screens.h"

// The simulated Mac's displays: one 1440 x 900 screen with a 25-point menu
// bar unless a test or the control command sets others.
class SimScreens : public Screens {
    Q_OBJECT
public:
    static constexpr double defaultMenuBarHeight = 25;

    explicit SimScreens(QObject* parent = nullptr);

    QList<ScreenGeometry> screens() const override { return m_screens; }
    std::optional<ScreenGeometry> mainScreen() const override;

    // Replaces the displays (the first is the primary); announces a change.
    void setScreens(const QList<ScreenGeometry>& screens);
    // Which screen counts as main; out of range falls back to the primary.
    void setMainScreenIndex(int index);

    // A screen of that size at that origin, its visible frame below the
    // menu bar (only the primary screen has one).
    static ScreenGeometry screen(const QRectF& frame, double menuBarHeight = defaultMenuBarHeight);

private:
    QList<ScreenGeometry> m_screens;
    int m_mainIndex = 0;
};
