#pragma once

class Preferences;
class Processes;

// The macOS services the system talks to, handed to the objects that need
// them. The simulated Mac fills one in; a test gives each object its own.
struct Platform {
    Preferences& preferences;
    Processes& processes;
};
