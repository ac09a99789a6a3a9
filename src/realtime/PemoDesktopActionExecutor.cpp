#include "realtime/PemoDesktopActionExecutor.h"

#include "platform/ApplicationLauncher.h"
#include "platform/WindowList.h"
#include "realtime/PemoDesktopActionApprovalPresenter.h"
#include "realtime/PemoDesktopActionExecutionError.h"
#include "services/AppBundleConfiguration.h"

using Code = PemoDesktopActionExecutionError::Code;

namespace {

QString trimmed(const std::optional<QString> &text)
{
    return text ? text->trimmed() : QString();
}

QString withoutSuffix(const QString &desktopFileId)
{
    static const QString suffix = QStringLiteral(".desktop");
    return desktopFileId.endsWith(suffix) ? desktopFileId.chopped(suffix.size()) : desktopFileId;
}

bool isApplicationAction(PemoDesktopActionType type)
{
    return type == PemoDesktopActionType::openApplication || type == PemoDesktopActionType::minimizeApplication;
}

} // namespace

PemoDesktopActionExecutor::PemoDesktopActionExecutor(ApplicationLauncher *applications, WindowList *windows,
    PemoDesktopActionApprovalPresenter *approval, QObject *parent)
    : QObject(parent)
    , m_applications(applications)
    , m_windows(windows)
    , m_approval(approval)
{
}

QCoro::Task<PemoDesktopActionResultPayload> PemoDesktopActionExecutor::execute(
    PemoDesktopActionRequest request, CancelToken token)
{
    QPointer<PemoDesktopActionExecutor> self(this);
    PemoDesktopActionResultPayload result;
    result.requestId = request.id;
    const auto unrun = [&result](const QString &reason) {
        result.approved = false;
        result.executed = false;
        result.error = reason;
        return result;
    };
    if (token.isCancelled()) {
        co_return unrun(cancellationText);
    }
    if (request.requiresApproval) {
        QCoro::Task<bool> asking = confirmDesktopAction(request, token);
        const bool allowed = co_await std::move(asking);
        if (!self || token.isCancelled()) {
            co_return unrun(cancellationText);
        }
        if (!allowed) {
            co_return unrun(rejectionText);
        }
    }
    result.approved = true;
    try {
        switch (request.actionType) {
        case PemoDesktopActionType::openApplication:
            result.result = openApplication(request.payload);
            break;
        case PemoDesktopActionType::minimizeApplication:
            result.result = minimizeApplication(request.payload);
            break;
        default:
            throw PemoDesktopActionExecutionError(Code::unsupportedAction);
        }
        result.executed = true;
    } catch (const PemoDesktopActionExecutionError &error) {
        result.executed = false;
        result.error = error.description();
    }
    co_return result;
}

QCoro::Task<bool> PemoDesktopActionExecutor::confirmDesktopAction(PemoDesktopActionRequest request, CancelToken token)
{
    if (!m_approval || token.isCancelled()) {
        co_return false;
    }
    // The dialog names what would really be opened or minimised, whatever the description says.
    std::optional<QString> applicationName;
    if (isApplicationAction(request.actionType)) {
        try {
            applicationName = resolveApplication(request.payload).application.name;
        } catch (const PemoDesktopActionExecutionError &) {
            const QString requested = trimmed(request.payload.appName);
            applicationName = requested.isEmpty() ? trimmed(request.payload.bundleId) : requested;
        }
    }
    const PemoDesktopActionApprovalPrompt prompt = PemoDesktopActionApprovalPrompt::make(
        request, applicationName, AppBundleConfiguration::selectedAssistantLanguageOption());
    QCoro::Task<bool> asking = m_approval->requestApproval(prompt, token);
    const bool allowed = co_await std::move(asking);
    co_return allowed;
}

ResolvedPemoApplication PemoDesktopActionExecutor::withWindows(const DesktopApplication &application) const
{
    ResolvedPemoApplication resolved;
    resolved.displayName = application.name;
    resolved.bundleIdentifier = application.id;
    resolved.application = application;
    // No classes would mean every window: such an entry is never seen running.
    if (!m_windows || application.windowClasses.isEmpty()) {
        return resolved;
    }
    const std::optional<QList<WindowListEntry>> windows = m_windows->windows(application.windowClasses);
    for (const WindowListEntry &window : windows.value_or(QList<WindowListEntry>())) {
        if (!window.isOrdinary || window.isDesktopElement) {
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
    if (const std::optional<QString> id = DesktopApplication::normalizedId(bundleID)) {
        if (const std::optional<DesktopApplication> application = m_applications->desktopApplication(*id)) {
            ResolvedPemoApplication resolved = withWindows(*application);
            if (resolved.displayName.isEmpty()) {
                resolved.displayName = bundleID;
            }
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
    if (const std::optional<QString> failure = m_applications->launchDesktopApplication(resolved.application.id)) {
        throw PemoDesktopActionExecutionError::launchRefused(*failure);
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
    for (const quint32 window : resolved.visibleWindows) {
        if (!m_windows->minimizeWindow(window)) {
            throw PemoDesktopActionExecutionError(Code::minimizeFailed);
        }
    }
    JSONValue::Object result = resultMembers(resolved);
    result.insert(QStringLiteral("method"), JSONValue::string(QStringLiteral("hide")));
    return result;
}
