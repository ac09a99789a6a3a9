// A capture with the buddy's overlay on screen, against a real X server with a compositor: a window that names
// the part it paints has only that part cleared (its opacity is never touched, so the compositor repaints a small
// square instead of the display), the picture shows the desktop behind it, and the glyph is back afterwards.
// A window that names nothing is still taken off whole.

#include "companion/CompanionScreenCapture.h"
#include "overlay/OverlayWindow.h"
#include "platform/WindowConcealmentGate.h"
#include "platform/linux/X11ScreenGrabber.h"
#include "platform/linux/XcbReply.h"
#include "support/FakeDisplayProvider.h"
#include "support/VirtualScheduler.h"
#include "support/X11ScreenCapture.h"
#include "support/XvfbDesktop.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <cstdlib>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace {

bool isMagenta(QColor colour)
{
    return colour.red() > 170 && colour.blue() > 170 && colour.green() < 90;
}

QImage screenNow()
{
    return X11ScreenGrabber().openSession()->grab(QGuiApplication::primaryScreen()->geometry());
}

QColor meanColour(const QImage &image, const QRect &area)
{
    qint64 red = 0;
    qint64 green = 0;
    qint64 blue = 0;
    qint64 count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            red += qRed(pixel);
            green += qGreen(pixel);
            blue += qBlue(pixel);
            ++count;
        }
    }
    count = std::max<qint64>(count, 1);
    return QColor(int(red / count), int(green / count), int(blue / count));
}

// A magenta glyph on an otherwise transparent full-screen overlay, naming its square to captures as the buddy
// does, or not.
class Glyph : public QWidget
{
public:
    static constexpr QRect square { 600, 360, 120, 120 };

    explicit Glyph(bool namesPart)
        : m_namesPart(namesPart)
    {
    }
    ~Glyph() override
    {
        if (m_named != 0) {
            WindowConcealmentGate::shared().setPaintedPart(m_named, {});
        }
    }

protected:
    void showEvent(QShowEvent *) override
    {
        if (m_namesPart) {
            m_named = window()->winId();
            // In window pixels, as the buddy's view names it: the window may cover only part of the display.
            WindowConcealmentGate::shared().setPaintedPart(
                m_named, [this] { return square.translated(mapTo(window(), QPoint())); });
        }
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(square, QColor(255, 0, 255));
    }

private:
    bool m_namesPart;
    quintptr m_named = 0;
};

// Whether anyone changes a window's _NET_WM_WINDOW_OPACITY from now on, seen on a connection of its own.
class OpacityWatch
{
public:
    explicit OpacityWatch(quintptr window)
        : m_xcb(xcb_connect(nullptr, nullptr))
    {
        static constexpr char name[] = "_NET_WM_WINDOW_OPACITY";
        XcbReply<xcb_intern_atom_reply_t> atom(
            xcb_intern_atom_reply(m_xcb, xcb_intern_atom(m_xcb, 0, sizeof(name) - 1, name), nullptr));
        m_atom = atom ? atom->atom : XCB_NONE;
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(m_xcb, xcb_window_t(window), XCB_CW_EVENT_MASK, &mask);
        XcbReply<xcb_get_input_focus_reply_t> sync(
            xcb_get_input_focus_reply(m_xcb, xcb_get_input_focus(m_xcb), nullptr));
    }
    ~OpacityWatch() { xcb_disconnect(m_xcb); }
    OpacityWatch(const OpacityWatch &) = delete;
    OpacityWatch &operator=(const OpacityWatch &) = delete;

    bool changed()
    {
        XcbReply<xcb_get_input_focus_reply_t> sync(
            xcb_get_input_focus_reply(m_xcb, xcb_get_input_focus(m_xcb), nullptr));
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_xcb)) {
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY
                && reinterpret_cast<xcb_property_notify_event_t *>(event)->atom == m_atom) {
                m_changed = true;
            }
            std::free(event);
        }
        return m_changed;
    }

private:
    xcb_connection_t *m_xcb;
    xcb_atom_t m_atom = XCB_NONE;
    bool m_changed = false;
};

bool compositorRuns()
{
    xcb_connection_t *xcb = xcb_connect(nullptr, nullptr);
    static constexpr char name[] = "_NET_WM_CM_S0";
    XcbReply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(xcb, xcb_intern_atom(xcb, 0, sizeof(name) - 1, name), nullptr));
    XcbReply<xcb_get_selection_owner_reply_t> owner(
        atom ? xcb_get_selection_owner_reply(xcb, xcb_get_selection_owner(xcb, atom->atom), nullptr) : nullptr);
    const bool runs = owner && owner->owner != XCB_WINDOW_NONE;
    xcb_disconnect(xcb);
    return runs;
}

class BuddyConcealmentXvfbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const std::string why = XvfbDesktop::missing(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        if (!compositorRuns()) {
            GTEST_SKIP() << "needs a compositing manager";
        }
    }
};

} // namespace

TEST_F(BuddyConcealmentXvfbTest, OnlyTheNamedSquareIsClearedAndThePictureShowsTheDesktopThere)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QPoint centre = Glyph::square.center();
    const QColor desktop = meanColour(screenNow(), Glyph::square);
    ASSERT_FALSE(isMagenta(desktop));

    const struct {
        const char *what;
        bool namesPart;
        bool opacityTouched;
    } cases[] = {
        { "the buddy's overlay, naming its square", true, false },
        { "a window naming nothing (the card, the panel)", false, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        VirtualScheduler scheduler;
        OverlayWindow window(QGuiApplication::primaryScreen(), false, scheduler);
        window.setContentView(new Glyph(c.namesPart));
        window.orderFrontRegardless();
        ASSERT_TRUE(QTest::qWaitFor([&] { return isMagenta(screenNow().pixelColor(centre)); }, 20000));

        OpacityWatch watch(window.winId());
        FakeDisplayProvider displays({ { QStringLiteral("1"), QRectF(screen), 1.0, screen } }, QPointF(10, 10));
        const QList<CompanionScreenCapture> captures = captureFromXOrFail(displays);
        ASSERT_EQ(captures.size(), 1);

        const QImage image = QImage::fromData(captures.front().imageData, "JPEG");
        ASSERT_FALSE(image.isNull());
        const double scale = double(image.width()) / screen.width();
        const QRect scaledSquare(QPoint(int(Glyph::square.x() * scale), int(Glyph::square.y() * scale)),
            QSize(int(Glyph::square.width() * scale), int(Glyph::square.height() * scale)));
        // Inside the edges, which scaling blends with the neighbours.
        const QRect inner = scaledSquare.adjusted(2, 2, -2, -2);
        int magenta = 0;
        for (int y = inner.top(); y <= inner.bottom(); ++y) {
            for (int x = inner.left(); x <= inner.right(); ++x) {
                magenta += isMagenta(image.pixelColor(x, y)) ? 1 : 0;
            }
        }
        EXPECT_EQ(magenta, 0) << "the glyph is in the picture";
        const QColor seen = meanColour(image, inner);
        EXPECT_NEAR(seen.red(), desktop.red(), 24);
        EXPECT_NEAR(seen.green(), desktop.green(), 24);
        EXPECT_NEAR(seen.blue(), desktop.blue(), 24);

        EXPECT_EQ(watch.changed(), c.opacityTouched);
        // Put back: the glyph shows again once the capture has let go of the window.
        EXPECT_TRUE(QTest::qWaitFor([] { return !WindowConcealmentGate::shared().isHeld(); }, 20000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return isMagenta(screenNow().pixelColor(centre)); }, 20000));
    }
}
