#pragma once

#include "mainwindow/PemoMainWindowView.h"

#include <QPointer>
#include <QWidget>

// The application's one main window (960 × 540, fixed size). Created on its first showing and kept for the life of
// the process: closing it only hides it. Each showing of a hidden window installs a newly built main-window view.
class CompanionMainWindowManager
{
public:
    // Every installed view is built with `viewServices`.
    CompanionMainWindowManager(CompanionManager &companionManager, AuthManager &authManager,
        AppUpdaterManager &appUpdaterManager, PemoMainWindowView::Services viewServices = {});
    ~CompanionMainWindowManager();
    CompanionMainWindowManager(const CompanionMainWindowManager &) = delete;
    CompanionMainWindowManager &operator=(const CompanionMainWindowManager &) = delete;

    QWidget *mainWindow() const { return m_mainWindow; }
    QWidget *mainWindowCreatingIfNeeded();
    void installMainWindowContent();
    // Brings a minimised main window back, raised and active, with the content it had. False when the window is
    // absent or not minimised.
    bool restoreMinimizedMainWindow();
    // The window is open, not minimised, at its home tab.
    bool showsHome() const;

    static constexpr QSize contentSize { 960, 540 };

private:
    CompanionManager &m_companionManager;
    AuthManager &m_authManager;
    AppUpdaterManager &m_appUpdaterManager;
    PemoMainWindowView::Services m_viewServices;
    QPointer<QWidget> m_mainWindow;
    QPointer<PemoMainWindowView> m_view;
};
