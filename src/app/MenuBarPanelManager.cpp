#include "app/MenuBarPanelManager.h"

#include "app/CompanionPanelSource.h"
#include "app/CompanionPanelViewParts.h"
#include "core/Log.h"
#include "core/NotificationCenter.h"
#include "platform/PointerButtonWatcher.h"

#include <QBackingStore>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <QWindow>

#include <utility>

namespace {

QString pointText(QPoint point)
{
    return QStringLiteral("{%1, %2}").arg(point.x()).arg(point.y());
}

QString rectText(QRect rect)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// A round face whose eyes are holes, for when the artwork cannot be read.
QPixmap drawnFace(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 18.0, size / 18.0);
    QPainterPath face;
    face.setFillRule(Qt::OddEvenFill);
    face.addEllipse(QRectF(1, 1, 16, 16));
    // The eyes in the artwork's own y-down space.
    face.addEllipse(QRectF(4.4, 18 - 7.4 - 4.8, 3.6, 4.8));
    face.addEllipse(QRectF(10.0, 18 - 7.4 - 4.8, 3.6, 4.8));
    painter.fillPath(face, Qt::black);
    return pixmap;
}

} // namespace

MenuBarPanelManager::MenuBarPanelManager(CompanionPanelSource &companion, AuthManager &auth, CursorLocator &cursor,
    PointerButtonWatcher &clicks, KeyboardFocus &keyboardFocus, Scheduler &scheduler,
    CompanionPanelView::Services panelServices, std::function<bool()> isApplicationActive, QObject *parent)
    : QObject(parent)
    , m_companion(companion)
    , m_auth(auth)
    , m_cursor(cursor)
    , m_clicks(clicks)
    , m_keyboardFocus(keyboardFocus)
    , m_scheduler(scheduler)
    , m_panelServices(std::move(panelServices))
    , m_isApplicationActive(std::move(isApplicationActive))
{
    if (!m_isApplicationActive) {
        // The panel holding the keyboard does not make the application active; another of its windows does.
        m_isApplicationActive = [this] {
            const QWindow *focus = QGuiApplication::focusWindow();
            return focus && !(m_panel && focus == m_panel->windowHandle());
        };
    }
}

MenuBarPanelManager::~MenuBarPanelManager()
{
    removeClickOutsideMonitor();
    QObject::disconnect(m_dismissObserver);
    // The panel goes first, while the filters on it can still be taken off.
    if (m_panelView) {
        m_panelView->removeEventFilter(this);
    }
    if (m_panel) {
        m_panel->removeEventFilter(this);
        if (QWindow *window = m_panel->windowHandle()) {
            window->removeEventFilter(this);
        }
    }
    m_panel.reset();
}

void MenuBarPanelManager::start()
{
    if (m_statusItem) {
        return;
    }
    createStatusItem();
    QPointer<MenuBarPanelManager> self(this);
    m_dismissObserver = NotificationCenter::defaultCenter().observe(
        Notifications::pemoDismissPanel, this, [self](const QVariantMap &) {
            if (self) {
                self->hidePanel();
            }
        });
}

QIcon MenuBarPanelManager::makeStatusItemImage()
{
    // Resolving the symbol once also registers the panel's resources.
    CompanionPanelParts::symbol(QStringLiteral("pemo-toolbar"), QColor(), 18, 1.0);
    const QString artwork = QStringLiteral(":/panel/pemo-toolbar.svg");
    if (QFile::exists(artwork)) {
        return QIcon(artwork);
    }
    QIcon icon;
    for (const int size : { 18, 36 }) {
        icon.addPixmap(drawnFace(size));
    }
    return icon;
}

void MenuBarPanelManager::createStatusItem()
{
    m_statusItem = std::make_unique<QSystemTrayIcon>(makeStatusItemImage());
    m_statusItem->setToolTip(QStringLiteral("Pemo"));
    // Either button opens the panel; the tray reports a press, not a release. A quick second press arrives as
    // a double click and toggles too.
    connect(m_statusItem.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context
            || reason == QSystemTrayIcon::DoubleClick) {
            statusItemClicked();
        }
    });
    m_statusItem->show();
    Log::info(QStringLiteral("🟦 Menu bar: created status item button"));
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // Qt embeds the icon as soon as a tray starts; until then the application runs without one.
        Log::warning(QStringLiteral("🟦 Menu bar: no system tray yet; the icon appears when one starts"));
    }
}

void MenuBarPanelManager::statusItemClicked()
{
    Log::info(QStringLiteral("🟦 Menu bar: status item clicked"));
    if (m_panel && m_panel->isVisible()) {
        hidePanel();
        return;
    }
    showPanel();
}

void MenuBarPanelManager::showPanel()
{
    if (!m_panel) {
        createPanel();
    }
    ++m_showing;
    positionPanel();
    Log::info(QStringLiteral("🟦 Menu bar: showing panel"));
    m_panel->show();
    m_panel->raise();
    // Each showing starts at the top, on the panel itself: the first Tab reaches its first control, and no key acts
    // on a control the user has not chosen.
    m_panelView->setFocus(Qt::OtherFocusReason);
    takeKeyboard();
    removeClickOutsideMonitor();
    startWatchingClicks();
}

void MenuBarPanelManager::hidePanel()
{
    Log::info(QStringLiteral("🟦 Menu bar: hiding panel"));
    const bool wasVisible = m_panel && m_panel->isVisible();
    if (wasVisible) {
        // Before the panel goes, so that the keys never pass through a window that nobody chose.
        handBackKeyboard();
    }
    if (m_panel) {
        m_panel->hide();
        // The closed panel's drawing buffer (a few hundred KiB) is let go; the next showing paints the whole panel
        // anyway, into a buffer made to its size again. The native window stays, so nothing else is made anew.
        if (QBackingStore *store = m_panel->backingStore()) {
            store->resize(QSize(1, 1));
        }
    }
    removeClickOutsideMonitor();
    if (wasVisible) {
        Q_EMIT panelHidden();
    }
}

void MenuBarPanelManager::createPanel()
{
    // Never managed: it floats over everything on every desktop, and no window manager raises, moves or focuses it.
    // It takes the keyboard itself (takeKeyboard), never through the toolkit's activation, which would raise the
    // application's other windows with a window manager.
    m_panel = std::make_unique<QWidget>(
        nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
    m_panel->setObjectName(QStringLiteral("MenuBarPanel"));
    m_panel->setWindowTitle(QStringLiteral("Pemo"));
    m_panel->setAttribute(Qt::WA_ShowWithoutActivating);
    m_panel->setAttribute(Qt::WA_TranslucentBackground);
    m_panel->setFocusPolicy(Qt::NoFocus);
    auto *layout = new QVBoxLayout(m_panel.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_panelView = new CompanionPanelView(m_companion, m_auth, m_panelServices, {}, m_panel.get());
    layout->addWidget(m_panelView);
    m_panel->setGeometry(0, 0, panelWidth, panelHeight);
    m_panelView->installEventFilter(this);
    // Escape reaches the panel from whichever of its controls has the focus; a click anywhere in it reaches its
    // window first.
    m_panel->installEventFilter(this);
    (void)m_panel->winId();
    m_panel->windowHandle()->installEventFilter(this);
    Log::info(QStringLiteral("🟦 Menu bar: created panel"));
}

int MenuBarPanelManager::measuredPanelHeight() const
{
    if (!m_panelView) {
        return panelHeight;
    }
    return m_panelView->hasHeightForWidth() ? m_panelView->heightForWidth(panelWidth)
                                            : m_panelView->sizeHint().height();
}

std::optional<ScreenArea> MenuBarPanelManager::screenForPanel(
    QPoint mouse, const QList<ScreenArea> &screens, std::optional<QRect> statusItemGeometry)
{
    for (const ScreenArea &screen : screens) {
        if (screen.frame.contains(mouse)) {
            return screen;
        }
    }
    if (statusItemGeometry && !statusItemGeometry->isEmpty()) {
        for (const ScreenArea &screen : screens) {
            if (screen.frame.contains(statusItemGeometry->center())) {
                return screen;
            }
        }
    }
    return std::nullopt;
}

std::optional<QRect> MenuBarPanelManager::panelFrame(
    QPoint mouse, const QList<ScreenArea> &screens, std::optional<QRect> statusItemGeometry, int height)
{
    const auto chosen = screenForPanel(mouse, screens, statusItemGeometry);
    if (!chosen) {
        return std::nullopt;
    }
    const QRect &visible = chosen->visibleFrame;
    const int visibleRight = visible.x() + visible.width();
    // Centred under the mouse and 8 inside both edges; on a screen too narrow for both, the right edge wins.
    const int x = std::min(std::max(mouse.x() - panelWidth / 2, visible.x() + 8), visibleRight - panelWidth - 8);
    // Y grows downwards here: the top edge hangs 4 below the top of the work area.
    QRect frame(x, visible.y() + 4, panelWidth, height);
    // A tray at the top of the screen that reserves no strip of its own: the panel would cover its icon. It goes
    // below the icon, or beside it when there is no room below.
    if (statusItemGeometry && !statusItemGeometry->isEmpty() && frame.intersects(*statusItemGeometry)) {
        const QRect &icon = *statusItemGeometry;
        const int below = icon.y() + icon.height() + 4;
        if (below + height <= visible.y() + visible.height()) {
            frame.moveTop(below);
        } else if (icon.x() - 4 - panelWidth >= visible.x()) {
            frame.moveLeft(icon.x() - 4 - panelWidth);
        } else {
            frame.moveLeft(icon.x() + icon.width() + 4);
        }
    }
    return frame;
}

void MenuBarPanelManager::positionPanel()
{
    if (!m_panel) {
        return;
    }
    const int height = measuredPanelHeight();
    const QPoint mouse = m_cursor.cursorPosition();
    const QList<ScreenArea> screens = m_cursor.screenAreas();
    std::optional<QRect> statusItemGeometry;
    if (m_statusItem) {
        statusItemGeometry = m_statusItem->geometry();
    }
    const auto frame = panelFrame(mouse, screens, statusItemGeometry, height);
    if (!frame) {
        return;
    }
    const QRect visible = screenForPanel(mouse, screens, statusItemGeometry)->visibleFrame;
    m_panel->setGeometry(*frame);
    m_panel->update();
    Log::info(QStringLiteral("🟦 Menu bar: positioned panel at x=%1 y=%2 width=%3 height=%4 mouseLocation=%5 "
                             "visibleFrame=%6")
                  .arg(frame->x())
                  .arg(frame->y())
                  .arg(panelWidth)
                  .arg(frame->height())
                  .arg(pointText(mouse), rectText(visible)));
}

bool MenuBarPanelManager::eventFilter(QObject *watched, QEvent *event)
{
    if (m_panel && watched == m_panel.get() && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers held = key->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier);
        if (key->key() == Qt::Key_Escape && !held) {
            hidePanel();
            return true;
        }
    }
    // A window manager gives no focus to a window it does not manage: a click into the panel takes the keyboard
    // itself, when the user had gone elsewhere meanwhile.
    if (m_panel && watched == m_panel->windowHandle() && event->type() == QEvent::MouseButtonPress) {
        takeKeyboard();
    }
    // The content grows and shrinks with the state it shows; an open panel follows, keeping its top edge.
    if (watched == m_panelView && event->type() == QEvent::LayoutRequest && m_panel && m_panel->isVisible()) {
        const int height = measuredPanelHeight();
        if (height != m_panel->height()) {
            m_panel->setGeometry(m_panel->x(), m_panel->y(), panelWidth, height);
        }
    }
    return QObject::eventFilter(watched, event);
}

void MenuBarPanelManager::startWatchingClicks()
{
    m_clickConnection = connect(&m_clicks, &PointerButtonWatcher::buttonPressed, this,
        [this](PointerButtonWatcher::Button) { handleGlobalMouseDown(); });
    m_isWatchingClicks = m_clicks.start();
    if (!m_isWatchingClicks) {
        // Outside clicks then leave the panel open; the icon and the notification still close it.
        QObject::disconnect(m_clickConnection);
    }
}

void MenuBarPanelManager::removeClickOutsideMonitor()
{
    if (!m_isWatchingClicks) {
        return;
    }
    QObject::disconnect(m_clickConnection);
    m_clicks.stop();
    m_isWatchingClicks = false;
}

void MenuBarPanelManager::handleGlobalMouseDown()
{
    if (!m_panel) {
        return;
    }
    // Clicks on our own panel reach the watcher too; they are the panel's business.
    if (m_panel->geometry().contains(m_cursor.cursorPosition())) {
        return;
    }
    const quint64 showing = m_showing;
    m_scheduler.schedule(outsideClickDelay, this, [this, showing] { hidePanelAfterOutsideClick(showing); });
}

void MenuBarPanelManager::hidePanelAfterOutsideClick(quint64 showing)
{
    if (!m_panel || !m_panel->isVisible() || showing != m_showing) {
        return;
    }
    // While a permission is missing the user is likely switching to the settings; keep the panel with them.
    if (m_companion.hasAllRequiredPermissions() || m_isApplicationActive()) {
        hidePanel();
        return;
    }
    // The keys go where the user went (a window manager has already sent them there).
    handBackKeyboard();
}

void MenuBarPanelManager::takeKeyboard()
{
    QWindow *window = m_panel ? m_panel->windowHandle() : nullptr;
    if (!window) {
        return;
    }
    const std::optional<KeyboardFocus::Holder> holder = m_keyboardFocus.holder();
    if (holder && m_keyboardFocus.isHeldBy(*holder, *window)) {
        return;
    }
    m_keyboardBefore = holder;
    if (!m_keyboardFocus.giveTo(*window)) {
        Log::warning(QStringLiteral("🟦 Menu bar: the panel could not take the keyboard"));
    }
}

void MenuBarPanelManager::handBackKeyboard()
{
    const std::optional<KeyboardFocus::Holder> before = std::exchange(m_keyboardBefore, std::nullopt);
    // A window closed meanwhile is not given it: the keys then follow the pointer, or a window manager's choice.
    if (before && holdsKeyboard()) {
        m_keyboardFocus.giveBack(*before);
    }
}

bool MenuBarPanelManager::holdsKeyboard()
{
    QWindow *window = m_panel ? m_panel->windowHandle() : nullptr;
    const std::optional<KeyboardFocus::Holder> holder = m_keyboardFocus.holder();
    return window && holder && m_keyboardFocus.isHeldBy(*holder, *window);
}
