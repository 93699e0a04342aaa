/*
 * Checks the tool-call detail dialog: what it shows for running, completed, failed and oversized
 * calls, and how it formats payloads. It also covers the copy buttons, closing on Return, and
 * whether the dialog keeps the call as it was when opened. Most tests build a ToolCallRecord
 * directly with makeCall, construct the dialog on it, and find child widgets by object name;
 * blockText reads a text box this way. The last test goes through the inspector fixture instead,
 * opening the dialog from the inspector while the session changes underneath.
 */
#include "InspectorFixture.h"
#include "TestRegistry.h"

#include "ui/inspector/InspectorWidgets.h"
#include "ui/inspector/ToolCallDetailDialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

// Lets ToolCallRecord serve as a QTest data column in states_data.
Q_DECLARE_METATYPE(ToolCallRecord)

namespace {

// Parses fixture JSON. Malformed text aborts the run with qFatal instead of yielding an empty
// value, so a typo in test data cannot pass unnoticed.
JSONValue json(const char* text)
{
    auto value = JSONValue::decode(std::string_view(text));
    if (!value)
        qFatal("bad test JSON %s", text);
    return *value;
}

// A call started at noon; `response` null means none, `endedAfter` negative means running.
ToolCallRecord makeCall(const char* input, const char* response, double endedAfter, bool failed = false)
{
    // Every call is a Bash call with the same tool-use id, which states() compares against.
    ToolCallRecord call;
    call.id = QUuid::createUuid();
    call.toolUseId = QStringLiteral("toolu_01ABCDEF");
    call.name = QStringLiteral("Bash");
    // startedAt is fixed, so the duration comes only from endedAfter.
    call.startedAt = QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0), Qt::UTC);
    const JSONValue inputValue = json(input);
    call.setInput(&inputValue);
    if (endedAfter >= 0) {
        // With a null response the call still completes, but without a payload; this gives the "No
        // response payload." case.
        const JSONValue responseValue = response ? json(response) : JSONValue();
        // endedAfter seconds become milliseconds after the start: 0.34 gives 340 ms, and 61.9
        // gives 61900 ms.
        call.complete(failed ? ToolCallRecord::Status::failed : ToolCallRecord::Status::succeeded,
            response ? &responseValue : nullptr, call.startedAt.addMSecs(qint64(endedAfter * 1000)));
    }
    return call;
}

QString blockText(const ToolCallDetailDialog& dialog, const char* key)
{
    // Text boxes are named by key plus "Text", for example "responseText".
    return dialog.findChild<QPlainTextEdit*>(QString::fromLatin1(key) + QStringLiteral("Text"))->toPlainText();
}

} // namespace

class TestToolCallDetail : public QObject {
    Q_OBJECT

private slots:
    void states_data()
    {
        QTest::addColumn<ToolCallRecord>("call");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("duration");
        QTest::addColumn<QString>("response");

        // A running call has no duration widget. The null QString expected here matches the empty
        // string states() substitutes when the widget is missing.
        QTest::addRow("running") << makeCall(R"({"command":"make"})", nullptr, -1) << QStringLiteral("running")
                                 << QString() << QStringLiteral("Still running…");
        // Expected durations in these rows: 0.34 s shows as "0.3s", 42 s as "42s" and 61.9 s as
        // "1m 1s".
        QTest::addRow("ended without payload")
            << makeCall(R"({"command":"true"})", nullptr, 0.34) << QStringLiteral("succeeded") << QStringLiteral("0.3s")
            << QStringLiteral("No response payload.");
        // A failed call's string response is rendered as JSON, so it keeps its quotes.
        QTest::addRow("failed with a text")
            << makeCall(R"({"command":"false"})", R"("Exit code 1")", 61.9, true) << QStringLiteral("failed")
            << QStringLiteral("1m 1s") << QStringLiteral("\"Exit code 1\"");
        // Starts from a completed call, then drops the parsed response and sets the truncation
        // flag and preview. The dialog must then show resultPreview instead.
        ToolCallRecord previewOnly = makeCall(R"({"command":"cat big"})", R"("x")", 42);
        previewOnly.response.reset();
        previewOnly.responseTruncated = true;
        previewOnly.resultPreview = QStringLiteral("{\"stdout\":\"xxxx…");
        QTest::addRow("response too large") << previewOnly << QStringLiteral("succeeded") << QStringLiteral("42s")
                                            << QStringLiteral("{\"stdout\":\"xxxx…");
    }
    void states()
    {
        QFETCH(ToolCallRecord, call);
        QFETCH(QString, status);
        QFETCH(QString, duration);
        QFETCH(QString, response);
        ToolCallDetailDialog dialog(call);
        // A missing duration widget compares as an empty string, so the running row can expect
        // none.
        QCOMPARE(dialog.findChild<ClampedLabel*>(QStringLiteral("toolCallName"))->text(), QStringLiteral("Bash"));
        QCOMPARE(dialog.findChild<StatusBadge*>(QStringLiteral("toolCallStatus"))->text(), status);
        auto* shownDuration = dialog.findChild<ClampedLabel*>(QStringLiteral("toolCallDuration"));
        QCOMPARE(shownDuration ? shownDuration->text() : QString(), duration);
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("toolUseId"))->text(), QStringLiteral("toolu_01ABCDEF"));
        QCOMPARE(blockText(dialog, "response"), response);
        // No row truncates its input, so the input note must be absent in every state. The
        // response note appears exactly when responseTruncated is set.
        QCOMPARE(dialog.findChild<QWidget*>(QStringLiteral("inputNote")), nullptr);
        QCOMPARE(dialog.findChild<QWidget*>(QStringLiteral("responseNote")) != nullptr, call.responseTruncated);
    }

    void payloadsArePrettySortedAndUnescaped()
    {
        // Keys are given out of order and compactly, to show that the dialog sorts keys and
        // spreads values over lines. prettyText() is the reference rendering, and the slash in the
        // path must stay unescaped.
        const ToolCallRecord call = makeCall(R"({"file_path":"/etc/hosts","a":[1,2]})", R"({"ok":true})", 1);
        ToolCallDetailDialog dialog(call);
        const QString input = blockText(dialog, "input");
        QCOMPARE(input, call.input->prettyText());
        QVERIFY(input.contains(QStringLiteral("\"/etc/hosts\"")));
        QVERIFY(input.indexOf(QStringLiteral("\"a\"")) < input.indexOf(QStringLiteral("\"file_path\"")));
        // At least three newlines rules out a one-line dump of the object and its array.
        QVERIFY(input.count(QLatin1Char('\n')) >= 3);
        QCOMPARE(blockText(dialog, "response"), call.response->prettyText());
    }

    void truncatedInputShowsTheNoteOnlyThere()
    {
        ToolCallRecord call = makeCall(R"({"content":"…"})", R"("done")", 2);
        // As with the preview-only response, the parsed input is removed and only the preview
        // remains.
        call.input.reset();
        call.inputTruncated = true;
        call.inputPreview = QStringLiteral("{\"content\":\"aaaa…");
        ToolCallDetailDialog dialog(call);
        auto* note = dialog.findChild<ClampedLabel*>(QStringLiteral("inputNote"));
        QVERIFY(note);
        QCOMPARE(note->text(), QStringLiteral("payload exceeded 256 KB — preview only"));
        // Truncation on the input side must not add a note under the response.
        QCOMPARE(dialog.findChild<QWidget*>(QStringLiteral("responseNote")), nullptr);
        QCOMPARE(blockText(dialog, "input"), QStringLiteral("{\"content\":\"aaaa…"));
    }

    void copyPutsTheShownPayloadOnTheClipboard_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addRow("input") << QStringLiteral("input");
        QTest::addRow("response") << QStringLiteral("response");
    }
    void copyPutsTheShownPayloadOnTheClipboard()
    {
        QFETCH(QString, key);
        // The call is running, so the response box holds its placeholder. Copying must still put
        // exactly the shown text on the clipboard.
        ToolCallDetailDialog dialog(makeCall(R"({"pattern":"a/b"})", nullptr, -1));
        // Seeding the clipboard with other text makes a click that copies nothing fail the
        // comparison.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        // Copy buttons are named by key plus "Copy".
        dialog.findChild<QToolButton*>(key + QStringLiteral("Copy"))->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), blockText(dialog, key.toLatin1().constData()));
    }

    void returnCloses_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addRow("on the Done button") << QStringLiteral("doneButton");
        QTest::addRow("in the response text") << QStringLiteral("responseText");
    }
    void returnCloses()
    {
        QFETCH(QString, focus);
        // The dialog must be shown and exposed so that key events reach the focused widget.
        ToolCallDetailDialog dialog(makeCall(R"({"command":"ls"})", R"("a\nb")", 0.5));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QSignalSpy finished(&dialog, &QDialog::finished);
        QWidget* target = dialog.findChild<QWidget*>(focus);
        // Return pressed inside the response text box must still close the dialog, not just be
        // consumed by the editor.
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Return);
        QCOMPARE(finished.size(), 1);
        // finished carries the result code; Accepted shows that Return triggered the accepting
        // action.
        QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
    }

    void showsTheCallAsItWasWhenOpened()
    {
        InspectorFixture f;
        auto session = f.makeSession();
        f.inspector->setSession(session.get());
        f.inspector->show();
        // Starts a running Bash call in the session before it is opened.
        f.runTool(*session, QStringLiteral("Bash"), QStringLiteral("slow"), R"({"command":"sleep 5"})", -1);
        f.inspector->openToolCall(0);
        ToolCallDetailDialog* dialog = f.inspector->toolCallDialog();
        QVERIFY(dialog);
        // Completing the call after the dialog opened must leave the open dialog unchanged.
        f.completeTool(*session, QStringLiteral("slow"), R"("slept")");
        QCOMPARE(blockText(*dialog, "response"), QStringLiteral("Still running…"));
        QCOMPARE(dialog->findChild<StatusBadge*>(QStringLiteral("toolCallStatus"))->text(), QStringLiteral("running"));
        dialog->accept();
        // Accepting the dialog also clears the inspector's selection.
        QVERIFY(!f.inspector->selectedToolCall());
        // Reopening builds a new dialog from the current record, which now holds the completed
        // response.
        f.inspector->openToolCall(0);
        QCOMPARE(blockText(*f.inspector->toolCallDialog(), "response"), QStringLiteral("\"slept\""));
    }
};

CORVANE_TEST(TestToolCallDetail)

#include "TestToolCallDetail.moc"
