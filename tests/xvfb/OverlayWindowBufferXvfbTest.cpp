// An overlay window that lets go of its drawing buffer while it shows nothing, on a real X server: what the screen
// shows stays right as the content comes, moves, leaves and comes back.

#include "overlay/OverlayWindow.h"
#include "platform/linux/X11CompositingDetector.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>

namespace {

const QColor kDesktopGreen(0x20, 0xC0, 0x40);
const QColor kBuddyBlue(0x1F, 0xAF, 0xFF);
const QRect kDesktopArea(200, 200, 400, 300);

// A plain application window standing in for the desktop beneath the overlay.
class DesktopWindow : public QWidget
{
public:
    DesktopWindow()
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    {
        setGeometry(kDesktopArea);
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), kDesktopGreen); }
};

// Stands in for the buddy: one square (global coordinates) when it has one, nothing otherwise.
class OptionalSquareContent : public QWidget
{
public:
    std::optional<QRect> square;

    void setSquare(std::optional<QRect> next)
    {
        const QRect old = square.value_or(QRect());
        square = next;
        update((old | next.value_or(QRect())).translated(-mapToGlobal(QPoint())));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (square) {
            QPainter(this).fillRect(square->translated(-mapToGlobal(QPoint())), kBuddyBlue);
        }
    }
};

QColor pixelAt(QPoint global)
{
    QScreen *screen = QGuiApplication::screenAt(global);
    const QPoint local = global - screen->geometry().topLeft();
    return screen->grabWindow(0, local.x(), local.y(), 1, 1).toImage().pixelColor(0, 0);
}

bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24
        && std::abs(a.blue() - b.blue()) < 24;
}

bool waitForPixel(QPoint global, const QColor &expected)
{
    return QTest::qWaitFor([&] { return near(pixelAt(global), expected); }, 20000);
}

bool holdsBuffer(const OverlayWindow &window)
{
    const QBackingStore *store = window.backingStore();
    return store != nullptr && store->size() == window.size();
}

TEST(OverlayWindowBufferXvfb, TheScreenStaysRightAsTheBufferGoesAndComesBack)
{
    DesktopWindow desktop;
    desktop.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&desktop));
    X11CompositingDetector detector;
    OverlayWindow window(QGuiApplication::screenAt(kDesktopArea.center()), !detector.isCompositingActive());
    auto *content = new OptionalSquareContent;
    window.setContentView(content);
    window.orderFrontRegardless();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const QRect first(300, 300, 24, 24);
    const QRect second(450, 380, 24, 24);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !holdsBuffer(window); }, 20000)) << "empty window keeps its buffer";
    EXPECT_TRUE(waitForPixel(first.center(), kDesktopGreen));

    content->setSquare(first);
    EXPECT_TRUE(waitForPixel(first.center(), kBuddyBlue)) << "drawn after the buffer came back";
    EXPECT_TRUE(holdsBuffer(window));

    content->setSquare(second);
    EXPECT_TRUE(waitForPixel(second.center(), kBuddyBlue)) << "drawn where it moved";
    EXPECT_TRUE(waitForPixel(first.center(), kDesktopGreen)) << "cleared where it was";

    content->setSquare(std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !holdsBuffer(window); }, 20000)) << "buffer kept after the content left";
    EXPECT_TRUE(waitForPixel(second.center(), kDesktopGreen)) << "the content's last pixels stayed on screen";

    content->setSquare(first);
    EXPECT_TRUE(waitForPixel(first.center(), kBuddyBlue)) << "drawn again";
    EXPECT_TRUE(near(pixelAt(second.center()), kDesktopGreen));
}

} // namespace
