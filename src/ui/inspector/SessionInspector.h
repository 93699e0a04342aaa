#pragma once

#include "sessions/ToolCallRecord.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class AppState;
class ClampedLabel;
class QCheckBox;
class QGridLayout;
class QPlainTextEdit;
class QScrollArea;
class QStackedLayout;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class SectionHeading;
class SessionViewModel;
class StatusBadge;
class SymbolButton;
class SymbolLabel;
class ToolCallDetailDialog;
class ToolCallListModel;
class ToolCallListView;

// The right-hand column of the main window: everything Corvane knows about one Claude Code
// session. It observes the session and shows each change at once; apart from the "Accept agent
// messages" switch it only reads. Owned by the main window; GUI thread only.
class SessionInspector : public QWidget {
    Q_OBJECT
public:
    explicit SessionInspector(AppState& state, QWidget* parent = nullptr);
    ~SessionInspector() override;

    // nullptr when the column shows no session. The view states (expanded sections, the open
    // tool call) survive a move from one session to another and reset when the column stops
    // showing a session.
    void setSession(SessionViewModel* session);
    SessionViewModel* session() const;

    bool tokensExpanded() const { return m_tokensExpanded; }
    bool promptsExpanded() const { return m_promptsExpanded; }
    bool thinkingExpanded() const { return m_thinkingExpanded; }
    void setTokensExpanded(bool expanded);
    void setPromptsExpanded(bool expanded);
    void setThinkingExpanded(bool expanded);

    // The tool call whose detail dialog is open, as captured when it was opened.
    const std::optional<ToolCallRecord>& selectedToolCall() const { return m_selectedToolCall; }
    ToolCallDetailDialog* toolCallDialog() const;
    // Opens the detail dialog of the tool call in `row` of the tool list (newest first).
    void openToolCall(int row);

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildEmptyState();
    QWidget* buildContent();
    QWidget* buildHeader();
    QWidget* buildTokens();
    QWidget* buildPrompts();
    QWidget* buildSubagents();
    QWidget* buildMessages();
    QWidget* buildThinking();
    QWidget* buildTools();
    QWidget* sectionWithDivider(QWidget* section);

    void connectSession();
    void refreshAll();
    void refreshHeader();
    void refreshTokens();
    void refreshPrompts();
    void refreshSubagents();
    void refreshMessages();
    void refreshThinking();
    void refreshTools();
    void scrollThinkingToEnd();
    void closeToolCallDialog();

    AppState& m_state;
    QPointer<SessionViewModel> m_session;

    bool m_tokensExpanded = false;
    bool m_promptsExpanded = false;
    bool m_thinkingExpanded = false;
    std::optional<ToolCallRecord> m_selectedToolCall;
    QPointer<ToolCallDetailDialog> m_dialog;

    QStackedLayout* m_pages = nullptr;
    QScrollArea* m_sectionsArea = nullptr;

    StatusBadge* m_statusBadge = nullptr;
    ClampedLabel* m_environmentName = nullptr;
    QWidget* m_modelLine = nullptr;
    SymbolLabel* m_modelSymbol = nullptr;
    ClampedLabel* m_modelName = nullptr;
    QToolButton* m_sessionIdButton = nullptr;
    ClampedLabel* m_folder = nullptr;
    QCheckBox* m_acceptMessages = nullptr;
    QWidget* m_notificationLine = nullptr;
    ClampedLabel* m_notification = nullptr;

    SymbolButton* m_tokensToggle = nullptr;
    ClampedLabel* m_tokenSummary = nullptr;
    QWidget* m_tokenGrid = nullptr;
    QList<ClampedLabel*> m_tokenValues;

    QWidget* m_promptsSection = nullptr;
    SectionHeading* m_promptsHeading = nullptr;
    SymbolButton* m_promptsToggle = nullptr;
    ClampedLabel* m_lastPrompt = nullptr;
    QWidget* m_earlierPrompts = nullptr;
    QVBoxLayout* m_earlierPromptsLayout = nullptr;

    QWidget* m_subagentsSection = nullptr;
    SectionHeading* m_subagentsHeading = nullptr;
    QVBoxLayout* m_subagentRows = nullptr;

    QWidget* m_messagesSection = nullptr;
    SectionHeading* m_messagesHeading = nullptr;
    QVBoxLayout* m_messageRows = nullptr;
    std::size_t m_messagesShown = 0;

    QWidget* m_thinkingSection = nullptr;
    SymbolButton* m_thinkingToggle = nullptr;
    QPlainTextEdit* m_thinkingText = nullptr;
    qsizetype m_thinkingShown = -1;
    QString m_thinkingShownText;

    SectionHeading* m_toolsHeading = nullptr;
    QStackedWidget* m_toolPages = nullptr;
    ToolCallListModel* m_toolModel = nullptr;
    ToolCallListView* m_toolList = nullptr;
};
