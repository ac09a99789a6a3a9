/*
 * Assembles the application's set of slot factories. Each lambda only constructs a widget for the
 * given view and parent, passing it the managers or scheduler it needs.
 */
#include "mainwindow/MainWindowSlots.h"

#include "core/Scheduler.h"
#include "mainwindow/FeedbackSheet.h"
#include "mainwindow/HomeFeedbackCard.h"
#include "mainwindow/OnboardingIntakeHost.h"
#include "mainwindow/PemoMainWindowView.h"
#include "mainwindow/PermissionsScreenView.h"
#include "mainwindow/SettingsTabView.h"
#include "mainwindow/TermsAndPrivacySheet.h"
#include "mainwindow/UpdateFooterView.h"

MainWindowSlots MainWindowSlots::standard()
{
    MainWindowSlots result;
    result.onboardingIntakeHost = [](PemoMainWindowView &view, QWidget *parent) -> QWidget * {
        // Each call makes a fresh host, driven by the system scheduler.
        return new OnboardingIntakeHost(view, Scheduler::system(), parent);
    };
    // The static member function converts directly to the ViewFactory std::function because its
    // signature matches.
    result.settingsHeader = &SettingsTabView::makeHeader;
    result.settingsContent = [](PemoMainWindowView &view, QWidget *parent) -> QWidget * {
        return new SettingsTabView(view, parent);
    };
    result.permissionsScreen = [](PemoMainWindowView &view, QWidget *parent) -> QWidget * {
        return new PermissionsScreenView(view, parent);
    };
    result.updateFooter = [](PemoMainWindowView &view, QWidget *parent) -> QWidget * {
        return new UpdateFooterView(
            view.appUpdaterManager(), view.companionManager(), [&view](const QUrl &url) { view.openURL(url); }, parent);
    };
    result.homeFeedbackCard = [](PemoMainWindowView &view, QWidget *parent) -> QWidget * {
        return new HomeFeedbackCard(view.companionManager(), parent);
    };
    // Both sheet factories come ready-made from their own sheet classes.
    result.termsSheet = TermsAndPrivacySheet::factory();
    result.feedbackSheet = FeedbackSheet::factory();
    return result;
}
