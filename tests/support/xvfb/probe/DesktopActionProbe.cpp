// Another application on the end-to-end tests' desktop, so that a test can look from outside the process at what the
// desktop, the window manager and a screen reader make of the desktop-action question. It tells what happens on its
// standard output, a line each.
//   pemo_desktop_action_probe question english|spanish
//       asks one question with the application's own presenter (once a screen reader could hear it, when the
//       accessibility bus is asked for); "shown <window id>" once it is on the screen, then
//       "answer <allowed|denied|deniedForSession|unanswered>", and ends
//   pemo_desktop_action_probe terminal
//       a line to type in, like a terminal: "window <window id>" once shown, "focused" once it has the keyboard,
//       "line <text>" at each Return; typing "exit" and Return closes it
//   pemo_desktop_action_probe fullscreen
//       a full-screen window in one colour: "window <window id>" once shown, "focused" once it has the keyboard

#include "core/Async.h"
#include "core/Scheduler.h"
#include "platform/linux/XcbWindowList.h"
#include "realtime/PemoDesktopActionApprovalDialogPresenter.h"
#include "support/LeakSuppressions.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPalette>
#include <QTextStream>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

extern "C" const char *__lsan_default_suppressions()
{
    return kLeakSuppressions;
}

namespace {

void say(const QString &line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QString windowLine(const char *word, const QWidget &window)
{
    return QStringLiteral("%1 %2").arg(QLatin1String(word)).arg(quint64(window.winId()));
}

// Shows `window` and tells its id, then when it first has the keyboard.
void showAndTell(QApplication &application, QWidget &window, bool fullScreen)
{
    if (fullScreen) {
        window.showFullScreen();
    } else {
        window.show();
    }
    say(windowLine("window", window));
    QObject::connect(&application, &QGuiApplication::focusWindowChanged, &window,
        [&window, told = std::make_shared<bool>(false)](QWindow *focus) {
            if (!*told && focus && focus == window.windowHandle()) {
                *told = true;
                say(QStringLiteral("focused"));
            }
        });
}

// Runs `ask` once the toolkit is on the accessibility bus, so that a listening screen reader hears what follows.
class WhenAccessible final : public QAccessible::ActivationObserver
{
public:
    explicit WhenAccessible(std::function<void()> ask)
        : m_ask(std::move(ask))
    {
        if (QAccessible::isActive()) {
            run();
        } else {
            QAccessible::installActivationObserver(this);
        }
    }
    ~WhenAccessible() override { QAccessible::removeActivationObserver(this); }
    WhenAccessible(const WhenAccessible &) = delete;
    WhenAccessible &operator=(const WhenAccessible &) = delete;

    void accessibilityActiveChanged(bool active) override
    {
        if (active) {
            run();
        }
    }

private:
    void run()
    {
        if (std::function<void()> ask = std::exchange(m_ask, nullptr)) {
            ask();
        }
    }

    std::function<void()> m_ask;
};

QString answerName(PemoDesktopActionApprovalAnswer answer)
{
    switch (answer) {
    case PemoDesktopActionApprovalAnswer::allowed:
        return QStringLiteral("allowed");
    case PemoDesktopActionApprovalAnswer::denied:
        return QStringLiteral("denied");
    case PemoDesktopActionApprovalAnswer::deniedForSession:
        return QStringLiteral("deniedForSession");
    case PemoDesktopActionApprovalAnswer::unanswered:
        break;
    }
    return QStringLiteral("unanswered");
}

int question(QApplication &application, AssistantLanguageOption language)
{
    XcbWindowList windows;
    PemoDesktopActionApprovalDialogPresenter presenter(Scheduler::system(), &windows);
    QObject::connect(&presenter, &PemoDesktopActionApprovalDialogPresenter::dialogShown, &presenter,
        [](PemoDesktopActionApprovalDialog *dialog) {
            QObject::connect(dialog, &PemoDesktopActionApprovalDialog::appeared, dialog,
                [dialog] { say(windowLine("shown", *dialog)); });
        });
    PemoDesktopActionRequest request;
    request.id = QStringLiteral("probe");
    request.actionType = PemoDesktopActionType::openApplication;
    request.payload.actionType = request.actionType;
    request.payload.description = language == AssistantLanguageOption::english
        ? QStringLiteral("Open the editor to write the notes")
        : QStringLiteral("Abrir el editor para escribir las notas");
    const PemoDesktopActionApprovalPrompt prompt
        = PemoDesktopActionApprovalPrompt::make(request, QStringLiteral("Editor"), language);
    const auto ask = [&presenter, prompt, &application] {
        spawn(&presenter, [&presenter, prompt, &application]() -> QCoro::Task<> {
            QCoro::Task<PemoDesktopActionApprovalAnswer> asking = presenter.requestApproval(prompt, CancelToken());
            const PemoDesktopActionApprovalAnswer answer = co_await std::move(asking);
            say(QStringLiteral("answer ") + answerName(answer));
            application.quit();
        });
    };
    std::optional<WhenAccessible> whenAccessible;
    if (qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON")) {
        whenAccessible.emplace(ask);
    } else {
        ask();
    }
    return application.exec();
}

int terminal(QApplication &application)
{
    QLineEdit line;
    line.setWindowTitle(QStringLiteral("Probe terminal"));
    line.resize(480, 40);
    QObject::connect(&line, &QLineEdit::returnPressed, &application, [&line, &application] {
        say(QStringLiteral("line ") + line.text());
        if (line.text().trimmed() == QStringLiteral("exit")) {
            application.quit();
        }
        line.clear();
    });
    // A window that is one field: the field has the keyboard whenever the window does.
    line.setFocus();
    showAndTell(application, line, false);
    return application.exec();
}

int fullScreen(QApplication &application)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Probe full screen"));
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(255, 0, 255));
    window.setPalette(palette);
    showAndTell(application, window, true);
    return application.exec();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    const QString mode = arguments.value(1);
    if (mode == QStringLiteral("question")) {
        return question(application,
            arguments.value(2) == QStringLiteral("spanish") ? AssistantLanguageOption::latinAmericanSpanish
                                                            : AssistantLanguageOption::english);
    }
    if (mode == QStringLiteral("terminal")) {
        return terminal(application);
    }
    if (mode == QStringLiteral("fullscreen")) {
        return fullScreen(application);
    }
    std::fprintf(stderr, "usage: pemo_desktop_action_probe question english|spanish | terminal | fullscreen\n");
    return 2;
}
