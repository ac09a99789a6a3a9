#pragma once

#include "MainWindowFixture.h"
#include "support/FakeHostedAuthClient.h"
#include "support/FakeHostedAuthServer.h"
#include "support/FakeSecretStore.h"
#include "support/FakeWebAuthenticationSession.h"
#include "support/LoopbackHostedAuth.h"

#include <QNetworkAccessManager>

// The main window view over the real auth manager talking to the loopback hosted-auth service, which knows one user;
// the manager is started and its first session state applied. The language is English.
class MainWindowServiceFixture : public MainWindowFixture
{
protected:
    static inline const QString email = QStringLiteral("ada@example.test");
    static inline const QString password = QStringLiteral("correct horse 42");

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(serveLoopbackHostedAuth(server, scheduler, environment, email, password));
        environment.defaults().setString(QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("english"));
        auth().start();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !auth().isLoadingInitialSession(); }, 10000));
    }

    AuthManager &auth() override
    {
        if (!m_auth) {
            m_auth = std::make_unique<AuthManager>(makeFakeHostedAuthClient(server, scheduler, network, keyring),
                scheduler, FakeWebAuthenticationSession::factory(browser));
        }
        return *m_auth;
    }

    // Waits for the account request in flight to end.
    bool settle()
    {
        return QTest::qWaitFor([this] { return !auth().isPerformingAuthenticationRequest(); }, 10000);
    }

    FakeHostedAuthServer server;
    QNetworkAccessManager network;
    std::shared_ptr<FakeSecretStore> keyring = std::make_shared<FakeSecretStore>();
    // The pages Google sign-ins asked the browser for.
    std::shared_ptr<FakeWebAuthenticationSession::Log> browser = std::make_shared<FakeWebAuthenticationSession::Log>();
};
