#include "terminal/TerminalContainerView.h"

#include <QTimer>
#include <QVBoxLayout>

TerminalContainerView::TerminalContainerView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("terminalContainer"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

TerminalContainerView::~TerminalContainerView()
{
    // The hosted view belongs to the registry and must outlive this container.
    host(nullptr);
}

void TerminalContainerView::host(QWidget* view)
{
    if (view == m_hosted)
        return;
    if (m_hosted) {
        layout()->removeWidget(m_hosted);
        m_hosted->hide();
        m_hosted->setParent(nullptr);
    }
    m_hosted = view;
    if (!view)
        return;
    view->setParent(this);
    layout()->addWidget(view);
    view->show();
    requestFocus();
}

void TerminalContainerView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    requestFocus();
}

void TerminalContainerView::requestFocus()
{
    if (!isVisible())
        return;
    // Queued, so that it runs once the view is laid out in a shown window.
    QTimer::singleShot(0, this, [this] {
        if (m_hosted && isVisible())
            m_hosted->setFocus(Qt::OtherFocusReason);
    });
}
