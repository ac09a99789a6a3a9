// The tray panel's cost: building and measuring it on the first press of the icon, and one render after a
// published change (a turn publishes several voice-state changes while the panel may be open).

#include "BenchMain.h"
#include "account/AuthManager.h"
#include "app/CompanionPanelSource.h"
#include "app/CompanionPanelStatus.h"
#include "app/CompanionPanelView.h"
#include "app/MenuBarPanelManager.h"
#include "core/BundleInfo.h"
#include "core/Scheduler.h"
#include "core/UserDefaults.h"
#include "platform/CursorLocator.h"
#include "platform/PointerButtonWatcher.h"
#include "support/FakeCompanionPanelSource.h"
#include "support/FakeKeyboardFocus.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

class StillCursor final : public CursorLocator
{
public:
    QPoint cursorPosition() const override { return { 1000, 10 }; }
    QList<ScreenArea> screenAreas() const override { return { { QRect(0, 0, 1920, 1080), QRect(0, 24, 1920, 1056) } }; }
};

class NoClicks final : public PointerButtonWatcher
{
public:
    bool start() override { return true; }
    void stop() override { }
    bool isRunning() const override { return false; }
};

// The companion as the panel sees it, with every permission given and the buddy shown.
void grantEverything(FakeCompanionPanelSource &companion)
{
    companion.grantEverything();
    companion.setOverlayVisible(true);
}

void BM_FirstShowOfThePanel(benchmark::State &state)
{
    FakeCompanionPanelSource companion;
    grantEverything(companion);
    AuthManager auth(nullptr, Scheduler::system());
    auth.applySession(std::nullopt);
    StillCursor cursor;
    NoClicks clicks;
    FakeKeyboardFocus keyboard;
    for (auto _ : state) {
        MenuBarPanelManager manager(companion, auth, cursor, clicks, keyboard, Scheduler::system(), {});
        manager.showPanel();
        benchmark::DoNotOptimize(manager.panel()->height());
    }
}
BENCHMARK(BM_FirstShowOfThePanel)->Unit(benchmark::kMillisecond);

// A configured bundle, an onboarded user and a signed-in session: the panel of daily use, whose status word
// follows the voice state.
void BM_RenderAfterAChange(benchmark::State &state)
{
    QTemporaryDir directory;
    QDir(directory.path()).mkpath(QStringLiteral("share/pemo"));
    QFile plist(directory.filePath(QStringLiteral("share/pemo/Info.plist")));
    plist.open(QIODevice::WriteOnly);
    plist.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                "<key>SupabaseURL</key><string>https://auth.example.com</string>"
                "<key>SupabaseAnonKey</key><string>anon</string></dict></plist>\n");
    plist.close();
    const auto previousBundle = BundleInfo::setMain(std::make_shared<BundleInfo>(directory.path()));
    const auto previousDefaults
        = UserDefaults::setStandard(std::make_shared<UserDefaults>(directory.filePath(QStringLiteral("defaults.ini"))));
    UserDefaults::standard().setBoolean(CompanionPanelStatus::hasCompletedOnboardingKey, true);

    FakeCompanionPanelSource companion;
    grantEverything(companion);
    AuthManager auth(nullptr, Scheduler::system());
    AuthSession session;
    session.accessToken = QStringLiteral("token");
    session.expiresAt = 4102444800;
    session.user.id = QStringLiteral("user");
    auth.applySession(session);
    CompanionPanelView view(companion, auth, {});
    for (auto _ : state) {
        companion.setVoiceState(companion.voiceState() == CompanionVoiceState::idle ? CompanionVoiceState::listening
                                                                                    : CompanionVoiceState::idle);
    }
    // Shows that the status word really changes with every flip.
    state.SetLabel(view.findChild<QLabel *>(QStringLiteral("statusText"))->text().toStdString());
    UserDefaults::setStandard(previousDefaults);
    BundleInfo::setMain(previousBundle);
}
BENCHMARK(BM_RenderAfterAChange)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return runOffscreenWidgetBenchmarks(argc, argv);
}
