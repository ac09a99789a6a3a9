/*
 * Owns the single main window, a fixed-size QWidget that hides instead of closing.
 * mainWindowCreatingIfNeeded creates it on first use. installMainWindowContent swaps in a new
 * PemoMainWindowView on each call and resizes the window to fit it. restoreMinimizedMainWindow and
 * showsHome read the window's state. The window is created without a parent, so the destructor
 * deletes it explicitly.
 */
#include "app/CompanionMainWindowManager.h"

#include "design/DSPalette.h"
#include "mainwindow/PemoMainWindowView.h"

#include <QCloseEvent>
#include <QLayout>
#include <QVBoxLayout>

namespace {

// Closing hides the window; it is shown again with new content.
class MainWindow final : public QWidget
{
public:
    MainWindow()
    {
        setWindowTitle(QStringLiteral("Pemo"));
        setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint
            | Qt::CustomizeWindowHint);
        setAutoFillBackground(true);
        DSPalette::applyTo(this);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // The fixed size constraint makes the layout keep the window at its content's size.
        // contentSize applies until content is installed.
        layout->setSizeConstraint(QLayout::SetFixedSize);
        setFixedSize(CompanionMainWindowManager::contentSize);
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        // Ignoring the close and hiding keeps the widget alive, so the manager's pointer stays
        // valid and the next show reuses the same window.
        event->ignore();
        hide();
    }
};

} // namespace

CompanionMainWindowManager::CompanionMainWindowManager(CompanionManager &companionManager, AuthManager &authManager,
    AppUpdaterManager &appUpdaterManager, PemoMainWindowView::Services viewServices)
    : m_companionManager(companionManager)
    , m_authManager(authManager)
    , m_appUpdaterManager(appUpdaterManager)
    , m_viewServices(std::move(viewServices))
{
}

CompanionMainWindowManager::~CompanionMainWindowManager()
{
    delete m_mainWindow.data();
}

QWidget *CompanionMainWindowManager::mainWindowCreatingIfNeeded()
{
    if (!m_mainWindow) {
        m_mainWindow = new MainWindow;
    }
    return m_mainWindow;
}

void CompanionMainWindowManager::installMainWindowContent()
{
    if (!m_mainWindow) {
        return;
    }
    QLayout *layout = m_mainWindow->layout();
    // Each old view is hidden at once and deleted later rather than immediately, and items are
    // taken from the front until the layout is empty.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    auto *view
        = new PemoMainWindowView(m_companionManager, m_authManager, m_appUpdaterManager, m_viewServices, m_mainWindow);
    layout->addWidget(view);
    m_view = view;
    // Example: a size hint of 400x300 with a minimum of 420x280 gives 420x300. An invalid or empty
    // result falls back to contentSize.
    const QSize fitting = view->sizeHint().expandedTo(view->minimumSize());
    m_mainWindow->setFixedSize(fitting.isValid() && !fitting.isEmpty() ? fitting : contentSize);
}

bool CompanionMainWindowManager::restoreMinimizedMainWindow()
{
    if (!m_mainWindow || !m_mainWindow->isMinimized()) {
        return false;
    }
    // Only the minimised bit is cleared; the other state bits are kept and the active bit is
    // added.
    m_mainWindow->setWindowState((m_mainWindow->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
    return true;
}

bool CompanionMainWindowManager::showsHome() const
{
    // True only when the window is on screen and not minimised, and its current view reports the
    // home screen.
    return m_mainWindow && m_mainWindow->isVisible() && !m_mainWindow->isMinimized() && m_view && m_view->showsHome();
}
