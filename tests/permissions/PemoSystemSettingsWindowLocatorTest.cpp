#include "permissions/PemoSystemSettingsWindowLocator.h"

#include "platform/linux/LinuxSystemPermissions.h"
#include "support/FakeWindowList.h"

#include <gtest/gtest.h>

namespace {

using Screen = PemoSystemSettingsWindowLocator::Screen;
const QString kSettings = QStringLiteral("gnome-control-center");

WindowListEntry window(quint32 id, QRect bounds, std::optional<qint64> pid = 100,
    QString windowClass = QStringLiteral("Gnome-control-center"))
{
    WindowListEntry entry;
    entry.windowId = id;
    entry.processId = pid;
    entry.instanceName = windowClass.toLower();
    entry.className = windowClass;
    entry.bounds = bounds;
    return entry;
}

Screen screen(QRect bounds, qreal scale = 1.0, bool primary = false)
{
    const QRectF frame(bounds.topLeft(), QSizeF(bounds.size()) / scale);
    return { bounds, frame, frame.adjusted(0, 32, 0, -48), primary };
}

class LocatorTest : public ::testing::Test
{
protected:
    PemoSystemSettingsWindowLocator locator()
    {
        // The known settings applications, as on a desktop that names none of them.
        return PemoSystemSettingsWindowLocator(
            m_windows, LinuxSystemPermissions::settingsWindowClasses(QString()), [this] { return m_screens; });
    }

    FakeWindowList m_windows;
    QList<Screen> m_screens { screen(QRect(0, 0, 1920, 1080), 1.0, true) };
};

} // namespace

TEST_F(LocatorTest, ActiveSettingsWindowChoosesTheInstanceElseTheFirstWithAnOrdinaryWindow)
{
    auto helper = window(1, QRect(0, 0, 200, 100), 7);
    helper.isOrdinary = false;
    const QList<WindowListEntry> entries { helper, window(2, QRect(0, 0, 800, 600), 8),
        window(3, QRect(0, 0, 800, 600), 9), window(4, QRect(0, 0, 800, 600), 10, QStringLiteral("Firefox")) };
    const auto app = locator().systemSettingsApplication(entries, 3);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->processId, 9);

    const auto byClass = locator().systemSettingsApplication(entries, 4);
    ASSERT_TRUE(byClass);
    EXPECT_EQ(byClass->windowClass, kSettings);
    EXPECT_EQ(byClass->processId, 8);

    EXPECT_FALSE(locator().systemSettingsApplication({ entries[3] }, std::nullopt));
}

TEST_F(LocatorTest, OnlyOrdinaryLargeOnScreenWindowsOfTheApplicationQualify)
{
    struct Case {
        const char *name;
        std::function<void(WindowListEntry &)> change;
        bool qualifies;
    };
    const std::vector<Case> cases {
        { "plain", [](WindowListEntry &) {}, true },
        { "just large enough", [](WindowListEntry &e) { e.bounds = QRect(0, 0, 321, 241); }, true },
        { "other process", [](WindowListEntry &e) { e.processId = 101; }, false },
        { "unknown process", [](WindowListEntry &e) { e.processId.reset(); }, false },
        { "other class", [](WindowListEntry &e) { e.instanceName = e.className = QStringLiteral("xterm"); }, false },
        { "not ordinary", [](WindowListEntry &e) { e.isOrdinary = false; }, false },
        { "minimised", [](WindowListEntry &e) { e.isOnScreen = false; }, false },
        { "desktop element", [](WindowListEntry &e) { e.isDesktopElement = true; }, false },
        { "no bounds", [](WindowListEntry &e) { e.bounds.reset(); }, false },
        { "320 wide", [](WindowListEntry &e) { e.bounds = QRect(0, 0, 320, 600); }, false },
        { "240 high", [](WindowListEntry &e) { e.bounds = QRect(0, 0, 800, 240); }, false },
    };
    const PemoSystemSettingsWindowLocator::SettingsApplication app { kSettings, 100 };
    for (const Case &c : cases) {
        WindowListEntry entry = window(1, QRect(10, 20, 800, 600));
        c.change(entry);
        EXPECT_EQ(locator().snapshot(entry, app).has_value(), c.qualifies) << c.name;
    }
    // An application whose process is unknown matches no window, not even one whose process is unknown too.
    WindowListEntry anonymous = window(1, QRect(10, 20, 800, 600));
    anonymous.processId.reset();
    EXPECT_FALSE(locator().snapshot(anonymous, { kSettings, std::nullopt }));
    m_windows.entries = { anonymous };
    EXPECT_FALSE(locator().currentSystemSettingsWindowSnapshot());
}

TEST_F(LocatorTest, TheRunningDesktopsSettingsWindowIsPreferred)
{
    const QStringList kde = LinuxSystemPermissions::settingsWindowClasses(QStringLiteral("KDE"));
    ASSERT_FALSE(kde.isEmpty());
    EXPECT_EQ(kde.first(), QStringLiteral("systemsettings"));
    EXPECT_EQ(LinuxSystemPermissions::settingsWindowClasses(QString()).first(), kSettings);

    // Both desktops' settings are open and neither is active: the running desktop's window is followed.
    m_windows.entries = { window(1, QRect(0, 0, 900, 700), 7),
        window(2, QRect(50, 60, 800, 600), 8, QStringLiteral("systemsettings")) };
    PemoSystemSettingsWindowLocator onKde(m_windows, kde, [this] { return m_screens; });
    const auto found = onKde.currentSystemSettingsWindowSnapshot();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->frame, QRectF(50, 60, 800, 600));
}

TEST_F(LocatorTest, LargestWindowWinsAndTiesGoToTheFrontmost)
{
    m_windows.entries = { window(1, QRect(0, 0, 400, 300)), window(2, QRect(100, 0, 800, 600)),
        window(3, QRect(200, 0, 600, 800)), window(4, QRect(0, 0, 2000, 2000), 55) };
    const auto found = locator().currentSystemSettingsWindowSnapshot();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->frame, QRectF(100, 0, 800, 600));
    EXPECT_EQ(found->visibleFrame, QRectF(0, 32, 1920, 1000));

    m_windows.readable = false;
    EXPECT_FALSE(locator().currentSystemSettingsWindowSnapshot());
    m_windows.readable = true;
    m_windows.entries = { window(1, QRect(0, 0, 300, 200)) };
    EXPECT_FALSE(locator().currentSystemSettingsWindowSnapshot());
}

TEST_F(LocatorTest, WindowBoundsConvertThroughTheScreenWithTheLargestOverlap)
{
    struct Case {
        const char *name;
        QList<Screen> screens;
        QRect bounds;
        QRectF frame;
        QRectF visibleFrame;
    };
    const Screen primary = screen(QRect(0, 0, 1920, 1080), 1.0, true);
    const Screen right = screen(QRect(1920, 0, 2560, 1440));
    const Screen aboveLeft = screen(QRect(-1280, -1024, 1280, 1024));
    const Screen hiDpi = screen(QRect(1920, 0, 3840, 2160), 2.0);
    const std::vector<Case> cases {
        { "single screen", { primary }, QRect(100, 200, 800, 600), QRectF(100, 200, 800, 600), primary.visibleFrame },
        { "mostly on the right", { primary, right }, QRect(1800, 100, 800, 600), QRectF(1800, 100, 800, 600),
            right.visibleFrame },
        { "mostly on the left", { primary, right }, QRect(1500, 100, 800, 600), QRectF(1500, 100, 800, 600),
            primary.visibleFrame },
        { "equal overlap goes to the first", { primary, right }, QRect(1520, 0, 800, 600), QRectF(1520, 0, 800, 600),
            primary.visibleFrame },
        { "screen above and left of the primary", { primary, aboveLeft }, QRect(-1000, -900, 800, 600),
            QRectF(-1000, -900, 800, 600), aboveLeft.visibleFrame },
        { "scaled screen", { primary, hiDpi }, QRect(2120, 400, 1600, 1200), QRectF(2020, 200, 800, 600),
            hiDpi.visibleFrame },
        { "no screen under it", { primary, right }, QRect(9000, 9000, 800, 600), QRectF(9000, 9000, 800, 600),
            primary.visibleFrame },
        { "no screens", {}, QRect(50, 60, 800, 600), QRectF(50, 60, 800, 600), QRectF(0, 0, 800, 600) },
    };
    for (const Case &c : cases) {
        m_screens = c.screens;
        const auto result = locator().snapshot(c.bounds);
        EXPECT_EQ(result.frame, c.frame) << c.name;
        EXPECT_EQ(result.visibleFrame, c.visibleFrame) << c.name;
    }
}

TEST_F(LocatorTest, SnapshotsCompareByBothRectangles)
{
    const PemoSystemSettingsWindowSnapshot a { QRectF(0, 0, 800, 600), QRectF(0, 0, 1920, 1040) };
    EXPECT_EQ(a, (PemoSystemSettingsWindowSnapshot { QRectF(0, 0, 800, 600), QRectF(0, 0, 1920, 1040) }));
    EXPECT_NE(a, (PemoSystemSettingsWindowSnapshot { QRectF(1, 0, 800, 600), QRectF(0, 0, 1920, 1040) }));
    EXPECT_NE(a, (PemoSystemSettingsWindowSnapshot { QRectF(0, 0, 800, 600), QRectF(0, 0, 1920, 1000) }));
}
