/*
 * Unit tests for the sign-in steps that can run with no server: each slot calls a sign-in helper
 * directly with fixed inputs and compares the result with exact strings. Three private helpers
 * build the inputs. environment() turns NAME=value strings into a process environment, config()
 * gives a fully filled-in configuration, and jwt() wraps a JSON payload as a token. Each
 * data-driven test has a _data function that fills the rows and a body that fetches one row's
 * columns.
 */
#include "TestRegistry.h"

#include "account/AuthError.h"
#include "account/AuthTokens.h"
#include "account/BackendConfig.h"
#include "account/LogtoAuthenticator.h"

#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>

// The pieces of the sign-in flow that need no peer: configuration, PKCE, the authorization
// URL, the callback checks, the form encoding, ID-token claims and the token item.
class TestSignInPieces : public QObject {
    Q_OBJECT

    static QProcessEnvironment environment(const QStringList& assignments)
    {
        // Each assignment is split at its first '=', so the value keeps any later '=' characters;
        // for example "A=b=c" sets A to "b=c".
        QProcessEnvironment environment;
        for (const QString& assignment : assignments) {
            const qsizetype equals = assignment.indexOf(u'=');
            environment.insert(assignment.left(equals), assignment.mid(equals + 1));
        }
        return environment;
    }

    // The configuration is built directly rather than from the environment, so the authorization
    // URL tests do not depend on how variables are parsed; its four scopes are the defaults the
    // data rows reuse.
    static BackendConfig config()
    {
        BackendConfig config;
        config.apiBase = QUrl(QStringLiteral("https://api.example.test"));
        config.logtoEndpoint = QUrl(QStringLiteral("https://auth.example.test"));
        config.logtoClientId = QStringLiteral("abcdefghij0123456789k");
        config.apiResource = QStringLiteral("https://api.example.test/api");
        config.scopes = QStringList { QStringLiteral("openid"), QStringLiteral("profile"), QStringLiteral("email"),
            QStringLiteral("offline_access") };
        return config;
    }

    // Only the middle piece carries data: the payload is base64url-encoded without '=' padding,
    // between a fixed first piece and a dummy signature. For example {"email":"ab"} is 14 bytes,
    // which plain base64 would end with one '='; OmitTrailingEquals drops it.
    static QString jwt(const QByteArray& payload)
    {
        return QStringLiteral("eyJhbGciOiJub25lIn0.")
            + QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
            + QStringLiteral(".sig");
    }

private slots:
    // Each row gives the variables, whether the result should be configured, the expected start of
    // the error text (empty when parsing should succeed), and the scopes expected otherwise.
    void configuration_data()
    {
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<bool>("configured");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("scopes");
        const QStringList defaults { QStringLiteral("openid"), QStringLiteral("profile"), QStringLiteral("email"),
            QStringLiteral("offline_access") };
        const QStringList full { QStringLiteral("CV_BACKEND_URL=https://api.example.test"),
            QStringLiteral("CV_LOGTO_ENDPOINT=https://auth.example.test/"),
            QStringLiteral("CV_LOGTO_CLIENT_ID=abcdefghij0123456789k") };
        // With no variables, parsing succeeds but the result is unconfigured, and the default
        // scopes still apply.
        QTest::addRow("nothing set: local mode") << QStringList() << false << QString() << defaults;
        QTest::addRow("all set") << full << true << QString() << defaults;
        QTest::addRow("loopback http") << QStringList { QStringLiteral("CV_BACKEND_URL=http://127.0.0.1:8080"),
            QStringLiteral("CV_LOGTO_ENDPOINT=http://localhost:3001/"), QStringLiteral("CV_LOGTO_CLIENT_ID=x") }
                                       << true << QString() << defaults;
        // full.mid(1) keeps the two other valid variables, so only the backend URL can cause the
        // error.
        QTest::addRow("invalid url") << QStringList { QStringLiteral("CV_BACKEND_URL=https://exa mple:port") }
                + QStringList(full.mid(1))
                                     << false << QStringLiteral("CV_BACKEND_URL is not a valid absolute URL")
                                     << defaults;
        // The other variables are missing here, yet the expected error is about the relative URL,
        // so the URL check must report before the missing variables.
        QTest::addRow("relative url") << QStringList { QStringLiteral("CV_LOGTO_ENDPOINT=auth/") } << false
                                      << QStringLiteral("CV_LOGTO_ENDPOINT is not a valid absolute URL") << defaults;
        QTest::addRow("plain http elsewhere")
            << QStringList { QStringLiteral("CV_BACKEND_URL=http://api.example.test") } + QStringList(full.mid(1))
            << false << QStringLiteral("CV_BACKEND_URL must use https") << defaults;
        QTest::addRow("partly configured")
            << QStringList(full.mid(0, 2)) << false << QStringLiteral("CV_LOGTO_CLIENT_ID is not set") << defaults;
        // Empty parts are expected to be dropped: a double space and a trailing space still yield
        // exactly two scopes.
        QTest::addRow("scopes split at single spaces")
            << full + QStringList { QStringLiteral("CV_LOGTO_SCOPES=openid  email ") } << true << QString()
            << QStringList { QStringLiteral("openid"), QStringLiteral("email") };
        // A value of spaces only gives an empty list rather than the defaults.
        QTest::addRow("scopes of spaces only")
            << full + QStringList { QStringLiteral("CV_LOGTO_SCOPES=   ") } << true << QString() << QStringList();
    }

    void configuration()
    {
        QFETCH(QStringList, variables);
        QFETCH(bool, configured);
        QFETCH(QString, error);
        QFETCH(QStringList, scopes);
        const auto config = BackendConfig::fromEnvironment(environment(variables));
        // Error rows check both entry points: fromEnvironment() must fail with text starting with
        // the expected words, and fromEnvironmentOrLocal() must fall back to an unconfigured
        // result for the same input.
        if (!error.isEmpty()) {
            QVERIFY(!config);
            QVERIFY2(config.error().description().startsWith(error), qPrintable(config.error().description()));
            QVERIFY(!BackendConfig::fromEnvironmentOrLocal(environment(variables)).isConfigured());
            return;
        }
        // The ternary reads error() only when the result failed.
        QVERIFY2(config, config ? "" : qPrintable(config.error().description()));
        QCOMPARE(config->isConfigured(), configured);
        QCOMPARE(config->scopes, scopes);
        QCOMPARE(config->redirectUri(), QStringLiteral("corvane://callback"));
    }

    // randomURLSafe(n) must return exactly n base64url characters, and two calls must differ, so
    // it cannot return a fixed string.
    void pkce()
    {
        const QRegularExpression urlSafe(QStringLiteral("^[A-Za-z0-9_-]+$"));
        const QString verifier = LogtoAuthenticator::randomURLSafe(64);
        QCOMPARE(verifier.size(), 64);
        QVERIFY(urlSafe.match(verifier).hasMatch());
        QCOMPARE(LogtoAuthenticator::randomURLSafe(24).size(), 24);
        QVERIFY(LogtoAuthenticator::randomURLSafe(24) != LogtoAuthenticator::randomURLSafe(24));
        // SHA-256 computed independently (Python hashlib).
        QCOMPARE(LogtoAuthenticator::codeChallenge(QStringLiteral("dBjftJeZ4CVP-mJ92K27uhbUJU1p1r_wW1gFWFOEjXk")),
            QStringLiteral("ngF5GsXcbwljx6u133FFr3Xht9xooA_DuaX_3QwODtc"));
    }

    void authorizationUrl_data()
    {
        QTest::addColumn<bool>("signUp");
        QTest::addColumn<QStringList>("scopes");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("scope");
        // Every authorization URL is expected to carry these nine parameters in this order.
        const QStringList nine { QStringLiteral("client_id"), QStringLiteral("redirect_uri"),
            QStringLiteral("response_type"), QStringLiteral("scope"), QStringLiteral("resource"),
            QStringLiteral("state"), QStringLiteral("code_challenge"), QStringLiteral("code_challenge_method"),
            QStringLiteral("prompt") };
        QTest::addRow("sign-in") << false << config().scopes << nine
                                 << QStringLiteral("openid%20profile%20email%20offline_access");
        // Sign-up appends its two parameters after the nine.
        QTest::addRow("sign-up") << true << config().scopes
                                 << nine
                + QStringList { QStringLiteral("first_screen"), QStringLiteral("interaction_mode") }
                                 << QStringLiteral("openid%20profile%20email%20offline_access");
        QTest::addRow("two scopes") << false << QStringList { QStringLiteral("openid"), QStringLiteral("email") }
                                    << nine << QStringLiteral("openid%20email");
    }

    void authorizationUrl()
    {
        QFETCH(bool, signUp);
        QFETCH(QStringList, scopes);
        QFETCH(QStringList, names);
        QFETCH(QString, scope);
        BackendConfig settings = config();
        settings.scopes = scopes;
        // The base URL already has the query old=1; the exact list of names checked below shows
        // that this query is replaced rather than extended.
        const QUrl url = LogtoAuthenticator::authorizationUrl(settings,
            QUrl(QStringLiteral("https://auth.example.test/oidc/auth?old=1")), QStringLiteral("st"),
            QStringLiteral("ch"), signUp);
        QCOMPARE(url.toString(QUrl::RemoveQuery), QStringLiteral("https://auth.example.test/oidc/auth"));
        // Comparing the names in order catches both a missing parameter and one out of place.
        const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
        QStringList seen;
        for (const auto& item : items)
            seen << item.first;
        QCOMPARE(seen, names);
        const QUrlQuery query(url);
        QCOMPARE(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded),
            QStringLiteral("corvane://callback"));
        QCOMPARE(query.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
        QCOMPARE(query.queryItemValue(QStringLiteral("prompt")), QStringLiteral("consent"));
        QCOMPARE(query.queryItemValue(QStringLiteral("resource"), QUrl::FullyDecoded), settings.apiResource);
        // The scope is checked in the encoded query text, because decoding would turn %20 back
        // into spaces and hide how the separator was written.
        QVERIFY2(url.query(QUrl::FullyEncoded).contains(QStringLiteral("scope=") + scope), qPrintable(url.toString()));
        if (signUp) {
            QCOMPARE(query.queryItemValue(QStringLiteral("first_screen")), QStringLiteral("register"));
            QCOMPARE(query.queryItemValue(QStringLiteral("interaction_mode")), QStringLiteral("signUp"));
        }
    }

    // All rows are checked against state S1 and the api resource; bad is the shared text for any
    // malformed or mismatched callback.
    void callback_data()
    {
        QTest::addColumn<QString>("callback");
        QTest::addColumn<QString>("outcome"); // the code, or the error text
        const QString bad = QStringLiteral("Sign-in returned an invalid callback");
        QTest::addRow("good") << QStringLiteral("corvane://callback?code=abc&state=S1&iss=x") << QStringLiteral("abc");
        // The description's '+' is expected to decode to a space, joined to the error by an em
        // dash.
        QTest::addRow("access denied") << QStringLiteral(
            "corvane://callback?error=access_denied&error_description=User+denied+access&state=S1")
                                       << QStringLiteral(
                                              "Sign-in rejected by Logto: access_denied \u2014 User denied access");
        // The error is reported even though the state is wrong, so the error check must come
        // before the state check.
        QTest::addRow("error beats a wrong state")
            << QStringLiteral("corvane://callback?error=server_error&state=other")
            << QStringLiteral("Sign-in rejected by Logto: server_error");
        QTest::addRow("empty description") << QStringLiteral("corvane://callback?error=x&error_description=")
                                           << QStringLiteral("Sign-in rejected by Logto: x");
        // invalid_target adds a line naming the resource passed to codeFromCallback().
        QTest::addRow("invalid target")
            << QStringLiteral("corvane://callback?error=invalid_target")
            << QStringLiteral(
                   "Sign-in rejected by Logto: invalid_target\n(The API resource \"https://api.example.test/api\" "
                   "must exist in Logto and the app must be granted access to it.)");
        // An error key with no value is not treated as an error.
        QTest::addRow("error without value is ignored")
            << QStringLiteral("corvane://callback?error&code=c&state=S1") << QStringLiteral("c");
        QTest::addRow("wrong state") << QStringLiteral("corvane://callback?code=abc&state=S2") << bad;
        QTest::addRow("state without value") << QStringLiteral("corvane://callback?code=abc&state") << bad;
        QTest::addRow("missing code") << QStringLiteral("corvane://callback?state=S1") << bad;
        QTest::addRow("no query") << QStringLiteral("corvane://callback") << bad;
        // Only the first state value, S2, is compared, so the later S1 does not rescue the
        // callback.
        QTest::addRow("first state counts") << QStringLiteral("corvane://callback?state=S2&state=S1&code=c") << bad;
    }

    void callback()
    {
        QFETCH(QString, callback);
        QFETCH(QString, outcome);
        const auto code = LogtoAuthenticator::codeFromCallback(
            QUrl(callback), QStringLiteral("S1"), QStringLiteral("https://api.example.test/api"));
        // Turning either outcome into one string lets a single column hold both codes and error
        // texts.
        QCOMPARE(code ? *code : code.error().description(), outcome);
    }

    void formBody()
    {
        // Only letters and digits stay literal: '_', '-', '.' and '~' are encoded too, a space
        // becomes %20 rather than '+', and é becomes its UTF-8 bytes %C3%A9.
        QCOMPARE(LogtoAuthenticator::formBody({ { QStringLiteral("grant_type"), QStringLiteral("refresh_token") },
                     { QStringLiteral("code_verifier"), QStringLiteral("a-b.c_d~e f+/é") } }),
            QByteArrayLiteral("grant_type=refresh%5Ftoken&code_verifier=a%2Db%2Ec%5Fd%7Ee%20f%2B%2F%C3%A9"));
    }

    void idTokenClaims_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("email"); // empty: no claim
        QTest::addRow("string claim") << jwt(R"({"email":"a@b.test","sub":"u1"})") << QStringLiteral("a@b.test");
        QTest::addRow("numeric claim") << jwt(R"({"email":5})") << QString();
        QTest::addRow("payload not an object") << jwt("[1]") << QString();
        // A token with no dots has no payload piece to read.
        QTest::addRow("one piece") << QStringLiteral("abc") << QString();
        QTest::addRow("not base64") << QStringLiteral("a.%%%.c") << QString();
        // The payload has its '=' padding dropped by jwt(), so this row passes only if decoding
        // copes with the missing padding.
        QTest::addRow("padding restored") << jwt(R"({"email":"ab"})") << QStringLiteral("ab");
    }

    void idTokenClaims()
    {
        QFETCH(QString, token);
        QFETCH(QString, email);
        // value_or maps a missing claim to the empty string the rows use for "no claim".
        QCOMPARE(idTokenClaim(token, QStringLiteral("email")).value_or(QString()), email);
    }

    void tokenItem()
    {
        const AuthTokens tokens { QStringLiteral("at"), QStringLiteral("rt"), std::nullopt,
            QDateTime(QDate(2026, 1, 31), QTime(9, 15), Qt::UTC), QStringLiteral("a@b.test"), std::nullopt };
        // Keys are expected in alphabetical order, the two nullopt fields are left out, and the
        // expiry is written in ISO form with a Z suffix.
        QCOMPARE(tokens.encode(),
            QByteArrayLiteral(
                R"({"accessToken":"at","email":"a@b.test","expiresAt":"2026-01-31T09:15:00Z","refreshToken":"rt"})"));
        QCOMPARE(AuthTokens::decode(tokens.encode()), tokens);
        // decode() must reject text that is not JSON, an object holding only the access token, and
        // an expiry that is not a timestamp.
        QVERIFY(!AuthTokens::decode("not json"));
        QVERIFY(!AuthTokens::decode(R"({"accessToken":"at"})"));
        QVERIFY(!AuthTokens::decode(R"({"accessToken":"at","expiresAt":"yesterday"})"));
    }

    void errorTexts()
    {
        // The server's response body is appended unchanged, quotes included.
        QCOMPARE(AuthError::tokenExchangeFailed(QStringLiteral("{\"error\":\"invalid_grant\"}")).description(),
            QStringLiteral("Sign-in failed: {\"error\":\"invalid_grant\"}"));
        QCOMPARE(AuthError::discoveryFailed().description(), QStringLiteral("Could not reach the sign-in service"));
        QCOMPARE(AuthError::cancelled().description(), QStringLiteral("Sign-in was cancelled"));
    }
};

CORVANE_TEST(TestSignInPieces)
#include "TestSignInPieces.moc"
