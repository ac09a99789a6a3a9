#pragma once

#include <QProcessEnvironment>
#include <QTemporaryDir>

// A desktop whose Qt applications take their palettes and style from the qt6ct platform theme, set to its "darker"
// colour scheme and the Fusion style in a private configuration: the environment to start a process in. The theme
// hands Qt its palettes as the desktop does, which QApplication::setPalette (DarkDesktop) does not imitate.
class Qt6ctDarkDesktop
{
public:
    // With `styleSheets`, the style sheets qt6ct ships ticked as well, as many users have them.
    explicit Qt6ctDarkDesktop(bool styleSheets = false);

    // False when qt6ct or its colour schemes are not installed.
    bool isValid() const { return m_valid; }
    // `base` with the theme chosen and the private configuration found, by a normal process and by one in Qt's
    // test mode (which reads its configuration under HOME).
    QProcessEnvironment environment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const;
    // Whether this process was started in such an environment.
    static bool isActive();
    // Whether it was started there with the style sheets ticked.
    static bool hasStyleSheets();
    // Writes qt6ct.conf with that scheme and style into `folder` (qt6ct's folder in a configuration home).
    static bool writeConfiguration(const QString &folder, bool styleSheets = false);
    // Runs this test program again on this desktop, only the tests `gtestFilter` names, its output into this one's.
    // True when they ran and passed.
    bool runTests(const QString &gtestFilter) const;

private:
    QTemporaryDir m_home;
    bool m_valid = false;
};
