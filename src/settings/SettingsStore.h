#pragma once

#include "settings/AppAppearance.h"
#include "settings/TerminalAppearance.h"
#include "settings/TerminalCursorStyle.h"

#include <QObject>
#include <QString>

class QSettings;

// The user's preferences, kept under the "cv." keys of the QSettings it is given (the
// application passes organisation "Corvane", application "Corvane"). Values are read once at
// construction; every assignment writes its key at once, also when the value is unchanged,
// and emits changed(). Owned by AppState, used on the GUI thread only.
class SettingsStore : public QObject {
    Q_OBJECT

public:
    static constexpr double defaultTerminalFontSize = 13.0;

    explicit SettingsStore(QSettings& defaults, QObject* parent = nullptr);

    QSettings& defaults() const { return m_defaults; }

    AppAppearance appAppearance() const { return m_appAppearance; }
    void setAppAppearance(AppAppearance value);

    TerminalAppearance terminalAppearance() const { return m_terminalAppearance; }
    void setTerminalAppearance(TerminalAppearance value);

    // Empty stands for the system's monospaced font.
    QString terminalFontName() const { return m_terminalFontName; }
    void setTerminalFontName(const QString& value);

    // Points.
    double terminalFontSize() const { return m_terminalFontSize; }
    void setTerminalFontSize(double value);

    TerminalCursorStyle terminalCursorStyle() const { return m_terminalCursorStyle; }
    void setTerminalCursorStyle(TerminalCursorStyle value);

    bool soundEnabled() const { return m_soundEnabled; }
    void setSoundEnabled(bool value);

    bool notifyInBackground() const { return m_notifyInBackground; }
    void setNotifyInBackground(bool value);

    bool notifySessionEnded() const { return m_notifySessionEnded; }
    void setNotifySessionEnded(bool value);

    bool mcpEnabled() const { return m_mcpEnabled; }
    void setMcpEnabled(bool value);

    bool defaultAcceptAgentMessages() const { return m_defaultAcceptAgentMessages; }
    void setDefaultAcceptAgentMessages(bool value);

    bool usageSharingEnabled() const { return m_usageSharingEnabled; }
    void setUsageSharingEnabled(bool value);

signals:
    void changed();

private:
    void write(const QString& key, const QVariant& value);

    QSettings& m_defaults;
    AppAppearance m_appAppearance;
    TerminalAppearance m_terminalAppearance;
    QString m_terminalFontName;
    double m_terminalFontSize;
    TerminalCursorStyle m_terminalCursorStyle;
    bool m_soundEnabled;
    bool m_notifyInBackground;
    bool m_notifySessionEnded;
    bool m_mcpEnabled;
    bool m_defaultAcceptAgentMessages;
    bool m_usageSharingEnabled;
};
