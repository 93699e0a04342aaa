#pragma once

#include "environments/ClaudeEnvironment.h"

#include <QAbstractButton>
#include <QFrame>

class AppState;

// One folder entry of the popover.
struct FolderEntry {
    QString path;
    bool pinned = false;
    friend bool operator==(const FolderEntry&, const FolderEntry&) = default;
};

// The pinned default folder first, then the recent folders, each path once.
QList<FolderEntry> folderEntries(const ClaudeEnvironment& environment);

// A plain row button of the popover: symbol in the accent colour, title and optional subtitle.
class PopoverRowButton : public QAbstractButton {
    Q_OBJECT
public:
    PopoverRowButton(QString symbol, QString title, QString subtitle, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    const QString& subtitle() const { return m_subtitle; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_symbol;
    QString m_subtitle;
    bool m_hovered = false;
};

// The popover of an environment's plus button: start a Claude Code session in the default
// folder, a recent folder or a chosen one. A popup window beside the button; deletes itself
// when closed. GUI thread only.
class NewSessionPopover : public QFrame {
    Q_OBJECT

public:
    NewSessionPopover(AppState& appState, ClaudeEnvironment environment, QWidget* parent = nullptr);

    // Shows the popover beside `anchor` (global coordinates), its arrow on the anchor's trailing edge.
    void popup(const QRect& anchor);
    // Closes the popover, then starts the session; a failure goes to the application's alert.
    void startSession(const QString& folder);
    void chooseFolder();

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    AppState& m_appState;
    ClaudeEnvironment m_environment;
    QRect m_anchor;
    bool m_choosing = false;
};
