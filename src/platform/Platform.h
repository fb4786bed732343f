#pragma once

class Preferences;
class Processes;
class Places;
class Screens;
class Workspace;
class ProcessTable;
class WindowServer;
class Accessibility;
class FileOperations;
class Sound;
class Alerts;
class IconSource;
class ApplicationObject;
class UpdateFramework;
class Spaces;
class KeyTap;
class LoginItems;
class NotificationCenter;
class PanelWindows;

// The macOS services the system talks to, handed to the objects that need
// them. The simulated Mac fills one in; a test gives each object its own.
// Services are added as members here and in SimulatedMac::platform().
struct Platform {
    Preferences& preferences;
    Processes& processes;
    Places& places;
    Screens& screens;
    Workspace& workspace;
    ProcessTable& processTable;
    WindowServer& windowServer;
    Accessibility& accessibility;
    FileOperations& fileOperations;
    Sound& sound;
    Alerts& alerts;
    IconSource& icons;
    Spaces& spaces;
    KeyTap& keyTap;
    ApplicationObject& application;
    UpdateFramework& updates;
    LoginItems& loginItems;
    NotificationCenter& notifications;
    PanelWindows& panelWindows;
};
