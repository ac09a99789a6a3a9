#pragma once

#include "account/AuthSession.h"

#include <QString>

#include <optional>

// A session as the hosted-auth service hands one out after a sign-in: a bearer token of an hour's life for
// "user-1", expiring at `expiresAt` (seconds since the epoch; by default in 2100, so that it never needs a refresh).
AuthSession signedInSession(std::optional<QString> email = std::nullopt, double expiresAt = 4102444800);
