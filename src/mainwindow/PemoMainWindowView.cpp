/*
 * Assembles the main window's view and decides what it shows. The constructor builds a sidebar
 * beside a stacked content column holding the home tab, the settings page and the intake host,
 * then connects every companion, account and onboarding-flag signal to render(). render() re-reads
 * the readiness state on each pass, relabels the sidebar in the current language, and picks the
 * page. The rest keeps the keyboard focus where the user can see it: the last focused control in
 * the view is tracked, and page switches, sheet closes and window reactivation each hand the focus
 * to a chosen place rather than to the toolkit's first control.
 */
#include "mainwindow/PemoMainWindowView.h"

#include "account/AuthManager.h"
#include "companion/CompanionManager.h"
#include "core/Localized.h"
#include "core/UserDefaults.h"
#include "design/DSAccessible.h"
#include "design/DSColor.h"
#include "design/DSFocusRing.h"
#include "design/DSPalette.h"
#include "design/DSScrollArea.h"
#include "design/DSViewKit.h"
#include "mainwindow/GradientBand.h"
#include "mainwindow/HomeTabView.h"
#include "mainwindow/MainWindowPalette.h"
#include "mainwindow/SettingsWriteNotice.h"
#include "mainwindow/SidebarButton.h"
#include "permissions/PemoPermissionOverlayWindowController.h"
#include "services/AppUpdaterManager.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The sidebar's surface: the window colour with a trace of the accent, and a hairline on its trailing edge.
class SidebarSurface final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // Two fills make the surface: the opaque panel colour, then the accent at 3% over it.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), MainWindowPalette::panelSurface());
        painter.fillRect(rect(), DSViewKit::withOpacity(MainWindowPalette::pemoBlue(), 0.03));
        painter.setRenderHint(QPainter::Antialiasing);
        // With a 0.5-wide pen centred at width minus 0.25, the hairline covers only the right half
        // of the last pixel column. For a 56-pixel sidebar it is drawn at x 55.75 and spans 55.5
        // to 56.
        const qreal x = width() - 0.25;
        painter.setPen(QPen(DSViewKit::withOpacity(MainWindowPalette::panelBorder(), 0.5), 0.5));
        painter.drawLine(QPointF(x, 0), QPointF(x, height()));
    }
};

} // namespace

// m_slots and m_authActions are initialised from m_services, so they read the moved-in services.
// This works only because m_services is declared before both in the class.
PemoMainWindowView::PemoMainWindowView(CompanionManager &companionManager, AuthManager &authManager,
    AppUpdaterManager &appUpdaterManager, Services services, QWidget *parent)
    : QWidget(parent)
    , m_companionManager(&companionManager)
    , m_authManager(&authManager)
    , m_appUpdaterManager(&appUpdaterManager)
    , m_services(std::move(services))
    , m_slots(m_services.slots.value_or(MainWindowSlots::standard()))
    , m_authActions(m_services.authActions.value_or(AuthenticationFormView::Actions::of(authManager)))
{
    // Only an empty function is replaced, so a caller's own terminate or openURL hook is kept as
    // given.
    if (!m_services.terminateApplication) {
        // exit(), not quit(): the main window declines to close, which would cancel a quit().
        m_services.terminateApplication = [] {
            QCoreApplication::exit(0);
        };
    }
    if (!m_services.openURL) {
        m_services.openURL = [](const QUrl &url) {
            QDesktopServices::openUrl(url);
        };
    }
    setObjectName(QStringLiteral("mainWindowView"));
    // The view never resizes; every layout below works within the fixed 960 by 540 content size.
    setFixedSize(contentSize);
    setAutoFillBackground(true);
    // Its Window role is the panel surface.
    DSPalette::applyTo(this);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildSidebar();
    layout->addWidget(m_sidebar);

    m_content = new QStackedWidget(this);
    m_content->setObjectName(QStringLiteral("content"));
    // m_content must exist before the settings page is built, because buildSettingsPage parents
    // the page to it.
    m_homeTab = new HomeTabView(*this, m_content);
    m_settingsPage = buildSettingsPage();
    // A factory that is empty or returns null still yields a plain widget, so render() always has
    // an intake page to switch to.
    m_intakeHost = makeSlot(m_slots.onboardingIntakeHost, m_content);
    // Where the keyboard focus rests when the control that had it goes: heard as the page, by its name.
    DSAccessible::setRegionRole(m_homeTab, QAccessible::Grouping);
    DSAccessible::setRegionRole(m_settingsPage, QAccessible::Grouping);
    // The stack shows its first added widget until render() picks one, so the home tab is on
    // screen until the first render.
    m_content->addWidget(m_homeTab);
    m_content->addWidget(m_settingsPage);
    m_content->addWidget(m_intakeHost);
    layout->addWidget(m_content, 1);
    // The notice asks the companion for the language on each use, so it follows language changes
    // without being rebuilt.
    m_settingsWriteNotice = new SettingsWriteNotice(
        UserDefaults::standard(), [this] { return m_companionManager->selectedAssistantLanguageOption(); }, true, this);
    m_settingsWriteNotice->showKeyringWaitOf(authManager);
    // The view filters the notice's events so that its showing, hiding, moving or resizing
    // re-insets the home tab. The direct call that follows sets the first inset.
    m_settingsWriteNotice->installEventFilter(this);
    makeRoomForSettingsWriteNotice();
    // A QPointer keeps m_userPlace from dangling once the control is deleted. Focus moves outside
    // this view leave it unchanged.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && isAncestorOf(now)) {
            m_userPlace = now;
        }
    });

    const auto rerender = [this] {
        render();
    };
    for (auto signal : { &CompanionManager::selectedAssistantLanguageOptionChanged,
             &CompanionManager::voiceStateChanged, &CompanionManager::cursorVisibilityModeChanged }) {
        connect(&companionManager, signal, this, rerender);
    }
    for (auto signal : { &CompanionManager::isOverlayVisibleChanged, &CompanionManager::globalPushToTalkStatusChanged,
             &CompanionManager::permissionsChanged, &CompanionManager::selectedPushToTalkShortcutChanged,
             &CompanionManager::voiceInputProblemChanged }) {
        connect(&companionManager, signal, this, rerender);
    }
    for (auto signal : { &AuthManager::currentSessionChanged, &AuthManager::isLoadingInitialSessionChanged,
             &AuthManager::isAwaitingPasswordResetCompletionChanged }) {
        connect(&authManager, signal, this, rerender);
    }
    // The two onboarding flags are plain settings: their writes re-render at once.
    connect(&UserDefaults::standard(), &UserDefaults::valueChanged, this, [this](const QString &key) {
        if (key == MainWindowReadiness::hasCompletedRedesignOnboardingKey
            || key == MainWindowReadiness::hasCompletedOnboardingKey) {
            render();
        }
    });
    // The first render picks the starting page and labels the sidebar before the view is shown.
    render();
}

PemoMainWindowView::~PemoMainWindowView() = default;

QWidget *PemoMainWindowView::makeSlot(const MainWindowSlots::ViewFactory &factory, QWidget *parent)
{
    // A factory may return null, and that is treated like an empty factory.
    QWidget *piece = factory ? factory(*this, parent) : nullptr;
    return piece ? piece : new QWidget(parent);
}

void PemoMainWindowView::buildSidebar()
{
    // The home and settings tabs sit at the top. The stretch pushes the legal and quit icons to
    // the bottom edge.
    m_sidebar = new SidebarSurface(this);
    m_sidebar->setObjectName(QStringLiteral("sidebar"));
    m_sidebar->setFixedWidth(sidebarWidth);
    auto *layout = new QVBoxLayout(m_sidebar);
    layout->setContentsMargins(0, 16, 0, 12);
    layout->setSpacing(4);
    const QColor &active = DSColor::lightAccentText();
    const QColor &inactive = MainWindowPalette::mutedText();
    m_homeButton = new SidebarButton(SidebarButton::Shape::tab, QStringLiteral("house"), active, inactive, m_sidebar);
    m_homeButton->setObjectName(QStringLiteral("sidebar.home"));
    m_settingsButton
        = new SidebarButton(SidebarButton::Shape::tab, QStringLiteral("gearshape"), active, inactive, m_sidebar);
    m_settingsButton->setObjectName(QStringLiteral("sidebar.settings"));
    m_termsButton
        = new SidebarButton(SidebarButton::Shape::icon, QStringLiteral("info.circle"), active, inactive, m_sidebar);
    m_termsButton->setObjectName(QStringLiteral("sidebar.terms"));
    m_quitButton = new SidebarButton(SidebarButton::Shape::icon, QStringLiteral("power"), active, inactive, m_sidebar);
    m_quitButton->setObjectName(QStringLiteral("sidebar.quit"));
    connect(m_homeButton, &QAbstractButton::clicked, this, [this] { chooseTab(m_homeButton, MainWindowTab::home); });
    connect(m_settingsButton, &QAbstractButton::clicked, this,
        [this] { chooseTab(m_settingsButton, MainWindowTab::settings); });
    connect(m_termsButton, &QAbstractButton::clicked, this, [this] { openTermsSheet(m_termsButton); });
    connect(m_quitButton, &QAbstractButton::clicked, this, &PemoMainWindowView::quitApplication);
    // Arrow keys move between the two tabs only; the legal and quit icons take no part.
    DSFocusRing::groupArrowKeys({ m_homeButton, m_settingsButton });
    layout->addWidget(m_homeButton, 0, Qt::AlignHCenter);
    layout->addWidget(m_settingsButton, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    layout->addWidget(m_termsButton, 0, Qt::AlignHCenter);
    layout->addWidget(m_quitButton, 0, Qt::AlignHCenter);
}

QWidget *PemoMainWindowView::buildSettingsPage()
{
    auto *page = new QWidget(m_content);
    page->setObjectName(QStringLiteral("settings"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The header band fades from the hero colour at half opacity into the panel surface.
    auto *band = new GradientBand(
        DSViewKit::withOpacity(MainWindowPalette::heroGradientTop(), 0.5), MainWindowPalette::panelSurface(), page);
    band->setObjectName(QStringLiteral("settings.headerBand"));
    auto *bandLayout = new QVBoxLayout(band);
    bandLayout->setContentsMargins(24, 20, 24, 14);
    bandLayout->addWidget(makeSlot(m_slots.settingsHeader, band));
    layout->addWidget(band);
    auto *scroll = new DSScrollArea(page);
    scroll->setObjectName(QStringLiteral("settings.scroll"));
    // The fade matches the page surface, so content scrolling under the edges blends into it.
    scroll->setFadeColor(MainWindowPalette::panelSurface());
    auto *content = new QWidget(scroll);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(24, 8, 24, 16);
    contentLayout->addWidget(makeSlot(m_slots.settingsContent, content));
    contentLayout->addStretch(1);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);
    return page;
}

MainWindowReadiness PemoMainWindowView::readiness() const
{
    // Readiness is read fresh from the managers and the defaults on each call, never cached.
    return MainWindowReadiness::read(*m_companionManager, *m_authManager, UserDefaults::standard());
}

bool PemoMainWindowView::showsHome() const
{
    return m_content->currentWidget() == m_homeTab;
}

void PemoMainWindowView::setSelectedTab(MainWindowTab tab)
{
    // Choosing the tab already shown does nothing: no render, no signal, and the expired-link
    // message stays.
    if (m_selectedTab == tab) {
        return;
    }
    m_selectedTab = tab;
    // The expired-link message is dismissed before rendering, so the new page never shows it.
    m_authManager->dismissExpiredLinkMessage();
    render();
    Q_EMIT selectedTabChanged(tab);
}

void PemoMainWindowView::chooseTab(SidebarButton *button, MainWindowTab tab)
{
    // A click gives a sidebar button no focus of its own: left on the other tab or on the legal button, the focus
    // would stay there unseen, and the next Return or Space would go back or open the sheet again. The tab switched
    // to holds it instead (by keys it has it already). A click on the open tab switches nothing and moves nothing.
    if (tab != m_selectedTab) {
        button->setFocus(Qt::MouseFocusReason);
    }
    setSelectedTab(tab);
}

bool PemoMainWindowView::hasCompletedRedesignOnboarding() const
{
    return UserDefaults::standard().boolean(MainWindowReadiness::hasCompletedRedesignOnboardingKey);
}

void PemoMainWindowView::setHasCompletedRedesignOnboarding(bool completed)
{
    // The flag is written to the user defaults, so it outlives this view; render() then applies it
    // to the page choice.
    UserDefaults::standard().setBoolean(MainWindowReadiness::hasCompletedRedesignOnboardingKey, completed);
    render();
}

void PemoMainWindowView::openTermsSheet(QWidget *opener)
{
    openSheet(m_termsSheet, m_slots.termsSheet, opener);
}

void PemoMainWindowView::openFeedbackSheet(QWidget *opener)
{
    openSheet(m_feedbackSheet, m_slots.feedbackSheet, opener);
}

void PemoMainWindowView::openSheet(
    QPointer<QDialog> &sheet, const MainWindowSlots::SheetFactory &factory, QWidget *opener)
{
    // A second request while a sheet of that kind is open is ignored, as is a kind with no
    // factory.
    if (sheet || !factory) {
        return;
    }
    QWidget *focus = QApplication::focusWidget();
    // The focus returns to the opener when one is given. Otherwise it returns to the current
    // focus, but only if that focus lies inside this view.
    const QPointer<QWidget> place = opener ? opener : (focus && isAncestorOf(focus) ? focus : nullptr);
    // A control the user's keys had reached gets its focus back as it was (with its ring); one that was clicked gets
    // the focus the program gives.
    const Qt::FocusReason reason = place && place == focus ? Qt::ActiveWindowFocusReason : Qt::OtherFocusReason;
    sheet = factory(*this, this);
    if (!sheet) {
        return;
    }
    sheet->setWindowModality(Qt::WindowModal);
    // The dialog is captured as a raw pointer and compared against both members. The QPointer
    // referred to by sheet may already be null or point elsewhere by the time finished arrives.
    connect(sheet, &QDialog::finished, this, [this, dialog = sheet.data(), place, reason] {
        if (m_termsSheet == dialog) {
            m_termsSheet = nullptr;
        }
        if (m_feedbackSheet == dialog) {
            m_feedbackSheet = nullptr;
        }
        dialog->deleteLater();
        returnFocus(place, reason);
        // Without a window manager nothing else hands the keyboard back to the window once its sheet is gone.
        if (isVisible() && !window()->isMinimized()) {
            window()->activateWindow();
        }
    });
    sheet->open();
}

// The focus falls back in three steps: the given place, then the user's last place with the
// program's reason, then the resting place. For example, if the opener was hidden while the sheet
// was open, the last control the user focused gets the focus.
void PemoMainWindowView::returnFocus(QWidget *place, Qt::FocusReason reason)
{
    if (!place || !place->isVisibleTo(this) || !place->isEnabled()) {
        place = m_userPlace;
        reason = Qt::OtherFocusReason;
    }
    if (!place || !place->isVisibleTo(this) || !place->isEnabled()) {
        place = restingPlace();
    }
    place->setFocus(reason);
}

QWidget *PemoMainWindowView::restingPlace() const
{
    // The page shown: heard by its name, it acts on no key, and Tab goes on into it.
    QWidget *page = m_content->currentWidget();
    // When the current page is not visible within the view, the focus rests on the content stack
    // itself.
    return page && page->isVisibleTo(this) ? page : m_content;
}

bool PemoMainWindowView::keepFocusOffIncomingPage()
{
    QWidget *focus = QApplication::focusWidget();
    QWidget *outgoing = m_content->currentWidget();
    // Nothing is done unless the focus is on the outgoing page or inside it. Focus in the sidebar
    // or elsewhere stays where it is.
    if (!focus || !outgoing || (focus != outgoing && !outgoing->isAncestorOf(focus))) {
        return false;
    }
    // Where a switch by keys leaves it: on the tab of the page that shows; without the sidebar, on the page itself
    // once it shows.
    if (m_sidebar->isVisibleTo(this)) {
        (m_selectedTab == MainWindowTab::settings ? m_settingsButton : m_homeButton)->setFocus(Qt::OtherFocusReason);
        return false;
    }
    // Returning true tells render() to move the focus from the stack onto the new page once that
    // page is current.
    m_content->setFocus(Qt::OtherFocusReason);
    return true;
}

void PemoMainWindowView::quitApplication()
{
    m_services.terminateApplication();
}

void PemoMainWindowView::openURL(const QUrl &url)
{
    m_services.openURL(url);
}

bool PemoMainWindowView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_settingsWriteNotice
        && (event->type() == QEvent::Show || event->type() == QEvent::Hide || event->type() == QEvent::Move
            || event->type() == QEvent::Resize)) {
        makeRoomForSettingsWriteNotice();
    }
    return QWidget::eventFilter(watched, event);
}

void PemoMainWindowView::makeRoomForSettingsWriteNotice()
{
    if (!m_homeTab || !m_settingsWriteNotice) {
        return;
    }
    // The inset is the distance from the home tab's top to just below the notice, both mapped into
    // view coordinates. For example, a notice whose bottom is at 47 over a tab starting at 0 gives
    // an inset of 48. A notice that ends above the tab clamps to 0.
    const int below = m_settingsWriteNotice->isVisibleTo(this)
        ? m_settingsWriteNotice->geometry().bottom() + 1 - m_homeTab->mapTo(this, QPoint(0, 0)).y()
        : 0;
    m_homeTab->setTopInset(std::max(below, 0));
}

void PemoMainWindowView::render()
{
    // Both managers are needed to read readiness; without them nothing is drawn.
    if (!m_companionManager || !m_authManager) {
        return;
    }
    const MainWindowReadiness state = readiness();
    const AssistantLanguageOption language = m_companionManager->selectedAssistantLanguageOption();
    const bool intake = state.shouldShowRedesignOnboarding();
    m_settingsWriteNotice->render();

    // The sidebar is hidden while the intake is due, so the questionnaire has the whole width.
    DSViewKit::setShown(m_sidebar, !intake);
    m_homeButton->setActive(m_selectedTab == MainWindowTab::home);
    m_settingsButton->setActive(m_selectedTab == MainWindowTab::settings);
    const QString homeName = LocalizedText { QStringLiteral("Home"), QStringLiteral("Inicio") }.in(language);
    const QString settingsName = LocalizedText { QStringLiteral("Settings"), QStringLiteral("Ajustes") }.in(language);
    // Only the home name is compared, because one language sets both page names; they change
    // together.
    if (m_homeTab->accessibleName() != homeName) {
        m_homeTab->setAccessibleName(homeName);
        m_settingsPage->setAccessibleName(settingsName);
    }
    m_homeButton->setTexts(homeName,
        LocalizedText { QStringLiteral("Pemo's main screen"), QStringLiteral("Pantalla principal de Pemo") }.in(
            language));
    m_settingsButton->setTexts(settingsName,
        LocalizedText {
            QStringLiteral("Preferences, shortcut, and language"), QStringLiteral("Preferencias, atajo e idioma") }
            .in(language));
    m_termsButton->setTexts(
        QString(), LocalizedText { QStringLiteral("Legal & info"), QStringLiteral("Legal e info") }.in(language));
    m_quitButton->setTexts(
        QString(), LocalizedText { QStringLiteral("Quit Pemo"), QStringLiteral("Salir de Pemo") }.in(language));

    // A selected Settings tab wins even while the intake is due. Otherwise the intake replaces the
    // home tab.
    QWidget *page = m_selectedTab == MainWindowTab::settings ? m_settingsPage : (intake ? m_intakeHost : m_homeTab);
    // This is true only for a direct move from the intake to home, not for one to or from
    // Settings.
    const bool leavesIntake = m_content->currentWidget() == m_intakeHost && page == m_homeTab;
    if (m_content->currentWidget() != page) {
        const bool focusPage = keepFocusOffIncomingPage();
        m_content->setCurrentWidget(page);
        // The page is focused only if the focus is still on the stack where
        // keepFocusOffIncomingPage left it. A control that took the focus meanwhile keeps it.
        if (focusPage && QApplication::focusWidget() == m_content) {
            page->setFocus(Qt::OtherFocusReason);
        }
    }
    // The home tab is rendered on every pass, even when hidden, so it is up to date whenever it is
    // switched back to.
    m_homeTab->render(state);
    if (leavesIntake) {
        // The questionnaire's last key leads on to what home offers next.
        m_homeTab->focusNextStep();
    }
}

bool PemoMainWindowView::focusNextPrevChild(bool next)
{
    // A control that disables or hides itself keeps the user's place instead of handing the focus to a neighbour: on
    // the page it was on (the questionnaire keeps its own).
    QWidget *focus = QApplication::focusWidget();
    QWidget *page = m_content->currentWidget();
    // A place is offered only for focus in the content or the sidebar, and never on the intake
    // page. holdFocusOfVanishedControl decides whether to use it; otherwise normal Tab order
    // applies.
    QWidget *place = focus && page != m_intakeHost && (m_content->isAncestorOf(focus) || m_sidebar->isAncestorOf(focus))
        ? restingPlace()
        : nullptr;
    return DSFocusRing::holdFocusOfVanishedControl(place) || QWidget::focusNextPrevChild(next);
}

bool PemoMainWindowView::event(QEvent *event)
{
    // Sent before the window hands its focus back: with no control left to hold it, the toolkit would give it to the
    // window's first control, one the user did not choose. (The first time the window opens, that is where a user
    // starts.)
    if (event->type() == QEvent::WindowActivate) {
        QWidget *held = window()->focusWidget();
        // The first activation is left to the toolkit because m_wasActive is still false. Later
        // activations are redirected only when the control holding the focus is gone, hidden or
        // disabled.
        if (m_wasActive && (!held || !held->isVisible() || !held->isEnabled())) {
            returnFocus(nullptr, Qt::OtherFocusReason);
        }
        m_wasActive = true;
    }
    return QWidget::event(event);
}

void PemoMainWindowView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Only hides made from within the application dismiss the expired-link message. Hides reported
    // by the window system leave it, though disappeared() is emitted in both cases.
    if (!event->spontaneous() && m_authManager) {
        m_authManager->dismissExpiredLinkMessage();
    }
    Q_EMIT disappeared();
}
