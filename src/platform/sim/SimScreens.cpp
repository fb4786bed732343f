/*
 * Keeps the list of displays and announces a change only when a setter really altered something.
 */
#include "platform/sim/SimScreens.h"

SimScreens::SimScreens(QObject* parent)
    : Screens(parent)
    , m_screens { screen(QRectF(0, 0, 1440, 900)) }
{
}

std::optional<ScreenGeometry> SimScreens::mainScreen() const
{
    if (m_screens.isEmpty())
        return std::nullopt;
    if (m_mainIndex >= 0 && m_mainIndex < m_screens.size())
        return m_screens.at(m_mainIndex);
    return m_screens.first();
}

void SimScreens::setScreens(const QList<ScreenGeometry>& screens)
{
    if (screens == m_screens)
        return;
    m_screens = screens;
    Q_EMIT parametersChanged();
}

void SimScreens::setMainScreenIndex(int index)
{
    if (index == m_mainIndex)
        return;
    m_mainIndex = index;
    Q_EMIT parametersChanged();
}

ScreenGeometry SimScreens::screen(const QRectF& frame, double menuBarHeight)
{
    // Clamped so that the bar never exceeds the frame: 25 points on a 1440 x 900 screen leave a
    // visible frame starting at y 25, 875 high.
    const double bar = qBound(0.0, menuBarHeight, frame.height());
    return ScreenGeometry { frame, frame.adjusted(0, bar, 0, 0) };
}
