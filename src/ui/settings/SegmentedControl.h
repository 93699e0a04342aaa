#pragma once

#include <QStringList>
#include <QWidget>

// A row of mutually exclusive segments, drawn as one rounded control with the chosen segment
// raised, for pickers over a few fixed cases. Index -1 shows no selection. `activated` is
// emitted only for the user's choices (mouse or arrow keys), never for setCurrentIndex, so a
// view can refresh it from its model without echoing the value back. GUI thread only.
class SegmentedControl : public QWidget {
    Q_OBJECT

public:
    explicit SegmentedControl(const QStringList& labels, QWidget* parent = nullptr);

    int count() const { return int(m_labels.size()); }
    QString label(int index) const { return m_labels.value(index); }
    int currentIndex() const { return m_current; }
    void setCurrentIndex(int index);
    QString currentText() const { return m_labels.value(m_current); }

    // Where segment `index` is drawn, in widget coordinates.
    QRect segmentRect(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void activated(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int segmentAt(const QPoint& position) const;
    void choose(int index);

    QStringList m_labels;
    int m_current = -1;
    int m_pressed = -1;
    bool m_keyboardFocus = false;
};
