#pragma once

#include <QFrame>
#include <QList>

class QPainter;

class QLabel;

// The building blocks of the settings panes: a rounded card holding rows separated by thin
// lines, and a row with a title on the left, a control on the right and an optional caption
// under both. GUI thread only.
class SettingsGroup : public QFrame {
    Q_OBJECT

public:
    explicit SettingsGroup(QWidget* parent = nullptr);

    // Appends a row; the group takes ownership.
    void addRow(QWidget* row);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QWidget*> m_rows;
};

class SettingsRow : public QWidget {
    Q_OBJECT

public:
    // `trailing` may be null for a row that is only text; `caption` may be empty.
    SettingsRow(const QString& title, QWidget* trailing, const QString& caption = QString(), QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    QLabel* captionLabel() const { return m_caption; }

private:
    QLabel* m_title = nullptr;
    QLabel* m_caption = nullptr;
};

// Caption-size text in the secondary colour; follows later palette changes.
QLabel* makeCaption(const QString& text, QWidget* parent = nullptr);
// The caption font for `base`: a notch smaller.
QFont captionFont(const QFont& base);

// Whether focus arrived from the keyboard, the only case in which controls draw a focus ring.
bool isKeyboardFocus(Qt::FocusReason reason);
// That ring, just inside `bounds`, in `accent` at 60 % opacity; square when `radius` is 0.
void paintFocusRing(QPainter& painter, const QRect& bounds, QColor accent, qreal penWidth, qreal radius = 0);
