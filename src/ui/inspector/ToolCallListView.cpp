/*
 * Sets up a tree view to look and act as a flat, frameless, single-selection list whose rows may
 * differ in height. It lays its rows out again when its width changes.
 */
#include "ui/inspector/ToolCallListView.h"

#include <QHeaderView>
#include <QResizeEvent>

ToolCallListView::ToolCallListView(QWidget* parent)
    : QTreeView(parent)
{
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setIndentation(0);
    // Rows differ in height, so each one is measured on its own.
    setUniformRowHeights(false);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Per-item scrolling never needs the height of rows off screen.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setMouseTracking(true);
    setAllColumnsShowFocus(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    header()->setStretchLastSection(true);
}

void ToolCallListView::resizeEvent(QResizeEvent* event)
{
    // Only a change of width schedules a new layout. A change of height alone keeps the measured
    // rows.
    QTreeView::resizeEvent(event);
    // Previews wrap differently at another width.
    if (event->oldSize().width() != event->size().width())
        scheduleDelayedItemsLayout();
}
