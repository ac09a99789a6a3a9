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

    bool succeeds = true;
    QStringList registered;
};
