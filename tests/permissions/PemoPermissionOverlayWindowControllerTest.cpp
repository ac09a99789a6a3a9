/*
 * Checks the overlay controller and the views it builds on their own, without the assistant or a
 * window list. Placement goes through targetOrigin on hand-built snapshots, whose expected points
 * follow one rule: a sidebar offset, centring, a bottom inset and a screen margin. Content checks
 * cover each panel's text, row type, footnote and size. Further cases cover focus flags, the back
 * callback, drag data, palette-driven appearance and reading the host name from bundle info.
 */
#include "permissions/PemoPermissionOverlayWindowController.h"

#include "permissions/PemoPermissionDragSourceView.h"
#include "permissions/PemoPermissionInfoRowView.h"
#include "permissions/PemoPermissionOverlayContentView.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QLabel>
#include <QMimeData>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using Panel = PemoPermissionAssistantPanel;

// Builds a host app with a solid 48 by 48 icon; the name can be swapped to show that markup is not
// interpreted.
PemoPermissionHostApp hostApp(QString name = QStringLiteral("Pemo"))
{
    PemoPermissionHostApp app;
    app.displayName = std::move(name);
    app.bundleURL = QUrl::fromLocalFile(QStringLiteral("/home/ana/Applications/Pemo"));
    app.icon = QPixmap(48, 48);
    app.icon.fill(Qt::blue);
    return app;
}

// The default usable area starts 32 pixels down and ends at 1032, which the top and bottom
// clamping cases depend on.
PemoSystemSettingsWindowSnapshot snapshot(QRectF frame, QRectF visible = QRectF(0, 32, 1920, 1000))
{
    return { frame, visible };
}

} // namespace

// The expected points follow x = left + 170 + max(0, (width - 700) / 2) - 8 and y = bottom - 14 -
// height; for the 800 wide window at 100, x = 100 + 170 + 50 - 8 = 312 and y = 700 - 14 - 109 =
// 577.
TEST(PemoPermissionOverlayWindowControllerTest, PanelSitsOverTheBottomOfTheSettingsWindowInsideTheScreen)
{
    struct Case {
        const char *name;
        PemoSystemSettingsWindowSnapshot snapshot;
        int height;
        QPointF origin;
    };
    // Both coordinates are then kept 8 pixels inside the usable area: 1200 - 14 - 109 becomes 1032
    // - 109 - 8 = 915, 1912 becomes 1920 - 530 - 8, and -223 becomes 32 + 8 = 40. In the 600 by
    // 100 area, y could be at most 100 - 109 - 8 = -17, below the least allowed 8, and the top
    // margin is kept.
    const std::vector<Case> cases {
        // Narrower than 700: 170 in from the left edge, 8 back.
        { "narrow window", snapshot(QRectF(100, 100, 600, 500)), 109, QPointF(262, 100 + 500 - 14 - 109) },
        { "narrow window, taller panel", snapshot(QRectF(100, 100, 600, 500)), 141,
            QPointF(262, 100 + 500 - 14 - 141) },
        // Wider: centred on the part right of the sidebar.
        { "wide window", snapshot(QRectF(100, 100, 1000, 600)), 109, QPointF(100 + 170 + 150 - 8, 577) },
        { "window near the bottom", snapshot(QRectF(100, 600, 800, 600)), 109, QPointF(312, 1032 - 109 - 8) },
        { "window off the right edge", snapshot(QRectF(1700, 100, 800, 600)), 109, QPointF(1920 - 530 - 8, 577) },
        { "window off the left edge", snapshot(QRectF(-600, 100, 700, 600)), 109, QPointF(8, 577) },
        { "window above the top", snapshot(QRectF(100, -700, 800, 600)), 109, QPointF(312, 40) },
        { "usable area too small: the top margin wins", snapshot(QRectF(100, 100, 800, 600), QRectF(0, 0, 600, 100)),
            109, QPointF(62, 8) },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PemoPermissionOverlayWindowController::targetOrigin(c.snapshot, c.height), c.origin) << c.name;
    }
}

TEST(PemoPermissionOverlayWindowControllerTest, EachPanelShowsItsTextRowAndFootnote)
{
    struct Case {
        Panel panel;
        QString instruction;
        bool draggable;
        bool footnote;
        int height;
    };
    // Panels with a footnote are 141 high and those without are 109; accessibility and screen
    // recording get a draggable row, while input monitoring gets a plain one.
    const std::vector<Case> cases {
        { Panel::accessibility, QStringLiteral("Drag <b>Pemo</b> to the list above to allow Accessibility"), true,
            false, 109 },
        { Panel::inputMonitoring, QStringLiteral("Turn on <b>Pemo</b> in the list above to allow Input Monitoring"),
            false, true, 141 },
        { Panel::screenRecording, QStringLiteral("Drag <b>Pemo</b> to the list above to allow Screen Recording"), true,
            true, 141 },
    };
    for (const Case &c : cases) {
        // A name with markup is shown as it stands.
        PemoPermissionOverlayWindowController controller(hostApp(QStringLiteral("<b>Pemo</b>")), c.panel, {}, {});
        const auto *content = controller.contentView();
        ASSERT_TRUE(content);
        EXPECT_EQ(controller.window()->size(), QSize(530, c.height));
        EXPECT_FALSE(controller.window()->isVisible());
        EXPECT_EQ(content->instructionLabel()->toolTip(), c.instruction);
        // Plain text format makes the markup in the host name appear literally in the tooltip and
        // the row label.
        EXPECT_EQ(content->instructionLabel()->textFormat(), Qt::PlainText);
        EXPECT_EQ(content->row()->label()->text(), QStringLiteral("<b>Pemo</b>"));
        EXPECT_EQ(content->row()->label()->textFormat(), Qt::PlainText);
        EXPECT_EQ(qobject_cast<PemoPermissionDragSourceView *>(content->row()) != nullptr, c.draggable);
        EXPECT_EQ(content->footnoteLabel() != nullptr, c.footnote);
        // Converting each panel to its raw value and back gives the same raw value.
        EXPECT_EQ(rawValue(c.panel), rawValue(*fromRawValue<Panel>(rawValue(c.panel))));
    }
}

TEST(PemoPermissionOverlayWindowControllerTest, WindowNeverTakesFocusAndPresentsAtItsTarget)
{
    PemoPermissionOverlayWindowController controller(hostApp(), Panel::accessibility, {}, {});
    QWidget *window = controller.window();
    // These flags keep the panel from taking focus when it is shown or clicked, and keep it above
    // other windows.
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    const auto at = snapshot(QRectF(100, 100, 1000, 600));
    // present shows the window at targetOrigin for the snapshot, and no widget gains focus.
    controller.present(at);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->pos(), controller.targetOrigin(at));
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
    controller.hide();
    EXPECT_FALSE(window->isVisible());
}

TEST(PemoPermissionOverlayWindowControllerTest, BackButtonRunsTheCallback)
{
    int backs = 0;
    // The back callback is passed first; the drop callback is left empty.
    PemoPermissionOverlayWindowController controller(hostApp(), Panel::inputMonitoring, [&] { ++backs; }, {});
    EXPECT_EQ(controller.contentView()->backButton()->accessibleName(), QStringLiteral("Back"));
    controller.contentView()->backButton()->click();
    EXPECT_EQ(backs, 1);
}

TEST(PemoPermissionOverlayWindowControllerTest, DragCarriesTheBundleAndReportsOnlyAcceptedDrops)
{
    int accepted = 0;
    PemoPermissionDragSourceView row(hostApp(), [&] { ++accepted; });
    std::unique_ptr<QMimeData> mime(row.makeMimeData());
    // The drag carries only the bundle's file URL, in the single uri-list format.
    EXPECT_EQ(mime->urls(), QList<QUrl> { QUrl::fromLocalFile(QStringLiteral("/home/ana/Applications/Pemo")) });
    EXPECT_EQ(mime->formats(), QStringList { QStringLiteral("text/uri-list") });

    row.rowView()->hide();
    // An ignored drop leaves the callback uncalled but shows the row view again; only CopyAction
    // counts as accepted.
    row.dragEnded(Qt::IgnoreAction);
    EXPECT_EQ(accepted, 0);
    EXPECT_FALSE(row.rowView()->isHidden());
    row.dragEnded(Qt::CopyAction);
    EXPECT_EQ(accepted, 1);
}

TEST(PemoPermissionOverlayWindowControllerTest, RowColoursFollowThePalette)
{
    PemoPermissionInfoRowView row(hostApp());
    // isDarkAppearance follows the Window colour: a light background reads as light even with
    // white text still set.
    QPalette dark = row.palette();
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, Qt::white);
    row.setPalette(dark);
    EXPECT_TRUE(row.isDarkAppearance());
    QPalette light = row.palette();
    light.setColor(QPalette::Window, QColor(240, 240, 240));
    row.setPalette(light);
    EXPECT_FALSE(row.isDarkAppearance());
}

TEST(PemoPermissionOverlayWindowControllerTest, HostAppNameComesFromTheBundle)
{
    struct Case {
        QVariantMap info;
        QString expected;
    };
    // A string display name wins; a non-string one is passed over for the bundle name, and with no
    // info the bundle folder's name is used.
    const std::vector<Case> cases {
        { { { QStringLiteral("CFBundleDisplayName"), QStringLiteral("Pemo Beta") },
              { QStringLiteral("CFBundleName"), QStringLiteral("Pemo") } },
            QStringLiteral("Pemo Beta") },
        { { { QStringLiteral("CFBundleDisplayName"), 3 }, { QStringLiteral("CFBundleName"), QStringLiteral("Pemo") } },
            QStringLiteral("Pemo") },
        { {}, QStringLiteral("Pemo") }, // the bundle folder's name
    };
    for (const Case &c : cases) {
        // Each case gets its own environment, so one case's info does not carry into the next.
        TestEnvironment environment;
        environment.setInfoPlist(c.info);
        const auto app = PemoPermissionHostApp::fromBundle(BundleInfo::main());
        EXPECT_EQ(app.displayName, c.expected);
        EXPECT_EQ(app.bundleURL, QUrl::fromLocalFile(BundleInfo::main().bundlePath()));
        EXPECT_EQ(app.icon.size(), QSize(48, 48));
    }
}
