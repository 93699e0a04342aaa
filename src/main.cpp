/*
 * Starts Corvane as a silent hook relay when the first argument is --forward-hook, as a self-test
 * that quits after one event-loop pass, or as the normal application. The normal path first claims
 * the single-instance socket, so a second launch hands its arguments over and exits. The instance
 * that keeps running builds settings, AppState and MainWindow, and routes arguments handed over
 * later to sign-in callbacks and to raising the window.
 */
#include "account/AccountStore.h"
#include "core/AppState.h"
#include "environments/EnvironmentStore.h"
#include "platform/HookForwarder.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignal.h"
#include "servers/AtomicFile.h"
#include "servers/JSONValue.h"
#include "settings/SettingsStore.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

// Exact match anywhere after the program name, so "--self-test" counts in any position but
// "--self-test=1" does not.
bool hasArgument(int argc, char** argv, const char* argument)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], argument) == 0)
            return true;
    }
    return false;
}

// Claude Code runs this for every session start; it must stay silent and never fail.
int forwardHook(int argc, char** argv)
{
    // Installed before the application object, so its startup messages are discarded too.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QCoreApplication application(argc, argv);
    // Without a URL the string stays empty, which post rejects as an invalid target, so only
    // standard input is read.
    const QString url = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    return HookForwarder::run(url, QProcessEnvironment::systemEnvironment());
}

void setApplicationIcon()
{
    const QIcon icon(QStringLiteral(":/icons/corvane.svg"));
    // The icon is set only when the resource renders at 64 pixels; otherwise the platform default
    // stays.
    if (!icon.pixmap(64).isNull())
        QApplication::setWindowIcon(icon);
}

// CV_DEBUG_ARGUMENTS_LOG: each argument list handed over by a later launch is appended, as a
// JSON array on its own line, to debug-arguments.jsonl in the base directory.
void logHandedOverArguments(const QString& baseDirectory, const QStringList& arguments)
{
    const QString path = QDir(baseDirectory).filePath(QStringLiteral("debug-arguments.jsonl"));
    QByteArray contents;
    // A missing or unreadable file starts an empty log; the whole file is then rewritten with the
    // new line appended.
    if (QFile file(path); file.open(QIODevice::ReadOnly))
        contents = file.readAll();
    JSONValue::Array line;
    for (const QString& argument : arguments)
        line.emplace_back(argument);
    contents += JSONValue(std::move(line)).encode() + '\n';
    (void)writeFileAtomically(path, contents);
}

} // namespace

int main(int argc, char** argv)
{
    // Checked before any application object exists, so the hook path never creates a GUI or
    // touches the instance socket.
    if (argc > 1 && std::strcmp(argv[1], "--forward-hook") == 0)
        return forwardHook(argc, argv);

    const bool selfTest = hasArgument(argc, argv, "--self-test");
    // An explicit QT_QPA_PLATFORM is kept; otherwise the test runs without a display.
    if (selfTest && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Corvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("corvane"));

    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString baseDirectory = AppState::resolveBaseDirectory(environment);

    // A self-test never hands its arguments to the user's running instance.
    SingleInstance instance(SingleInstance::socketPathFor(baseDirectory, environment));
    if (!selfTest) {
        // handedOff means a running instance took the arguments; noAnswer means one holds the
        // socket but did not reply; listening and unavailable both go on to run this instance.
        switch (instance.claim(arguments)) {
        case SingleInstance::Claim::handedOff:
            return 0;
        case SingleInstance::Claim::noAnswer:
            std::fputs("Corvane is already running but does not answer.\n", stderr);
            return 1;
        case SingleInstance::Claim::listening:
        case SingleInstance::Claim::unavailable:
            break;
        }
    }

    EnvironmentStore::migrateLegacyDirectory(QDir::homePath());
    setApplicationIcon();

    TerminationSignal termination;
    QObject::connect(
        &termination, &TerminationSignal::received, &application, &QCoreApplication::quit, Qt::QueuedConnection);

    QSettings defaults(QStringLiteral("Corvane"), QStringLiteral("Corvane"));
    SettingsStore settings(defaults);
    AppState appState(baseDirectory, &settings, environment, [] { return QDateTime::currentDateTimeUtc(); });
    // shutdown runs as the event loop ends, while appState is still alive, and the self-test
    // checks afterwards that it ran.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &appState, &AppState::shutdown);

    MainWindow window(appState);
    const bool logArguments = environment.contains(QStringLiteral("CV_DEBUG_ARGUMENTS_LOG"));
    QObject::connect(&instance, &SingleInstance::argumentsReceived, &window,
        [&window, &appState, &baseDirectory, logArguments](const QStringList& handedOver) {
            if (logArguments)
                logHandedOverArguments(baseDirectory, handedOver);
            // The browser's answer to a sign-in arrives as a later launch with the callback URL.
            for (const QString& argument : handedOver) {
                // Case-insensitive prefix, so "CORVANE:" arguments also reach the account store.
                if (argument.startsWith(QStringLiteral("corvane:"), Qt::CaseInsensitive))
                    appState.accountStore().handleCallback(QUrl(argument));
            }
            window.bringToFront();
        });
    window.show();

    if (selfTest)
        QTimer::singleShot(0, &application, &QCoreApplication::quit);
    const int result = application.exec();
    // The self-test passes only if the state started, shut down through aboutToQuit, and the
    // window kept its title.
    if (selfTest
        && !(appState.started() && appState.hasShutDown() && window.windowTitle() == QLatin1String("Corvane"))) {
        std::fputs("self-test failed\n", stderr);
        return 1;
    }
    return result;
}
