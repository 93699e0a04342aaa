/*
 * Checks that LoginShell::path ignores a $SHELL naming a path that does not exist and returns an
 * absolute, executable path, and that it returns the user's password-database shell whenever that
 * shell is executable.
 */
#include "platform/LoginShell.h"

#include "TestRegistry.h"

#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

class TestLoginShell : public QObject {
    Q_OBJECT

private slots:
    // The password database wins over $SHELL; whatever is chosen can be executed.
    void prefersThePasswordDatabase()
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("SHELL"), QStringLiteral("/nonexistent/zsh"));
        const QString shell = LoginShell::path(environment);
        const QFileInfo info(shell);
        QVERIFY2(info.isAbsolute() && info.isExecutable(), qPrintable(shell));
        QVERIFY(shell != QLatin1String("/nonexistent/zsh"));

        // Compared only when the account has an entry whose shell is executable; otherwise only
        // the checks above apply.
        const passwd* entry = ::getpwuid(::getuid());
        if (entry && QFileInfo(QString::fromLocal8Bit(entry->pw_shell)).isExecutable())
            QCOMPARE(shell, QString::fromLocal8Bit(entry->pw_shell));
    }
};

CORVANE_TEST(TestLoginShell)
#include "TestLoginShell.moc"
