/*
 * Loads every preference once, in the constructor, from the QSettings passed in, through helpers
 * that check the stored type and fall back to a fixed default when a key is missing or unusable.
 * Enum preferences are stored as their raw text and parsed back with the matching fromRaw
 * function. Each setter updates its member first, then calls write(), which stores the key, syncs
 * it to disk and emits changed(). The QSettings object is held by reference, so it must outlive
 * the store.
 */
#include "SettingsStore.h"

#include <QSettings>
#include <QVariant>

#include <cmath>

namespace {

const QString appAppearanceKey = QStringLiteral("cv.appAppearance");
const QString terminalAppearanceKey = QStringLiteral("cv.terminalAppearance");
const QString terminalFontNameKey = QStringLiteral("cv.terminalFontName");
const QString terminalFontSizeKey = QStringLiteral("cv.terminalFontSize");
const QString terminalCursorStyleKey = QStringLiteral("cv.terminalCursorStyle");
const QString soundEnabledKey = QStringLiteral("cv.soundEnabled");
const QString notifyInBackgroundKey = QStringLiteral("cv.notifyInBackground");
const QString notifySessionEndedKey = QStringLiteral("cv.notifySessionEnded");
const QString mcpEnabledKey = QStringLiteral("cv.mcpEnabled");
const QString defaultAcceptAgentMessagesKey = QStringLiteral("cv.defaultAcceptAgentMessages");
const QString usageSharingEnabledKey = QStringLiteral("cv.usageSharingEnabled");

// Only a variant of type QString counts: a missing key yields an invalid variant and so no value,
// and a stored number is not turned into text.
std::optional<QString> storedString(const QSettings& defaults, const QString& key)
{
    const QVariant value = defaults.value(key);
    if (value.userType() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// Unknown or differently cased text gives the fallback: for the terminal appearance, a stored
// "light" gives light, while "Light" or a missing key gives dark.
template <typename Enum>
Enum storedEnum(
    const QSettings& defaults, const QString& key, std::optional<Enum> (*fromRaw)(QStringView), Enum fallback)
{
    const std::optional<QString> raw = storedString(defaults, key);
    if (!raw)
        return fallback;
    return fromRaw(*raw).value_or(fallback);
}

// The INI files behind QSettings keep no types: a stored bool comes back as the text "true"
// or "false" once the file has been read again. Those two exact texts therefore count as a
// stored boolean; any other text ("no", "1", "FALSE") or type is not one.
bool storedBool(const QSettings& defaults, const QString& key, bool fallback)
{
    const QVariant value = defaults.value(key);
    if (value.userType() == QMetaType::Bool)
        return value.toBool();
    if (value.userType() == QMetaType::QString) {
        const QString text = value.toString();
        if (text == QLatin1String("true"))
            return true;
        if (text == QLatin1String("false"))
            return false;
    }
    return fallback;
}

double storedFontSize(const QSettings& defaults)
{
    bool ok = false;
    // A stored "14.5" converts to 14.5; a missing key or non-numeric text leaves ok false, and
    // zero, negative sizes and NaN also fall back to 13.
    const double size = defaults.value(terminalFontSizeKey).toDouble(&ok);
    // Infinity would pass "greater than 0" and then break every font metric.
    if (!ok || !std::isfinite(size) || size <= 0)
        return SettingsStore::defaultTerminalFontSize;
    return size;
}

} // namespace

// Defaults for absent or invalid keys: system app appearance, dark terminals, block cursor and an
// empty font name; sound, MCP, accepting agent messages and usage sharing are on, and both
// notification kinds are off.
SettingsStore::SettingsStore(QSettings& defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_appAppearance(storedEnum(defaults, appAppearanceKey, &appAppearanceFromRawValue, AppAppearance::system))
    , m_terminalAppearance(
          storedEnum(defaults, terminalAppearanceKey, &terminalAppearanceFromRawValue, TerminalAppearance::dark))
    , m_terminalFontName(storedString(defaults, terminalFontNameKey).value_or(QString()))
    , m_terminalFontSize(storedFontSize(defaults))
    , m_terminalCursorStyle(
          storedEnum(defaults, terminalCursorStyleKey, &terminalCursorStyleFromRawValue, TerminalCursorStyle::block))
    , m_soundEnabled(storedBool(defaults, soundEnabledKey, true))
    , m_notifyInBackground(storedBool(defaults, notifyInBackgroundKey, false))
    , m_notifySessionEnded(storedBool(defaults, notifySessionEndedKey, false))
    , m_mcpEnabled(storedBool(defaults, mcpEnabledKey, true))
    , m_defaultAcceptAgentMessages(storedBool(defaults, defaultAcceptAgentMessagesKey, true))
    , m_usageSharingEnabled(storedBool(defaults, usageSharingEnabledKey, true))
{
}

// Every setter routes through here, so changed() fires once per setter call, after both the member
// and the stored key hold the new value.
void SettingsStore::write(const QString& key, const QVariant& value)
{
    m_defaults.setValue(key, value);
    // Written through at once so that a crash or a kill loses no preference.
    m_defaults.sync();
    emit changed();
}

void SettingsStore::setAppAppearance(AppAppearance value)
{
    m_appAppearance = value;
    write(appAppearanceKey, rawValue(value));
}

void SettingsStore::setTerminalAppearance(TerminalAppearance value)
{
    m_terminalAppearance = value;
    // Enums are written as raw text, e.g. followApp as "followApp", the same text storedEnum
    // parses back at the next start.
    write(terminalAppearanceKey, rawValue(value));
}

void SettingsStore::setTerminalFontName(const QString& value)
{
    m_terminalFontName = value;
    write(terminalFontNameKey, value);
}

void SettingsStore::setTerminalFontSize(double value)
{
    // No range check here: a zero or non-finite size is kept and written, and only the next
    // construction replaces it with the default through storedFontSize.
    m_terminalFontSize = value;
    write(terminalFontSizeKey, value);
}

void SettingsStore::setTerminalCursorStyle(TerminalCursorStyle value)
{
    m_terminalCursorStyle = value;
    write(terminalCursorStyleKey, rawValue(value));
}

void SettingsStore::setSoundEnabled(bool value)
{
    m_soundEnabled = value;
    // Written as a bool; once the file is read again it comes back as "true" or "false", which
    // storedBool accepts.
    write(soundEnabledKey, value);
}

void SettingsStore::setNotifyInBackground(bool value)
{
    m_notifyInBackground = value;
    write(notifyInBackgroundKey, value);
}

void SettingsStore::setNotifySessionEnded(bool value)
{
    m_notifySessionEnded = value;
    write(notifySessionEndedKey, value);
}

void SettingsStore::setMcpEnabled(bool value)
{
    m_mcpEnabled = value;
    write(mcpEnabledKey, value);
}

void SettingsStore::setDefaultAcceptAgentMessages(bool value)
{
    m_defaultAcceptAgentMessages = value;
    write(defaultAcceptAgentMessagesKey, value);
}

void SettingsStore::setUsageSharingEnabled(bool value)
{
    m_usageSharingEnabled = value;
    write(usageSharingEnabledKey, value);
}
