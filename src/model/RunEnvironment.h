#pragma once

#include <QStringList>

#include <functional>

// Whether the process runs under a test host. Computed once from the
// environment, then kept for the whole run.
bool isRunningTests();

// The same test over any environment lookup: true when one of the test
// host's variables is present, whatever its value (even empty).
bool isTestEnvironment(const std::function<bool(const char* name)>& hasVariable);

// The variables that mark a test run, in the order they are looked up.
QStringList testEnvironmentVariables();
