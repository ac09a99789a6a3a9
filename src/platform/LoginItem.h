#pragma once

#include <QString>

#include <optional>

// The application's entry among the programs the desktop starts at login.
class LoginItem
{
public:
    enum class Status {
        notRegistered,
        enabled,
        requiresApproval, // present, but switched off by the user in the desktop's start-up settings
        notFound, // the application to start cannot be located
    };

    // The argument the desktop starts the application with at login, so that it can tell that start from one by
    // the user.
    static inline const QString startedAtLoginArgument = QStringLiteral("--started-at-login");

    virtual ~LoginItem() = default;

    virtual Status status() const = 0;
    // Registers the application to start at login. Returns a description of the problem when it could not.
    virtual std::optional<QString> registerItem() = 0;
};
