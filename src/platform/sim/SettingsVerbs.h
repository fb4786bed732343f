#pragma once

class SimAccessibility;
class ControlServer;
class SimFileOperations;
class SimLoginItems;
class SimWorkspace;

// Control verbs over what the settings and welcome windows read:
//   permission accessibility|full-disk-access [on|off]
//                       switches a permission as the user would in the
//                       system settings; answers the states of both
//   desktop-picture [SCREEN]
//                       the screen's desktop picture (url, and path here)
//   login-item [on|off|needs-approval|approve|fail TEXT|succeed]
//                       the login item's status; changes it as the system
//                       settings would, or makes later changes fail
//   settings-panes      the system-settings panes opened so far
namespace SettingsVerbs {
void registerControlVerbs(ControlServer& control, SimAccessibility& accessibility, SimFileOperations& files,
    SimLoginItems& loginItems, SimWorkspace& workspace);
}
