#pragma once

class SimUpdateFramework;
class SimAlerts;
class SimApplicationObject;
class ControlServer;

// Control verbs of the update framework:
//   update-check [ANSWER...]  a user-initiated check of the running updater;
//                             the answers are clicked in its alerts, in order
//   update-state              whether a session runs, the installed version
//                             and the alerts shown so far
namespace UpdateVerbs {
void registerControlVerbs(
    ControlServer& control, SimUpdateFramework& framework, SimAlerts& alerts, SimApplicationObject& application);
}
