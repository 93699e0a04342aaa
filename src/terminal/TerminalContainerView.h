#pragma once

#include <QPointer>
#include <QWidget>

// The place in the main window where the selected session's terminal is shown. Hosting a view
// makes it fill the container and gives it keyboard focus; the previously hosted view is taken out
// (it keeps running in TerminalRegistry, which owns it). GUI thread only.
class TerminalContainerView : public QWidget {
    Q_OBJECT

public:
    explicit TerminalContainerView(QWidget* parent = nullptr);
    ~TerminalContainerView() override;

    // Does nothing when the view is already hosted; nullptr shows nothing.
    void host(QWidget* view);
    QWidget* hosted() const { return m_hosted; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void requestFocus();

    QPointer<QWidget> m_hosted;
};
