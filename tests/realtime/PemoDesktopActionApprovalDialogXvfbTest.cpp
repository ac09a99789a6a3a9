// The desktop-action question on a real desktop, as its user meets it: the window manager handing it the focus on its
// own, a full-screen window in front, a screen reader listening. The other applications (the window typed in, the
// full-screen window and, for the screen reader, the question itself) are processes of their own, as on a real
// desktop: the probe program.

#include "core/Async.h"
#include "platform/linux/XcbWindowList.h"
#include "realtime/PemoDesktopActionApprovalDialogPresenter.h"
#include "realtime/PemoDesktopActionExecutor.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"
#include "support/XvfbDesktop.h"
#include "support/xvfb/LiveAccessibility.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atspi/atspi.h>
#include <gtest/gtest.h>
#include <iterator>

using namespace std::chrono_literals;
using Answer = PemoDesktopActionApprovalAnswer;
using XvfbDesktop::xdotool;

namespace {

constexpr int waitMs = 10000;

// Another application: the probe program run with `arguments`. It ends with this object.
class Probe
{
public:
    explicit Probe(
        const QStringList &arguments, const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(PEMO_DESKTOP_ACTION_PROBE), arguments);
    }
    ~Probe()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(waitMs);
        }
    }
    Probe(const Probe &) = delete;
    Probe &operator=(const Probe &) = delete;

    // What follows `word` on the first line that starts with it, once the probe has written that line.
    std::optional<QString> waitFor(const QString &word)
    {
        std::optional<QString> found;
        // Ends when the line is there or the probe has ended without it.
        [[maybe_unused]] const bool ended = QTest::qWaitFor(
            [&] {
                m_output += QString::fromUtf8(m_process.readAllStandardOutput());
                QStringList lines = m_output.split(u'\n');
                lines.removeLast(); // not yet whole
                for (const QString &line : std::as_const(lines)) {
                    if (line == word || line.startsWith(word + u' ')) {
                        found = line.mid(word.size()).trimmed();
                        return true;
                    }
                }
                return m_process.state() == QProcess::NotRunning && m_process.bytesAvailable() == 0;
            },
            waitMs);
        return found;
    }
    // The window the probe shows, once shown.
    quint32 window() { return waitFor(QStringLiteral("window")).value_or(QString()).toUInt(); }
    bool hasEnded()
    {
        return QTest::qWaitFor([&] { return m_process.state() == QProcess::NotRunning; }, waitMs);
    }
    qint64 processId() const { return m_process.processId(); }

private:
    QProcess m_process;
    QString m_output;
};

// The keys that reach the dialog on screen, or its buttons: presses of keys other than modifiers, whether they go on
// as keys or as a button's shortcut, and their releases.
class KeysReachingTheDialog final : public QObject
{
public:
    explicit KeysReachingTheDialog(const PemoDesktopActionApprovalDialogPresenter &presenter)
        : m_presenter(presenter)
    {
        qApp->installEventFilter(this);
    }
    ~KeysReachingTheDialog() override { qApp->removeEventFilter(this); }
    KeysReachingTheDialog(const KeysReachingTheDialog &) = delete;
    KeysReachingTheDialog &operator=(const KeysReachingTheDialog &) = delete;

    int count() const { return m_count; }
    int released() const { return m_released; }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        QWidget *dialog = m_presenter.currentDialog();
        auto *widget = qobject_cast<QWidget *>(watched);
        if (dialog && widget && (widget == dialog || dialog->isAncestorOf(widget))) {
            static const QList<int> modifiers { Qt::Key_Alt, Qt::Key_AltGr, Qt::Key_Control, Qt::Key_Shift,
                Qt::Key_Meta, Qt::Key_Super_L, Qt::Key_Super_R };
            const auto counts = [&] {
                const auto *key = static_cast<QKeyEvent *>(event);
                return !key->isAutoRepeat() && !modifiers.contains(key->key());
            };
            if (event->type() == QEvent::Shortcut) {
                ++m_count;
            } else if (event->type() == QEvent::KeyPress && counts()) {
                ++m_count;
            } else if (event->type() == QEvent::KeyRelease && counts()) {
                ++m_released;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const PemoDesktopActionApprovalDialogPresenter &m_presenter;
    int m_count = 0;
    int m_released = 0;
};

// What a screen reader is told over the accessibility bus: each event with what its source is.
class ScreenReaderEars
{
public:
    struct Heard {
        QString type;
        int detail = 0;
        qint64 processId = 0;
        QString role;
        QString name;
    };

    ScreenReaderEars()
    {
        atspi_init(); // or already done
        m_listener = atspi_event_listener_new(&ScreenReaderEars::hear, this, nullptr);
        for (const char *type : { "object:state-changed:showing", "window:", "focus:" }) {
            atspi_event_listener_register(m_listener, type, nullptr);
        }
    }
    ~ScreenReaderEars()
    {
        if (m_listener) {
            for (const char *type : { "object:state-changed:showing", "window:", "focus:" }) {
                atspi_event_listener_deregister(m_listener, type, nullptr);
            }
            g_object_unref(m_listener);
        }
    }
    ScreenReaderEars(const ScreenReaderEars &) = delete;
    ScreenReaderEars &operator=(const ScreenReaderEars &) = delete;

    QList<Heard> of(qint64 processId) const
    {
        QList<Heard> heard;
        std::copy_if(m_heard.begin(), m_heard.end(), std::back_inserter(heard),
            [processId](const Heard &one) { return one.processId == processId; });
        return heard;
    }
    QString describe(qint64 processId) const
    {
        QStringList lines;
        for (const Heard &one : of(processId)) {
            lines.append(QStringLiteral("%1 %2: %3 \"%4\"").arg(one.type).arg(one.detail).arg(one.role, one.name));
        }
        return lines.join(u'\n');
    }

private:
    static QString take(gchar *text)
    {
        const QString result = text ? QString::fromUtf8(text) : QString();
        g_free(text);
        return result;
    }

    static void hear(AtspiEvent *event, void *ears)
    {
        Heard heard;
        heard.type = QString::fromUtf8(event->type);
        heard.detail = event->detail1;
        if (event->source) {
            heard.processId = atspi_accessible_get_process_id(event->source, nullptr);
            heard.role = take(atspi_accessible_get_role_name(event->source, nullptr));
            heard.name = take(atspi_accessible_get_name(event->source, nullptr));
        }
        static_cast<ScreenReaderEars *>(ears)->m_heard.append(heard);
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }

    AtspiEventListener *m_listener = nullptr;
    QList<Heard> m_heard;
};

class PemoDesktopActionApprovalDialogXvfbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const std::string why = XvfbDesktop::missing({ "openbox", "xdotool" }); !why.empty()) {
            GTEST_SKIP() << why;
        }
        restThePointer();
    }

    // The pointer rests where no window will be.
    static void restThePointer()
    {
        xdotool({ QStringLiteral("mousemove"), QStringLiteral("1"), QStringLiteral("1079") });
    }

    // Asks with `presenter`, in `language`; the answer lands in the returned place.
    static std::shared_ptr<std::optional<Answer>> ask(
        PemoDesktopActionApprovalDialogPresenter &presenter, AssistantLanguageOption language)
    {
        PemoDesktopActionRequest request;
        request.actionType = PemoDesktopActionType::openApplication;
        request.payload.description = QStringLiteral("Open the editor");
        auto answer = std::make_shared<std::optional<Answer>>();
        spawn(nullptr,
            [&presenter, prompt = PemoDesktopActionApprovalPrompt::make(request, QStringLiteral("Editor"), language),
                answer]() -> QCoro::Task<> {
                QCoro::Task<Answer> asking = presenter.requestApproval(prompt, CancelToken());
                *answer = co_await std::move(asking);
            });
        return answer;
    }

    // The dialog of the question on screen, once it is there.
    static PemoDesktopActionApprovalDialog *shown(const PemoDesktopActionApprovalDialogPresenter &presenter)
    {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return presenter.currentDialog() && presenter.currentDialog()->hasAppeared(); }, waitMs));
        return presenter.currentDialog();
    }

    // What ends a terminal, typed into whichever window has the keyboard.
    static void typeExit()
    {
        xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("exit") });
        xdotool({ QStringLiteral("key"), QStringLiteral("Return") });
    }

    static QPoint titleOf(const PemoDesktopActionApprovalDialog &dialog)
    {
        const auto *title = dialog.findChild<QLabel *>(QStringLiteral("desktopActionApproval.title"));
        return title->mapToGlobal(title->rect().center());
    }

    // An openbox configuration in which the focus follows the mouse.
    QString focusFollowingTheMouse()
    {
        QFile system(QStringLiteral("/etc/xdg/openbox/rc.xml"));
        if (!m_configuration.isValid() || !system.open(QIODevice::ReadOnly)) {
            return {};
        }
        QByteArray text = system.readAll();
        text.replace("<followMouse>no</followMouse>", "<followMouse>yes</followMouse>");
        const QString path = m_configuration.filePath(QStringLiteral("rc.xml"));
        QFile written(path);
        if (!written.open(QIODevice::WriteOnly) || written.write(text) != text.size()) {
            return {};
        }
        return path;
    }

    enum class Desktop { openbox, focusFollowsMouse, none };
    struct FocusRow {
        const char *name;
        Desktop desktop;
        AssistantLanguageOption language;
        // xdotool's key names; "click" clicks the question's title.
        const char *keys;
        std::optional<Answer> answer;
    };

    // For each row: the user types in a terminal when the question appears, then the question gets the keyboard
    // without the user turning to it (the terminal closes and the window manager passes the focus on, the focus
    // follows the pointer across the question, or with no window manager the keys go to the window under the
    // pointer), and the row's keys follow. Rows of one desktop come together: each desktop is set up once for them.
    void typeAfterTheFocusMoved(std::initializer_list<FocusRow> rows)
    {
        std::optional<Desktop> desktop;
        std::unique_ptr<XvfbDesktop::WindowManager> windowManager;
        for (const FocusRow &row : rows) {
            SCOPED_TRACE(row.name);
            restThePointer();
            if (row.desktop != desktop) {
                desktop = row.desktop;
                windowManager.reset();
                if (row.desktop != Desktop::none) {
                    const QString configuration
                        = row.desktop == Desktop::focusFollowsMouse ? focusFollowingTheMouse() : QString();
                    ASSERT_TRUE(row.desktop == Desktop::openbox || !configuration.isEmpty());
                    windowManager = std::make_unique<XvfbDesktop::WindowManager>(configuration);
                    ASSERT_TRUE(windowManager->isRunning());
                }
            }
            Probe terminal({ QStringLiteral("terminal") });
            const quint32 terminalWindow = terminal.window();
            ASSERT_NE(terminalWindow, 0u);
            if (row.desktop == Desktop::none) {
                xdotool({ QStringLiteral("windowfocus"), QString::number(terminalWindow) });
            }
            ASSERT_TRUE(terminal.waitFor(QStringLiteral("focused")));

            PemoDesktopActionApprovalDialogPresenter presenter(m_clock, &m_windows);
            const auto answer = ask(presenter, row.language);
            PemoDesktopActionApprovalDialog *dialog = shown(presenter);
            ASSERT_TRUE(dialog);
            EXPECT_NE(QApplication::activeWindow(), dialog) << "it appears without the keyboard";
            // The user reads it, or goes on typing, for longer than "Allow" waits and the reading time.
            m_clock.advance(1500ms);

            const QPoint title = titleOf(*dialog);
            if (row.desktop != Desktop::openbox) {
                xdotool({ QStringLiteral("mousemove"), QString::number(title.x()), QString::number(title.y()) });
            }
            if (row.desktop != Desktop::focusFollowsMouse) {
                typeExit();
                ASSERT_TRUE(terminal.hasEnded()) << "the typing went to the terminal, which closed";
            }
            if (row.desktop != Desktop::none) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == dialog; }, waitMs))
                    << "the window manager gave the question the focus";
            }
            // A moment passes before the user's next keys.
            m_clock.advance(1500ms);

            const KeysReachingTheDialog reaching(presenter);
            int keys = 0;
            for (const QString &step : QString::fromLatin1(row.keys).split(u' ')) {
                if (step == QStringLiteral("click")) {
                    XvfbDesktop::click(titleOf(*dialog));
                } else {
                    xdotool({ QStringLiteral("key"), step });
                    ++keys;
                    // One at a time, pressed and let go, so that each has done what it does before the next.
                    ASSERT_TRUE(QTest::qWaitFor(
                        [&] {
                            return (reaching.count() >= keys && reaching.released() >= keys) || answer->has_value();
                        },
                        waitMs));
                }
                if (answer->has_value()) {
                    break;
                }
            }
            QCoreApplication::processEvents();
            EXPECT_EQ(*answer, row.answer);
            if (!answer->has_value()) {
                EXPECT_GE(reaching.count(), keys) << "every key reached the question";
                // Answered, so that the question's waiter ends with the row.
                dialog->reject();
                EXPECT_TRUE(QTest::qWaitFor([&] { return answer->has_value(); }, waitMs));
            }
        }
    }

    TestEnvironment m_environment;
    QTemporaryDir m_configuration;
    XcbWindowList m_windows;
    // The question's own time (how long "Allow" waits, how long the user has had to read it, how long it stays)
    // passes as the test says.
    VirtualScheduler m_clock;
};

} // namespace

// The window the user types in closes a while after the question appeared (a terminal's "exit"), and the window
// manager passes the focus to the question. Whatever the user types next, meant for another window, answers nothing
// but at most cancels, in both languages. A click on the question, or a button's underlined Alt+letter, still
// answers.
TEST_F(PemoDesktopActionApprovalDialogXvfbTest, AFocusTheWindowManagerPassesOnAnswersNothing)
{
    const auto english = AssistantLanguageOption::english;
    const auto spanish = AssistantLanguageOption::latinAmericanSpanish;
    typeAfterTheFocusMoved({
        { "Tab, Return", Desktop::openbox, english, "Tab Return", std::nullopt },
        { "shell completion", Desktop::openbox, english, "g i Tab Return", std::nullopt },
        { "a shell's Alt keys", Desktop::openbox, english, "alt+d alt+b alt+p Return", std::nullopt },
        { "in Spanish: Tab, Return", Desktop::openbox, spanish, "Tab Return", std::nullopt },
        { "Escape cancels", Desktop::openbox, english, "Escape", Answer::denied },
        { "a click on the question, then Tab, Return", Desktop::openbox, english, "click Tab Return", Answer::allowed },
        { "the Allow key", Desktop::openbox, english, "alt+a", Answer::allowed },
        { "the Allow key, in Spanish", Desktop::openbox, spanish, "alt+e", Answer::allowed },
        { "the Deny all key", Desktop::openbox, english, "alt+e", Answer::deniedForSession },
    });
}

// The same when the focus follows the pointer and the pointer crosses the question, and with no window manager, where
// keys go to the window under the pointer once the one typed in has closed.
TEST_F(PemoDesktopActionApprovalDialogXvfbTest, AFocusFollowingThePointerOrWithoutAWindowManagerAnswersNothing)
{
    const auto english = AssistantLanguageOption::english;
    typeAfterTheFocusMoved({
        { "the focus follows the pointer: Tab, Return", Desktop::focusFollowsMouse, english, "Tab Return",
            std::nullopt },
        { "the focus follows the pointer: a click, then Tab, Return", Desktop::focusFollowsMouse, english,
            "click Tab Return", Answer::allowed },
        { "the focus follows the pointer: the Allow key", Desktop::focusFollowsMouse, english, "alt+a",
            Answer::allowed },
        { "no window manager: Tab, Return", Desktop::none, english, "Tab Return", std::nullopt },
        { "no window manager: the Allow key, the question not being the active window", Desktop::none, english, "alt+a",
            std::nullopt },
    });
}

// A focused full-screen window is kept above every other window. The question is still seen, over it, without taking
// its keyboard; left unanswered, it ends after its time and the assistant is told why.
TEST_F(PemoDesktopActionApprovalDialogXvfbTest, OverAFullScreenWindowTheQuestionIsSeenAndEndsInTime)
{
    XvfbDesktop::WindowManager windowManager;
    ASSERT_TRUE(windowManager.isRunning());
    Probe fullScreen({ QStringLiteral("fullscreen") });
    const quint32 window = fullScreen.window();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(fullScreen.waitFor(QStringLiteral("focused")));

    PemoDesktopActionApprovalDialogPresenter presenter(m_clock, &m_windows);
    PemoDesktopActionExecutor executor(nullptr, nullptr, &presenter, m_clock);
    PemoDesktopActionRequest request;
    request.id = QStringLiteral("r1");
    request.actionType = PemoDesktopActionType::click;
    request.requiresApproval = true;
    request.payload.actionType = request.actionType;
    request.payload.description = QStringLiteral("Click the button");
    auto result = std::make_shared<std::optional<PemoDesktopActionResultPayload>>();
    spawn(nullptr, [&executor, request, result]() -> QCoro::Task<> {
        QCoro::Task<PemoDesktopActionResultPayload> running = executor.execute(request);
        *result = co_await std::move(running);
    });

    PemoDesktopActionApprovalDialog *dialog = shown(presenter);
    ASSERT_TRUE(dialog);
    // What the user sees where the question is: the question, not the full-screen window's magenta.
    const QRect area = dialog->geometry();
    const auto magentaPixels = [&] {
        const QImage seen = QGuiApplication::primaryScreen()
                                ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                                .toImage();
        int count = 0;
        for (int y = 0; y < seen.height(); ++y) {
            for (int x = 0; x < seen.width(); ++x) {
                count += seen.pixel(x, y) == qRgb(255, 0, 255) ? 1 : 0;
            }
        }
        return count;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return magentaPixels() == 0; }, waitMs))
        << magentaPixels() << " pixels of the full-screen window where the question is";
    EXPECT_EQ(m_windows.activeWindow(), window) << "the full-screen window keeps the keyboard";

    m_clock.advance(PemoDesktopActionApprovalDialogPresenter::answerTimeLimit - 1ms);
    EXPECT_FALSE(result->has_value());
    m_clock.advance(1ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return result->has_value(); }, waitMs));
    EXPECT_FALSE((*result)->approved);
    EXPECT_FALSE((*result)->executed);
    EXPECT_EQ((*result)->error, PemoDesktopActionExecutor::unansweredText);
    EXPECT_EQ(presenter.currentDialog(), nullptr);
}

// A screen reader hears the question as it appears, in either language, though the keyboard stays with the window the
// user types in: what it is told is a notification, with the question's title among its words.
TEST_F(PemoDesktopActionApprovalDialogXvfbTest, AScreenReaderHearsTheQuestionAsItAppears)
{
    struct Row {
        const char *language;
        const char *title;
    };
    const Row rows[] = {
        { "english", "Pemo wants to open an application" },
        { "spanish", "Pemo quiere abrir una aplicación" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.language);
        XvfbDesktop::WindowManager windowManager;
        ASSERT_TRUE(windowManager.isRunning());
        Probe terminal({ QStringLiteral("terminal") });
        const quint32 terminalWindow = terminal.window();
        ASSERT_TRUE(terminal.waitFor(QStringLiteral("focused")));

        ScreenReaderEars ears;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        Probe question({ QStringLiteral("question"), QString::fromLatin1(row.language) }, environment);
        ASSERT_TRUE(question.waitFor(QStringLiteral("shown")));
        const qint64 pid = question.processId();
        const QString title = QString::fromUtf8(row.title);
        const auto announced = [&] {
            const QList<ScreenReaderEars::Heard> heard = ears.of(pid);
            return std::any_of(heard.begin(), heard.end(), [](const ScreenReaderEars::Heard &one) {
                return one.type == QStringLiteral("object:state-changed:showing") && one.detail == 1
                    && one.role == QStringLiteral("notification");
            });
        };
        EXPECT_TRUE(QTest::qWaitFor(announced, waitMs)) << ears.describe(pid).toStdString();
        EXPECT_TRUE(LiveAccessibility::shows(pid, title)) << LiveAccessibility::describe(pid).toStdString();

        // The keyboard stayed where the user types: the terminal takes "exit" and closes.
        EXPECT_EQ(m_windows.activeWindow(), terminalWindow);
        for (const ScreenReaderEars::Heard &one : ears.of(pid)) {
            EXPECT_FALSE(
                one.type.startsWith(QStringLiteral("window:activate")) || one.type.startsWith(QStringLiteral("focus:")))
                << one.type.toStdString();
        }
        typeExit();
        EXPECT_TRUE(terminal.hasEnded());
    }
}
