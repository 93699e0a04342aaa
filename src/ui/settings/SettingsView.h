#pragma once

#include "ui/settings/SettingsContext.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QAction;
class QMenu;
class QStackedWidget;

// The settings window: six panes behind a strip of tabs, each control reading and writing the
// stores directly (there is no apply step). Closing the window deletes it, so reopening starts
// with every disclosure and confirmation closed. GUI thread only.
class SettingsView : public QWidget {
    Q_OBJECT

public:
    static constexpr int windowWidth = 520;

    enum Tab { general, terminal, notifications, privacy, account, agents };

    explicit SettingsView(const SettingsContext& context, QWidget* parent = nullptr);

    int currentTab() const;
    void setCurrentTab(int tab);
    QAbstractButton* tabButton(int tab) const { return m_tabButtons.value(tab); }
    QWidget* pane(int tab) const;

    // Label and symbol name of each tab, in order.
    static QString tabLabel(int tab);
    static QString tabSymbol(int tab);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitToCurrentPane();

    QStackedWidget* m_stack = nullptr;
    QList<QAbstractButton*> m_tabButtons;
};

// Keeps at most one settings window and brings it up on request. Owned by whoever builds the
// menus (the main window); GUI thread only.
class SettingsWindowController : public QObject {
    Q_OBJECT

public:
    explicit SettingsWindowController(const SettingsContext& context, QObject* parent = nullptr);
    ~SettingsWindowController() override;

    // The open window, or null.
    SettingsView* window() const { return m_window; }
    // Opens the window, or raises the open one; gives it.
    SettingsView* showWindow();

private:
    SettingsContext m_context;
    QPointer<SettingsView> m_window;
};

// Adds "Settings…" with Ctrl+, to the menu; choosing it opens the settings window.
QAction* installSettingsAction(QMenu* menu, SettingsWindowController& controller);
