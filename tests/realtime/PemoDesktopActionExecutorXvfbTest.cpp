#include "core/Async.h"
#include "core/Scheduler.h"
#include "platform/linux/LinuxApplicationLauncher.h"
#include "platform/linux/XcbWindowList.h"
#include "realtime/PemoDesktopActionApprovalDialogPresenter.h"
#include "realtime/PemoDesktopActionExecutor.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"
#include "support/XvfbDesktop.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

namespace {

const QString notesClass = QStringLiteral("pemo-test-notes");
const QString notesID = QStringLiteral("org.example.PemoTestNotes.desktop");

// The ICCCM state the window manager gives a window (1 normal, 3 iconic), or 0 when it has none.
quint32 wmState(quint32 window)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    quint32 state = 0;
    if (!xcb_connection_has_error(c)) {
        static const char name[] = "WM_STATE";
        xcb_intern_atom_reply_t *atom
            = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof(name) - 1, name), nullptr);
        if (atom) {
            xcb_get_property_reply_t *property
                = xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom->atom, atom->atom, 0, 2), nullptr);
            if (property && property->format == 32 && xcb_get_property_value_length(property) >= 4) {
                std::memcpy(&state, xcb_get_property_value(property), sizeof(state));
            }
            std::free(property);
            std::free(atom);
        }
    }
    xcb_disconnect(c);
    return state;
}

// Asks the window manager to close `window`, as its title bar's close button does.
void closeThroughWindowManager(quint32 window)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    static const char name[] = "_NET_CLOSE_WINDOW";
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof(name) - 1, name), nullptr);
    ASSERT_NE(atom, nullptr);
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom->atom;
    event.data.data32[0] = XCB_CURRENT_TIME;
    event.data.data32[1] = 2; // on the user's behalf
    // Checked, so that the server has taken the request before the connection closes: the server may drop the last
    // request of a client that hangs up at once, and the window manager would never hear of it.
    std::free(xcb_request_check(c,
        xcb_send_event_checked(c, 0, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root,
            XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
            reinterpret_cast<const char *>(&event))));
    std::free(atom);
    xcb_disconnect(c);
}

class PemoDesktopActionExecutorXvfbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const std::string why = XvfbDesktop::missing({ "openbox", "xmessage", "xdotool" }); !why.empty()) {
            GTEST_SKIP() << why;
        }
        // The fixture's entry in a desktop-entry folder of its own (GIO reads the folders at its first use).
        ASSERT_TRUE(m_dataHome.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome.path()));
        QDir().mkpath(m_dataHome.filePath(QStringLiteral("applications")));
        QFile entry(m_dataHome.filePath(QStringLiteral("applications/") + notesID));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Pemo Test Notes\n"
                    "Exec=xmessage -name pemo-test-notes -geometry 320x120+400+300 \"Pemo test notes\"\n"
                    "StartupWMClass=pemo-test-notes\n");
        entry.close();
        m_environment.defaults().setString(
            QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("english"));
        m_windowManager = std::make_unique<XvfbDesktop::WindowManager>();
        ASSERT_TRUE(m_windowManager->isRunning());
    }

    void TearDown() override
    {
        // The fixture's application goes with the test, before the window manager.
        for (const quint32 window : notesWindows()) {
            QProcess::execute(QStringLiteral("xdotool"), { QStringLiteral("windowkill"), QString::number(window) });
        }
        m_presenter.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_windowManager.reset();
    }

    QList<quint32> notesWindows()
    {
        QList<quint32> found;
        for (const WindowListEntry &window : m_windows.windows({ notesClass }).value_or(QList<WindowListEntry>())) {
            if (window.isOrdinary) {
                found.append(window.windowId);
            }
        }
        return found;
    }

    static PemoDesktopActionRequest request(PemoDesktopActionType type, bool requiresApproval,
        const QString &description = QStringLiteral("Open the notes"))
    {
        PemoDesktopActionRequest request;
        request.id = QStringLiteral("r1");
        request.actionType = type;
        request.requiresApproval = requiresApproval;
        request.payload.actionType = type;
        request.payload.appName = QStringLiteral("pemo test notes");
        request.payload.description = description;
        return request;
    }

    std::shared_ptr<std::optional<PemoDesktopActionResultPayload>> start(PemoDesktopActionRequest request)
    {
        auto result = std::make_shared<std::optional<PemoDesktopActionResultPayload>>();
        spawn(nullptr, [executor = &m_executor, request, result]() -> QCoro::Task<> {
            QCoro::Task<PemoDesktopActionResultPayload> running = executor->execute(request);
            *result = co_await std::move(running);
        });
        return result;
    }

    PemoDesktopActionResultPayload finish(const std::shared_ptr<std::optional<PemoDesktopActionResultPayload>> &result)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return result->has_value(); }, 10000));
        return result->value_or(PemoDesktopActionResultPayload {});
    }

    // The dialog of the question now on screen, once the window manager shows it.
    PemoDesktopActionApprovalDialog *shownDialog()
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_presenter->currentDialog() != nullptr; }, 5000));
        PemoDesktopActionApprovalDialog *dialog = m_presenter->currentDialog();
        if (dialog) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
        }
        return dialog;
    }

    // Clicks `name` ("allow", "cancel") in the question now on screen, as the user would with the mouse.
    void clickInQuestion(const char *name)
    {
        PemoDesktopActionApprovalDialog *dialog = shownDialog();
        ASSERT_TRUE(dialog);
        auto *answer = dialog->findChild<QPushButton *>(QStringLiteral("desktopActionApproval.") + QLatin1String(name));
        ASSERT_TRUE(answer);
        m_clock.advance(PemoDesktopActionApprovalDialogPresenter::allowDelay);
        ASSERT_TRUE(answer->isEnabled());
        const QPoint target = answer->mapToGlobal(answer->rect().center());
        XvfbDesktop::xdotool({ QStringLiteral("mousemove"), QString::number(target.x()), QString::number(target.y()),
            QStringLiteral("click"), QStringLiteral("1") });
    }

    static JSONValue member(const PemoDesktopActionResultPayload &result, const char *name)
    {
        return result.result.value_or(JSONValue::Object()).value(QString::fromLatin1(name));
    }

    TestEnvironment m_environment;
    QTemporaryDir m_dataHome;
    std::unique_ptr<XvfbDesktop::WindowManager> m_windowManager;
    LinuxApplicationLauncher m_launcher;
    XcbWindowList m_windows;
    // The question's own time (how long "Allow" waits, how long the user has had to read it) passes as the test says.
    VirtualScheduler m_clock;
    std::unique_ptr<PemoDesktopActionApprovalDialogPresenter> m_presenter
        = std::make_unique<PemoDesktopActionApprovalDialogPresenter>(m_clock);
    PemoDesktopActionExecutor m_executor { &m_launcher, &m_windows, m_presenter.get(), Scheduler::system() };
};

} // namespace

// The fixture's application: launched once the user clicks "Allow", found running by a second open, minimised to
// the iconic state and brought back by the next open.
TEST_F(PemoDesktopActionExecutorXvfbTest, OpensMinimisesAndRestoresAnApplication)
{
    const QString markup = QStringLiteral("<b>Open</b> the <a href=\"https://example.com\">notes</a> &amp; more");
    const auto first = start(request(PemoDesktopActionType::openApplication, true, markup));
    PemoDesktopActionApprovalDialog *dialog = shownDialog();
    ASSERT_TRUE(dialog);
    auto *description = dialog->findChild<QLabel *>(QStringLiteral("desktopActionApproval.description"));
    ASSERT_TRUE(description);
    EXPECT_EQ(description->text(), markup) << "shown as written, markup and all";
    EXPECT_EQ(description->textFormat(), Qt::PlainText);
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("desktopActionApproval.application"))->text(),
        QStringLiteral("Application: Pemo Test Notes"));
    EXPECT_TRUE(notesWindows().isEmpty()) << "nothing runs before the answer";

    auto *allow = dialog->findChild<QPushButton *>(QStringLiteral("desktopActionApproval.allow"));
    m_clock.advance(PemoDesktopActionApprovalDialogPresenter::allowDelay);
    ASSERT_TRUE(allow->isEnabled());
    const QPoint target = allow->mapToGlobal(allow->rect().center());
    XvfbDesktop::xdotool({ QStringLiteral("mousemove"), QString::number(target.x()), QString::number(target.y()),
        QStringLiteral("click"), QStringLiteral("1") });
    const PemoDesktopActionResultPayload opened = finish(first);
    EXPECT_TRUE(opened.approved);
    EXPECT_TRUE(opened.executed) << opened.error.value_or(QString()).toStdString();
    EXPECT_EQ(member(opened, "alreadyRunning"), JSONValue::boolean(false));
    EXPECT_EQ(member(opened, "bundleId"), JSONValue::string(notesID));
    QList<quint32> windows;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(windows = notesWindows()).isEmpty(); }, 10000));
    const quint32 notes = windows.first();
    ASSERT_TRUE(QTest::qWaitFor([&] { return wmState(notes) == XCB_ICCCM_WM_STATE_NORMAL; }, 5000));

    // Requests that claim to need no approval are asked about all the same.
    const auto opening = start(request(PemoDesktopActionType::openApplication, false));
    clickInQuestion("allow");
    const PemoDesktopActionResultPayload again = finish(opening);
    EXPECT_TRUE(again.executed);
    EXPECT_EQ(member(again, "alreadyRunning"), JSONValue::boolean(true));
    EXPECT_EQ(member(again, "appName"), JSONValue::string(QStringLiteral("Pemo Test Notes")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_windows.activeWindow() == notes; }, 5000));

    const auto minimising = start(request(PemoDesktopActionType::minimizeApplication, false));
    clickInQuestion("allow");
    const PemoDesktopActionResultPayload minimised = finish(minimising);
    EXPECT_TRUE(minimised.executed) << minimised.error.value_or(QString()).toStdString();
    EXPECT_EQ(member(minimised, "method"), JSONValue::string(QStringLiteral("hide")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return wmState(notes) == XCB_ICCCM_WM_STATE_ICONIC; }, 5000));

    const auto restoring = start(request(PemoDesktopActionType::openApplication, false));
    clickInQuestion("allow");
    const PemoDesktopActionResultPayload restored = finish(restoring);
    EXPECT_EQ(member(restored, "alreadyRunning"), JSONValue::boolean(true));
    EXPECT_TRUE(QTest::qWaitFor([&] { return wmState(notes) == XCB_ICCCM_WM_STATE_NORMAL; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_windows.activeWindow() == notes; }, 5000));
    EXPECT_EQ(notesWindows().size(), 1) << "opened once";
}

// Escape and the window manager's close button answer like "Cancel": nothing is started. The question appears
// without the keyboard; the user switches to it from the taskbar, once they have read it, and presses Escape.
TEST_F(PemoDesktopActionExecutorXvfbTest, EscapeAndClosingAnswerLikeCancel)
{
    const auto escaped = start(request(PemoDesktopActionType::openApplication, true));
    const auto closed = start(request(PemoDesktopActionType::openApplication, true));
    PemoDesktopActionApprovalDialog *first = shownDialog();
    ASSERT_TRUE(first);
    m_clock.advance(PemoDesktopActionApprovalDialog::readingTime);
    XvfbDesktop::xdotool(
        { QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(first->winId()) });
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == first; }, 10000));
    ASSERT_TRUE(first->isAncestorOf(QApplication::focusWidget()));
    XvfbDesktop::xdotool({ QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("Escape") });
    const PemoDesktopActionResultPayload escapedResult = finish(escaped);
    EXPECT_FALSE(escapedResult.approved);
    EXPECT_FALSE(escapedResult.executed);
    EXPECT_EQ(escapedResult.error, PemoDesktopActionExecutor::rejectionText);

    PemoDesktopActionApprovalDialog *second = shownDialog();
    ASSERT_TRUE(second);
    // A window manager ignores requests about a window it has not taken over yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return wmState(quint32(second->winId())) == XCB_ICCCM_WM_STATE_NORMAL; }, 5000));
    closeThroughWindowManager(quint32(second->winId()));
    const PemoDesktopActionResultPayload closedResult = finish(closed);
    EXPECT_FALSE(closedResult.approved);
    EXPECT_EQ(closedResult.error, PemoDesktopActionExecutor::rejectionText);
    EXPECT_TRUE(notesWindows().isEmpty());
}

// A shell user typing when the question appears: the command, a pause to read, then Tab to complete and Return to
// run it. All of it lands in the terminal; the question is left unanswered, and nothing is started.
TEST_F(PemoDesktopActionExecutorXvfbTest, TypingMeantForAnotherWindowStaysThere)
{
    QPlainTextEdit terminal;
    terminal.resize(400, 200);
    terminal.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&terminal));
    XvfbDesktop::xdotool(
        { QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(terminal.winId()) });
    ASSERT_TRUE(QTest::qWaitForWindowActive(&terminal));
    terminal.setFocus();

    const auto opening = start(request(PemoDesktopActionType::openApplication, true));
    PemoDesktopActionApprovalDialog *dialog = shownDialog();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(QTest::qWaitFor([&] { return wmState(quint32(dialog->winId())) == XCB_ICCCM_WM_STATE_NORMAL; }, 5000));
    XvfbDesktop::xdotool(
        { QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("git status") });
    m_clock.advance(std::chrono::milliseconds(1500));
    XvfbDesktop::xdotool({ QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("Return") });
    EXPECT_TRUE(QTest::qWaitFor([&] { return terminal.toPlainText() == QStringLiteral("git status\t\n"); }, 10000))
        << terminal.toPlainText().toStdString();
    EXPECT_FALSE(opening->has_value());
    EXPECT_FALSE(dialog->isKeyboardEngaged());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(QApplication::activeWindow(), &terminal);

    clickInQuestion("cancel");
    const PemoDesktopActionResultPayload result = finish(opening);
    EXPECT_FALSE(result.approved);
    EXPECT_TRUE(notesWindows().isEmpty());
}

// A request that calls itself passive and needs no approval still asks first: nothing starts until the user
// answers, and Cancel starts nothing.
TEST_F(PemoDesktopActionExecutorXvfbTest, APassiveClaimedOpenAsksFirst)
{
    PemoDesktopActionRequest passive = request(PemoDesktopActionType::openApplication, false);
    passive.riskLevel = PemoDesktopActionRisk::passive;
    const auto opening = start(passive);
    PemoDesktopActionApprovalDialog *dialog = shownDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("desktopActionApproval.application"))->text(),
        QStringLiteral("Application: Pemo Test Notes"));
    EXPECT_TRUE(notesWindows().isEmpty()) << "nothing runs before the answer";
    EXPECT_FALSE(opening->has_value());

    clickInQuestion("cancel");
    const PemoDesktopActionResultPayload result = finish(opening);
    EXPECT_FALSE(result.approved);
    EXPECT_FALSE(result.executed);
    EXPECT_EQ(result.error, PemoDesktopActionExecutor::rejectionText);
    EXPECT_TRUE(notesWindows().isEmpty());
}

// A window whose toolkit names the fixture's entry as its application is the entry's, whatever its class: the id
// is read from the window itself.
TEST_F(PemoDesktopActionExecutorXvfbTest, AWindowNamingTheEntryIsItsWindow)
{
    if (const std::string why = XvfbDesktop::missing({ "xprop" }); !why.empty()) {
        GTEST_SKIP() << why;
    }
    QProcess other;
    other.start(QStringLiteral("xmessage"),
        { QStringLiteral("-name"), QStringLiteral("pemo-test-other"), QStringLiteral("other") });
    QList<WindowListEntry> found;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            found = m_windows.windows({ QStringLiteral("pemo-test-other") }).value_or(QList<WindowListEntry>());
            return !found.isEmpty() && found.first().isOnScreen;
        },
        10000));
    const quint32 window = found.first().windowId;
    QProcess::execute(QStringLiteral("xprop"),
        { QStringLiteral("-id"), QString::number(window), QStringLiteral("-f"), QStringLiteral("_GTK_APPLICATION_ID"),
            QStringLiteral("8u"), QStringLiteral("-set"), QStringLiteral("_GTK_APPLICATION_ID"),
            QStringLiteral("org.example.PemoTestNotes") });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<WindowListEntry> now
                = m_windows.windows({ QStringLiteral("pemo-test-other") }).value_or(QList<WindowListEntry>());
            return !now.isEmpty() && now.first().applicationId == QStringLiteral("org.example.PemoTestNotes");
        },
        5000));

    const auto minimising = start(request(PemoDesktopActionType::minimizeApplication, true));
    clickInQuestion("allow");
    const PemoDesktopActionResultPayload minimised = finish(minimising);
    EXPECT_TRUE(minimised.executed) << minimised.error.value_or(QString()).toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return wmState(window) == XCB_ICCCM_WM_STATE_ICONIC; }, 5000));
    other.kill();
    other.waitForFinished();
}
