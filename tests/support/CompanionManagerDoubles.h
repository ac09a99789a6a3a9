#pragma once

#include "companion/CompanionManager.h"
#include "companion/PemoInferenceTurnManager.h"
#include "support/FakeAudioOutput.h"
#include "support/FakeCompanionDictation.h"
#include "support/FakeCompanionOverlayPresenter.h"
#include "support/FakeDisplayProvider.h"
#include "support/FakeKeyEventSource.h"
#include "support/FakeOnboardingVideoPlayback.h"
#include "support/FakeScreenGrabber.h"
#include "support/FakeSystemPermissions.h"
#include "support/FakeSystemSpeechSynthesizer.h"

#include <QNetworkAccessManager>

#include <memory>

// A companion manager assembled from doubles, for views that observe it: scripted dictation and keyboard, recorded
// overlay and system voice, two displays side by side, no permission granted until the test says so. Built idle; the
// test starts it, or refreshes the permissions, when it needs to.
class CompanionManagerDoubles
{
public:
    CompanionManagerDoubles(Scheduler &scheduler, AuthManager &auth);
    ~CompanionManagerDoubles();

    CompanionManager &manager() { return *m_manager; }

    // Every permission the companion counts (and on-screen content), then a permission refresh.
    void grantAllPermissions();

    FakeSystemPermissions permissions;
    FakeKeyEventSource keys;
    FakeDisplayProvider displays { FakeDisplayProvider::splitIntoTwo(QRect(0, 0, 2000, 800)), QPointF(1500, 400) };
    std::shared_ptr<FakeScreenGrabber> grabber;
    FakeAudioOutputs audio;
    std::shared_ptr<FakeSystemSpeechSynthesizer::Log> speech = std::make_shared<FakeSystemSpeechSynthesizer::Log>();
    std::shared_ptr<QStringList> overlayTrace = std::make_shared<QStringList>();
    PemoInferenceTurnManager turns;
    QNetworkAccessManager network;
    FakeCompanionDictation *dictation = nullptr;
    InstallLocationStatus installLocation = InstallLocationStatus::inApplications;

private:
    std::unique_ptr<CompanionManager> m_manager;
};
