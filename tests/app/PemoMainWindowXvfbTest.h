#pragma once

#include "app/PemoApplicationXvfbTest.h"
#include "platform/linux/KeychainSecretStore.h"

#include <QTest>

// The installed application as a new user meets it: the main window, read as a screen reader reads it.
class PemoMainWindowXvfbTest : public PemoApplicationXvfbTest
{
protected:
    void SetUp() override
    {
        PemoApplicationXvfbTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) {
            return;
        }
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        // A new user: no session left in the suite's keyring by an earlier test.
        KeychainSecretStore keyring(QString::fromLatin1(AuthClientFactory::keychainServiceIdentifier));
        QCoro::waitFor(keyring.remove(QString::fromLatin1(AuthClientFactory::sessionStorageKey)));
    }

    // A new user with English as the companion's language.
    void prepareNewUser()
    {
        UserDefaults defaults = applicationDefaults();
        defaults.setString(QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("english"));
        defaults.sync();
    }

    // Starts pemo, then a second launch that shows its main window; returns pemo's process id.
    qint64 openMainWindow(PemoProcess &pemo)
    {
        if (!pemo.process().waitForStarted(InstalledPemo::waitMs)) {
            ADD_FAILURE() << pemo.tail();
            return 0;
        }
        if (!QTest::qWaitFor([] { return PemoOnScreen::trayIcon().has_value(); }, InstalledPemo::waitMs)) {
            ADD_FAILURE() << "no tray icon\n" << pemo.tail();
            return 0;
        }
        PemoProcess second(executable, environment);
        EXPECT_TRUE(second.waitForExit()) << second.tail();
        if (!QTest::qWaitFor(
                [] { return PemoOnScreen::topLevelWindow(QSize(960, 540)).has_value(); }, InstalledPemo::waitMs)) {
            ADD_FAILURE() << "no main window\n" << pemo.tail();
            return 0;
        }
        return pemo.process().processId();
    }
};
