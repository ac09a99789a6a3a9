/*
 * Test fixture for the settings tab, built on MainWindowFixture. SetUp clears the static
 * input-monitoring request flag, marks onboarding as completed, then starts auth and signs in.
 * TearDown clears the same static flag again, so it does not carry over into later tests. The
 * remaining helpers look up widgets by object name, read their label, notice text and enabled
 * state, and reach the fake updater behind the fixture's updater.
 */
#pragma once

#include "companion/CompanionManager.h"
#include "design/DSBox.h"
#include "design/DSColor.h"
#include "design/DSPlainButton.h"
#include "mainwindow/HomeTabView.h"
#include "mainwindow/MainWindowFixture.h"
#include "mainwindow/MainWindowPalette.h"
#include "mainwindow/NoticeRow.h"
#include "mainwindow/PermissionsScreenRow.h"
#include "mainwindow/PushToTalkShortcutRecorder.h"
#include "mainwindow/SectionHeader.h"
#include "mainwindow/SettingsTabModel.h"
#include "mainwindow/SettingsTabView.h"
#include "mainwindow/ShortcutRecorderView.h"
#include "permissions/AppInstallLocationManager.h"
#include "permissions/PemoPermissionAssistant.h"
#include "permissions/PemoPermissionOverlayWindowController.h"
#include "permissions/PermissionAccessRequests.h"
#include "support/FakeApplicationLauncher.h"
#include "support/FakeDesktopEntryRegistrar.h"
#include "support/FakeSingleInstance.h"
#include "voice/GlobalPushToTalkShortcutMonitor.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QSignalSpy>

// The settings tab of a view whose user is signed in and past the intake, in English.
class SettingsTabViewTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // A static flag shared across tests. It is cleared here and in TearDown.
        PermissionAccessRequests::hasRequestedInputMonitoringAccess = false;
        // Stored in the standard defaults before auth starts and the user signs in.
        UserDefaults::standard().setBoolean(MainWindowReadiness::hasCompletedRedesignOnboardingKey, true);
        auth().start();
        signIn();
    }
    void TearDown() override { PermissionAccessRequests::hasRequestedInputMonitoringAccess = false; }

    QWidget *settings() { return view().settingsPage(); }
    void openSettings() { click(QStringLiteral("sidebar.settings")); }
    void setLanguage(AssistantLanguageOption language) { companion().manager().setAssistantLanguage(language); }
    // Reads the text of the child named "label" inside the named widget.
    QString buttonText(const QString &name, QWidget *within = nullptr)
    {
        return text(QStringLiteral("label"), find(name, within));
    }
    // The message of the NoticeRow with this name, not its visible label text.
    QString notice(const QString &name, QWidget *within = nullptr) { return find<NoticeRow>(name, within)->message(); }
    bool enabled(const QString &name, QWidget *within = nullptr) { return find(name, within)->isEnabled(); }
    // Casts the updater's controller to FakeUpdater. This holds only while the fixture installs a
    // FakeUpdater there.
    FakeUpdater &fakeUpdater() { return *static_cast<FakeUpdater *>(updater.updaterController()); }

    // Every card title, top to bottom.
    QStringList cardTitles()
    {
        QStringList titles;
        for (const SettingsTabModel::CardTexts &card : SettingsTabModel::cards()) {
            // For each card from SettingsTabModel::cards(), in that order, finds its "header"
            // SectionHeader and takes the header's title text.
            titles.append(find<SectionHeader>(QStringLiteral("header"), find(card.objectName))->title()->text());
        }
        return titles;
    }
};
