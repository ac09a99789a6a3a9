#pragma once

#include <QString>

#include <functional>

class PemoMainWindowView;
class QDialog;
class QWidget;

// The places of the main window whose content is built apart from its frame and home tab: each is a factory that
// makes the piece for one view (the view it belongs to and the parent to put it in), called once when the view is
// built (sheets: each time the sheet opens). A piece keeps itself current by observing the view's managers
// (view.companionManager(), view.authManager(), view.appUpdaterManager()) and can reach the view's shared state
// (selected tab, sheets, the intake flag). standard() holds what the application shows.
struct MainWindowSlots {
    using ViewFactory = std::function<QWidget *(PemoMainWindowView &view, QWidget *parent)>;
    using SheetFactory = std::function<QDialog *(PemoMainWindowView &view, QWidget *parent)>;

    // Fills the whole window while the intake is due; ends it by view.setHasCompletedRedesignOnboarding(true).
    ViewFactory onboardingIntakeHost;
    // The settings tab: its header band and its scrolling content.
    ViewFactory settingsHeader;
    ViewFactory settingsContent;
    // The home body while a permission is missing or push-to-talk cannot run.
    ViewFactory permissionsScreen;
    // Under every home body except the intake.
    ViewFactory updateFooter;
    // The label of the ready state's feedback button (the button opens the feedback sheet).
    ViewFactory homeFeedbackCard;
    // Window-modal sheets, opened with open(); closing one clears the view's flag.
    SheetFactory termsSheet;
    SheetFactory feedbackSheet;

    static MainWindowSlots standard();
};
