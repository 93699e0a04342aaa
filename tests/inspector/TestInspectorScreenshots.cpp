/*
 * Renders a populated inspector, an empty inspector and two tool-call detail dialogs as PNG
 * images, once for each palette, building the session through the shared inspector fixture. The
 * data-driven slot switches the application palette for each row. populate() feeds the session
 * with captured events and extra tool runs, and save() grabs each widget and writes it under the
 * build tree. cleanupTestCase applies the light palette again after both rows, so tests run later
 * in the same process start from it.
 */
#include "InspectorFixture.h"
#include "TestRegistry.h"

#include "platform/AppPalette.h"
#include "ui/inspector/ToolCallDetailDialog.h"

#include <QApplication>
#include <QDir>
#include <QTest>

// Screenshots of the inspector and the tool-call dialog in both palettes, saved under the build
// folder (screenshots/) for people to look at; the test fails only when one cannot be made.
class TestInspectorScreenshots : public QObject {
    Q_OBJECT

    static QString save(QWidget& widget, const QString& name)
    {
        const QString path = testsupport::buildPath(QStringLiteral("screenshots/") + name + QStringLiteral(".png"));
        // mkpath also succeeds when the folder already exists, so repeated runs reuse it.
        QDir().mkpath(QFileInfo(path).absolutePath());
        const QPixmap image = widget.grab();
        // An empty return means failure: either grab() gave a null pixmap or writing the file
        // failed. Callers check isEmpty().
        return !image.isNull() && image.save(path) ? path : QString();
    }

    // A working session: the captured real session up to its second prompt, its transcript,
    // more tools of every state, agent messages and a question waiting for the user.
    static void populate(InspectorFixture& f, SessionViewModel& session)
    {
        InspectorFixture::applyCapturedSession(session, 1);
        InspectorFixture::applyCapturedTranscript(session);
        // Each runTool call passes the tool name, tool-use id, input JSON, a duration in seconds
        // and optionally a response. inspectorAndDialog opens rows 2 and 1 expecting the test run
        // and the failed edit, so reordering or adding calls here shifts those rows.
        f.runTool(session, QStringLiteral("Read"), QStringLiteral("toolu_read"),
            R"({"file_path":"/srv/work/corvane/src/sessions/SessionViewModel.cpp","limit":200})", 0.34,
            R"({"file":{"numLines":200,"filePath":"/srv/work/corvane/src/sessions/SessionViewModel.cpp"},"type":"text"})");
        f.runTool(session, QStringLiteral("Grep"), QStringLiteral("toolu_grep"),
            R"({"pattern":"toolCallsChanged","path":"src","output_mode":"content"})", 1.2,
            R"({"numFiles":3,"filenames":["src/sessions/SessionViewModel.h","src/sessions/SessionViewModel.cpp","src/ui/inspector/ToolCallListModel.cpp"]})");
        f.runTool(session, QStringLiteral("Bash"), QStringLiteral("toolu_test"),
            R"({"command":"ctest -R test_sessions --output-on-failure","description":"Run the session tests"})", 42,
            R"({"stdout":"1/1 Test  4: test_sessions ...   Passed   41.87 sec\n100% tests passed","stderr":"","interrupted":false})");
        // The trailing true marks this call failed; its response is a bare JSON string rather than
        // an object.
        f.runTool(session, QStringLiteral("Edit"), QStringLiteral("toolu_edit"),
            R"({"file_path":"/srv/work/corvane/README.md","old_string":"TODO","new_string":"Done"})", 0.1,
            R"("String to replace not found in file.")", true);
        // A negative duration leaves the call running with no response.
        f.runTool(session, QStringLiteral("Bash"), QStringLiteral("toolu_build"),
            R"({"command":"ninja -j2 corvane","description":"Build the application"})", -1);
        // One incoming and one outgoing message with the same peer fill both directions of the
        // message list, both stamped with f.now.
        session.appendAgentMessage(
            { QUuid::createUuid(), AgentMessage::Direction::incoming, QStringLiteral("calm-owl"), QStringLiteral("api"),
                QStringLiteral("The schema migration is merged; you can rebase the inspector branch now."), f.now });
        session.appendAgentMessage({ QUuid::createUuid(), AgentMessage::Direction::outgoing, QStringLiteral("calm-owl"),
            QStringLiteral("api"), QStringLiteral("Thanks, rebasing and running the tests."), f.now });
        f.apply(session, R"({"hook_event_name":"Notification","message":"Claude needs your permission to use Bash"})");
    }

private slots:
    void cleanupTestCase() { AppPalette::apply(*qApp, false); }

    void inspectorAndDialog_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addRow("light") << false;
        QTest::addRow("dark") << true;
    }
    void inspectorAndDialog()
    {
        QFETCH(bool, dark);
        // The palette is applied application-wide before any widget is created, so everything
        // built below picks it up.
        AppPalette::apply(*qApp, dark);
        const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        InspectorFixture f;
        auto session = f.makeSession();
        populate(f, *session);
        f.inspector->setSession(session.get());
        // Both sections are expanded before sizing and showing, so the grab includes them.
        f.inspector->setTokensExpanded(true);
        f.inspector->setThinkingExpanded(true);
        f.inspector->resize(360, 1300);
        f.inspector->show();
        // Each save waits for the window to be exposed first, so the grab is taken from a shown
        // window.
        QVERIFY(QTest::qWaitForWindowExposed(f.inspector.get()));
        QVERIFY(!save(*f.inspector, QStringLiteral("inspector") + suffix).isEmpty());

        // A second fixture that is never given a session provides the empty-state view at a
        // shorter height.
        InspectorFixture empty;
        empty.inspector->resize(360, 400);
        empty.inspector->show();
        QVERIFY(QTest::qWaitForWindowExposed(empty.inspector.get()));
        QVERIFY(!save(*empty.inspector, QStringLiteral("inspector-empty") + suffix).isEmpty());

        // The test run, with its input and response, and the failed edit.
        for (const auto& [row, name] :
            { std::pair { 2, QStringLiteral("tool-call") }, std::pair { 1, QStringLiteral("tool-call-failed") } }) {
            // Opening a row shows the dialog returned by toolCallDialog(). accept() closes it
            // before the next row opens another.
            f.inspector->openToolCall(row);
            ToolCallDetailDialog* dialog = f.inspector->toolCallDialog();
            QVERIFY(dialog);
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            QVERIFY(!save(*dialog, name + suffix).isEmpty());
            dialog->accept();
        }
    }
};

CORVANE_TEST(TestInspectorScreenshots)

#include "TestInspectorScreenshots.moc"
