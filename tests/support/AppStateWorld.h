#pragma once

#include "core/AppState.h"
#include "settings/SettingsStore.h"

#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

// Header-only, for test executables that link corvane_core.
// A throw-away world for AppState tests: a temporary root with the home folder in "home" and
// the base directory in "base", and preferences in a private file instead of the user's.
struct AppStateWorld {
    std::unique_ptr<QTemporaryDir> root = std::make_unique<QTemporaryDir>();
    std::unique_ptr<QSettings> defaults
        = std::make_unique<QSettings>(root->filePath(QStringLiteral("defaults.conf")), QSettings::NativeFormat);
    std::unique_ptr<SettingsStore> settings = std::make_unique<SettingsStore>(*defaults);

    QString path(const QString& relative) const { return root->filePath(relative); }
    QString home() const { return path(QStringLiteral("home")); }
    QString base() const { return path(QStringLiteral("base")); }

    // `environment` with HOME pointing into the world unless it names one itself.
    QProcessEnvironment environment(QProcessEnvironment environment = {}) const
    {
        if (!environment.contains(QStringLiteral("HOME")))
            environment.insert(QStringLiteral("HOME"), home());
        return environment;
    }

    // The servers listen on ephemeral ports: the fixed ones may belong to a running Corvane or
    // to a test running in parallel.
    std::unique_ptr<AppState> makeAppState(
        Clock clock = {}, QProcessEnvironment environment = {}, ColorSchemeSource* colorScheme = nullptr) const
    {
        auto appState = std::make_unique<AppState>(
            base(), settings.get(), this->environment(std::move(environment)), std::move(clock), colorScheme);
        appState->setServerPorts(0, 0);
        return appState;
    }
};
