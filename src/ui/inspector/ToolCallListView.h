#pragma once

#include <QTreeView>

// The tool list of the inspector. A flat tree view rather than a list view: it measures only the
// rows it shows and keeps their heights when a row is inserted, where a list view with rows of
// different heights would measure every row again for each new tool call.
class ToolCallListView : public QTreeView {
    Q_OBJECT
public:
    explicit ToolCallListView(QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;
};
