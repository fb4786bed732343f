#pragma once

class FeedUpdateFramework;
class SimAlerts;
class SimApplicationObject;
class SimControl;

// Control verbs of the update framework:
//   update-check [ANSWER...]  a user-initiated check of the running updater;
//                             the answers are clicked in its alerts, in order
//   update-state              whether a session runs, the installed version
//                             and the alerts shown so far
void registerUpdateVerbs(
    SimControl& control, FeedUpdateFramework& framework, SimAlerts& alerts, SimApplicationObject& application);
