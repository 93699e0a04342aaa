#pragma once

#include "update/UpdateChecker.h"

#include <QAction>
#include <QMessageBox>
#include <QObject>
#include <QPointer>

class QMenu;

class QWidget;

// "Check for Updates…": a menu item that asks the updater to check now, enabled only while a
// check can start (a feed is configured and no check runs), and a dialog with the result and,
// when a newer release exists, a button that opens its download page in the browser. Nothing
// is downloaded or run here. Owned by whoever builds the menus; GUI thread only.
class CheckForUpdatesCommand : public QObject {
    Q_OBJECT

public:
    // `dialogParent` is the window the result dialog belongs to.
    CheckForUpdatesCommand(UpdateChecker& checker, QWidget* dialogParent, QObject* parent = nullptr);

    // Adds the item to the menu (once per command).
    QAction* install(QMenu* menu);
    QAction* action() const { return m_action; }
    // The result dialog on screen, or null.
    QMessageBox* dialog() const { return m_dialog; }

    // The texts of the result dialog: title, main text, detail.
    struct ResultText {
        QString text;
        QString informativeText;
    };
    static ResultText resultText(const UpdateCheckOutcome& outcome);

private:
    void refresh();
    void showResult(const UpdateCheckOutcome& outcome);

    UpdateChecker& m_checker;
    QPointer<QWidget> m_dialogParent;
    QPointer<QAction> m_action;
    QPointer<QMessageBox> m_dialog;
};
