/*
 * Builds a private home in a temporary folder holding a qt6ct.conf that selects the darker scheme
 * and Fusion, and gives out an environment pointing a child process at it. The file is written
 * twice: under .config for normal runs and under .qttest/config for Qt's test mode. runTests()
 * relaunches this program there; isActive() and hasStyleSheets() let the child recognise such a
 * run.
 */
#include "support/Qt6ctDarkDesktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QSettings>

namespace {

const QString colourScheme = QStringLiteral("/usr/share/qt6ct/colors/darker.conf");

} // namespace

bool Qt6ctDarkDesktop::writeConfiguration(const QString &folder, bool styleSheets)
{
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        return false;
    }
    // As qt6ct's own settings window saves it, through a new file put in place (which a watcher of the folder sees).
    QSaveFile file(folder + QStringLiteral("/qt6ct.conf"));
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    const QByteArray text = "[Appearance]\ncolor_scheme_path=" + colourScheme.toUtf8()
        + "\ncustom_palette=true\nicon_theme=\nstandard_dialogs=default\nstyle=Fusion\n\n"
          "[Fonts]\nfixed=\"Monospace,10,-1,5,400,0,0,0,0,0,0,0,0,0,0,1\"\n"
          "general=\"Sans Serif,10,-1,5,400,0,0,0,0,0,0,0,0,0,0,1\"\n\n"
          "[Interface]\nactivate_item_on_single_click=1\nbuttonbox_layout=0\ncursor_flash_time=1000\n"
          "dialog_buttons_have_icons=1\ndouble_click_interval=400\ngui_effects=@Invalid()\nkeyboard_scheme=2\n"
          "menus_have_icons=true\nshow_shortcuts_in_context_menus=true\nstylesheets="
        + (styleSheets ? QByteArray("/usr/share/qt6ct/qss/fusion-fixes.qss, /usr/share/qt6ct/qss/scrollbar-simple.qss")
                       : QByteArray("@Invalid()"))
        + "\ntoolbutton_style=4\nunderline_shortcut=1\nwheel_scroll_lines=3\n";
    // On a short write commit is skipped, so QSaveFile discards the new file and any existing one
    // is left in place; false is returned.
    return file.write(text) == text.size() && file.commit();
}

Qt6ctDarkDesktop::Qt6ctDarkDesktop(bool styleSheets)
{
    // The checks short-circuit: a missing scheme file skips all writing, and if the first write
    // fails the second is not tried.
    m_valid = m_home.isValid() && QFile::exists(colourScheme)
        && writeConfiguration(m_home.filePath(QStringLiteral(".config/qt6ct")), styleSheets)
        && writeConfiguration(m_home.filePath(QStringLiteral(".qttest/config/qt6ct")), styleSheets);
}

QProcessEnvironment Qt6ctDarkDesktop::environment(QProcessEnvironment base) const
{
    base.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), QStringLiteral("qt6ct"));
    // HOME serves processes in Qt's test mode and XDG_CONFIG_HOME serves normal ones; both lead
    // into the same temporary folder.
    base.insert(QStringLiteral("HOME"), m_home.path());
    base.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral(".config")));
    return base;
}

bool Qt6ctDarkDesktop::isActive()
{
    return qgetenv("QT_QPA_PLATFORMTHEME") == "qt6ct";
}

bool Qt6ctDarkDesktop::hasStyleSheets()
{
    if (!isActive()) {
        return false;
    }
    // As the theme reads it: its configuration in the configuration home this process was given.
    const QSettings configuration(
        qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/qt6ct/qt6ct.conf"), QSettings::IniFormat);
    // An "@Invalid()" value, as written when styleSheets is false, or an absent key reads as an
    // empty list, meaning no style sheets.
    return !configuration.value(QStringLiteral("Interface/stylesheets")).toStringList().isEmpty();
}

bool Qt6ctDarkDesktop::runTests(const QString &gtestFilter) const
{
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.setProcessEnvironment(environment());
    run.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--gtest_filter=") + gtestFilter });
    return run.waitForFinished(-1) && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
}
