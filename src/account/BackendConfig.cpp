/*
 * Builds the account-service configuration from environment variables, each falling back to a
 * value fixed at build time. It checks the two endpoint URLs before they can receive tokens.
 * fromEnvironment fails on the first bad endpoint or, when anything is set, on a missing required
 * setting; fromEnvironmentOrLocal turns any failure into the empty local configuration.
 */
#include "BackendConfig.h"

#include <QHostAddress>

namespace {

// Pairs an environment variable with its build-time default.
struct Setting {
    const char* variable;
    const char* buildValue;
};

const Setting backendUrlSetting { "CV_BACKEND_URL", CORVANE_BACKEND_URL };
const Setting logtoEndpointSetting { "CV_LOGTO_ENDPOINT", CORVANE_LOGTO_ENDPOINT };
const Setting clientIdSetting { "CV_LOGTO_CLIENT_ID", CORVANE_LOGTO_CLIENT_ID };
const Setting apiResourceSetting { "CV_LOGTO_API_RESOURCE", CORVANE_LOGTO_API_RESOURCE };

// Present variables win even when empty; no trimming.
QString valueOf(const QProcessEnvironment& environment, const Setting& setting)
{
    const QString variable = QString::fromLatin1(setting.variable);
    return environment.contains(variable) ? environment.value(variable) : QString::fromUtf8(setting.buildValue);
}

std::expected<QUrl, BackendConfigError> endpointOf(const QProcessEnvironment& environment, const Setting& setting)
{
    const QString text = valueOf(environment, setting);
    // An empty value is not an error; it leaves the endpoint unset, and the completeness check
    // decides later.
    if (text.isEmpty())
        return QUrl();
    const QUrl url(text, QUrl::StrictMode);
    const QString variable = QString::fromLatin1(setting.variable);
    // StrictMode rejects malformed text; a relative or host-less URL such as "example" fails here.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return std::unexpected(BackendConfigError(variable + QStringLiteral(" is not a valid absolute URL: ") + text));
    if (!BackendConfig::mayCarryTokens(url))
        return std::unexpected(BackendConfigError(variable
            + QStringLiteral(" must use https (plain http is accepted only for a loopback address): ") + text));
    return url;
}

QStringList defaultScopes()
{
    return QStringList { QStringLiteral("openid"), QStringLiteral("profile"), QStringLiteral("email"),
        QStringLiteral("offline_access") };
}

} // namespace

std::expected<BackendConfig, BackendConfigError> BackendConfig::fromEnvironment(const QProcessEnvironment& environment)
{
    BackendConfig config;
    const auto api = endpointOf(environment, backendUrlSetting);
    if (!api)
        return std::unexpected(api.error());
    const auto logto = endpointOf(environment, logtoEndpointSetting);
    if (!logto)
        return std::unexpected(logto.error());
    config.apiBase = *api;
    config.logtoEndpoint = *logto;
    config.logtoClientId = valueOf(environment, clientIdSetting);
    config.apiResource = valueOf(environment, apiResourceSetting);

    const QString scopesVariable = QStringLiteral("CV_LOGTO_SCOPES");
    if (environment.contains(scopesVariable)) {
        // Scopes are space-separated; a present but empty variable yields no scopes rather than
        // the defaults.
        config.scopes = environment.value(scopesVariable).split(u' ', Qt::SkipEmptyParts);
    } else {
        config.scopes = defaultScopes();
    }

    // Half a configuration cannot sign anybody in; say which part is missing.
    if (config.isConfigured()) {
        // isConfigured is true when any of the three is set, so with only CV_BACKEND_URL set,
        // CV_LOGTO_ENDPOINT is reported missing; the API resource is not required.
        const std::pair<bool, Setting> required[] = { { config.apiBase.isEmpty(), backendUrlSetting },
            { config.logtoEndpoint.isEmpty(), logtoEndpointSetting },
            { config.logtoClientId.isEmpty(), clientIdSetting } };
        for (const auto& [empty, setting] : required) {
            if (empty)
                return std::unexpected(BackendConfigError(QString::fromLatin1(setting.variable)
                    + QStringLiteral(" is not set, but the account service is partly configured")));
        }
    }
    return config;
}

BackendConfig BackendConfig::fromEnvironmentOrLocal(const QProcessEnvironment& environment)
{
    if (auto config = fromEnvironment(environment))
        return *config;
    BackendConfig local;
    local.scopes = defaultScopes();
    return local;
}

bool BackendConfig::isConfigured() const
{
    // The API resource and scopes do not count, so a configuration with only those is local mode.
    return !apiBase.isEmpty() || !logtoEndpoint.isEmpty() || !logtoClientId.isEmpty();
}

bool BackendConfig::mayCarryTokens(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QString tokenKeychainService()
{
    return QStringLiteral(CORVANE_KEYCHAIN_SERVICE_PREFIX) + QStringLiteral(".tokens");
}
