/*
 * Builds the notifications pane: three switches that write their clicked state straight into the
 * settings store. refresh sets all three from the store, once at construction and again after
 * every change the application object reports. No state is kept here beyond the switch pointers.
 */
#include "ui/settings/NotificationSettings.h"

#include "core/AppState.h"
#include "settings/SettingsStore.h"
#include "ui/settings/SettingsGroup.h"
#include "ui/settings/ToggleSwitch.h"

#include <QVBoxLayout>

NotificationSettings::NotificationSettings(AppState& appState, QWidget* parent)
    : QWidget(parent)
    , m_appState(appState)
{
    // Each text is used twice: as the switch's own text and as the title of its row.
    const QString soundText = QStringLiteral("Play a soft sound when a session starts waiting");
    const QString backgroundText = QStringLiteral("Desktop notification when waiting in background");
    const QString endedText = QStringLiteral("Notify when a session ends");
    m_sound = new ToggleSwitch(soundText);
    m_sound->setObjectName(QStringLiteral("soundSwitch"));
    m_background = new ToggleSwitch(backgroundText);
    m_background->setObjectName(QStringLiteral("notifyInBackgroundSwitch"));
    m_ended = new ToggleSwitch(endedText);
    m_ended->setObjectName(QStringLiteral("notifySessionEndedSwitch"));

    auto* group = new SettingsGroup;
    group->addRow(
        new SettingsRow(soundText, m_sound, QStringLiteral("Never plays for the session you're already looking at.")));
    group->addRow(new SettingsRow(backgroundText, m_background));
    group->addRow(new SettingsRow(endedText, m_ended));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(group);
    layout->addStretch(1);

    SettingsStore& settings = m_appState.settings();
    // Connected after the widgets exist and before the first refresh. Each store setter receives
    // the click's value directly.
    connect(m_sound, &ToggleSwitch::clicked, &settings, &SettingsStore::setSoundEnabled);
    connect(m_background, &ToggleSwitch::clicked, &settings, &SettingsStore::setNotifyInBackground);
    connect(m_ended, &ToggleSwitch::clicked, &settings, &SettingsStore::setNotifySessionEnded);
    // Reading back after each change keeps the switches in step with the store, whatever made the
    // change.
    connect(&m_appState, &AppState::changed, this, &NotificationSettings::refresh);
    refresh();
}

// All three switches are set on every call, whatever changed.
void NotificationSettings::refresh()
{
    const SettingsStore& settings = m_appState.settings();
    m_sound->setChecked(settings.soundEnabled());
    m_background->setChecked(settings.notifyInBackground());
    m_ended->setChecked(settings.notifySessionEnded());
}
