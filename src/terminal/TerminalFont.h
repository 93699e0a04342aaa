#pragma once

#include <QFont>
#include <QString>

// The terminal font: the named family at the size in points when the name is not empty and such a
// family is installed, otherwise the system's monospaced font of regular weight at that size.
QFont terminalFontFor(const QString& name, double pointSize);
