#include "support/Qt6ctDarkDesktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

const QString colourScheme = QStringLiteral("/usr/share/qt6ct/colors/darker.conf");

bool writeConfiguration(const QString &folder)
{
    if (!QDir().mkpath(folder)) {
        return false;
    }
    QFile file(folder + QStringLiteral("/qt6ct.conf"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    const QByteArray text
        = "[Appearance]\ncolor_scheme_path=" + colourScheme.toUtf8() + "\ncustom_palette=true\nstyle=Fusion\n";
    return file.write(text) == text.size();
}

} // namespace

Qt6ctDarkDesktop::Qt6ctDarkDesktop()
{
    m_valid = m_home.isValid() && QFile::exists(colourScheme)
        && writeConfiguration(m_home.filePath(QStringLiteral(".config/qt6ct")))
        && writeConfiguration(m_home.filePath(QStringLiteral(".qttest/config/qt6ct")));
}

QProcessEnvironment Qt6ctDarkDesktop::environment(QProcessEnvironment base) const
{
    base.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), QStringLiteral("qt6ct"));
    base.insert(QStringLiteral("HOME"), m_home.path());
    base.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral(".config")));
    return base;
}

bool Qt6ctDarkDesktop::isActive()
{
    return qgetenv("QT_QPA_PLATFORMTHEME") == "qt6ct";
}

bool Qt6ctDarkDesktop::runTests(const QString &gtestFilter) const
{
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.setProcessEnvironment(environment());
    run.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--gtest_filter=") + gtestFilter });
    return run.waitForFinished(-1) && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
}
