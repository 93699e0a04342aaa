#pragma once

#include <QDateTime>

#include <functional>

// The current time, passed in so that tests can fix it.
using Clock = std::function<QDateTime()>;
