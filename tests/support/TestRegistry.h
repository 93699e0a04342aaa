#pragma once

#include <QObject>

#include <functional>
#include <memory>

// Every QTest class of a subsystem's test executable registers itself here; the shared
// main runs them one after another. `-class Name` (or CORVANE_TEST_CLASS) runs one only.
namespace testsupport {

using TestFactory = std::function<std::unique_ptr<QObject>()>;

bool registerTest(const char* name, TestFactory factory);
int runRegisteredTests(int argc, char** argv);

} // namespace testsupport

#define CORVANE_TEST(Class)                                                                                           \
    static const bool corvaneRegistered##Class =                                                                      \
        testsupport::registerTest(#Class, [] { return std::unique_ptr<QObject>(new Class); });
