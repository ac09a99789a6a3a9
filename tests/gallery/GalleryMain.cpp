// pemo_gallery: pictures every registered screen state in English and Spanish as
// <output>/<screen>-<state>-<lang>.png (by default the build tree's gallery/ folder). Asserts nothing about pixels.
// Usage: pemo_gallery [output-dir] [name-filter]

#include "Gallery.h"
#include "support/DarkDesktop.h"
#include "support/LeakSuppressions.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTest>

#include <cstdio>
#include <optional>

extern "C" const char *__lsan_default_suppressions()
{
    return kLeakSuppressions;
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QStandardPaths::setTestModeEnabled(true);
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString output = arguments.size() > 1 ? arguments.at(1) : QStringLiteral(PEMO_BUILD_DIR "/gallery");
    const QString filter = arguments.size() > 2 ? arguments.at(2) : QString();
    if (!QDir().mkpath(output)) {
        std::fprintf(stderr, "pemo_gallery: cannot create %s\n", qPrintable(output));
        return 1;
    }
    const std::pair<AssistantLanguageOption, QString> languages[] = {
        { AssistantLanguageOption::english, QStringLiteral("en") },
        { AssistantLanguageOption::latinAmericanSpanish, QStringLiteral("es") },
    };
    int written = 0;
    int failed = 0;
    for (const Gallery::Screen &screen : Gallery::screens()) {
        for (const auto &[language, code] : languages) {
            const QString name = QStringLiteral("%1-%2-%3").arg(screen.screen, screen.state, code);
            if (!filter.isEmpty() && !name.contains(filter)) {
                continue;
            }
            std::optional<DarkDesktop> darkDesktop;
            if (screen.darkDesktop) {
                darkDesktop.emplace();
            }
            Gallery::World world;
            world.companion().manager().setAssistantLanguage(language);
            QWidget *widget = screen.show(world);
            if (!widget) {
                std::fprintf(stderr, "pemo_gallery: %s could not be shown\n", qPrintable(name));
                ++failed;
                continue;
            }
            widget->show();
            QTest::qWait(30); // layouts settle and spinners draw a frame
            const QString path = QDir(output).filePath(name + QStringLiteral(".png"));
            if (!widget->grab().save(path)) {
                std::fprintf(stderr, "pemo_gallery: cannot write %s\n", qPrintable(path));
                ++failed;
                continue;
            }
            std::printf("%s\n", qPrintable(path));
            ++written;
            // A request pictured in flight ends before its world goes away.
            world.waitFor([&world] { return !world.auth().isPerformingAuthenticationRequest(); });
        }
    }
    std::printf("pemo_gallery: %d pictures in %s\n", written, qPrintable(output));
    return failed == 0 ? 0 : 1;
}
