#pragma once

#include <QProcess>

// A child process that the kernel kills when the test process dies, so that a crashed or
// aborted test leaves no fixture or claude behind (and CTest is not kept waiting on its pipes).
class ChildProcess : public QProcess {
protected:
    void setupChildProcess() override;
};
