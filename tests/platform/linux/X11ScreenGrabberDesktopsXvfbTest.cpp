// The screen grabber's pictures on the desktops a user has: without a compositing manager, with a plain one, and
// with ones that draw shadows and fade windows (xcompmgr -c, also under a window manager; picom as its sample
// configuration sets it up), each on an X server of the test's own. Beneath our windows another program redraws all
// the time, as a terminal printing or a video does. Every picture holds one moment of the screen, so what lies
// beneath our windows matches what lies round them, and nothing of our windows (nor of a shadow drawn for them).
// Our windows stay untouched on the screen, where a compositor runs and where none does, and the buddy's overlay and
// the reply card get no shadow from a compositor. Where our windows have to be concealed for a moment (a server
// without Composite), they show again the very moment they are put back, before their program repaints.

#include "companion/CompanionScreenCapture.h"
#include "overlay/CompanionResponseOverlayPanel.h"
#include "overlay/OverlayWindow.h"
#include "platform/WindowConcealmentGate.h"
#include "platform/linux/X11CompositingDetector.h"
#include "platform/linux/X11ScreenGrabber.h"
#include "platform/linux/XcbReply.h"
#include "support/FakeDisplayProvider.h"
#include "support/VirtualScheduler.h"
#include "support/WindowChangeWatch.h"
#include "support/X11ScreenCapture.h"
#include "support/XvfbDesktop.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <xcb/xcb.h>

namespace {

constexpr const char *childVariable = "PEMO_GRABBER_DESKTOP_CHILD";
const QRect screenRect(0, 0, 640, 480);
// Another program's window, and ours over it: the buddy's square, the reply card and a small opaque window (a panel,
// which compositors may give a shadow).
const QRect busyRect(0, 0, 640, 480);
const QRect glyphSquare(150, 120, 48, 48);
const QRect cardRect(330, 240, 140, 70);
const QRect panelRect(520, 380, 80, 50);
const QRgb busyColours[] = { qRgb(0xb0, 0x30, 0x20), qRgb(0x20, 0x90, 0x40) };

bool isMagenta(QRgb pixel)
{
    return qRed(pixel) > 170 && qBlue(pixel) > 170 && qGreen(pixel) < 90;
}

bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

xcb_rectangle_t xcbRect(const QRect &rect)
{
    return { static_cast<int16_t>(rect.x()), static_cast<int16_t>(rect.y()), static_cast<uint16_t>(rect.width()),
        static_cast<uint16_t>(rect.height()) };
}

// What the screen shows at `point` now, read over a connection of its own.
QRgb screenPixel(QPoint point)
{
    xcb_connection_t *xcb = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(xcb)).data->root;
    XcbReply<xcb_get_image_reply_t> image(xcb_get_image_reply(xcb,
        xcb_get_image(xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<int16_t>(point.x()),
            static_cast<int16_t>(point.y()), 1, 1, ~0u),
        nullptr));
    const QRgb pixel = image ? *reinterpret_cast<const uint32_t *>(xcb_get_image_data(image.get())) : 0;
    xcb_disconnect(xcb);
    return pixel | 0xff000000;
}

// Another program's window, managed where a window manager runs, that redraws all the time from a thread and a
// connection of its own: each frame fills it whole with the next of two colours, in one request.
class BusyWindow
{
public:
    explicit BusyWindow(const QRect &rect)
        : m_xcb(xcb_connect(nullptr, nullptr))
        , m_rect(rect)
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_xcb)).data;
        m_window = xcb_generate_id(m_xcb);
        const uint32_t background = busyColours[0];
        xcb_create_window(m_xcb, XCB_COPY_FROM_PARENT, m_window, screen->root, static_cast<int16_t>(rect.x()),
            static_cast<int16_t>(rect.y()), static_cast<uint16_t>(rect.width()), static_cast<uint16_t>(rect.height()),
            0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, &background);
        // Where the user put it (WM_NORMAL_HINTS: user-specified position and size), so a window manager keeps it
        // there.
        uint32_t hints[18] = {};
        hints[0] = 1 | 2;
        hints[1] = uint32_t(rect.x());
        hints[2] = uint32_t(rect.y());
        hints[3] = uint32_t(rect.width());
        hints[4] = uint32_t(rect.height());
        xcb_change_property(
            m_xcb, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
        xcb_map_window(m_xcb, m_window);
        xcb_flush(m_xcb);
        m_thread = std::thread([this] { run(); });
    }
    ~BusyWindow()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_changed.notify_all();
        }
        m_thread.join();
        xcb_disconnect(m_xcb);
    }
    BusyWindow(const BusyWindow &) = delete;
    BusyWindow &operator=(const BusyWindow &) = delete;

    // Asks for it to be shown again where it is not on the screen: a window manager still starting may drop the
    // first request.
    void mapWhereUnmapped()
    {
        XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(m_xcb, xcb_get_window_attributes(m_xcb, m_window), nullptr));
        if (attributes && attributes->map_state == XCB_MAP_STATE_UNMAPPED) {
            xcb_map_window(m_xcb, m_window);
            xcb_flush(m_xcb);
        }
    }

    quint64 frames() const
    {
        const std::lock_guard lock(m_mutex);
        return m_frames;
    }

    // Stops drawing after the frame under way, until drawNext() or resume(); returns once no frame is under way.
    void hold()
    {
        std::unique_lock lock(m_mutex);
        m_held = true;
        m_changed.wait(lock, [this] { return !m_drawing; });
    }
    // While held: draws one frame, which is on the server when this returns.
    void drawNext()
    {
        std::unique_lock lock(m_mutex);
        const quint64 wanted = m_frames + 1;
        m_stepsLeft = 1;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_frames >= wanted && !m_drawing; });
    }
    void resume()
    {
        const std::lock_guard lock(m_mutex);
        m_held = false;
        m_changed.notify_all();
    }

private:
    void run()
    {
        const xcb_gcontext_t gc = xcb_generate_id(m_xcb);
        const uint32_t noExposures = 0;
        xcb_create_gc(m_xcb, gc, m_window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
        const xcb_rectangle_t whole = xcbRect(QRect(QPoint(), m_rect.size()));
        while (true) {
            quint64 frame = 0;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return m_stopping || !m_held || m_stepsLeft > 0; });
                if (m_stopping) {
                    return;
                }
                if (m_held) {
                    --m_stepsLeft;
                }
                m_drawing = true;
                frame = m_frames;
            }
            const uint32_t colour = busyColours[frame % 2];
            xcb_change_gc(m_xcb, gc, XCB_GC_FOREGROUND, &colour);
            xcb_poly_fill_rectangle(m_xcb, m_window, gc, 1, &whole);
            // Each frame reaches the server before the next is drawn, a few milliseconds apart, as a program showing
            // frames would.
            XcbReply<xcb_get_input_focus_reply_t> shown(
                xcb_get_input_focus_reply(m_xcb, xcb_get_input_focus(m_xcb), nullptr));
            {
                const std::lock_guard lock(m_mutex);
                m_frames = frame + 1;
                m_drawing = false;
                m_changed.notify_all();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
    }

    xcb_connection_t *m_xcb;
    QRect m_rect;
    xcb_window_t m_window = XCB_NONE;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopping = false;
    bool m_held = false;
    bool m_drawing = false;
    int m_stepsLeft = 0;
    quint64 m_frames = 0;
    std::thread m_thread;
};

// The buddy's glyph: a magenta square on an otherwise transparent overlay, naming its square to captures.
class Glyph : public QWidget
{
public:
    ~Glyph() override
    {
        if (m_named != 0) {
            WindowConcealmentGate::shared().setPaintedPart(m_named, {});
        }
    }

protected:
    void showEvent(QShowEvent *) override
    {
        m_named = window()->winId();
        WindowConcealmentGate::shared().setPaintedPart(
            m_named, [this] { return glyphSquare.translated(mapTo(window(), QPoint())); });
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(glyphSquare, QColor(255, 0, 255));
    }

private:
    quintptr m_named = 0;
};

// A small opaque window of ours, naming nothing.
class OpaqueWindow : public QWidget
{
public:
    explicit OpaqueWindow(const QRect &rect)
    {
        setWindowFlags(Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
            | Qt::WindowDoesNotAcceptFocus);
        QPalette palette;
        palette.setColor(QPalette::Window, QColor(255, 0, 255));
        setPalette(palette);
        setAutoFillBackground(true);
        setGeometry(rect);
    }
};

// The reply card's window with a magenta card in it, shaped to it without a compositor.
std::unique_ptr<CompanionResponseOverlayPanel> makeCard(bool shaped)
{
    auto card = std::make_unique<CompanionResponseOverlayPanel>();
    auto *face = new QWidget(card.get());
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(255, 0, 255));
    face->setPalette(palette);
    face->setAutoFillBackground(true);
    card->setGeometry(cardRect);
    face->setGeometry(card->rect());
    card->setShaped(shaped);
    return card;
}

struct Colours {
    QRgb mean = 0;
    int spread = 0; // the largest distance of a pixel from the mean, per channel
};

Colours coloursIn(const QImage &image, const QRegion &region)
{
    qint64 sums[3] = { 0, 0, 0 };
    qint64 count = 0;
    for (const QRect &rect : region) {
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                sums[0] += qRed(pixel);
                sums[1] += qGreen(pixel);
                sums[2] += qBlue(pixel);
                ++count;
            }
        }
    }
    count = std::max<qint64>(count, 1);
    Colours colours { qRgb(int(sums[0] / count), int(sums[1] / count), int(sums[2] / count)), 0 };
    for (const QRect &rect : region) {
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                colours.spread = std::max({ colours.spread, std::abs(qRed(pixel) - qRed(colours.mean)),
                    std::abs(qGreen(pixel) - qGreen(colours.mean)), std::abs(qBlue(pixel) - qBlue(colours.mean)) });
            }
        }
    }
    return colours;
}

std::string hex(QRgb colour)
{
    return QString::number(colour & 0xffffff, 16).rightJustified(6, QLatin1Char('0')).toStdString();
}

// What is wrong with a picture scaled from the screen by `scale`: a pixel of our windows anywhere, or, where one of
// ours is, a square unlike the ring round it (two moments of the screen), a ring of more than one colour (a shadow,
// half a window) or of none of the other program's.
std::string faultIn(const QImage &picture, double scale)
{
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (isMagenta(picture.pixel(x, y))) {
                return "a pixel of our windows at " + std::to_string(x) + "," + std::to_string(y);
            }
        }
    }
    for (const QRect &ours : { glyphSquare, cardRect, panelRect }) {
        const QRect scaled
            = QRectF(ours.x() * scale, ours.y() * scale, ours.width() * scale, ours.height() * scale).toAlignedRect();
        // Inside the edges, which scaling and the encoding blend with the neighbours.
        const Colours square = coloursIn(picture, scaled.adjusted(4, 4, -4, -4));
        const Colours ring
            = coloursIn(picture, QRegion(scaled.adjusted(-28, -28, 28, 28)) - scaled.adjusted(-4, -4, 4, 4));
        const std::string where
            = "where our window at " + std::to_string(ours.x()) + "," + std::to_string(ours.y()) + " is: ";
        if (ring.spread > 40) {
            return where + "the ring round it is of more than one colour (spread " + std::to_string(ring.spread) + ")";
        }
        if (!near(ring.mean, busyColours[0], 24) && !near(ring.mean, busyColours[1], 24)) {
            return where + "the ring round it is " + hex(ring.mean) + ", none of the other program's colours";
        }
        if (!near(square.mean, ring.mean, 24) || square.spread > 40) {
            return where + "its square is " + hex(square.mean) + " (spread " + std::to_string(square.spread)
                + ") where the ring round it is " + hex(ring.mean);
        }
    }
    return {};
}

struct Desktop {
    const char *name;
    QStringList compositor; // the picom configuration's place is added
    bool windowManager = false;
};

const Desktop desktops[] = {
    { "without a compositor", {} },
    { "with a plain compositor", { QStringLiteral("xcompmgr") } },
    { "with a compositor that draws shadows", { QStringLiteral("xcompmgr"), QStringLiteral("-c") } },
    { "with a compositor that draws shadows, under a window manager",
        { QStringLiteral("xcompmgr"), QStringLiteral("-c") }, true },
    { "with a compositor that draws shadows and fades windows as its sample configuration has it",
        { QStringLiteral("picom"), QStringLiteral("--backend"), QStringLiteral("xrender"),
            QStringLiteral("--config") } },
    { "without a compositor, under a window manager", {}, true },
};

// picom's sample configuration in what matters here: shadows for every window but the desktop's and dragged icons',
// windows fading in, out and at every change of opacity.
constexpr char picomConfiguration[] = "shadow = true;\n"
                                      "fading = true;\n"
                                      "wintypes: { dnd = { shadow = false; }; };\n";

// Where the screen round `window` (one of our top-level windows) should show the other program's window alone: a
// band round it, inside the other program's window and away from the rest of ours and their shadows.
QRegion bandRound(quintptr window, const std::vector<QRect> &others)
{
    xcb_connection_t *xcb = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(xcb)).data->root;
    XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(xcb, xcb_get_geometry(xcb, xcb_window_t(window)), nullptr));
    XcbReply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        xcb, xcb_translate_coordinates(xcb, xcb_window_t(window), root, 0, 0), nullptr));
    xcb_disconnect(xcb);
    if (!geometry || !origin) {
        return {};
    }
    const QRect rect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    QRegion band = QRegion(rect.adjusted(-16, -16, 16, 16)) - rect;
    band &= busyRect.adjusted(4, 4, -4, -4);
    for (const QRect &other : others) {
        band -= other.adjusted(-40, -40, 40, 40);
    }
    return band;
}

// What the screen shows in `region` now, in one read, as an image of its bounds.
QImage screenIn(const QRect &bounds)
{
    xcb_connection_t *xcb = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(xcb)).data->root;
    XcbReply<xcb_get_image_reply_t> reply(xcb_get_image_reply(xcb,
        xcb_get_image(xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<int16_t>(bounds.x()),
            static_cast<int16_t>(bounds.y()), static_cast<uint16_t>(bounds.width()),
            static_cast<uint16_t>(bounds.height()), ~0u),
        nullptr));
    QImage image(bounds.size(), QImage::Format_RGB32);
    if (reply && size_t(xcb_get_image_data_length(reply.get())) >= size_t(bounds.width()) * bounds.height() * 4) {
        std::memcpy(image.bits(), xcb_get_image_data(reply.get()), size_t(bounds.width()) * bounds.height() * 4);
    }
    xcb_disconnect(xcb);
    return image;
}

// A shadow on the screen round `window` (one of our top-level windows): the band round it not of one colour, or not
// of the other program's; empty when there is none.
std::string shadowRound(quintptr window, const std::vector<QRect> &others)
{
    const QRegion band = bandRound(window, others);
    if (band.isEmpty()) {
        return {}; // the window covers the display: any shadow lies beyond it
    }
    const QRect bounds = band.boundingRect();
    const Colours colours = coloursIn(screenIn(bounds), band.translated(-bounds.topLeft()));
    if (colours.spread <= 6 && (near(colours.mean, busyColours[0], 6) || near(colours.mean, busyColours[1], 6))) {
        return {};
    }
    return "round " + std::to_string(bounds.x()) + "," + std::to_string(bounds.y()) + " "
        + std::to_string(bounds.width()) + "x" + std::to_string(bounds.height()) + ": " + hex(colours.mean)
        + " (spread " + std::to_string(colours.spread) + ")";
}

void PrintTo(const Desktop &desktop, std::ostream *stream)
{
    *stream << desktop.name;
}

class X11ScreenGrabberDesktopsXvfb : public ::testing::TestWithParam<Desktop>
{
};

} // namespace

TEST_P(X11ScreenGrabberDesktopsXvfb, EveryPictureHoldsOneMomentOfTheScreenAndNothingOfOurWindows)
{
    const Desktop &desktop = GetParam();
    if (!qEnvironmentVariableIsSet(childVariable)) {
        if (const std::string why = XvfbDesktop::missing({ "Xvfb", "xcompmgr", "openbox", "picom" }); !why.empty()) {
            GTEST_SKIP() << why;
        }
        QStringList compositor = desktop.compositor;
        QTemporaryDir configuration;
        if (compositor.value(0) == QStringLiteral("picom")) {
            QFile file(configuration.filePath(QStringLiteral("picom.conf")));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(picomConfiguration) > 0);
            compositor.append(file.fileName());
        }
        XvfbDesktop::PrivateDesktop(compositor, screenRect.size()).runCallingTestHere(childVariable);
        return;
    }
    std::unique_ptr<XvfbDesktop::WindowManager> manager;
    if (desktop.windowManager) {
        manager = std::make_unique<XvfbDesktop::WindowManager>();
        ASSERT_TRUE(manager->isRunning());
    }
    const bool compositing = !desktop.compositor.isEmpty();
    ASSERT_EQ(XvfbDesktop::compositorRuns(), compositing);
    BusyWindow busy(busyRect);
    // On the screen, wherever a window manager put its frame.
    const auto busyShows = [](QPoint point) {
        const QRgb seen = screenPixel(point);
        return near(seen, busyColours[0], 8) || near(seen, busyColours[1], 8);
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            busy.mapWhereUnmapped();
            return busy.frames() > 10 && busyShows(glyphSquare.topLeft() - QPoint(20, 20));
        },
        20000))
        << busy.frames() << " frames drawn; the screen shows "
        << hex(screenPixel(glyphSquare.topLeft() - QPoint(20, 20)));

    VirtualScheduler scheduler;
    // Made as their managers make them.
    X11CompositingDetector detector;
    OverlayWindow overlay(QGuiApplication::primaryScreen(), !compositing, scheduler);
    detector.leaveUnshadowed(overlay.winId());
    overlay.setContentView(new Glyph);
    overlay.orderFrontRegardless();
    const std::unique_ptr<CompanionResponseOverlayPanel> card = makeCard(!compositing);
    detector.leaveUnshadowed(card->winId());
    card->show();
    OpaqueWindow panel(panelRect);
    panel.show();
    for (const QRect &ours : { glyphSquare, cardRect, panelRect }) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return isMagenta(screenPixel(ours.center())); }, 20000))
            << "our window at " << ours.x() << "," << ours.y() << " does not show";
    }
    if (compositing) {
        // The buddy's overlay and the card cast no shadow (the panel may).
        std::string shadow;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return (shadow = shadowRound(overlay.winId(), { cardRect, panelRect })).empty();
            },
            5000))
            << "the buddy's overlay: " << shadow;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (shadow = shadowRound(card->winId(), { panelRect })).empty(); }, 5000))
            << "the reply card: " << shadow;
    }
    std::vector<std::unique_ptr<WindowChangeWatch>> watches;
    for (const QWidget *ours : std::initializer_list<const QWidget *> { &overlay, card.get(), &panel }) {
        watches.push_back(std::make_unique<WindowChangeWatch>(ours->winId()));
    }

    FakeDisplayProvider displays({ { QStringLiteral("1"), QRectF(screenRect), 1.0, screenRect } }, QPointF(10, 10));
    auto grabber = std::make_shared<X11ScreenGrabber>();
    const quint64 framesBefore = busy.frames();
    for (int turn = 1; turn <= 8; ++turn) {
        SCOPED_TRACE("picture " + std::to_string(turn));
        const QList<CompanionScreenCapture> captures = captureFromXOrFail(displays, grabber);
        ASSERT_EQ(captures.size(), 1);
        const QImage picture = QImage::fromData(captures.front().imageData, "JPEG");
        ASSERT_FALSE(picture.isNull());
        const std::string fault = faultIn(picture, double(picture.width()) / screenRect.width());
        EXPECT_TRUE(fault.empty()) << desktop.name << ": " << fault;
        // Our windows are on the screen again before the next turn.
        ASSERT_TRUE(QTest::qWaitFor([] { return !WindowConcealmentGate::shared().isHeld(); }, 20000));
        for (const QRect &ours : { glyphSquare, cardRect, panelRect }) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return isMagenta(screenPixel(ours.center())); }, 20000));
        }
    }
    EXPECT_GT(busy.frames(), framesBefore) << "the other program drew nothing meanwhile";
    // Never concealed, with a compositor or without: nothing on the screen shows a window of ours gone for a moment
    // (nor a compositor's fade).
    for (const auto &watch : watches) {
        std::set<std::string> changed = watch->changes();
        changed.erase("pixels"); // the toolkit may repaint its own window
        EXPECT_EQ(changed, std::set<std::string>());
    }
}

namespace {

std::string desktopName(const ::testing::TestParamInfo<Desktop> &desktop)
{
    static const char *const names[] = { "NoCompositor", "PlainCompositor", "ShadowingCompositor",
        "ShadowingCompositorAndWindowManager", "FadingCompositor", "NoCompositorAndWindowManager" };
    return names[desktop.index];
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Desktops, X11ScreenGrabberDesktopsXvfb, ::testing::ValuesIn(desktops), desktopName);

TEST(X11ScreenGrabberUncompositedXvfb, OurWindowsShowAgainTheMomentTheyArePutBackAndThePictureIsOfThatMoment)
{
    if (!qEnvironmentVariableIsSet(childVariable)) {
        if (const std::string why = XvfbDesktop::missing({ "Xvfb" }); !why.empty()) {
            GTEST_SKIP() << why;
        }
        // Without Composite, where nothing can repaint what lies beneath our windows off the screen.
        XvfbDesktop::PrivateDesktop(
            {}, screenRect.size(), { QStringLiteral("-extension"), QStringLiteral("Composite") })
            .runCallingTestHere(childVariable);
        return;
    }
    ASSERT_FALSE(XvfbDesktop::compositorRuns());
    BusyWindow busy(busyRect);
    ASSERT_TRUE(QTest::qWaitFor([&] { return busy.frames() > 10; }, 20000));
    VirtualScheduler scheduler;

    enum class Kind { overlay, card, opaqueWindow };
    const struct {
        const char *what;
        Kind kind;
        QRect painted;
    } cases[] = {
        { "the buddy's overlay, shaped to its glyph", Kind::overlay, glyphSquare },
        { "the reply card, shaped to its rounded card", Kind::card, cardRect.adjusted(12, 12, -12, -12) },
        { "a small opaque window", Kind::opaqueWindow, panelRect },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<QWidget> window;
        if (c.kind == Kind::overlay) {
            auto overlay = std::make_unique<OverlayWindow>(QGuiApplication::primaryScreen(), true, scheduler);
            overlay->setContentView(new Glyph);
            overlay->orderFrontRegardless();
            window = std::move(overlay);
        } else if (c.kind == Kind::card) {
            window = makeCard(true);
            window->show();
        } else {
            window = std::make_unique<OpaqueWindow>(panelRect);
            window->show();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return isMagenta(screenPixel(c.painted.center())); }, 20000));
        const std::optional<QRect> named = WindowConcealmentGate::shared().paintedPart(window->winId());

        X11ScreenGrabber grabber;
        auto session = grabber.openSession();
        ASSERT_TRUE(session->leaveOutWindows({ { window->winId(), named } }, { { screenRect, screenRect.size() } }));
        EXPECT_TRUE(session->waitForRepaint(std::chrono::milliseconds(20000), std::chrono::milliseconds(20000)));
        // The other program's next frame comes only once our window is back, before the picture is read.
        busy.hold();
        session->restoreWindows();
        // Before the toolkit hears of it (no event is handled here), the server shows the window again whole.
        for (const QPoint &point :
            { c.painted.center(), c.painted.topLeft() + QPoint(1, 1), c.painted.bottomRight() - QPoint(1, 1) }) {
            EXPECT_TRUE(isMagenta(screenPixel(point)))
                << "at " << point.x() << "," << point.y() << " the screen shows " << hex(screenPixel(point));
        }
        busy.drawNext();
        // The picture shows the other program's window there, all of the moment our window came back.
        const std::string fault = faultIn(session->grab(screenRect), 1.0);
        session.reset();
        busy.resume();
        EXPECT_TRUE(fault.empty()) << fault;
        window.reset();
    }
}
