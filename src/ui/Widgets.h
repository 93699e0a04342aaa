#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QLabel>

// Small widgets the forms share.

// One line of text cut in the middle (or where asked) to the width it is given.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr, Qt::TextElideMode mode = Qt::ElideMiddle);
    void setText(const QString& text);
    const QString& text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    Qt::TextElideMode m_mode;
};

// A round colour swatch, ringed while checked.
class TintButton : public QAbstractButton {
    Q_OBJECT
public:
    TintButton(QColor color, QWidget* parent = nullptr);
    void setColor(const QColor& color);
    QSize sizeHint() const override { return { 22, 22 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
};

// A label with a symbol before it, for notes and headings.
QWidget* makeSymbolNote(
    const QString& symbol, const QString& text, const QColor& color, qreal fontScale, QWidget* parent);
QFont scaledFont(const QFont& base, qreal scale, QFont::Weight weight = QFont::Normal);
