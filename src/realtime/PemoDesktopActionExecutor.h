#pragma once

#include "core/CancelToken.h"
#include "realtime/JSONValue.h"
#include "realtime/PemoDesktopActionPayload.h"
#include "realtime/PemoDesktopActionRequest.h"
#include "realtime/PemoDesktopActionResultPayload.h"
#include "realtime/ResolvedPemoApplication.h"

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <optional>

class ApplicationLauncher;
class PemoDesktopActionApprovalPresenter;
class WindowList;

// Carries out one desktop action the realtime assistant requested and describes the outcome for the backend. When
// the request requires it, the user is asked first. Two actions are carried out: opening an application and
// minimising one. Applications are found only in the desktop-entry database, by a valid desktop-file id or by their
// exact name (letter case aside) among the entries shown to the user; no text from a request ever becomes a
// command, a path, a URL or an argument. Their windows come from the window list, and the window manager is asked
// to restore, activate or minimise them. Holds no state between requests. Main thread.
class PemoDesktopActionExecutor : public QObject
{
    Q_OBJECT

public:
    static inline const QString rejectionText = QStringLiteral("The user rejected this desktop action.");
    // A request whose session ended, or whose owner went away, before it ran.
    static inline const QString cancellationText = QStringLiteral("The desktop action was cancelled.");

    // Any of the three may be absent: no launcher finds no application, no window list sees none running, no
    // presenter never allows anything that needs approval.
    PemoDesktopActionExecutor(ApplicationLauncher *applications, WindowList *windows,
        PemoDesktopActionApprovalPresenter *approval, QObject *parent = nullptr);

    // Never fails: every outcome is a result. Cancelling `token` before the action ran ends it unrun, answered
    // with cancellationText; a question still on screen is withdrawn. The executor may be destroyed meanwhile.
    QCoro::Task<PemoDesktopActionResultPayload> execute(PemoDesktopActionRequest request, CancelToken token = {});
    // True when the user allowed the request. The dialog names the application the request would act on.
    QCoro::Task<bool> confirmDesktopAction(PemoDesktopActionRequest request, CancelToken token = {});

    // Throw PemoDesktopActionExecutionError.
    ResolvedPemoApplication resolveApplication(const PemoDesktopActionPayload &payload) const;
    JSONValue::Object openApplication(const PemoDesktopActionPayload &payload);
    JSONValue::Object minimizeApplication(const PemoDesktopActionPayload &payload);

private:
    // The entry with its windows, or none when it shows none.
    ResolvedPemoApplication withWindows(const DesktopApplication &application) const;
    static JSONValue::Object resultMembers(const ResolvedPemoApplication &resolved);

    ApplicationLauncher *m_applications;
    QPointer<WindowList> m_windows;
    PemoDesktopActionApprovalPresenter *m_approval;
};
