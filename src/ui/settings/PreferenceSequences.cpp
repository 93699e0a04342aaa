/*
 * Applies look preferences in a set order. The value is first assigned into the settings store,
 * then the appearance is applied where it changed. Every terminal in the registry is restyled
 * next, and the managed files are refreshed last.
 */
#include "ui/settings/PreferenceSequences.h"

#include "core/AppState.h"
#include "settings/SettingsStore.h"
#include "terminal/TerminalRegistry.h"

namespace {

// The last steps shared by both sequences.
void restyleTerminalsAndRefresh(AppState& appState)
{
    appState.registry().applyTerminalStyle(
        appState.terminalTheme(), appState.terminalFont(), appState.settings().terminalCursorStyle());
    appState.refreshManagedFiles();
}

} // namespace

void changeAppAppearance(AppState& appState, AppAppearance value)
{
    appState.settings().setAppAppearance(value);
    appState.applyAppAppearance();
    restyleTerminalsAndRefresh(appState);
}

void changeTerminalPreference(AppState& appState, const std::function<void(SettingsStore&)>& assign)
{
    assign(appState.settings());
    restyleTerminalsAndRefresh(appState);
}
