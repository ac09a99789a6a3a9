// The main window's home tab: one render() of the tab after the companion's voice state changed (a turn publishes
// several while the window may be open), and the whole view's render, for a signed-in, onboarded user whose home
// tab shows its ready state. Budget for the home tab's render: 2 ms.

#include "BenchMain.h"
#include "account/AuthManager.h"
#include "core/BundleInfo.h"
#include "core/Scheduler.h"
#include "core/UserDefaults.h"
#include "mainwindow/HomeTabView.h"
#include "mainwindow/PemoMainWindowView.h"
#include "services/AppUpdaterManager.h"
#include "support/CompanionManagerDoubles.h"
#include "support/FakeUpdater.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// A configured bundle, private settings and a signed-in, onboarded user with every permission.
class ReadyWorld
{
public:
    ReadyWorld()
    {
        QDir(m_directory.path()).mkpath(QStringLiteral("share/pemo"));
        QFile plist(m_directory.filePath(QStringLiteral("share/pemo/Info.plist")));
        plist.open(QIODevice::WriteOnly);
        plist.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                    "<key>SupabaseURL</key><string>https://auth.example.com</string>"
                    "<key>SupabaseAnonKey</key><string>anon</string></dict></plist>\n");
        plist.close();
        m_previousBundle = BundleInfo::setMain(std::make_shared<BundleInfo>(m_directory.path()));
        m_previousDefaults = UserDefaults::setStandard(
            std::make_shared<UserDefaults>(m_directory.filePath(QStringLiteral("defaults.ini"))));
        UserDefaults::standard().setString(
            QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("english"));
        UserDefaults::standard().setBoolean(MainWindowReadiness::hasCompletedOnboardingKey, true);
        UserDefaults::standard().setBoolean(MainWindowReadiness::hasCompletedRedesignOnboardingKey, true);
        AuthSession session;
        session.accessToken = QStringLiteral("token");
        session.expiresAt = 4102444800;
        session.user.id = QStringLiteral("user");
        auth.applySession(session);
        companion.grantAllPermissions();
        companion.manager().startOnboarding();
        view
            = std::make_unique<PemoMainWindowView>(companion.manager(), auth, updater, PemoMainWindowView::Services {});
        view->show();
        QApplication::processEvents();
    }

    ~ReadyWorld()
    {
        view.reset();
        UserDefaults::setStandard(m_previousDefaults);
        BundleInfo::setMain(m_previousBundle);
    }

    QTemporaryDir m_directory;
    std::shared_ptr<const BundleInfo> m_previousBundle;
    std::shared_ptr<UserDefaults> m_previousDefaults;
    AuthManager auth { nullptr, Scheduler::system() };
    CompanionManagerDoubles companion { Scheduler::system(), auth };
    AppUpdaterManager updater { std::make_unique<FakeUpdater>() };
    std::unique_ptr<PemoMainWindowView> view;
};

void BM_HomeTabRender(benchmark::State &state)
{
    ReadyWorld world;
    HomeTabView &home = *world.view->homeTab();
    MainWindowReadiness readiness = world.view->readiness();
    bool listening = false;
    for (auto _ : state) {
        listening = !listening;
        readiness.voiceState = listening ? CompanionVoiceState::listening : CompanionVoiceState::idle;
        home.render(readiness);
    }
    // Shows that the headline really changes with every render.
    state.SetLabel(home.findChild<QLabel *>(QStringLiteral("home.headline"))->text().toStdString());
}
BENCHMARK(BM_HomeTabRender)->Unit(benchmark::kMicrosecond);

// The whole view after a language switch: every text of the frame and the home tab changes.
void BM_WholeViewRenderAfterALanguageSwitch(benchmark::State &state)
{
    ReadyWorld world;
    bool english = true;
    for (auto _ : state) {
        english = !english;
        world.companion.manager().setAssistantLanguage(
            english ? AssistantLanguageOption::english : AssistantLanguageOption::latinAmericanSpanish);
    }
    state.SetLabel(world.view->findChild<QLabel *>(QStringLiteral("home.headline"))->text().toStdString());
}
BENCHMARK(BM_WholeViewRenderAfterALanguageSwitch)->Unit(benchmark::kMicrosecond);

// Building the view, as each showing of the hidden window does.
void BM_BuildTheView(benchmark::State &state)
{
    ReadyWorld world;
    for (auto _ : state) {
        PemoMainWindowView view(world.companion.manager(), world.auth, world.updater, PemoMainWindowView::Services {});
        benchmark::DoNotOptimize(view.homeTab());
    }
}
BENCHMARK(BM_BuildTheView)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runOffscreenWidgetBenchmarks(argc, argv);
}
