/*
 * Decides whether the process runs under a test host by looking for three environment variables.
 * The process-wide answer is worked out on the first call and kept.
 */
#include "model/RunEnvironment.h"

#include <QtGlobal>

namespace {
constexpr const char* kTestVariables[] = {
    "XCTestConfigurationFilePath",
    "XCTestBundlePath",
    "XCTestSessionIdentifier",
};
} // namespace

QStringList testEnvironmentVariables()
{
    QStringList names;
    for (const char* name : kTestVariables)
        names.append(QString::fromLatin1(name));
    return names;
}

// Stops at the first variable found, so the lookup is not called for the names after it.
bool isTestEnvironment(const std::function<bool(const char* name)>& hasVariable)
{
    for (const char* name : kTestVariables) {
        if (hasVariable(name))
            return true;
    }
    return false;
}

bool isRunningTests()
{
    // qEnvironmentVariableIsSet counts a variable set to the empty string.
    static const bool value = isTestEnvironment([](const char* name) { return qEnvironmentVariableIsSet(name); });
    return value;
}
