/*
 * Reports the permission grants the test sets in its public fields. Requests to open a privacy
 * pane are recorded, and their result follows paneOpens.
 */
#pragma once

#include "platform/SystemPermissions.h"

#include <QList>

// Grants the test sets; opening a pane is recorded and succeeds unless told otherwise.
class FakeSystemPermissions final : public SystemPermissions
{
public:
    bool isAccessibilityTrusted() const override { return accessibility; }
    bool isInputMonitoringAllowed() const override { return inputMonitoring; }
    // Every request is counted, but it never changes the grant: the answer stays whatever
    // inputMonitoring holds.
    bool requestInputMonitoring() override
    {
        ++inputMonitoringRequests;
        return inputMonitoring;
    }
    bool isScreenCaptureAllowed() const override { return screenCapture; }
    bool isMicrophoneAuthorized() const override { return microphone; }
    bool openPrivacyPane(PrivacyPane pane) override
    {
        // The pane is recorded even when paneOpens makes the call report failure.
        openedPanes.append(pane);
        return paneOpens;
    }

    bool accessibility = false;
    bool inputMonitoring = false;
    bool screenCapture = false;
    bool microphone = true;
    bool paneOpens = true;
    int inputMonitoringRequests = 0;
    QList<PrivacyPane> openedPanes;
};
