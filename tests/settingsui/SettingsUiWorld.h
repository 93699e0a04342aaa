#pragma once

#include "AppStateWorld.h"
#include "FixedColorScheme.h"

#include "core/AppState.h"
#include "platform/AppPalette.h"
#include "settings/SettingsStore.h"
#include "ui/settings/SettingsView.h"

#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QWidget>

#include <memory>

// Shared by the settings, sign-in and update widget tests: an AppState on a throw-away base
// directory with a light desktop, and helpers to find and press controls by object name.
struct SettingsUiWorld {
    std::unique_ptr<AppStateWorld> world = std::make_unique<AppStateWorld>();
    std::unique_ptr<FixedColorScheme> desktop = std::make_unique<FixedColorScheme>();
    std::unique_ptr<AppState> appState;

    SettingsUiWorld()
    {
        appState = world->makeAppState(Clock(), {}, desktop.get());
        AppPalette::apply(*qApp, false);
    }

    ~SettingsUiWorld()
    {
        appState.reset();
        desktop.reset();
        world.reset();
    }

    SettingsContext localContext() const { return SettingsContext { appState.get() }; }

    QString project() const { return world->path(QStringLiteral("home/project")); }
};

template <typename T> T* child(const QWidget* parent, const QString& name)
{
    T* found = parent->findChild<T*>(name);
    if (!found)
        qWarning("no child %s", qPrintable(name));
    return found;
}

// The grab of a widget, saved under the build folder for a look by eye.
inline void saveScreenshot(QWidget* widget, const QString& name)
{
    const QString path
        = testsupport::buildPath(QStringLiteral("screenshots/settingsui/") + name + QStringLiteral(".png"));
    QDir().mkpath(QFileInfo(path).path());
    widget->grab().save(path);
}
