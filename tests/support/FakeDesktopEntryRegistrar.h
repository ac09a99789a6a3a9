/*
 * Records each bundle path passed to registration and to the callback-scheme check, in call order,
 * and answers each call with the outcome the test set in succeeds or callbackSchemeHandled.
 */
#pragma once

#include "platform/DesktopEntryRegistrar.h"

#include <QStringList>

class FakeDesktopEntryRegistrar final : public DesktopEntryRegistrar
{
public:
    bool registerApplication(const QString &bundlePath) override
    {
        registered.append(bundlePath);
        return succeeds;
    }

    bool ensureCallbackSchemeHandler(const QString &bundlePath) override
    {
        ensured.append(bundlePath);
        return callbackSchemeHandled;
    }

    bool succeeds = true;
    bool callbackSchemeHandled = true;
    QStringList registered;
    QStringList ensured;
};
