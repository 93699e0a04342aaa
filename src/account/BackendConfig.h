#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <expected>

// A configuration that cannot be used; the text names the variable (or build setting) at fault.
class BackendConfigError {
public:
    explicit BackendConfigError(QString description)
        : m_description(std::move(description))
    {
    }
    const QString& description() const { return m_description; }

private:
    QString m_description;
};

// Where the account service and its sign-in provider live. The build settings (CMake cache
// variables, empty unless a deployment sets them) are overridden by the CV_* variables of the
// process environment; a variable that is present wins even when empty. With nothing set at
// all Corvane runs in local mode: no sign-in and no usage upload.
struct BackendConfig {
    QUrl apiBase;
    QUrl logtoEndpoint;
    QString logtoClientId;
    QString apiResource;
    QString redirectScheme = QStringLiteral("corvane");
    QStringList scopes;

    // Validated: a present endpoint must be an absolute URL over https, or over http to a
    // loopback address, since tokens travel to it.
    static std::expected<BackendConfig, BackendConfigError> fromEnvironment(const QProcessEnvironment& environment);
    // The same, falling back to local mode (an empty configuration) when invalid.
    static BackendConfig fromEnvironmentOrLocal(const QProcessEnvironment& environment);

    // "corvane://callback"
    QString redirectUri() const { return redirectScheme + QStringLiteral("://callback"); }
    // False in local mode.
    bool isConfigured() const;

    // Whether a bearer or refresh token may be sent to `url`: https, or http to a loopback host.
    static bool mayCarryTokens(const QUrl& url);

    friend bool operator==(const BackendConfig&, const BackendConfig&) = default;
};

// The keychain service name of the token item: the build's reverse-DNS identifier + ".tokens".
QString tokenKeychainService();
