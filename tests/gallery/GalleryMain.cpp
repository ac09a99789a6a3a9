// pemo_gallery: pictures every registered screen state in English and Spanish as
// <output>/<screen>-<state>-<lang>.png (by default the build tree's gallery/ folder). Asserts nothing about pixels.
// The states of the qt6ct dark desktop are pictured by runs of this program started on that desktop, without and with
// its style sheets.
// Usage: pemo_gallery [output-dir] [name-filter]

#include "Gallery.h"
#include "support/LeakSuppressions.h"
#include "support/Qt6ctDarkDesktop.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <cstdio>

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
    int written = 0;
    int failed = 0;
    for (const Gallery::Screen &screen : Gallery::screensOfThisDesktop()) {
        for (const auto &[language, code] : Gallery::languages) {
            const QString name = QStringLiteral("%1-%2-%3").arg(screen.screen, screen.state, code);
            if (!filter.isEmpty() && !name.contains(filter)) {
                continue;
            }
            const QString path = QDir(output).filePath(name + QStringLiteral(".png"));
            bool saved = false;
            const bool shown
                = Gallery::visit(screen, language, [&](QWidget *widget) { saved = widget->grab().save(path); });
            if (!shown) {
                std::fprintf(stderr, "pemo_gallery: %s could not be shown\n", qPrintable(name));
                ++failed;
                continue;
            }
            if (!saved) {
                std::fprintf(stderr, "pemo_gallery: cannot write %s\n", qPrintable(path));
                ++failed;
                continue;
            }
            std::printf("%s\n", qPrintable(path));
            ++written;
        }
    }
    std::printf("pemo_gallery: %d pictures in %s\n", written, qPrintable(output));
    if (Qt6ctDarkDesktop::isActive()) {
        return failed == 0 ? 0 : 1;
    }
    bool ran = true;
    // The qt6ct desktop, without and with its style sheets.
    for (const bool styleSheets : { false, true }) {
        Qt6ctDarkDesktop qt6ct(styleSheets);
        if (!qt6ct.isValid()) {
            std::fprintf(stderr, "pemo_gallery: qt6ct is not installed; its dark desktop is not pictured\n");
            return 1;
        }
        std::fflush(stdout);
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedChannels);
        run.setProcessEnvironment(qt6ct.environment());
        run.start(QCoreApplication::applicationFilePath(), { output, filter });
        ran = run.waitForFinished(-1) && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0 && ran;
    }
    return failed == 0 && ran ? 0 : 1;
}
