/*
 * Starts the fake hosted-auth server, gives it the virtual scheduler's clock and one user, and
 * writes its URL, anon key and redirect into the bundle settings. A failed start returns early
 * through ASSERT_TRUE.
 */
#include "support/LoopbackHostedAuth.h"

#include "support/FakeHostedAuthServer.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include <gtest/gtest.h>

void serveLoopbackHostedAuth(FakeHostedAuthServer &server, VirtualScheduler &scheduler, TestEnvironment &environment,
    const QString &email, const QString &password)
{
    ASSERT_TRUE(server.start());
    server.setClock([&scheduler] { return scheduler.currentDateTime(); });
    server.addUser(email, password);
    environment.setInfoPlist({
        { QStringLiteral("SupabaseURL"), server.baseUrl().toString() },
        { QStringLiteral("SupabaseAnonKey"), FakeHostedAuthServer::anonKey },
        { QStringLiteral("SupabaseAuthRedirectURL"), QStringLiteral("pemo://auth-callback") },
    });
}
