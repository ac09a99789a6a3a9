#pragma once

#include "account/AuthSession.h"

#include <QObject>

#include <optional>

// One refresh request of the hosted-auth client on the wire; every caller that needs a refresh meanwhile
// waits for finished() and takes the same outcome.
class HostedAuthRefreshFlight : public QObject
{
    Q_OBJECT

public:
    std::optional<AuthOutcome<AuthSession>> outcome;

Q_SIGNALS:
    void finished();
};
