// Onboarding: its start and replay, the introduction video, the typed prompt and the pointing demo.
#include "companion/AssistantResponseText.h"
#include "companion/CompanionManager.h"
#include "companion/CompanionSystemPrompt.h"
#include "companion/OnboardingVideoConfiguration.h"
#include "core/Async.h"
#include "core/Log.h"
#include "core/NotificationCenter.h"
#include "core/UserDefaults.h"
#include "services/Analytics.h"
#include "services/AppBundleConfiguration.h"

#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>

using namespace std::chrono_literals;

// Q_INIT_RESOURCE cannot be used inside a namespace, so the registration of the prompts resource
// lives in this file-level function instead of the anonymous namespace below.
static void initDemoPromptResources()
{
    Q_INIT_RESOURCE(prompts);
}

namespace {

// Reads a file from the ":/prompts/" resource and decodes it as UTF-8. The function-local static
// registers the resource exactly once, on the first call, with thread-safe initialization. A
// missing file is logged as fatal instead of yielding empty text.
QString demoPromptText(const QString &file)
{
    static const bool initialized = [] {
        initDemoPromptResources();
        return true;
    }();
    Q_UNUSED(initialized);
    QFile resource(QStringLiteral(":/prompts/") + file);
    if (!resource.open(QIODevice::ReadOnly)) {
        Log::fatal(QStringLiteral("⚠️ Pemo: the prompt resource %1 is missing from the build").arg(file));
    }
    return QString::fromUtf8(resource.readAll());
}

// The opening and closing texts are read on the first call and cached for the life of the process.
// The language phrase is looked up on every call, so a language changed later still shows up in
// the next demo's system prompt.
QString demoSystemPrompt()
{
    static const QString opening = demoPromptText(QStringLiteral("demo-opening.txt"));
    static const QString closing = demoPromptText(QStringLiteral("demo-closing.txt"));
    return opening + CompanionSystemPrompt::languagePhrase(AppBundleConfiguration::selectedAssistantLanguageOption())
        + closing;
}

// Key presses delivered to this application's own windows.
class OnboardingEscapeKeyFilter final : public QObject
{
public:
    // The manager is held through a QPointer, so once the manager is destroyed the filter lets
    // every key press through untouched.
    explicit OnboardingEscapeKeyFilter(CompanionManager *manager)
        : m_manager(manager)
    {
    }

protected:
    // Returning true consumes the event. Escape is swallowed only when the manager reports that it
    // handled it, which happens only while the video is showing. Every other event goes on to
    // normal delivery.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape
            && m_manager) {
            return m_manager->handleOnboardingVideoEscapeKey();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<CompanionManager> m_manager;
};

// Number of ticks in a volume fade. For example, a 2 s fade gives one tick every 100 ms.
constexpr int volumeFadeSteps = 20;

} // namespace

QUrl CompanionManager::onboardingVideoURL(AssistantLanguageOption language)
{
    const QString host = AppBundleConfiguration::infoPlistString(QStringLiteral("OnboardingVideoStreamHost"))
                             .value_or(QString::fromLatin1(OnboardingVideoConfiguration::streamHost));
    const QString playbackID = language == AssistantLanguageOption::english
        ? AppBundleConfiguration::infoPlistString(QStringLiteral("OnboardingVideoPlaybackIDEnglish"))
              .value_or(QString::fromLatin1(OnboardingVideoConfiguration::englishPlaybackID))
        : AppBundleConfiguration::infoPlistString(QStringLiteral("OnboardingVideoPlaybackIDSpanish"))
              .value_or(QString::fromLatin1(OnboardingVideoConfiguration::spanishPlaybackID));
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host, QUrl::StrictMode);
    url.setPath(QStringLiteral("/") + playbackID + QStringLiteral(".m3u8"), QUrl::StrictMode);
    return url;
}

bool CompanionManager::isOnboardingVideoConfigured(AssistantLanguageOption language)
{
    // The built-in address is a placeholder on a host that never resolves (".invalid"); a configured one is not.
    const QUrl url = onboardingVideoURL(language);
    const QString placeholderID = QString::fromLatin1(language == AssistantLanguageOption::english
            ? OnboardingVideoConfiguration::englishPlaybackID
            : OnboardingVideoConfiguration::spanishPlaybackID);
    // Besides the host check, the path must differ from the built-in playback ID. A configured
    // host that still uses the built-in ID therefore counts as not configured.
    return url.isValid() && !url.host().endsWith(QStringLiteral(".invalid"))
        && url.path() != QStringLiteral("/") + placeholderID + QStringLiteral(".m3u8");
}

// MARK: - Start and replay

void CompanionManager::startOnboarding()
{
    // The panel is dismissed first, so the overlay does not appear on top of it. Onboarding is
    // recorded as completed as soon as it starts, not when it finishes.
    NotificationCenter::defaultCenter().post(Notifications::pemoDismissPanel);
    UserDefaults::standard().setBoolean(hasCompletedOnboardingKey, true);
    Analytics::capture(QStringLiteral("onboarding_started"));
    // The greeting window is noted only when the overlay has never been shown, because only a
    // first showing greets.
    if (!m_overlay->hasShownOverlayBefore()) {
        noteOnboardingGreeting();
    }
    m_overlay->showOverlay(false);
    setOverlayVisible(true);
}

void CompanionManager::replayOnboarding()
{
    NotificationCenter::defaultCenter().post(Notifications::pemoDismissPanel);
    Analytics::capture(QStringLiteral("onboarding_replayed"));
    // Clearing the flag makes the overlay behave as on its first showing, so replay always greets
    // again.
    m_overlay->setHasShownOverlayBefore(false);
    noteOnboardingGreeting();
    m_overlay->showOverlay(false);
    setOverlayVisible(true);
}

// The timer body is empty. What matters is that m_onboardingGreeting holds a pending timer for
// onboardingGreetingAllowance. presentOnboardingVideo resets it when the greeting ends normally.
void CompanionManager::noteOnboardingGreeting()
{
    // The buddy greets for about five seconds and then presents the video; a greeting that never ran (no display
    // under the pointer) stops counting a little after that.
    m_onboardingGreeting = ScheduledTimer(m_scheduler, m_scheduler.schedule(onboardingGreetingAllowance, this, [] {}));
}

// MARK: - The video

void CompanionManager::presentOnboardingVideo()
{
    // The greeting is cleared before any early return, so every call ends it.
    m_onboardingGreeting.reset();
    const QUrl url = onboardingVideoURL(m_selectedAssistantLanguageOption);
    // Without a player factory there is no way to play anything, so the video step is dropped
    // entirely and no prompt is scheduled.
    if (!url.isValid() || !m_videoPlayback) {
        return;
    }
    if (!isOnboardingVideoConfigured(m_selectedAssistantLanguageOption)) {
        // Skipped at once, as a video that fails is: no player tries an address that cannot work while
        // push-to-talk waits behind it, and the prompt follows.
        Log::info(QStringLiteral("🎬 Onboarding video: no address configured, skipped"));
        // The same 300 ms pause used after a dismissed video comes before the prompt here.
        m_promptPresentation
            = ScheduledTimer(m_scheduler, m_scheduler.schedule(300ms, this, [this] { presentOnboardingPrompt(); }));
        return;
    }
    // A second presentation replaces the first: its player, observers and timers go first.
    if (m_onboardingVideoPlayer) {
        tearDownOnboardingVideo();
    }
    // The factory may return null; in that case nothing is shown and no prompt follows.
    std::unique_ptr<OnboardingVideoPlayback> player = m_videoPlayback(url);
    if (!player) {
        return;
    }
    // The volume starts silent so that the fade-in below can ramp it up.
    player->setVolume(0);
    removeOnboardingEscapeMonitor();

    m_onboardingVideoPlayer = std::move(player);
    Q_EMIT onboardingVideoPlayerChanged();
    // The video becomes visible at opacity 0 with a 2 s animation duration. The opacity change at
    // 200 ms then animates over two seconds.
    setShowOnboardingVideo(true);
    setOnboardingVideoOpacity(0);
    setOnboardingVideoAnimationDuration(2.0);
    // This clears any dismissal flag left from an earlier video, so this one can be dismissed.
    m_isOnboardingVideoDismissalInProgress = false;

    // The filter is installed on the application, so Escape is seen in any of the application's
    // windows. At most one filter exists at a time.
    if (!m_onboardingVideoEscapeKeyMonitor && QCoreApplication::instance()) {
        m_onboardingVideoEscapeKeyMonitor = new OnboardingEscapeKeyFilter(this);
        QCoreApplication::instance()->installEventFilter(m_onboardingVideoEscapeKeyMonitor);
    }

    // The raw pointer captured by the lambdas stays valid for as long as the connections live,
    // because playback is their sender.
    OnboardingVideoPlayback *playback = m_onboardingVideoPlayer.get();
    playback->play();
    // After 200 ms, the picture fades in and the volume ramps from 0 to 1 over 2 s.
    m_videoFadeIn = ScheduledTimer(m_scheduler, m_scheduler.schedule(200ms, this, [this] {
        setOnboardingVideoOpacity(1.0);
        fadeVolume(1.0F, 2s);
    }));

    // positionChanged fires many times, so the shared flag makes the demo start at most once per
    // presentation, however often the position passes onboardingDemoMark.
    auto demoFired = std::make_shared<bool>(false);
    m_onboardingDemoTimeObserver
        = connect(playback, &OnboardingVideoPlayback::positionChanged, this, [this, playback, demoFired] {
              if (*demoFired || playback->position() < onboardingDemoMark) {
                  return;
              }
              *demoFired = true;
              Analytics::capture(QStringLiteral("onboarding_demo_triggered"));
              // The flag is already set at this point. If the voice state is busy with anything
              // other than idle or responding, the demo is skipped for this video rather than
              // retried.
              if (m_voiceState == CompanionVoiceState::idle || m_voiceState == CompanionVoiceState::responding) {
                  // Kept so that push-to-talk can cancel it: the user's first own turn outranks the demo.
                  if (m_onboardingDemoTask) {
                      // Any earlier demo is cancelled before the new token replaces it.
                      m_onboardingDemoTask->cancel();
                  }
                  CancelToken token;
                  m_onboardingDemoTask = token;
                  // The coroutine checks the QPointer before touching the manager, because it may
                  // run after the manager is gone.
                  spawn(this, [self = QPointer<CompanionManager>(this), token]() -> QCoro::Task<> {
                      if (self) {
                          QCoro::Task<> demo = self->runOnboardingDemo(token);
                          co_await std::move(demo);
                      }
                  });
              }
          });
    // The connection is queued, so dismissal runs after the player's own signal delivery has
    // returned. A video that reaches its end tracks completion, fades out over 2 s and then shows
    // the prompt.
    m_onboardingVideoEndObserver = connect(
        playback, &OnboardingVideoPlayback::finished, this, [this] { dismissOnboardingVideo(true, true, 2.0); },
        Qt::QueuedConnection);
    // A video that cannot load or play counts as ended; otherwise push-to-talk would stay locked behind it.
    connect(
        playback, &OnboardingVideoPlayback::failed, this,
        [this](const QString &message) {
            // One failure is told once, even when the player repeats it while the video fades out.
            if (!m_showOnboardingVideo || m_isOnboardingVideoDismissalInProgress) {
                return;
            }
            Log::warning(QStringLiteral("⚠️ Onboarding video failed: %1").arg(message));
            // A failure is not counted as a completion. It fades out quickly over 0.3 s and still
            // leads on to the prompt.
            dismissOnboardingVideo(false, true, 0.3);
        },
        Qt::QueuedConnection);
}

// The return value tells the event filter whether to consume the key. It is false whenever no
// video is showing.
bool CompanionManager::handleOnboardingVideoEscapeKey()
{
    if (!m_showOnboardingVideo) {
        return false;
    }
    // Skipping with Escape matches a failure: no completion event, a short fade, and the prompt
    // afterward.
    dismissOnboardingVideo(false, true, 0.3);
    return true;
}

void CompanionManager::dismissOnboardingVideo(bool trackCompletion, bool showPromptAfterward, double durationSeconds)
{
    // The flag turns repeated calls into no-ops until tearDownOnboardingVideo clears it. A finish,
    // a failure and an Escape press therefore dismiss the video only once.
    if (!m_showOnboardingVideo || m_isOnboardingVideoDismissalInProgress) {
        return;
    }
    m_isOnboardingVideoDismissalInProgress = true;
    setOnboardingVideoAnimationDuration(durationSeconds);
    if (m_onboardingVideoPlayer) {
        m_onboardingVideoPlayer->pause();
    }
    if (trackCompletion) {
        Analytics::capture(QStringLiteral("onboarding_video_completed"));
    }
    setOnboardingVideoOpacity(0);
    // The delay waits for the fade to finish plus a 50 ms margin. For example, 0.3 s gives 350 ms
    // and 2.0 s gives 2050 ms.
    const auto delay = std::chrono::milliseconds(qRound64(durationSeconds * 1000)) + 50ms;
    m_videoTeardown = ScheduledTimer(m_scheduler, m_scheduler.schedule(delay, this, [this, showPromptAfterward] {
        tearDownOnboardingVideo();
        // The prompt comes 300 ms after teardown, never while the video is still on screen.
        if (showPromptAfterward) {
            m_promptPresentation
                = ScheduledTimer(m_scheduler, m_scheduler.schedule(300ms, this, [this] { presentOnboardingPrompt(); }));
        }
    }));
}

// Restores the presentation defaults that presentOnboardingVideo expects. It leaves the teardown
// and prompt timers alone, so a teardown that is already scheduled still presents its prompt.
void CompanionManager::tearDownOnboardingVideo()
{
    setShowOnboardingVideo(false);
    setOnboardingVideoAnimationDuration(2.0);
    m_isOnboardingVideoDismissalInProgress = false;
    // Disconnecting here stops a late position update from starting the demo after the video is
    // gone.
    disconnect(m_onboardingDemoTimeObserver);
    m_videoFadeIn.reset();
    m_volumeFade.reset();
    if (m_onboardingVideoPlayer) {
        // Ownership moves out of the unique_ptr, so deleteLater becomes the only owner and the
        // member reads null from this point on.
        OnboardingVideoPlayback *player = m_onboardingVideoPlayer.release();
        // This drops every connection from the player to the manager, including the failure
        // handler, which has no stored connection.
        disconnect(player, nullptr, this, nullptr);
        player->pause();
        // Deleted later: this may run inside one of the player's own deliveries.
        player->deleteLater();
        // The signal is emitted after the member is null, so listeners see that no player exists.
        Q_EMIT onboardingVideoPlayerChanged();
    }
    removeOnboardingEscapeMonitor();
    disconnect(m_onboardingVideoEndObserver);
}

// Deleting a QObject that is installed as an event filter removes it from the application
// automatically, so no separate removeEventFilter call is made.
void CompanionManager::removeOnboardingEscapeMonitor()
{
    if (m_onboardingVideoEscapeKeyMonitor) {
        delete m_onboardingVideoEscapeKeyMonitor;
        m_onboardingVideoEscapeKeyMonitor = nullptr;
    }
}

void CompanionManager::fadeVolume(float target, std::chrono::milliseconds duration)
{
    if (!m_onboardingVideoPlayer) {
        return;
    }
    // The fade is linear from the current volume. Going from 0 to 1 over 2 s gives a 100 ms step
    // and a delta of 0.05. Ticks 1 to 19 add the delta, and tick 20 sets the exact target, which
    // absorbs floating-point drift.
    const auto step = duration / volumeFadeSteps;
    const float delta = (target - m_onboardingVideoPlayer->volume()) / float(volumeFadeSteps);
    auto ticks = std::make_shared<int>(0);
    m_volumeFade = ScheduledTimer(m_scheduler, m_scheduler.scheduleRepeating(step, this, [this, target, delta, ticks] {
        // If the player disappears mid-fade, the repeating timer stops itself.
        if (!m_onboardingVideoPlayer) {
            m_volumeFade.reset();
            return;
        }
        if (++*ticks >= volumeFadeSteps) {
            m_onboardingVideoPlayer->setVolume(target);
            m_volumeFade.reset();
            return;
        }
        m_onboardingVideoPlayer->setVolume(m_onboardingVideoPlayer->volume() + delta);
    }));
}

// MARK: - The prompt

void CompanionManager::presentOnboardingPrompt()
{
    // The shortcut parts are joined for display. For example, ["ctrl", "option"] becomes "ctrl +
    // option".
    const QString keys = BuddyPushToTalkShortcut::loadConfiguration().displayParts().join(QStringLiteral(" + "));
    // The wording follows the language option stored in AppBundleConfiguration at this moment, not
    // m_selectedAssistantLanguageOption.
    m_onboardingPromptFullText
        = AppBundleConfiguration::selectedAssistantLanguageOption() == AssistantLanguageOption::english
        ? QStringLiteral("press ") + keys + QStringLiteral(" and introduce yourself")
        : QStringLiteral("presiona ") + keys + QStringLiteral(" y presentate");
    // Pending hide, removal and clearing from an earlier prompt are cancelled, so they cannot hide
    // or empty this one.
    m_promptHide.reset();
    m_promptRemoval.reset();
    m_promptClearing.reset();
    setOnboardingPromptText(QString());
    setShowOnboardingPrompt(true);
    // Setting the opacity to 0 and then to 1 makes each presentation start again from transparent,
    // even when the prompt was already visible.
    setOnboardingPromptOpacity(0);
    setOnboardingPromptOpacity(1.0);
    // One character is typed every 30 ms. For example, a 30-character prompt finishes in about 0.9
    // s.
    m_promptTyping
        = ScheduledTimer(m_scheduler, m_scheduler.scheduleRepeating(30ms, this, [this] { typeNextPromptCharacter(); }));
}

void CompanionManager::typeNextPromptCharacter()
{
    // Progress is read from the length of the text already shown, so no separate counter is
    // needed.
    const qsizetype typed = m_onboardingPromptText.size();
    if (typed >= m_onboardingPromptFullText.size()) {
        m_promptTyping.reset();
        return;
    }
    // One user-visible character: a surrogate pair is typed whole.
    const qsizetype length
        = m_onboardingPromptFullText.at(typed).isHighSurrogate() && typed + 1 < m_onboardingPromptFullText.size() ? 2
                                                                                                                  : 1;
    setOnboardingPromptText(m_onboardingPromptFullText.left(typed + length));
    if (m_onboardingPromptText.size() >= m_onboardingPromptFullText.size()) {
        m_promptTyping.reset();
        // Once the whole text is shown, typing stops and the prompt stays for 10 s before hiding.
        m_promptHide = ScheduledTimer(m_scheduler, m_scheduler.schedule(10s, this, [this] { hideOnboardingPrompt(); }));
    }
}

void CompanionManager::hideOnboardingPrompt()
{
    // Hiding a prompt that is not shown does nothing.
    if (!m_showOnboardingPrompt) {
        return;
    }
    setOnboardingPromptOpacity(0);
    // Removal waits 350 ms, so the opacity animation can finish before the prompt disappears and
    // its text empties.
    m_promptRemoval = ScheduledTimer(m_scheduler, m_scheduler.schedule(350ms, this, [this] {
        setShowOnboardingPrompt(false);
        setOnboardingPromptText(QString());
    }));
}

// MARK: - The pointing demo

QCoro::Task<> CompanionManager::runOnboardingDemo(CancelToken token)
{
    // The QPointer tells whether the manager still exists after each suspension.
    QPointer<CompanionManager> self(this);
    QList<CompanionScreenCapture> captures;
    // A capture error is logged and ends the demo without pointing at anything.
    try {
        QCoro::Task<QList<CompanionScreenCapture>> capturing
            = CompanionScreenCapture::captureAllScreens(m_displays, m_screenGrabber, m_scheduler);
        captures = co_await std::move(capturing);
    } catch (const std::exception &error) {
        Log::warning(QStringLiteral("⚠️ Onboarding demo error: %1").arg(QString::fromUtf8(error.what())));
        co_return;
    }
    // Push-to-talk may have cancelled the token while the capture ran, and the manager may be
    // gone.
    if (!self || token.isCancelled()) {
        co_return;
    }
    // Only the screen that holds the cursor is sent to the model.
    const auto cursorCapture
        = std::find_if(captures.cbegin(), captures.cend(), [](const auto &capture) { return capture.isCursorScreen; });
    if (cursorCapture == captures.cend()) {
        Log::info(QStringLiteral("🎯 Onboarding demo: no cursor screen found"));
        co_return;
    }
    const CompanionScreenCapture capture = *cursorCapture;
    // The label carries the screenshot's pixel size, for example "Display (image dimensions:
    // 1920x1080 pixels)".
    const QString label = QStringLiteral("%1 (image dimensions: %2x%3 pixels)")
                              .arg(capture.label)
                              .arg(capture.screenshotWidthInPixels)
                              .arg(capture.screenshotHeightInPixels);
    const QList<ClaudeAPI::Image> images { ClaudeAPI::Image { capture.imageData, label } };
    const QString systemPrompt = demoSystemPrompt();
    const QString userPrompt = QStringLiteral("look around my screen and find something interesting to point at");
    QString reply;
    try {
        // The request has no history and passes the token, so cancelling the demo can stop the
        // stream itself.
        QCoro::Task<ClaudeAPI::Completion> request = claudeAPI().streamChatCompletion(
            {
                .images = images,
                .systemPrompt = systemPrompt,
                .conversationHistory = {},
                .userPrompt = userPrompt,
                .maxTokens = 1024,
            },
            token);
        const ClaudeAPI::Completion completion = co_await std::move(request);
        reply = completion.text;
    } catch (const std::exception &error) {
        // An error caused by cancellation ends the demo silently; only other errors are logged.
        if (token.isCancelled()) {
            co_return;
        }
        Log::warning(QStringLiteral("⚠️ Onboarding demo error: %1").arg(QString::fromUtf8(error.what())));
        co_return;
    }
    if (!self || token.isCancelled()) {
        co_return;
    }
    // The reply is parsed for a point tag. A reply with no coordinate ends the demo without moving
    // the pointer.
    const AssistantResponseParseResult parsed = AssistantResponseText::parsePointTag(reply);
    if (!parsed.coordinate) {
        Log::info(QStringLiteral("🎯 Onboarding demo: no element to point at"));
        co_return;
    }
    // The coordinate in the screenshot is converted to a global screen point through the capture
    // it came from.
    const QPointF point = capture.globalScreenPoint(parsed.coordinate->x(), parsed.coordinate->y());
    // Setting the target hands over the point, its display's frame and the text to speak.
    setPointingTarget(PointingTarget { point, capture.displayFrame, parsed.spokenText });
    Log::info(QStringLiteral("🎯 Onboarding demo: pointing at %1 — %2")
                  .arg(parsed.elementLabel.value_or(QString::fromLatin1("element")), parsed.spokenText));
}
