#pragma once

#include "sessions/ToolCallRecord.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;

// The full input and response of one tool call, opened from the inspector's tool list. It shows
// the record as it was when opened: a call that finishes meanwhile keeps its old state here
// until the dialog is opened again.
class ToolCallDetailDialog : public QDialog {
    Q_OBJECT
public:
    explicit ToolCallDetailDialog(ToolCallRecord call, QWidget* parent = nullptr);

    const ToolCallRecord& call() const { return m_call; }

    // The payload texts exactly as the two blocks show and copy them.
    static QString inputText(const ToolCallRecord& call);
    static QString responseText(const ToolCallRecord& call);

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* makeBlock(const QString& title, bool truncated, const QString& payload, const QString& key);
    void applyColors();

    ToolCallRecord m_call;
    QLabel* m_toolUseId = nullptr;
};
