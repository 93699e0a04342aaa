#pragma once

#include <QByteArray>
#include <QString>

// Small helpers shared by the test executables.
namespace testsupport {

// Path of a file in the source tree, from CORVANE_SOURCE_DIR (set by CTest).
QString sourcePath(const QString& relative);
// Path inside the build tree, from CORVANE_BUILD_DIR (set by CTest).
QString buildPath(const QString& relative);

QByteArray readFile(const QString& path);
// Writes bytes, creating missing folders; fails the calling test on error via the return value.
bool writeFile(const QString& path, const QByteArray& bytes);

} // namespace testsupport
