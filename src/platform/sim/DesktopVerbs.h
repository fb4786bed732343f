#pragma once

#include <QJsonArray>

class ControlServer;
class SimKeyTap;
class SimSpaces;
class SimWorkspace;

// Control verbs over the simulated desktop:
//   key CODE [--control] [--shift] [--option] [--command] [--repeat]
//       presses a key; the result tells whether it reached the frontmost
//       application ({"delivered": true}) or a tap swallowed it.
//   fullscreen WINDOW on|off
//       takes a window in or out of full screen (its own Space).
//   windows
//       every window with its owner, frame, minimised and full-screen state.
namespace DesktopVerbs {
// Every window, front to back, as the windows verb tells them.
QJsonArray windowStates(const SimWorkspace& workspace);
void registerControlVerbs(ControlServer& control, SimWorkspace& workspace, SimSpaces& spaces, SimKeyTap& keyTap);
} // namespace DesktopVerbs
