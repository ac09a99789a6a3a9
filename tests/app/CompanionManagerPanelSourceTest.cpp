/*
 * Checks that a CompanionPanelView built over a CompanionManagerPanelSource, which wraps the
 * fixture's companion manager, passes changes both ways. Publishing reaches the panel: a signed-in
 * start with every permission shows the settings rows, and a withdrawn screen-capture permission
 * shows the permission section once the manager refreshes. The panel's controls reach the manager:
 * clicks on the language and cursor pickers change its selections, and the screen-recording button
 * asks for the screen-recording assistant pane. The fixture builds the source and view only when
 * the panel is first used, so startSignedIn must run before anything reads the panel.
 */
#include "app/CompanionManagerPanelSource.h"

#include "app/CompanionPanelView.h"
#include "app/CompanionPanelViewParts.h"
#include "companion/CompanionManagerFixture.h"
#include "support/WidgetsByName.h"

#include <QAbstractButton>
#include <QLabel>

namespace {

// The tray panel over the real companion manager: what the companion publishes reaches the panel, and the panel's
// controls reach the companion.
class CompanionPanelWiringTest : public CompanionManagerFixture
{
protected:
    // Builds the source and then the view on the first call and returns the same view afterwards.
    // The view takes the source by reference, so the source is made first. m_source is declared
    // before m_view, so the view is destroyed before the source it reads.
    CompanionPanelView &panel()
    {
        if (!m_view) {
            m_source = std::make_unique<CompanionManagerPanelSource>(*manager);
            CompanionPanelView::Services services;
            services.permissions = &permissions;
            // Records each pane the view asks to present instead of opening one, so the test can
            // compare the list.
            services.presentPermissionAssistant = [this](PemoPermissionAssistantPanel pane) {
                presented.append(pane);
            };
            m_view = std::make_unique<CompanionPanelView>(*m_source, auth, services);
        }
        return *m_view;
    }
    // Each call makes a new WidgetsByName over the current panel, building the panel first if
    // needed.
    bool shown(const QString &name) { return WidgetsByName(panel()).shown(name); }
    void click(const QString &parent, const QString &name) { WidgetsByName(panel()).in(parent).click(name); }

    QList<PemoPermissionAssistantPanel> presented;

private:
    std::unique_ptr<CompanionManagerPanelSource> m_source;
    std::unique_ptr<CompanionPanelView> m_view;
};

} // namespace

TEST_F(CompanionPanelWiringTest, CompanionStateReachesThePanelAndItsControlsReachTheCompanion)
{
    // Signs in before panel() is first called, so the view is built over a signed-in companion.
    startSignedIn();
    EXPECT_TRUE(shown(QStringLiteral("settingsRows"))) << "everything granted: the settings rows";
    EXPECT_FALSE(shown(QStringLiteral("permissionSection")));

    // Settings chosen in the panel are the companion's.
    click(QStringLiteral("languageRow"), QStringLiteral("languageRow_latin_american_spanish"));
    // The manager's own selection changed, so the click went through the source into the companion
    // and not only into the view.
    EXPECT_EQ(manager->selectedAssistantLanguageOption(), AssistantLanguageOption::latinAmericanSpanish);
    click(QStringLiteral("cursorModeRow"), QStringLiteral("cursorModeRow_hidden_until_active"));
    EXPECT_EQ(manager->cursorVisibilityMode(), CursorVisibilityMode::hiddenUntilActive);
    auto *languageTitle = panel().findChild<QWidget *>(QStringLiteral("languageRow"))->findChild<QLabel *>();
    ASSERT_NE(languageTitle, nullptr);
    // The title label switched to Spanish after the click, so the view re-rendered from the
    // language the manager published back.
    EXPECT_EQ(languageTitle->text(), QStringLiteral("Idioma")) << "the panel follows the companion's language";

    // A permission withdrawn is seen at the companion's next refresh, and the panel offers to get it back.
    permissions.screenCapture = false;
    manager->refreshAllPermissions();
    EXPECT_TRUE(shown(QStringLiteral("permissionSection")));
    EXPECT_FALSE(shown(QStringLiteral("settingsRows")));
    click(QStringLiteral("permissionRow_screenRecording"), QStringLiteral("button"));
    // The click reached the view's presentPermissionAssistant service, which the fixture records
    // in presented.
    EXPECT_EQ(presented, QList { PemoPermissionAssistantPanel::screenRecording });

    // Granting the permission again and refreshing brings the settings rows back, so the swap
    // works in both directions.
    permissions.screenCapture = true;
    manager->refreshAllPermissions();
    EXPECT_TRUE(shown(QStringLiteral("settingsRows")));
    EXPECT_FALSE(shown(QStringLiteral("permissionSection")));
}
