#pragma once

#include <QJsonObject>

class AppDelegate;
class PointerMonitor;
class ControlServer;
class SimPointerMonitor;
class SimulatedMac;

// The control command's verbs over the running dock and its simulated Mac:
//   launch ID, launch-separate ID, quit ID, activate ID
//   window ID TITLE [--minimized] [--frame X,Y,W,H]
//   badge ID TEXT            (an empty TEXT clears it)
//   pointer X Y              (window-server space: top-left origin, y down)
//   divider-menu [TITLE]     (the divider's entries; picks one as a click would)
//   state                    (the panel, its rectangles, isShown, the pointer on the
//                            screen and in the dock, the tiles, our own windows and
//                            the activation policy)
//   menu TILE [--pick PATH] [--answer BUTTON...]
//                            (the tile's menu as JSON entries; a pick chooses
//                            one, answering the alerts it raises in order)
namespace DockControlVerbs {

void registerVerbs(ControlServer& control, SimulatedMac& mac, SimPointerMonitor& pointer, AppDelegate& delegate);

// What `state` answers.
QJsonObject state(AppDelegate& delegate, const PointerMonitor& screenPointer);

} // namespace DockControlVerbs
