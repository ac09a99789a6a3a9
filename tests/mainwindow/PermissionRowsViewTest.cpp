#include "mainwindow/SettingsTabViewTest.h"

namespace {

using Panel = PemoPermissionAssistantPanel;

// The permission rows of the home tab's permissions screen and of the settings card, over the companion's doubles:
// the desktop's grants, the install location and the guidance panel.
class PermissionRowsViewTest : public SettingsTabViewTest
{
protected:
    void SetUp() override
    {
        m_previousHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(environment.directory()));
        SettingsTabViewTest::SetUp();
        location = std::make_unique<AppInstallLocationManager>(
            launcher, desktopEntries, companion().permissions, singleInstance, scheduler, [] {});
        location->setAlertRunner([this](const AppInstallLocationManager::Alert &) {
            ++moveAlerts;
            return 1; // "Not now"
        });
        installLocation = location.get();
    }
    void TearDown() override
    {
        closeView();
        location.reset();
        SettingsTabViewTest::TearDown();
        qputenv("HOME", m_previousHome);
    }

    QWidget *screen() { return find(QStringLiteral("permissions.screen")); }
    QWidget *settingsCard() { return find(QStringLiteral("settings.card.permissions")); }
    QString rowName(PermissionsScreenModel::RowKind kind) { return PermissionsScreenRow::objectNameFor(kind); }
    // The rows shown in `within`, top to bottom, with "ready" or the primary button's label.
    QStringList rows(QWidget *within)
    {
        QStringList result;
        for (auto *row : within->findChildren<PermissionsScreenRow *>()) {
            if (!row->isVisibleTo(within)) {
                continue;
            }
            const QString name = row->objectName().section(u'.', 2);
            const bool ready
                = row->findChild<QWidget *>(row->objectName() + QStringLiteral(".ready"))->isVisibleTo(row);
            result.append(name + u':' + (ready ? QStringLiteral("ready") : row->primaryButton()->textLabel()->text()));
        }
        return result;
    }
    void press(QWidget *within, PermissionsScreenModel::RowKind kind, const char *button = ".primary")
    {
        click(rowName(kind) + QString::fromLatin1(button), within);
    }
    void refresh() { companion().manager().refreshAllPermissions(); }

    FakeApplicationLauncher launcher;
    FakeDesktopEntryRegistrar desktopEntries;
    FakeSingleInstance singleInstance;
    std::unique_ptr<AppInstallLocationManager> location;
    int moveAlerts = 0;

private:
    QByteArray m_previousHome;
};

using Kind = PermissionsScreenModel::RowKind;

} // namespace

TEST_F(PermissionRowsViewTest, BothPlacesShowTheSameRowsAndTheHomeScreenItsHeader)
{
    companion().permissions.microphone = true;
    refresh();
    ASSERT_TRUE(shown(QStringLiteral("permissions.screen")));
    const QStringList expected { QStringLiteral("microphone:ready"), QStringLiteral("inputMonitoring:Enable"),
        QStringLiteral("accessibility:Enable"), QStringLiteral("screenRecording:Enable") };
    EXPECT_EQ(rows(screen()), expected);
    EXPECT_EQ(rows(settingsCard()), expected);
    auto *header = find<SectionHeader>(QStringLiteral("permissions.header"));
    EXPECT_EQ(header->title()->text(), QStringLiteral("Pemo needs a few permissions"));

    // Screen recording granted: the on-screen content row appears below it; after onboarding the header reports.
    companion().permissions.screenCapture = true;
    UserDefaults::standard().setBoolean(CompanionManager::hasScreenContentPermissionKey, true);
    UserDefaults::standard().setBoolean(MainWindowReadiness::hasCompletedOnboardingKey, true);
    refresh();
    EXPECT_EQ(rows(settingsCard()),
        QStringList({ QStringLiteral("microphone:ready"), QStringLiteral("inputMonitoring:Enable"),
            QStringLiteral("accessibility:Enable"), QStringLiteral("screenRecording:ready"),
            QStringLiteral("screenContent:ready") }));
    EXPECT_EQ(header->title()->text(), QStringLiteral("Missing permissions"));
    EXPECT_EQ(header->subtitle()->text(),
        companion().manager().globalPushToTalkStatusMessage().value_or(
            QStringLiteral("Some permissions were revoked. Enable the options below to keep using Pemo.")));

    // Running from outside ~/Applications: the install row with its two buttons replaces Accessibility.
    companion().installLocation = InstallLocationStatus::elsewhere;
    setLanguage(AssistantLanguageOption::latinAmericanSpanish);
    refresh();
    EXPECT_EQ(rows(settingsCard()),
        QStringList({ QStringLiteral("microphone:ready"), QStringLiteral("inputMonitoring:Activar"),
            QStringLiteral("installFirst:Mover app"), QStringLiteral("screenRecording:ready"),
            QStringLiteral("screenContent:ready") }));
    EXPECT_EQ(text(QStringLiteral("label"), find(rowName(Kind::installFirst) + QStringLiteral(".secondary"), screen())),
        QStringLiteral("Applications"));
    EXPECT_EQ(header->title()->text(), QStringLiteral("Faltan permisos"));
}

TEST_F(PermissionRowsViewTest, EachButtonDoesItsActionAndWritesOnlyItsKey)
{
    refresh();
    QWidget *card = settingsCard();

    // Input monitoring: the desktop is asked once per run, wherever the first press was; then guidance.
    press(screen(), Kind::inputMonitoring);
    EXPECT_EQ(companion().permissions.inputMonitoringRequests, 1);
    EXPECT_TRUE(presentedPanels.isEmpty());
    openSettings();
    press(card, Kind::inputMonitoring);
    EXPECT_EQ(companion().permissions.inputMonitoringRequests, 1);
    EXPECT_EQ(presentedPanels, QList<Panel>({ Panel::inputMonitoring }));

    // Accessibility: guidance and the key that tells a stale grant apart; trusted meanwhile: nothing at all.
    companion().permissions.accessibility = true;
    press(card, Kind::accessibility);
    EXPECT_FALSE(UserDefaults::standard().contains(AppInstallLocationManager::openedAccessibilitySettingsKey));
    companion().permissions.accessibility = false;
    press(card, Kind::accessibility);
    EXPECT_TRUE(UserDefaults::standard().boolean(AppInstallLocationManager::openedAccessibilitySettingsKey));
    EXPECT_EQ(presentedPanels.last(), Panel::accessibility);

    // Screen recording: guidance while missing; granted but not yet refreshed, the confirmation key instead.
    press(card, Kind::screenRecording);
    EXPECT_EQ(presentedPanels.last(), Panel::screenRecording);
    EXPECT_FALSE(UserDefaults::standard().contains(PemoPermissionAssistant::confirmedScreenRecordingKey));
    companion().permissions.screenCapture = true;
    const qsizetype panels = presentedPanels.size();
    press(card, Kind::screenRecording);
    EXPECT_TRUE(UserDefaults::standard().boolean(PemoPermissionAssistant::confirmedScreenRecordingKey));
    EXPECT_EQ(presentedPanels.size(), panels);

    // The microphone (no grant of its own here) opens the desktop's sound input settings.
    companion().permissions.microphone = false;
    refresh();
    press(card, Kind::microphone);
    EXPECT_EQ(companion().permissions.openedPanes.last(), PrivacyPane::microphone);

    // On-screen content: two quick presses make one test capture.
    UserDefaults::standard().remove(CompanionManager::hasScreenContentPermissionKey);
    refresh();
    ASSERT_TRUE(shown(rowName(Kind::screenContent), card));
    QSignalSpy requesting(&companion().manager(), &CompanionManager::isRequestingScreenContentChanged);
    press(card, Kind::screenContent);
    press(card, Kind::screenContent);
    EXPECT_TRUE(companion().manager().isRequestingScreenContent());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !companion().manager().isRequestingScreenContent(); }, 10000));
    EXPECT_EQ(requesting.count(), 2) << "one request: on, then off";
    EXPECT_TRUE(companion().manager().hasScreenContentPermission());

    // The install row: "Move app" offers the move, "Applications" opens the folder.
    companion().installLocation = InstallLocationStatus::elsewhere;
    refresh();
    press(card, Kind::installFirst);
    EXPECT_EQ(moveAlerts, 1);
    ASSERT_TRUE(QDir().mkpath(AppInstallLocationManager::applicationsDirectoryPath()));
    press(card, Kind::installFirst, ".secondary");
    EXPECT_EQ(launcher.openedFolders, QStringList({ AppInstallLocationManager::applicationsDirectoryPath() }));
}
