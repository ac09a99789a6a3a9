#pragma once

#include "core/CancelToken.h"
#include "core/Scheduler.h"
#include "realtime/JSONValue.h"
#include "realtime/PemoDesktopActionApprovalAnswer.h"
#include "realtime/PemoDesktopActionPayload.h"
#include "realtime/PemoDesktopActionRequest.h"
#include "realtime/PemoDesktopActionResultPayload.h"
#include "realtime/ResolvedPemoApplication.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class ApplicationLauncher;
class PemoDesktopActionApprovalPresenter;
class WindowList;
struct WindowListEntry;

// Carries out one desktop action the realtime assistant requested and describes the outcome for the backend. Two
// actions are carried out: opening an application and minimising one. Applications are found only in the
// desktop-entry database, by a valid desktop-file id or by their exact name (letter case aside) among the entries
// shown to the user; no text from a request ever becomes a command, a path, a URL or an argument. Their windows
// come from the window list, and the window manager is asked to restore, activate or minimise them. Main thread.
//
// The user decides, and a flood of requests cannot decide for them. Every action that starts a program or acts on
// the user's windows or input is asked about, whatever risk class the request claims; a request may only ask for
// more caution. A session (the cancel token its requests carry) has at most a few questions open at a time, and
// its identical requests share one question and one outcome; an application launched a moment ago counts as
// running, so it is never started twice; a session's launches are rate-limited; "Deny all" refuses the rest of the
// session. Refusals answer the request with their reason.
class PemoDesktopActionExecutor : public QObject
{
    Q_OBJECT

public:
    static inline const QString rejectionText = QStringLiteral("The user rejected this desktop action.");
    static inline const QString unansweredText
        = QStringLiteral("The user did not answer in time, so this desktop action was not carried out.");
    // A request whose session ended, or whose owner went away, before it ran.
    static inline const QString cancellationText = QStringLiteral("The desktop action was cancelled.");
    static inline const QString sessionDeniedText
        = QStringLiteral("The user rejected every desktop action of this session.");
    static inline const QString questionLimitText
        = QStringLiteral("Too many desktop actions are already waiting for the user's answer.");
    static inline const QString launchLimitText
        = QStringLiteral("Pemo already opened too many applications in a short time.");

    // Questions of one session on screen or waiting at once; more are refused.
    static constexpr int maximumOpenQuestionsPerSession = 3;
    // An entry started this recently counts as running, whether or not its window is there yet.
    static constexpr std::chrono::seconds launchGracePeriod { 10 };
    // Launches one session may make within launchRateWindow.
    static constexpr int maximumLaunchesPerWindow = 4;
    static constexpr std::chrono::seconds launchRateWindow { 60 };

    // Any of the three may be absent: no launcher finds no application, no window list sees none running, no
    // presenter never allows anything that needs approval.
    PemoDesktopActionExecutor(ApplicationLauncher *applications, WindowList *windows,
        PemoDesktopActionApprovalPresenter *approval, Scheduler &scheduler, QObject *parent = nullptr);
    ~PemoDesktopActionExecutor() override;

    // Whether the user must allow the request: always for actions that start programs or act on windows or input,
    // else when the request or its risk class asks for it.
    static bool requiresApproval(const PemoDesktopActionRequest &request);

    // Never fails: every outcome is a result. `token` stands for the request's session. Cancelling it before the
    // action ran ends it unrun, answered with cancellationText; a question still on screen is withdrawn. The
    // executor may be destroyed meanwhile.
    QCoro::Task<PemoDesktopActionResultPayload> execute(PemoDesktopActionRequest request, CancelToken token = {});
    // The user's answer. The dialog names the application the request would act on.
    QCoro::Task<PemoDesktopActionApprovalAnswer> confirmDesktopAction(
        PemoDesktopActionRequest request, CancelToken token = {});

    // Throw PemoDesktopActionExecutionError.
    ResolvedPemoApplication resolveApplication(const PemoDesktopActionPayload &payload) const;
    JSONValue::Object openApplication(const PemoDesktopActionPayload &payload);
    JSONValue::Object minimizeApplication(const PemoDesktopActionPayload &payload);

private:
    struct Session;
    struct Shared;

    std::shared_ptr<Session> sessionFor(const CancelToken &token);
    // What makes two requests of a session the same: their action and what it acts on.
    QString requestKey(const PemoDesktopActionRequest &request) const;
    QCoro::Task<PemoDesktopActionResultPayload> decideAndRun(
        PemoDesktopActionRequest request, CancelToken token, std::shared_ptr<Session> session);
    // Opening within the session's launch budget (no session: no budget).
    JSONValue::Object open(const PemoDesktopActionPayload &payload, Session *session);
    bool mayLaunch(const Session &session) const;
    // Opening it would start a program: it is found, not running and not just started.
    bool wouldLaunch(const PemoDesktopActionPayload &payload);
    bool wasLaunchedRecently(const QString &desktopFileId);
    // The entry with its windows, or none when it shows none.
    ResolvedPemoApplication withWindows(const DesktopApplication &application) const;
    bool ownsWindow(const DesktopApplication &application, const WindowListEntry &window) const;
    static JSONValue::Object resultMembers(const ResolvedPemoApplication &resolved);

    ApplicationLauncher *m_applications;
    QPointer<WindowList> m_windows;
    PemoDesktopActionApprovalPresenter *m_approval;
    Scheduler &m_scheduler;
    std::vector<std::shared_ptr<Session>> m_sessions;
    // Desktop-file id to when it was last started, in any session.
    QHash<QString, Scheduler::Duration> m_launchedAt;
    // Processes we started, oldest first, with the desktop-file id each was started for.
    static constexpr std::size_t maximumRememberedProcesses = 32;
    std::deque<std::pair<qint64, QString>> m_launchedProcesses;
};
