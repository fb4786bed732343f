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

    // Seeds an empty simulated Mac in a child process that ends when done.
    // Call before any application object or thread exists. On a Mac the
    // system is there already; here the drawing, image encoding and writing
    // of a first start would otherwise stay in the dock's memory. Should it
    // fail, the dock seeds the Mac itself as it starts.
    static void seedInChild(const char* program);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
