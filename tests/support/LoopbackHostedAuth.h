#pragma once

#include <QString>

class FakeHostedAuthServer;
class TestEnvironment;
class VirtualScheduler;

// Starts the loopback hosted-auth service on the test's virtual clock with one user who signs in with `email` and
// `password`, and points the bundle's sign-in settings at it. Call through ASSERT_NO_FATAL_FAILURE.
void serveLoopbackHostedAuth(FakeHostedAuthServer &server, VirtualScheduler &scheduler, TestEnvironment &environment,
    const QString &email, const QString &password);
