#pragma once

#include <QStyledItemDelegate>

class QAbstractItemView;

// Paints every sidebar row from the model's roles (no widget per row) and turns clicks on the
// painted buttons into signals: the disclosure chevron and the plus of an environment header,
// the terminal and close buttons a session row shows while hovered, and the Resume / Reopen
// button of a past session. GUI thread only.
class SidebarDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    enum class Button { none, disclosure, newSession, openTerminal, close, resume };
    Q_ENUM(Button)

    explicit SidebarDelegate(QAbstractItemView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

    // Where a button of the row lies within `rowRect`; empty when the row has no such button
    // (the hover buttons exist only while `hovered`).
    QRect buttonRect(const QRect& rowRect, const QModelIndex& index, Button button, bool hovered = true) const;
    Button buttonAt(const QRect& rowRect, const QModelIndex& index, const QPoint& position, bool hovered = true) const;
    // The tooltip of whatever lies at `position` in the row, or empty.
    QString toolTipAt(const QRect& rowRect, const QModelIndex& index, const QPoint& position) const;

signals:
    void buttonClicked(const QModelIndex& index, SidebarDelegate::Button button);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

private:
    struct Fonts;
    Fonts fonts(const QFont& base) const;
    void paintEnvironmentHeader(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintSectionHeader(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintSessionRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintPastSessionRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintEmptyText(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // Where the waiting badge, the bypass shield and the bell lie, for their tooltips.
    QRect badgeRect(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    QRect bypassRect(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    QRect bellRect(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    QAbstractItemView* m_view;
    Button m_pressedButton = Button::none;
};
