#pragma once

#include <QWidget>

// The red banner over the bottom of the sidebar that shows why start-up failed.
class StartupErrorBanner : public QWidget {
    Q_OBJECT
public:
    explicit StartupErrorBanner(QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return m_text; }
    // Height for the given width: the text wraps.
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont captionFont() const;
    QString m_text;
};
