#include "MainWindow.h"

#include "core/AppState.h"

#include <QSplitter>

namespace {

QWidget* placeholder(const QString& objectName, QWidget* parent)
{
    auto* widget = new QWidget(parent);
    widget->setObjectName(objectName);
    widget->setAutoFillBackground(true);
    return widget;
}

} // namespace

MainWindow::MainWindow(AppState& appState, QWidget* parent)
    : QMainWindow(parent)
    , m_appState(appState)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Corvane"));
    setMinimumSize(1120, 640);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("mainSplitter"));
    m_splitter->setChildrenCollapsible(false);

    QWidget* sidebar = placeholder(QStringLiteral("sidebar"), m_splitter);
    sidebar->setMinimumWidth(220);
    sidebar->setMaximumWidth(340);
    sidebar->setBackgroundRole(QPalette::Window);

    QWidget* terminalStage = placeholder(QStringLiteral("terminalStage"), m_splitter);
    terminalStage->setMinimumSize(440, 320);
    terminalStage->setBackgroundRole(QPalette::Base);

    QWidget* inspector = placeholder(QStringLiteral("inspector"), m_splitter);
    inspector->setFixedWidth(360);
    inspector->setBackgroundRole(QPalette::Window);

    m_splitter->addWidget(sidebar);
    m_splitter->addWidget(terminalStage);
    m_splitter->addWidget(inspector);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setStretchFactor(2, 0);
    m_splitter->setSizes({ 260, 1120 - 260 - 360, 360 });
    setCentralWidget(m_splitter);
    resize(1280, 800);
}

void MainWindow::bringToFront()
{
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    m_appState.start();
}
