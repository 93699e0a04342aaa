/*
 * Tests SidebarModel, the sidebar's two-level tree, using a SidebarWorld that supplies
 * environments, live sessions and past sessions on a real AppState. Top-level rows are environment
 * headers or section headers; their children are session, past-session or placeholder-text rows,
 * each tagged through KindRole. The outline helper flattens the tree into indented text so whole
 * structures compare as string lists. QAbstractItemModelTester checks the model's consistency
 * while the lists change under it. Other tests read single roles, such as the waiting count, token
 * text and resume label, and spy on change signals to show which edits repaint rows instead of
 * rebuilding the model.
 */
#include "SidebarWorld.h"

#include "ui/sidebar/SidebarModel.h"

#include "TestRegistry.h"
#include "TestSupport.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

namespace {

// The tree as indented lines: "env Work", "  session <title>", "  text <text>", "section <title>", "  past <title>".
QStringList outline(const SidebarModel& model)
{
    // Walks two levels: each top-level row, then its children indented by two spaces, so a header
    // line env Work is followed by lines such as   session One.
    QStringList lines;
    const auto line = [&](const QModelIndex& index, const QString& indent) {
        const auto kind = index.data(SidebarModel::KindRole).value<SidebarModel::RowKind>();
        // Built once for all calls; a kind missing from the map would print an empty name.
        static const QMap<SidebarModel::RowKind, QString> names {
            { SidebarModel::RowKind::environmentHeader, QStringLiteral("env") },
            { SidebarModel::RowKind::sectionHeader, QStringLiteral("section") },
            { SidebarModel::RowKind::sessionRow, QStringLiteral("session") },
            { SidebarModel::RowKind::pastSessionRow, QStringLiteral("past") },
            { SidebarModel::RowKind::emptyText, QStringLiteral("text") },
        };
        // The kind is followed by the row's display text, so a placeholder reads as text plus its
        // message.
        lines.append(indent + names.value(kind) + QLatin1Char(' ') + index.data().toString());
    };
    for (int s = 0; s < model.rowCount(); ++s) {
        const QModelIndex section = model.index(s, 0);
        line(section, {});
        for (int r = 0; r < model.rowCount(section); ++r)
            line(model.index(r, 0, section), QStringLiteral("  "));
    }
    return lines;
}

} // namespace

class TestSidebarModel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Registered so the model tester and signal spies can carry the arguments of layout
        // signals.
        qRegisterMetaType<QList<QPersistentModelIndex>>();
        qRegisterMetaType<QAbstractItemModel::LayoutChangeHint>();
    }

    void sectionsFollowTheLists_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QStringList>("expected");
        // With no environments and no past sessions, both fixed sections show their placeholder
        // text.
        QTest::addRow("nothing at all") << QStringLiteral("empty")
                                        << QStringList { QStringLiteral("section Environments"),
                                               QStringLiteral(
                                                   "  text No environments yet.\nCreate one to get started — "
                                                   "it's how accounts stay separate."),
                                               QStringLiteral("section Past Sessions"),
                                               QStringLiteral("  text Closed sessions appear here and can be resumed "
                                                              "anytime.") };
        // Environments appear as their own headers in creation order, and sessions keep insertion
        // order rather than folder order. An unnamed terminal session is titled after its folder,
        // and an untitled past session after its folder's last component.
        QTest::addRow("environments in list order, sessions in theirs")
            << QStringLiteral("populated")
            << QStringList { QStringLiteral("env Work"), QStringLiteral("  session One"),
                   QStringLiteral("  session Terminal — api"), QStringLiteral("  session Two"),
                   QStringLiteral("env Home"), QStringLiteral("  text No active sessions — use + to start one."),
                   QStringLiteral("section Past Sessions"), QStringLiteral("  past Old talk"),
                   QStringLiteral("  past web") };
        // A session whose environment was deleted moves to an Other Sessions section placed before
        // Past Sessions, and an environment with no sessions shows a placeholder row.
        QTest::addRow("a session whose environment is gone")
            << QStringLiteral("orphan")
            << QStringList { QStringLiteral("env Home"),
                   QStringLiteral("  text No active sessions — use + to start one."),
                   QStringLiteral("section Other Sessions"), QStringLiteral("  session Lost"),
                   QStringLiteral("section Past Sessions"),
                   QStringLiteral("  text Closed sessions appear here and can be resumed anytime.") };
    }

    void sectionsFollowTheLists()
    {
        QFETCH(QString, scenario);
        QFETCH(QStringList, expected);
        SidebarWorld world;
        SidebarModel model(*world.appState);
        // Attached before the scenario runs, so every insertion and removal it causes is checked
        // as it happens.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        if (scenario == QStringLiteral("populated")) {
            const ClaudeEnvironment work = world.addEnvironment(QStringLiteral("Work"));
            world.addEnvironment(QStringLiteral("Home"));
            world.addSession(work, world.folder(QStringLiteral("api")))->setCustomName(QStringLiteral("One"));
            // The last argument makes this a terminal session, listed with the Terminal prefix and
            // its folder.
            world.addSession(work, world.folder(QStringLiteral("api")), true);
            world.addSession(work, world.folder(QStringLiteral("web")))->setCustomName(QStringLiteral("Two"));
            world.setPastSessions({ SidebarWorld::past(QStringLiteral("c1"), work.key,
                                        world.folder(QStringLiteral("api")), QStringLiteral("Old talk")),
                SidebarWorld::past(QStringLiteral("c2"), work.key, world.folder(QStringLiteral("web"))) });
        } else if (scenario == QStringLiteral("orphan")) {
            const ClaudeEnvironment gone = world.addEnvironment(QStringLiteral("Gone"));
            world.addEnvironment(QStringLiteral("Home"));
            world.addSession(gone, world.folder(QStringLiteral("x")))->setCustomName(QStringLiteral("Lost"));
            QVERIFY(world.appState->deleteEnvironment(gone) == false); // refused while the session runs
            // Ending the session lets deletion go ahead while the session stays listed, which
            // leaves it without an environment.
            world.appState->activeSessions(gone.key).first()->markEnded();
            QVERIFY(world.appState->deleteEnvironment(gone));
        }
        QCOMPARE(outline(model), expected);
    }

    void waitingBadgeToolTip_data()
    {
        QTest::addColumn<int>("waiting");
        QTest::addColumn<QString>("toolTip");
        QTest::addRow("none") << 0 << QString();
        QTest::addRow("one") << 1 << QStringLiteral("1 session waiting for input");
        QTest::addRow("two") << 2 << QStringLiteral("2 sessions waiting for input");
    }

    void waitingBadgeToolTip()
    {
        QFETCH(int, waiting);
        QFETCH(QString, toolTip);
        SidebarWorld world;
        const ClaudeEnvironment work = world.addEnvironment(QStringLiteral("Work"));
        SidebarModel model(*world.appState);
        // Three sessions; the first waiting ones are flagged, so the count ranges over 0..2 while
        // a non-waiting session is always present.
        for (int i = 0; i < 3; ++i) {
            SessionViewModel* session = world.addSession(work, world.folder(QStringLiteral("p")));
            session->setWaiting(i < waiting);
        }
        const QModelIndex header = model.indexOfEnvironment(work.key);
        QCOMPARE(header.data(SidebarModel::WaitingCountRole).toInt(), waiting);
        // The header's tooltip is empty for zero and picks singular or plural wording otherwise.
        QCOMPARE(header.data(SidebarModel::WaitingToolTipRole).toString(), toolTip);
    }

    void tokenTotalOfARow_data()
    {
        QTest::addColumn<qint64>("input");
        QTest::addColumn<qint64>("output");
        QTest::addColumn<QString>("shown");
        // The row shows input plus output: 990 + 9 = 999 stays plain, one more token crosses to
        // 1.0k, and 500,000 + 500,000 reaches 1.00M.
        QTest::addRow("999") << qint64(990) << qint64(9) << QStringLiteral("999");
        QTest::addRow("one more token") << qint64(990) << qint64(10) << QStringLiteral("1.0k");
        QTest::addRow("999,999") << qint64(999'999) << qint64(0) << QStringLiteral("1000.0k");
        QTest::addRow("a million") << qint64(500'000) << qint64(500'000) << QStringLiteral("1.00M");
    }

    void tokenTotalOfARow()
    {
        QFETCH(qint64, input);
        QFETCH(qint64, output);
        QFETCH(QString, shown);
        SidebarWorld world;
        const ClaudeEnvironment work = world.addEnvironment(QStringLiteral("Work"));
        SessionViewModel* session = world.addSession(work, world.folder(QStringLiteral("p")));
        // Built before the tokens arrive, so the row must pick up the update through change
        // notification.
        SidebarModel model(*world.appState);
        SidebarWorld::addTokens(session, input, output);
        QCOMPARE(model.indexOfSession(session).data(SidebarModel::TokenTextRole).toString(), shown);
    }

    // A token change, a rename or the selection repaints the rows it concerns and rebuilds nothing.
    void changesInsideASessionTouchOnlyItsRows()
    {
        SidebarWorld world;
        const ClaudeEnvironment work = world.addEnvironment(QStringLiteral("Work"));
        SessionViewModel* first = world.addSession(work, world.folder(QStringLiteral("a")));
        SessionViewModel* second = world.addSession(work, world.folder(QStringLiteral("b")));
        SidebarModel model(*world.appState);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy dataChanged(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);

        SidebarWorld::addTokens(second, 1200);
        // One dataChanged whose top-left and bottom-right are both the session's index means a
        // single row was repainted.
        QCOMPARE(dataChanged.count(), 1);
        QCOMPARE(dataChanged[0][0].value<QModelIndex>(), model.indexOfSession(second));
        QCOMPARE(dataChanged[0][1].value<QModelIndex>(), model.indexOfSession(second));
        QCOMPARE(model.indexOfSession(second).data(SidebarModel::TokenTextRole).toString(), QStringLiteral("1.2k"));

        dataChanged.clear();
        first->setCustomName(QStringLiteral("Renamed"));
        QCOMPARE(dataChanged.count(), 1);
        QCOMPARE(dataChanged[0][0].value<QModelIndex>(), model.indexOfSession(first));
        QCOMPARE(model.indexOfSession(first).data().toString(), QStringLiteral("Renamed"));

        dataChanged.clear();
        // Selecting first and then second produces three row updates in total, counted below.
        world.appState->setSelectedAgentId(first->agentId());
        world.appState->setSelectedAgentId(second->agentId());
        QCOMPARE(dataChanged.count(), 3); // first on; first off, second on
        QVERIFY(model.indexOfSession(second).data(SidebarModel::IsSelectedRole).toBool());
        QVERIFY(!model.indexOfSession(first).data(SidebarModel::IsSelectedRole).toBool());
        // With no reset or layout change across all the edits, existing and persistent indexes
        // stay valid.
        QCOMPARE(reset.count(), 0);
        QCOMPARE(layout.count(), 0);
    }

    void collapseHidesRowsAndIsPrunedWithItsEnvironment()
    {
        SidebarWorld world;
        const ClaudeEnvironment work = world.addEnvironment(QStringLiteral("Work"));
        const ClaudeEnvironment home = world.addEnvironment(QStringLiteral("Home"));
        SessionViewModel* session = world.addSession(work, world.folder(QStringLiteral("a")));
        session->setWaiting(true);
        SidebarModel model(*world.appState);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

        model.setExpanded(work.key, false);
        model.setExpanded(home.key, false);
        // Collapsing removes the child rows, so the first two outline lines are both headers.
        QCOMPARE(outline(model).mid(0, 2), (QStringList { QStringLiteral("env Work"), QStringLiteral("env Home") }));
        // The header still counts waiting sessions that the collapse hides.
        QCOMPARE(model.indexOfEnvironment(work.key).data(SidebarModel::WaitingCountRole).toInt(), 1);
        // A session under a collapsed header has no row, so its index is invalid.
        QVERIFY(!model.indexOfSession(session).isValid());
        // Selection and token changes of a hidden row are harmless.
        world.appState->setSelectedAgentId(session->agentId());
        // These go to a session with no row and must leave the model consistent under the tester.
        SidebarWorld::addTokens(session, 5);

        model.setExpanded(work.key, true);
        // Expanding Work again brings the session row back under its header, titled by
        // displayTitle.
        QCOMPARE(outline(model).mid(0, 3),
            (QStringList { QStringLiteral("env Work"), QStringLiteral("  session ") + session->displayTitle(),
                QStringLiteral("env Home") }));

        // Deleting Home drops its key; an environment that reuses the key starts expanded.
        QVERIFY(world.appState->deleteEnvironment(home));
        // Work was expanded again, so Home was the only collapsed key and deleting it empties the
        // set.
        QCOMPARE(model.collapsedEnvKeys(), QSet<QString>());
        const ClaudeEnvironment again = world.addEnvironment(QStringLiteral("Home"));
        // The new environment receives the deleted one's key, which is what makes the pruning
        // observable.
        QCOMPARE(again.key, home.key);
        QVERIFY(model.isExpanded(again.key));
    }

    void pastSessionRows_data()
    {
        QTest::addColumn<QString>("conversationId");
        QTest::addColumn<bool>("transcriptExists");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("toolTip");
        QTest::addRow("transcript on disk") << QStringLiteral("abc") << true << QStringLiteral("Resume")
                                            << QStringLiteral("Resume this conversation in a new session");
        // The two Reopen rows differ only in the id, local-123 against abc, which selects between
        // the never-started and the pruned explanations.
        QTest::addRow("never talked") << QStringLiteral("local-123") << false << QStringLiteral("Reopen")
                                      << QStringLiteral("This session never started a conversation — opens a fresh "
                                                        "claude in the same folder.");
        QTest::addRow("transcript pruned") << QStringLiteral("abc") << false << QStringLiteral("Reopen")
                                           << QStringLiteral("Conversation expired (claude pruned its transcript) — "
                                                             "opens a fresh claude in the same folder.");
    }

    void pastSessionRows()
    {
        QFETCH(QString, conversationId);
        QFETCH(bool, transcriptExists);
        QFETCH(QString, label);
        QFETCH(QString, toolTip);
        SidebarWorld world;
        const QString transcript = world.world.path(QStringLiteral("transcript.jsonl"));
        // Whether the transcript file exists on disk decides between Resume and Reopen.
        if (transcriptExists)
            QVERIFY(testsupport::writeFile(transcript, "{}\n"));
        // The entry is also saved to the record store, and its 12,345 tokens feed the subtitle
        // checked below.
        world.setPastSessions({ SidebarWorld::past(conversationId, QStringLiteral("work"),
            world.folder(QStringLiteral("code/api")), std::nullopt, transcript, 12'345) });
        SidebarModel model(*world.appState);
        // With no environments, top-level row 0 is the Environments section and row 1 is Past
        // Sessions, so this is its first entry.
        const QModelIndex row = model.index(0, 0, model.index(1, 0));
        // Without a title, the row is named after the last component of its folder.
        QCOMPARE(row.data().toString(), QStringLiteral("api"));
        // The subtitle shows the folder with the home prefix shortened to ~, then the formatted
        // token total: 12,345 becomes 12.3k.
        QCOMPARE(row.data(SidebarModel::SubtitleRole).toString(), QStringLiteral("~/code/api · 12.3k tok"));
        QCOMPARE(row.data(SidebarModel::ResumeLabelRole).toString(), label);
        QCOMPARE(row.data(SidebarModel::ResumeToolTipRole).toString(), toolTip);
        // Decided whenever the row is drawn: a transcript deleted meanwhile turns Resume into Reopen.
        QFile::remove(transcript);
        QCOMPARE(row.data(SidebarModel::ResumeLabelRole).toString(), QStringLiteral("Reopen"));
    }
};

// Registers the class with the project's test runner; the moc include supplies the Q_OBJECT code
// for a class declared in this .cpp file.
CORVANE_TEST(TestSidebarModel)
#include "TestSidebarModel.moc"
