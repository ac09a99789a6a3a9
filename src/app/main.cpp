// Process entry of the pemo executable.

#include "core/BundleInfo.h"
#include "core/Log.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QVariant version = BundleInfo::main().objectForInfoDictionaryKey(QStringLiteral("CFBundleShortVersionString"));
    Log::info(QStringLiteral("🎯 Pemo: Starting..."));
    Log::info(QStringLiteral("🎯 Pemo: Version %1").arg(version.toString()));
    Log::error(QStringLiteral("⚠️ Pemo: this build has no application shell yet; nothing to run"));
    return 1;
}
