#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <QToolButton>
#include <QWidget>

// The small painted widgets the inspector and the tool-call dialog are built from. They resolve
// their colours from the palette when they paint, so a switch between the light and the dark
// palette needs no rebuilding.

// Text sizes of the inspector, derived from the application font so that a larger desktop font
// scales the column with it.
enum class TextSize { small, caption, body, title };
// Text colours: the label hierarchy, and the accent colours used for states.
enum class Tone { primary, secondary, tertiary, orange, green, red, blue };

QFont inspectorFont(TextSize size, QFont::Weight weight = QFont::Normal);
QFont inspectorMonoFont(TextSize size);
QColor toneColor(Tone tone, const QPalette& palette);

// Lays `text` out in at most `maxLines` lines of `width`, eliding the last line when more would
// be needed. Newlines in the text count as line breaks. One line with `elide` Qt::ElideMiddle
// keeps both ends of a path.
QStringList clampedLines(
    const QString& text, const QFont& font, int width, int maxLines, Qt::TextElideMode elide = Qt::ElideRight);

// A label of at most `maxLines` lines (0: unlimited) that elides rather than grows.
class ClampedLabel : public QWidget {
    Q_OBJECT
public:
    ClampedLabel(const QString& text, TextSize size, Tone tone, int maxLines, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    void setFont(const QFont& font);
    void setTone(Tone tone);
    void setElideMode(Qt::TextElideMode mode);
    // The lines as currently painted (for tests and tooltips).
    QStringList visibleLines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QFont m_font;
    Tone m_tone;
    int m_maxLines;
    Qt::TextElideMode m_elide = Qt::ElideRight;
};

// A symbol image in a tone, centred in a box of fixed width.
class SymbolLabel : public QWidget {
    Q_OBJECT
public:
    SymbolLabel(const QString& symbol, Tone tone, int iconSize, int boxWidth, QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol);
    void setTone(Tone tone);
    Tone tone() const { return m_tone; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    Tone m_tone;
    int m_iconSize;
    int m_boxWidth;
};

// A capsule with an optional status dot and a short label, on a light wash of `tint`.
class StatusBadge : public QWidget {
    Q_OBJECT
public:
    explicit StatusBadge(QWidget* parent = nullptr);

    void setState(const QString& text, const QColor& dotColor, const QColor& tint, double tintOpacity);
    QString text() const { return m_text; }
    void setHorizontalPadding(int padding);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_dot;
    QColor m_tint;
    double m_tintOpacity = 0.45;
    int m_padding = 8;
};

// A one-pixel separator in the palette's quiet line colour.
class Divider : public QWidget {
    Q_OBJECT
public:
    explicit Divider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A flat button that shows a symbol (tinted by tone at paint time) and optionally text.
class SymbolButton : public QToolButton {
    Q_OBJECT
public:
    SymbolButton(const QString& symbol, Tone tone, QWidget* parent = nullptr);
    void setSymbol(const QString& symbol);
    QString symbol() const { return m_symbol; }
    void setTone(Tone tone);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refreshIcon();

    QString m_symbol;
    Tone m_tone;
};

// The heading of a section: symbol, semibold caption text in the secondary colour, and room on
// the right for a button.
class SectionHeading : public QWidget {
    Q_OBJECT
public:
    SectionHeading(const QString& symbol, const QString& text, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    // Adds a chevron button at the right edge; the returned button emits clicked().
    SymbolButton* addDisclosure();

private:
    ClampedLabel* m_label;
};
