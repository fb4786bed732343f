#pragma once

#include <memory>

class AppDelegate;
class SimulatedMac;

// The application: a widgets application over the simulated Mac, with one
// delegate that does the work. The event loop runs until quit or a stop
// signal; both take the normal stop path.
class DockApp {
public:
    DockApp(int& argc, char** argv);
    ~DockApp();

    std::unique_ptr<AppDelegate> appDelegate;

    int exec();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
