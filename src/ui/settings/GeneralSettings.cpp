/*
 * Shows one three-segment picker for the application appearance. Its clicks go through
 * changeAppAppearance, and its selection is reset from the settings store whenever the application
 * object changes.
 */
#include "ui/settings/GeneralSettings.h"

#include "core/AppState.h"
#include "settings/SettingsStore.h"
#include "ui/settings/PreferenceSequences.h"
#include "ui/settings/SegmentedControl.h"
#include "ui/settings/SettingsGroup.h"

#include <QVBoxLayout>

GeneralSettings::GeneralSettings(AppState& appState, QWidget* parent)
    : QWidget(parent)
    , m_appState(appState)
{
    m_appearance = new SegmentedControl({ QStringLiteral("System"), QStringLiteral("Light"), QStringLiteral("Dark") });
    m_appearance->setObjectName(QStringLiteral("appAppearancePicker"));

    auto* group = new SettingsGroup;
    group->addRow(new SettingsRow(QStringLiteral("Appearance"), m_appearance,
        QStringLiteral("The glass design is tuned for both modes — pick whichever you live in.")));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(group);
    layout->addStretch(1);

    connect(m_appearance, &SegmentedControl::activated, this,
        [this](int index) { changeAppAppearance(m_appState, allAppAppearances().at(std::size_t(index))); });
    connect(&m_appState, &AppState::changed, this, &GeneralSettings::refresh);
    refresh();
}

void GeneralSettings::refresh()
{
    const auto& cases = allAppAppearances();
    const auto found = std::find(cases.begin(), cases.end(), m_appState.settings().appAppearance());
    // A stored value missing from the list gives -1, which leaves no segment selected. A value
    // third in the list selects index 2.
    m_appearance->setCurrentIndex(found == cases.end() ? -1 : int(found - cases.begin()));
}
