#pragma once

#include <QString>

#include <stdexcept>

// The screen capture's own failures, in the domain "CompanionScreenCapture"; what() is the description shown to
// analytics and logs. Failures of the windowing system come through unchanged as ScreenGrabError.
class CompanionScreenCaptureError : public std::runtime_error
{
public:
    enum Code { noDisplayAvailable = -1, noScreenCaptured = -2 };

    CompanionScreenCaptureError(Code code, const QString &description)
        : std::runtime_error(description.toStdString())
        , m_code(code)
    {
    }

    static QString domain() { return QStringLiteral("CompanionScreenCapture"); }
    Code code() const { return m_code; }
    QString localizedDescription() const { return QString::fromUtf8(what()); }

private:
    Code m_code;
};
