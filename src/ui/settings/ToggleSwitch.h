#pragma once

#include <QAbstractButton>

// An on/off switch for boolean preferences: a rounded track with a sliding knob, checkable,
// toggled by click or Space. The label lives beside it in its row, so the switch draws no
// text; the text is kept for accessibility. `clicked(bool)` is the user's change. GUI thread.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT

public:
    explicit ToggleSwitch(const QString& accessibleText, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    bool m_keyboardFocus = false;
};
