#pragma once

#include "app/CompanionPanelView.h"
#include "core/Scheduler.h"
#include "platform/CursorLocator.h"
#include "platform/KeyboardFocus.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>
#include <optional>

class AuthManager;
class CompanionPanelSource;
class PointerButtonWatcher;
class QSystemTrayIcon;

// The application's presence in the tray: the icon, and the floating panel that drops down under the mouse
// when the icon is pressed with either button. The panel is placed on the screen that holds the mouse, closes
// after a click elsewhere (unless a required permission is missing and the application is not active), on
// Escape, and whenever anybody posts "pemoDismissPanel". The shown panel takes the keyboard, as a menu does,
// without activating the application or raising its main window: Tab goes through its controls, and the keyboard
// goes back to the window that had it once the panel closes or the user clicks elsewhere; a click into the panel
// takes it again. Created once at launch and kept for the life of the process. Main thread only.
class MenuBarPanelManager : public QObject
{
    Q_OBJECT

public:
    static constexpr int panelWidth = CompanionPanelView::width;
    // Height before the content is first measured.
    static constexpr int panelHeight = 430;
    // How long an outside click waits before it closes the panel.
    static constexpr std::chrono::milliseconds outsideClickDelay { 300 };

    // Nothing is shown or observed before start(). `isApplicationActive` tells whether one of the
    // application's own windows other than the panel has the focus (by default, from Qt's focus window).
    MenuBarPanelManager(CompanionPanelSource &companion, AuthManager &auth, CursorLocator &cursor,
        PointerButtonWatcher &clicks, KeyboardFocus &keyboardFocus, Scheduler &scheduler,
        CompanionPanelView::Services panelServices, std::function<bool()> isApplicationActive = {},
        QObject *parent = nullptr);
    ~MenuBarPanelManager() override;

    // Puts the icon into the tray and starts observing "pemoDismissPanel".
    void start();

    // The icon was pressed (left or right button): hides a visible panel, else shows it.
    void statusItemClicked();
    void showPanel();
    void hidePanel();

    QSystemTrayIcon *statusItem() const { return m_statusItem.get(); }
    // None until first shown, then kept.
    QWidget *panel() const { return m_panel.get(); }
    CompanionPanelView *panelView() const { return m_panelView; }
    bool isWatchingOutsideClicks() const { return m_isWatchingClicks; }

    // Where the panel goes: centred under the mouse on the first screen whose frame holds it (else the screen
    // holding `statusItemGeometry`), kept 8 inside both edges of the work area, its top 4 below the work area's
    // top; below or beside the tray icon when that place would cover it. None when no screen qualifies.
    static std::optional<QRect> panelFrame(
        QPoint mouse, const QList<ScreenArea> &screens, std::optional<QRect> statusItemGeometry, int height);
    // The first screen whose frame holds the mouse, else the one holding the tray icon.
    static std::optional<ScreenArea> screenForPanel(
        QPoint mouse, const QList<ScreenArea> &screens, std::optional<QRect> statusItemGeometry);
    // The tray glyph; the drawn face when the artwork cannot be read.
    static QIcon makeStatusItemImage();

Q_SIGNALS:
    // The panel was open and has closed.
    void panelHidden();

private:
    void createStatusItem();
    void createPanel();
    void positionPanel();
    int measuredPanelHeight() const;
    void startWatchingClicks();
    void removeClickOutsideMonitor();
    void handleGlobalMouseDown();
    void hidePanelAfterOutsideClick(quint64 showing);
    // Notes who has the keyboard, unless the panel already has it, and gives it to the panel.
    void takeKeyboard();
    // Gives the keyboard back to whoever had it before the panel, if the panel still has it.
    void handBackKeyboard();
    bool holdsKeyboard();
    bool eventFilter(QObject *watched, QEvent *event) override;

    CompanionPanelSource &m_companion;
    AuthManager &m_auth;
    CursorLocator &m_cursor;
    PointerButtonWatcher &m_clicks;
    KeyboardFocus &m_keyboardFocus;
    Scheduler &m_scheduler;
    CompanionPanelView::Services m_panelServices;
    std::function<bool()> m_isApplicationActive;

    std::unique_ptr<QSystemTrayIcon> m_statusItem;
    std::unique_ptr<QWidget> m_panel;
    QPointer<CompanionPanelView> m_panelView;
    QMetaObject::Connection m_clickConnection;
    QMetaObject::Connection m_dismissObserver;
    bool m_isWatchingClicks = false;
    // Counts the showings, so that a click seen during one showing never closes a later one.
    quint64 m_showing = 0;
    // Who had the keyboard before the panel took it; none while the panel does not hold it.
    std::optional<KeyboardFocus::Holder> m_keyboardBefore;
};
