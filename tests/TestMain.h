#pragma once

#include <QTest>

namespace testkit {
// What every test program runs under, by hand as under CTest: the offscreen
// platform (unless another is asked for), a fixed DPI and scale, the C
// locale in UTF-8, and temporary folders in memory (/dev/shm) where the
// machine has it.
void prepareEnvironment();
} // namespace testkit

// The main of every test program: QTEST_MAIN and QTEST_GUILESS_MAIN with the
// environment prepared before the application object exists.
#define VARNET_TEST_MAIN(TestObject) QTEST_MAIN_WRAPPER(TestObject, testkit::prepareEnvironment(); QTEST_MAIN_SETUP())
#define VARNET_TEST_GUILESS_MAIN(TestObject)                                                                           \
    QTEST_MAIN_WRAPPER(TestObject, testkit::prepareEnvironment(); QTEST_QAPP_SETUP(QCoreApplication))
