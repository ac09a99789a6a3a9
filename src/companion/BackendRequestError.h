#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// A failed backend request: the component's domain ("ClaudeAPI", "ElevenLabsTTS", or "Network" for a transfer
// error), a code (-1 for an invalid response, the HTTP status for an answer outside 2xx, the transport's error
// number) and the text the caller may show.
class BackendRequestError : public std::exception
{
public:
    BackendRequestError(QString domain, int code, QString description)
        : m_domain(std::move(domain))
        , m_code(code)
        , m_description(std::move(description))
        , m_what(m_description.toUtf8())
    {
    }

    const QString &domain() const { return m_domain; }
    int code() const { return m_code; }
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_domain;
    int m_code;
    QString m_description;
    QByteArray m_what;
};

// The caller cancelled the request (its CancelToken) before it completed; nothing further happened.
class BackendRequestCancelled : public std::exception
{
public:
    const char *what() const noexcept override { return "cancelled"; }
};
