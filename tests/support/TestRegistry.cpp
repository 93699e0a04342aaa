/*
 * Collects test classes in a process-wide list through static registrations, then runs them one by
 * one through QTest in registration order. It can run only the class named on the command line or
 * in CORVANE_TEST_CLASS.
 */
#include "TestRegistry.h"

#include <QTest>

#include <cstring>
#include <utility>
#include <vector>

namespace testsupport {

namespace {

std::vector<std::pair<const char*, TestFactory>>& registry()
{
    // A function-local static is built on first use, so registrations from static initializers in
    // other files never meet an unconstructed list.
    static std::vector<std::pair<const char*, TestFactory>> tests;
    return tests;
}

} // namespace

bool registerTest(const char* name, TestFactory factory)
{
    registry().emplace_back(name, std::move(factory));
    return true;
}

int runRegisteredTests(int argc, char** argv)
{
    QByteArray only = qgetenv("CORVANE_TEST_CLASS");
    std::vector<char*> args{argv[0]};
    for (int i = 1; i < argc; ++i) {
        // The -class pair is kept out of the arguments handed to QTest, and it overrides the
        // environment variable.
        if (std::strcmp(argv[i], "-class") == 0 && i + 1 < argc) {
            only = argv[++i];
            continue;
        }
        args.push_back(argv[i]);
    }

    int failures = 0;
    bool ranAny = false;
    for (const auto& [name, factory] : registry()) {
        if (!only.isEmpty() && only != name)
            continue;
        ranAny = true;
        auto test = factory();
        failures += QTest::qExec(test.get(), int(args.size()), args.data());
    }
    if (!ranAny) {
        qCritical("no test class matched '%s'", only.constData());
        return 1;
    }
    // QTest results are summed per class, then folded to 0 or 1 for the exit status.
    return failures == 0 ? 0 : 1;
}

} // namespace testsupport
