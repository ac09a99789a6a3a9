#pragma once

#include <QString>

#include <stdexcept>

// Why a desktop action did not run: one of the executor's own failures with its fixed sentence, or the platform's
// reason a launch failed. The sentences go to the backend in the action's result.
class PemoDesktopActionExecutionError : public std::runtime_error
{
public:
    enum class Code { unsupportedAction, applicationNotFound, applicationNotRunning, launchFailed, minimizeFailed };

    explicit PemoDesktopActionExecutionError(Code code)
        : PemoDesktopActionExecutionError(code, description(code))
    {
    }
    // A launch the platform refused, with its reason.
    static PemoDesktopActionExecutionError launchRefused(const QString &reason)
    {
        return PemoDesktopActionExecutionError(Code::launchFailed, reason);
    }

    Code code() const { return m_code; }
    QString description() const { return m_description; }

    static QString description(Code code)
    {
        switch (code) {
        case Code::unsupportedAction:
            return QStringLiteral("This desktop action is not supported in Pemo yet.");
        case Code::applicationNotFound:
            return QStringLiteral("Pemo could not find that application on this Mac.");
        case Code::applicationNotRunning:
            return QStringLiteral("That application is not running right now.");
        case Code::launchFailed:
            return QStringLiteral("Pemo failed to open the requested application.");
        case Code::minimizeFailed:
            return QStringLiteral("Pemo failed to minimize the requested application.");
        }
        return {};
    }

private:
    PemoDesktopActionExecutionError(Code code, const QString &text)
        : std::runtime_error(text.toStdString())
        , m_code(code)
        , m_description(text)
    {
    }

    Code m_code;
    QString m_description;
};
