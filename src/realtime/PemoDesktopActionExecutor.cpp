/*
 * Decides on and runs the desktop actions the backend requests. execute groups requests by their
 * cancel token into Sessions and lets a request identical to one still being decided share that
 * one's outcome; otherwise decideAndRun checks the session's denial and launch limit, asks the
 * approval presenter when the action needs it, then runs the action. Opening and minimising an
 * application are the only actions that run. Applications are resolved from the launcher's desktop
 * entries by id or by name and matched to windows from the window list; launches are remembered by
 * time and process id, so a repeated open brings forward what is already starting.
 */
#include "realtime/PemoDesktopActionExecutor.h"

#include "core/OneShot.h"
#include "platform/ApplicationLauncher.h"
#include "platform/WindowList.h"
#include "realtime/PemoDesktopActionApprovalPresenter.h"
#include "realtime/PemoDesktopActionExecutionError.h"
#include "services/AppBundleConfiguration.h"

#include <algorithm>

using Code = PemoDesktopActionExecutionError::Code;
using Answer = PemoDesktopActionApprovalAnswer;

namespace {

QString trimmed(const std::optional<QString> &text)
{
    return text ? text->trimmed() : QString();
}

QString withoutSuffix(const QString &desktopFileId)
{
    static const QString suffix = QStringLiteral(".desktop");
    // For example "org.example.Editor.desktop" gives "org.example.Editor"; an id without the
    // suffix comes back unchanged.
    return desktopFileId.endsWith(suffix) ? desktopFileId.chopped(suffix.size()) : desktopFileId;
}

bool isApplicationAction(PemoDesktopActionType type)
{
    return type == PemoDesktopActionType::openApplication || type == PemoDesktopActionType::minimizeApplication;
}

} // namespace

// What the executor knows of one session: its open questions, its launches, its identical requests in flight and
// whether the user denied it all.
struct PemoDesktopActionExecutor::Session {
    // The session's identity: sessionFor finds a session by comparing this token with the
    // caller's.
    CancelToken token;
    bool deniedAll = false;
    // One child token per question on screen or waiting; cancelling one withdraws its question.
    std::vector<CancelToken> openQuestions;
    std::vector<Scheduler::Duration> launches;
    QHash<QString, std::shared_ptr<Shared>> inFlight;

    // sessionFor drops idle sessions; a session whose user denied it all is never idle, so the
    // denial keeps holding for later requests under the same token.
    bool isIdle() const { return !deniedAll && openQuestions.empty() && launches.empty() && inFlight.isEmpty(); }
};

// The outcome of a request that later identical ones wait for. Held by the first request's task too, so the others
// are answered even when the executor goes away first.
struct PemoDesktopActionExecutor::Shared {
    std::vector<OneShot<PemoDesktopActionResultPayload>> followers;

    void settle(const PemoDesktopActionResultPayload &result)
    {
        // The list is emptied as it is read, so a second settle finds no followers and answers
        // nobody twice.
        for (const OneShot<PemoDesktopActionResultPayload> &follower : std::exchange(followers, {})) {
            follower.settle(result);
        }
    }
};

PemoDesktopActionExecutor::PemoDesktopActionExecutor(ApplicationLauncher *applications, WindowList *windows,
    PemoDesktopActionApprovalPresenter *approval, Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_applications(applications)
    , m_windows(windows)
    , m_approval(approval)
    , m_scheduler(scheduler)
{
}

PemoDesktopActionExecutor::~PemoDesktopActionExecutor() = default;

bool PemoDesktopActionExecutor::requiresApproval(const PemoDesktopActionRequest &request)
{
    switch (request.actionType) {
    case PemoDesktopActionType::point:
    case PemoDesktopActionType::readAccessibility:
    case PemoDesktopActionType::captureScreen:
        // Pointing, reading accessibility and capturing the screen ask only when the request is
        // flagged or its risk level demands it; the input and application actions listed below,
        // and any type not listed, fall through to always asking.
        return request.requiresApproval || riskRequiresApproval(request.riskLevel);
    case PemoDesktopActionType::moveMouse:
    case PemoDesktopActionType::click:
    case PemoDesktopActionType::doubleClick:
    case PemoDesktopActionType::rightClick:
    case PemoDesktopActionType::typeText:
    case PemoDesktopActionType::pressKey:
    case PemoDesktopActionType::scroll:
    case PemoDesktopActionType::openApplication:
    case PemoDesktopActionType::minimizeApplication:
        break;
    }
    return true;
}

std::shared_ptr<PemoDesktopActionExecutor::Session> PemoDesktopActionExecutor::sessionFor(const CancelToken &token)
{
    // Sessions that ended, and those that hold nothing worth remembering, are forgotten.
    const Scheduler::Duration now = m_scheduler.monotonicNow();
    for (const std::shared_ptr<Session> &session : m_sessions) {
        // Launch times older than launchRateWindow are dropped first, so a session whose only
        // content was old launches counts as idle in the next step.
        std::erase_if(session->launches, [&](Scheduler::Duration at) { return now - at >= launchRateWindow; });
    }
    std::erase_if(m_sessions, [&](const std::shared_ptr<Session> &session) {
        // The caller's own session stays even when idle, so it is found below rather than replaced
        // by a fresh one.
        return session->token.isCancelled() || (session->isIdle() && !(session->token == token));
    });
    const auto known = std::find_if(m_sessions.begin(), m_sessions.end(),
        [&](const std::shared_ptr<Session> &session) { return session->token == token; });
    if (known != m_sessions.end()) {
        return *known;
    }
    auto session = std::make_shared<Session>();
    session->token = token;
    m_sessions.push_back(session);
    return session;
}

QString PemoDesktopActionExecutor::requestKey(const PemoDesktopActionRequest &request) const
{
    const QString type = rawValue(request.actionType);
    if (isApplicationAction(request.actionType)) {
        try {
            // Application actions are keyed by type and resolved desktop id, so asking once by
            // name and once by bundle id for the same entry gives one key and one question.
            return type + u'\n' + resolveApplication(request.payload).application.id;
        } catch (const PemoDesktopActionExecutionError &) {
            // An unresolvable request is keyed by its trimmed bundle id and its case-folded name,
            // so names differing only in case still count as the same request.
            return type + QStringLiteral("\n\n") + trimmed(request.payload.bundleId) + u'\n'
                + trimmed(request.payload.appName).toCaseFolded();
        }
    }
    // Any other action is keyed by its whole JSON form without the id: two requests differing only
    // in id are the same request.
    JSONValue::Object form = request.jsonObject();
    form.remove(QStringLiteral("id"));
    try {
        return QString::fromUtf8(JSONValue::jsonData(form));
    } catch (const JSONValue::SerializationError &) {
        return type + QStringLiteral("\n\n\n") + request.id; // a number that is not finite: only its own id
    }
}

QCoro::Task<PemoDesktopActionResultPayload> PemoDesktopActionExecutor::execute(
    PemoDesktopActionRequest request, CancelToken token)
{
    PemoDesktopActionResultPayload result;
    result.requestId = request.id;
    if (token.isCancelled()) {
        result.error = cancellationText;
        co_return result;
    }
    const std::shared_ptr<Session> session = sessionFor(token);
    const QString key = requestKey(request);
    // The follower waits for the first request's result, which carries the first request's id, so
    // its own id is put back afterwards.
    if (const std::shared_ptr<Shared> first = session->inFlight.value(key)) {
        // The same as one still being decided: it gets that one's outcome, under its own id.
        const OneShot<PemoDesktopActionResultPayload> outcome;
        first->followers.push_back(outcome);
        result = co_await outcome;
        result.requestId = request.id;
        co_return result;
    }
    const auto shared = std::make_shared<Shared>();
    // Registered before the question is asked, so identical requests arriving while the dialog is
    // open join this one instead of asking again.
    session->inFlight.insert(key, shared);
    QCoro::Task<PemoDesktopActionResultPayload> running = decideAndRun(request, token, session);
    result = co_await std::move(running);
    // The session outlives the executor here when the executor went away: it is held by this task.
    if (session->inFlight.value(key) == shared) {
        session->inFlight.remove(key);
    }
    shared->settle(result);
    co_return result;
}

QCoro::Task<PemoDesktopActionResultPayload> PemoDesktopActionExecutor::decideAndRun(
    PemoDesktopActionRequest request, CancelToken token, std::shared_ptr<Session> session)
{
    // The executor may be destroyed while a question is open; the QPointer tells after the await
    // whether it still exists, while the session stays reachable through the shared_ptr.
    QPointer<PemoDesktopActionExecutor> self(this);
    PemoDesktopActionResultPayload result;
    result.requestId = request.id;
    const auto unrun = [&result](const QString &reason) {
        result.approved = false;
        result.executed = false;
        result.error = reason;
        return result;
    };
    if (session->deniedAll) {
        co_return unrun(sessionDeniedText);
    }
    // The limit refuses only an open that would start a process: an application already running,
    // or launched within launchGracePeriod, is just brought forward, which the limit does not
    // restrict.
    if (request.actionType == PemoDesktopActionType::openApplication && !mayLaunch(*session)
        && wouldLaunch(request.payload)) {
        co_return unrun(launchLimitText); // no question whose answer could not be honoured
    }
    if (requiresApproval(request)) {
        // Beyond maximumOpenQuestionsPerSession questions on screen or waiting, a request is
        // refused without a dialog.
        if (std::ssize(session->openQuestions) >= maximumOpenQuestionsPerSession) {
            co_return unrun(questionLimitText);
        }
        // The child token is kept in openQuestions so that a deny-all answer to another question
        // of the session can cancel this one.
        const CancelToken question = token.child();
        session->openQuestions.push_back(question);
        QCoro::Task<Answer> asking = confirmDesktopAction(request, question);
        const Answer answer = co_await std::move(asking);
        // Removed whatever the answer was, so openQuestions holds only questions still shown or
        // waiting.
        std::erase(session->openQuestions, question);
        // A cancelled session or an executor that went away reports cancellation, even if the user
        // allowed.
        if (!self || token.isCancelled()) {
            co_return unrun(cancellationText);
        }
        // With three questions open, "Deny all" on one marks the session and withdraws the other
        // two; all three then report sessionDeniedText, and later requests of the session stop at
        // the first check without a dialog.
        if (answer == Answer::deniedForSession && !session->deniedAll) {
            session->deniedAll = true;
            // The session's other questions go too; each is answered as the session's.
            for (const CancelToken &other : std::exchange(session->openQuestions, {})) {
                other.cancel();
            }
        }
        // Also reached by a question withdrawn through another question's deny-all, since
        // deniedAll was already set when it resumed.
        if (session->deniedAll) {
            co_return unrun(sessionDeniedText);
        }
        if (answer == Answer::unanswered) {
            co_return unrun(unansweredText);
        }
        // Whatever else is not an allow, such as Cancel, Escape, closing the dialog, withdrawal or
        // having no presenter, ends as a rejection.
        if (answer != Answer::allowed) {
            co_return unrun(rejectionText);
        }
    }
    result.approved = true;
    try {
        switch (request.actionType) {
        case PemoDesktopActionType::openApplication:
            // The session is passed so this launch counts toward its limit; the public
            // openApplication passes none and skips the limit.
            result.result = open(request.payload, session.get());
            break;
        case PemoDesktopActionType::minimizeApplication:
            result.result = minimizeApplication(request.payload);
            break;
        default:
            // An approved action of any other type is reported approved but not executed, with the
            // unsupported-action sentence.
            throw PemoDesktopActionExecutionError(Code::unsupportedAction);
        }
        result.executed = true;
    } catch (const PemoDesktopActionExecutionError &error) {
        result.executed = false;
        result.error = error.description();
    }
    co_return result;
}

QCoro::Task<Answer> PemoDesktopActionExecutor::confirmDesktopAction(PemoDesktopActionRequest request, CancelToken token)
{
    // Without a presenter no dialog can be shown, so the answer is denial.
    if (!m_approval || token.isCancelled()) {
        co_return Answer::denied;
    }
    // The dialog names what would really be opened or minimised, whatever the description says.
    std::optional<QString> applicationName;
    if (isApplicationAction(request.actionType)) {
        try {
            // The resolved entry's name is used when resolution succeeds; otherwise the requested
            // name, or the bundle id when no name was given.
            applicationName = resolveApplication(request.payload).application.name;
        } catch (const PemoDesktopActionExecutionError &) {
            const QString requested = trimmed(request.payload.appName);
            applicationName = requested.isEmpty() ? trimmed(request.payload.bundleId) : requested;
        }
    }
    const PemoDesktopActionApprovalPrompt prompt = PemoDesktopActionApprovalPrompt::make(
        request, applicationName, AppBundleConfiguration::selectedAssistantLanguageOption());
    QCoro::Task<Answer> asking = m_approval->requestApproval(prompt, token);
    const Answer answer = co_await std::move(asking);
    co_return answer;
}

bool PemoDesktopActionExecutor::ownsWindow(const DesktopApplication &application, const WindowListEntry &window) const
{
    // What the window says of itself counts first: the application id a toolkit sets names its desktop entry.
    if (window.applicationId && !window.applicationId->isEmpty()) {
        // For example a window whose application id is "org.example.editor" belongs to the entry
        // "org.example.Editor.desktop", since the comparison ignores case and the suffix.
        if (window.applicationId->compare(withoutSuffix(application.id), Qt::CaseInsensitive) == 0) {
            return true;
        }
        // A window whose application id names another known entry is that entry's; the process and
        // class checks are not tried for it.
        if (m_applications && m_applications->desktopApplication(*window.applicationId)) {
            return false; // another entry's window
        }
    }
    // Then the process: one we started belongs to the entry we started it for.
    if (window.processId) {
        // Searched from the newest launch, since process ids are reused: the latest launch
        // recorded with that process id decides.
        const auto started = std::find_if(m_launchedProcesses.crbegin(), m_launchedProcesses.crend(),
            [&](const auto &process) { return process.first == *window.processId; });
        if (started != m_launchedProcesses.crend()) {
            return started->second == application.id;
        }
    }
    // Last, the window class names the entry lists.
    return std::any_of(application.windowClasses.begin(), application.windowClasses.end(),
        [&](const QString &name) { return window.hasClass(name); });
}

ResolvedPemoApplication PemoDesktopActionExecutor::withWindows(const DesktopApplication &application) const
{
    ResolvedPemoApplication resolved;
    resolved.displayName = application.name;
    resolved.bundleIdentifier = application.id;
    resolved.application = application;
    if (!m_windows) {
        return resolved;
    }
    const std::optional<QList<WindowListEntry>> windows = m_windows->windows();
    for (const WindowListEntry &window : windows.value_or(QList<WindowListEntry>())) {
        // Only ordinary windows that are not desktop elements count; runningWindows includes
        // minimised ones, visibleWindows only those on the screen.
        if (!window.isOrdinary || window.isDesktopElement || !ownsWindow(application, window)) {
            continue;
        }
        resolved.runningWindows.append(window.windowId);
        if (window.isOnScreen) {
            resolved.visibleWindows.append(window.windowId);
        }
    }
    return resolved;
}

ResolvedPemoApplication PemoDesktopActionExecutor::resolveApplication(const PemoDesktopActionPayload &payload) const
{
    if (!m_applications) {
        throw PemoDesktopActionExecutionError(Code::applicationNotFound);
    }
    // By desktop-file id: only a valid id is ever looked up.
    const QString bundleID = trimmed(payload.bundleId);
    // An id that does not normalise is never looked up; resolution then falls back to the name.
    if (const std::optional<QString> id = DesktopApplication::normalizedId(bundleID)) {
        if (const std::optional<DesktopApplication> application = m_applications->desktopApplication(*id)) {
            ResolvedPemoApplication resolved = withWindows(*application);
            if (resolved.displayName.isEmpty()) {
                resolved.displayName = bundleID;
            }
            // When the entry is not running, the requested name, if given, is what gets shown.
            if (!resolved.isRunning() && payload.appName) {
                resolved.displayName = *payload.appName;
            }
            return resolved;
        }
    }
    // By name: a running entry whose name or id matches first, then any entry of that name.
    const QString name = trimmed(payload.appName);
    if (!name.isEmpty()) {
        const QList<DesktopApplication> applications = m_applications->desktopApplications();
        const auto namedAs = [&name](const DesktopApplication &application) {
            return application.name.trimmed().compare(name, Qt::CaseInsensitive) == 0;
        };
        // The first pass wants a running entry whose name or id (with or without ".desktop")
        // matches, so "editor" finds "editor.desktop" when it has windows; the second pass takes
        // the first entry with that name even if not running, and an id match alone is not enough
        // there.
        for (const DesktopApplication &application : applications) {
            const bool idMatches = application.id.compare(name, Qt::CaseInsensitive) == 0
                || withoutSuffix(application.id).compare(name, Qt::CaseInsensitive) == 0;
            if (!namedAs(application) && !idMatches) {
                continue;
            }
            ResolvedPemoApplication resolved = withWindows(application);
            if (resolved.isRunning()) {
                if (resolved.displayName.isEmpty()) {
                    resolved.displayName = name;
                }
                return resolved;
            }
        }
        for (const DesktopApplication &application : applications) {
            if (namedAs(application)) {
                return withWindows(application);
            }
        }
    }
    throw PemoDesktopActionExecutionError(Code::applicationNotFound);
}

JSONValue::Object PemoDesktopActionExecutor::resultMembers(const ResolvedPemoApplication &resolved)
{
    // A running application is reported under its entry's name; otherwise under displayName, which
    // may be the requested name.
    const QString name = resolved.isRunning() && !resolved.application.name.isEmpty() ? resolved.application.name
                                                                                      : resolved.displayName;
    return {
        { QStringLiteral("ok"), JSONValue::boolean(true) },
        { QStringLiteral("bundleId"), JSONValue::string(resolved.bundleIdentifier.value_or(QString())) },
        { QStringLiteral("appName"), JSONValue::string(name) },
    };
}

JSONValue::Object PemoDesktopActionExecutor::openApplication(const PemoDesktopActionPayload &payload)
{
    return open(payload, nullptr);
}

bool PemoDesktopActionExecutor::wasLaunchedRecently(const QString &desktopFileId)
{
    const Scheduler::Duration now = m_scheduler.monotonicNow();
    // Launches older than launchGracePeriod are forgotten; a more recent one counts as an
    // application still starting.
    m_launchedAt.removeIf([&](const auto &launched) { return now - launched.value() >= launchGracePeriod; });
    return m_launchedAt.contains(desktopFileId);
}

bool PemoDesktopActionExecutor::wouldLaunch(const PemoDesktopActionPayload &payload)
{
    try {
        const ResolvedPemoApplication resolved = resolveApplication(payload);
        // An unresolvable request is not a launch, so the limit does not refuse it; open then
        // fails with "not found" instead.
        return !resolved.isRunning() && !wasLaunchedRecently(resolved.application.id);
    } catch (const PemoDesktopActionExecutionError &) {
        return false;
    }
}

bool PemoDesktopActionExecutor::mayLaunch(const Session &session) const
{
    const Scheduler::Duration now = m_scheduler.monotonicNow();
    // Counts this session's launches inside launchRateWindow; it may launch while the count is
    // below maximumLaunchesPerWindow.
    return std::count_if(session.launches.begin(), session.launches.end(), [&](Scheduler::Duration at) {
        return now - at < launchRateWindow;
    }) < maximumLaunchesPerWindow;
}

JSONValue::Object PemoDesktopActionExecutor::open(const PemoDesktopActionPayload &payload, Session *session)
{
    const ResolvedPemoApplication resolved = resolveApplication(payload);
    JSONValue::Object result = resultMembers(resolved);
    if (resolved.isRunning()) {
        // Minimised windows come back first, back to front, then the front one is brought forward.
        for (auto window = resolved.runningWindows.crbegin(); window != resolved.runningWindows.crend(); ++window) {
            if (!resolved.visibleWindows.contains(*window)) {
                m_windows->activateWindow(*window);
            }
        }
        m_windows->activateWindow(resolved.runningWindows.first());
        result.insert(QStringLiteral("alreadyRunning"), JSONValue::boolean(true));
        return result;
    }
    const QString id = resolved.application.id;
    if (wasLaunchedRecently(id)) {
        // Still starting: its window takes the focus as it appears.
        result.insert(QStringLiteral("alreadyRunning"), JSONValue::boolean(true));
        return result;
    }
    // Checked again here because decideAndRun's check came before the question, and other launches
    // of the session may have reached the limit during the wait.
    if (session && !mayLaunch(*session)) {
        throw PemoDesktopActionExecutionError::launchRefused(launchLimitText);
    }
    std::optional<qint64> processId;
    // The launcher's failure text becomes the action's error as it stands.
    if (const std::optional<QString> failure = m_applications->launchDesktopApplication(id, &processId)) {
        throw PemoDesktopActionExecutionError::launchRefused(*failure);
    }
    // Remembered both for the grace period that makes a repeated open report alreadyRunning and,
    // below, for the session's launch limit.
    m_launchedAt.insert(id, m_scheduler.monotonicNow());
    if (processId) {
        // Only the latest few: a process id is reused once its process has ended.
        m_launchedProcesses.emplace_back(*processId, id);
        // The oldest launch is forgotten once more than maximumRememberedProcesses are kept.
        if (m_launchedProcesses.size() > maximumRememberedProcesses) {
            m_launchedProcesses.pop_front();
        }
    }
    if (session) {
        session->launches.push_back(m_scheduler.monotonicNow());
    }
    // A new window takes the focus from the window manager as it appears.
    result.insert(QStringLiteral("alreadyRunning"), JSONValue::boolean(false));
    return result;
}

JSONValue::Object PemoDesktopActionExecutor::minimizeApplication(const PemoDesktopActionPayload &payload)
{
    const ResolvedPemoApplication resolved = resolveApplication(payload);
    if (!resolved.isRunning()) {
        throw PemoDesktopActionExecutionError(Code::applicationNotRunning);
    }
    // Only windows on the screen are minimised; the first failure stops the loop, and windows
    // minimised before it stay minimised.
    for (const quint32 window : resolved.visibleWindows) {
        if (!m_windows->minimizeWindow(window)) {
            throw PemoDesktopActionExecutionError(Code::minimizeFailed);
        }
    }
    JSONValue::Object result = resultMembers(resolved);
    result.insert(QStringLiteral("method"), JSONValue::string(QStringLiteral("hide")));
    return result;
}
