#pragma once

#include "settings/AppAppearance.h"

#include <functional>

class AppState;
class SettingsStore;

// What a changed look preference sets in motion, in a fixed order: the store first (which
// persists it), then the application appearance where it changed, then every open terminal
// is restyled (a terminal appearance that follows the application reads the appearance just
// applied), and last the managed Claude Code files, so new sessions start in the matching
// theme. GUI thread only.
void changeAppAppearance(AppState& appState, AppAppearance value);
void changeTerminalPreference(AppState& appState, const std::function<void(SettingsStore&)>& assign);
