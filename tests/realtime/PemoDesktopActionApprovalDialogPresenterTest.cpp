#include "realtime/PemoDesktopActionApprovalDialogPresenter.h"

#include "core/Async.h"
#include "support/VirtualScheduler.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>
#include <map>

using namespace std::chrono_literals;
using Answer = PemoDesktopActionApprovalAnswer;

namespace {

PemoDesktopActionApprovalPrompt prompt(
    const QString &description, AssistantLanguageOption language = AssistantLanguageOption::english)
{
    PemoDesktopActionRequest request;
    request.actionType = PemoDesktopActionType::openApplication;
    request.payload.description = description;
    return PemoDesktopActionApprovalPrompt::make(request, QStringLiteral("Editor"), language);
}

// Holds back the window system's word that a window is on the screen, as a slow window manager does.
class ExposeGate final : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        return event->type() == QEvent::Expose || QObject::eventFilter(watched, event);
    }
};

class PemoDesktopActionApprovalDialogPresenterTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Questions still open are answered false; their waiters resume and end.
        presenter.reset();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Asks and returns where the answer will be; a question shown at once is on the screen when this returns.
    std::shared_ptr<std::optional<Answer>> ask(const QString &description, CancelToken token = {},
        AssistantLanguageOption language = AssistantLanguageOption::english)
    {
        auto answer = std::make_shared<std::optional<Answer>>();
        spawn(nullptr, [presenter = presenter.get(), text = description, token, answer, language]() -> QCoro::Task<> {
            QCoro::Task<Answer> asking = presenter->requestApproval(prompt(text, language), token);
            *answer = co_await std::move(asking);
        });
        scheduler.runPending();
        if (dialog() && waitForAppearance) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return dialog()->hasAppeared(); }, 2000));
        }
        return answer;
    }

    PemoDesktopActionApprovalDialog *dialog() const { return presenter->currentDialog(); }
    QPushButton *button(const char *name) const
    {
        return dialog()->findChild<QPushButton *>(QStringLiteral("desktopActionApproval.") + QLatin1String(name));
    }
    QString label(const char *name) const
    {
        return dialog()->findChild<QLabel *>(QStringLiteral("desktopActionApproval.") + QLatin1String(name))->text();
    }
    bool settle(const std::shared_ptr<std::optional<Answer>> &answer)
    {
        return QTest::qWaitFor(
            [&] {
                scheduler.runPending();
                return answer->has_value();
            },
            2000);
    }

    // The user turns to `window` from another one, as a window switcher or a click on its frame does.
    void switchTo(QWidget *window)
    {
        if (!elsewhere.isVisible()) {
            elsewhere.show();
        }
        QWidget *other = window == &elsewhere ? static_cast<QWidget *>(dialog()) : &elsewhere;
        if (QApplication::activeWindow() == window) {
            other->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(other));
        }
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }

    // Whether ask() waits for a question shown at once to be on the screen.
    bool waitForAppearance = true;
    // Another application's window, where the user was typing.
    QLineEdit elsewhere;
    VirtualScheduler scheduler;
    std::unique_ptr<PemoDesktopActionApprovalDialogPresenter> presenter
        = std::make_unique<PemoDesktopActionApprovalDialogPresenter>(scheduler);
};

} // namespace

// One dialog at a time: a second question waits until the first is answered.
TEST_F(PemoDesktopActionApprovalDialogPresenterTest, QuestionsWaitTheirTurn)
{
    const auto first = ask(QStringLiteral("first"));
    const auto second = ask(QStringLiteral("second"));
    ASSERT_TRUE(dialog());
    EXPECT_TRUE(dialog()->isVisible());
    EXPECT_EQ(label("description"), QStringLiteral("first"));
    EXPECT_EQ(presenter->waitingCount(), 1);
    const QWidgetList windows = QApplication::topLevelWidgets();
    EXPECT_EQ(std::count_if(windows.begin(), windows.end(),
                  [](QWidget *window) {
                      return window->isVisible() && window->objectName() == QStringLiteral("desktopActionApproval");
                  }),
        1);

    scheduler.advance(PemoDesktopActionApprovalDialogPresenter::allowDelay);
    button("allow")->click();
    ASSERT_TRUE(settle(first));
    EXPECT_EQ(*first, Answer::allowed);
    ASSERT_TRUE(dialog());
    EXPECT_EQ(label("description"), QStringLiteral("second"));
    EXPECT_FALSE(second->has_value());

    button("cancel")->click();
    ASSERT_TRUE(settle(second));
    EXPECT_EQ(*second, Answer::denied);
    EXPECT_FALSE(dialog());
}

// Only a deliberate act allows. "Allow" takes neither keys nor clicks for its first 0.7 s and is never the default
// button: Return while the focus is elsewhere answers nothing, and so do a key released whose press began before
// the user turned to the dialog and auto-repeat. Return on "Allow" once the user moved the focus there does.
TEST_F(PemoDesktopActionApprovalDialogPresenterTest, OnlyADeliberateActAllows)
{
    const auto answer = ask(QStringLiteral("open it"));
    ASSERT_TRUE(dialog());
    EXPECT_FALSE(button("allow")->isEnabled());
    button("allow")->click();
    scheduler.advance(PemoDesktopActionApprovalDialogPresenter::allowDelay - 1ms);
    EXPECT_FALSE(answer->has_value());
    EXPECT_FALSE(button("allow")->isEnabled());

    scheduler.advance(1ms);
    EXPECT_TRUE(button("allow")->isEnabled());
    EXPECT_FALSE(button("allow")->isDefault());
    // The user switches to the question and clicks it, once they have read it.
    scheduler.advance(PemoDesktopActionApprovalDialog::readingTime);
    switchTo(dialog());
    QTest::mouseClick(dialog(), Qt::LeftButton, {}, QPoint(2, 2));
    ASSERT_TRUE(dialog()->isKeyboardEngaged());
    ASSERT_EQ(QApplication::focusWidget(), button("cancel")) << "the focus starts on Cancel";
    QTest::keyClick(dialog(), Qt::Key_Return);
    QTest::keyClick(dialog(), Qt::Key_Enter);
    QTest::keyRelease(button("cancel"), Qt::Key_Return); // held down as the user switched
    QTest::keyRelease(button("cancel"), Qt::Key_Space);
    QCoreApplication::processEvents();
    EXPECT_FALSE(answer->has_value());

    // The user moves to "Allow" with Tab.
    QTest::keyClick(button("cancel"), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), button("allow"));
    QTest::keyRelease(button("allow"), Qt::Key_Return); // began before the user moved there
    for (const int key : { Qt::Key_Return, Qt::Key_Space }) {
        QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(button("allow"), &repeat);
        QKeyEvent repeatRelease(QEvent::KeyRelease, key, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(button("allow"), &repeatRelease);
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(answer->has_value());

    QTest::keyClick(button("allow"), Qt::Key_Return);
    ASSERT_TRUE(settle(answer));
    EXPECT_EQ(*answer, Answer::allowed);
}

// Return on an "Allow" that got the focus some other way than the user moving it (the window restoring it, code)
// answers nothing, even once the user has clicked the dialog; Space on Cancel, pressed in the dialog, cancels.
TEST_F(PemoDesktopActionApprovalDialogPresenterTest, KeysAnswerOnlyOnTheButtonTheUserChose)
{
    const auto answer = ask(QStringLiteral("open it"));
    scheduler.advance(1s);
    dialog()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog()));
    QTest::mouseClick(dialog(), Qt::LeftButton, {}, QPoint(2, 2));
    ASSERT_TRUE(dialog()->isKeyboardEngaged());
    button("allow")->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(button("allow"), Qt::Key_Return);
    QTest::keyClick(button("allow"), Qt::Key_Space);
    QCoreApplication::processEvents();
    EXPECT_FALSE(answer->has_value());

    button("cancel")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button("cancel"), Qt::Key_Space);
    ASSERT_TRUE(settle(answer));
    EXPECT_EQ(*answer, Answer::denied);
}

// Typing meant for another window may still land in the dialog: a window manager that gives it the focus on its own
// (as it appears, when the window typed in closes, when the pointer crosses it), or keys sent to it while it is not the
// active window. An activation cannot tell the user switching to the dialog from the window manager passing the focus
// on, so whatever is typed after one, with whatever pauses, answers nothing, or at most cancels: keys move and press
// the buttons only after a click on the dialog, and otherwise only a button's Alt+letter answers, which no shell
// takes. Each row is typed into the dialog's focused button: "+N" lets N ms pass, "wm" is the window manager
// activating the dialog on its own, "switch" the user switching to it from another window, "away" the user switching
// to another window, "click" a click on the dialog, "^K" only the release of K (its press went elsewhere), "A-k"
// Alt+k; anything else is a key pressed and let go. Rows marked Spanish ask in Spanish.
TEST_F(PemoDesktopActionApprovalDialogPresenterTest, TypingNeverAllowsNorDeniesForTheSession)
{
    struct Row {
        const char *keys;
        std::optional<Answer> answer;
        AssistantLanguageOption language = AssistantLanguageOption::english;
    };
    const auto spanish = AssistantLanguageOption::latinAmericanSpanish;
    const Row rows[] = {
        { "wm +800 Tab Return", std::nullopt },
        { "wm +1200 Tab Return", std::nullopt },
        { "wm +1200 Tab Space", std::nullopt },
        { "wm +1500 Backtab Space", std::nullopt },
        { "wm +1500 Backtab Return", std::nullopt },
        { "wm +1200 Right Return", std::nullopt },
        { "wm +1200 Left Return", std::nullopt },
        { "wm +1200 Up Return", std::nullopt },
        { "wm +1200 Down Space", std::nullopt },
        { "wm +1500 Tab Tab Return", std::nullopt },
        { "wm g i t Space s t +1200 Tab Return", std::nullopt },
        { "wm +100 h +100 i +400 Tab +300 Return", std::nullopt },
        { "wm +1200 Tab +2000 Return", std::nullopt },
        { "wm +3000 Space", std::nullopt },
        { "wm +3000 Return", std::nullopt },
        { "wm +1200 Tab ^Return", std::nullopt },
        { "+1200 Tab Return", std::nullopt },
        { "+1500 Backtab Space", std::nullopt },
        { "^Return +1200 ^Space", std::nullopt },
        { "+300 switch Tab Return", std::nullopt },
        { "+1500 switch ^Return", std::nullopt },
        { "+1500 switch Tab away Return", std::nullopt },
        // The window typed in closed long after the dialog appeared, and the window manager passed the focus on.
        { "+1500 wm Tab Return", std::nullopt },
        { "+5000 wm g i Tab Return", std::nullopt },
        { "+1500 switch Tab Return", std::nullopt },
        { "+1500 switch Backtab Space", std::nullopt },
        { "wm +1500 switch Tab Return", std::nullopt },
        { "+1500 switch Tab away +100 wm Return", std::nullopt },
        { "+1500 wm Tab Return", std::nullopt, spanish },
        // A shell's Alt+letters, and Alt+letters on their way as the dialog appeared.
        { "+1500 wm A-d A-b A-f A-p A-r A-t A-y Return", std::nullopt },
        { "+1500 wm A-d A-p A-r A-b Return", std::nullopt, spanish },
        { "wm +800 A-a", std::nullopt },
        { "wm +800 A-e", std::nullopt },
        { "+1500 switch away A-a", std::nullopt }, // not the active window
        // At most it cancels.
        { "wm +1200 Escape", Answer::denied },
        { "wm +300 Escape", std::nullopt },
        { "wm +1200 a Escape", std::nullopt },
        { "+1500 switch Escape", Answer::denied },
        { "+1500 wm A-c", Answer::denied },
        { "+1500 wm A-c", Answer::denied, spanish },
        // The user clicked the dialog, once it could be read.
        { "+300 click Tab Return", std::nullopt },
        { "+1200 click Tab Return", Answer::allowed },
        { "+1200 click Return", Answer::denied },
        { "+1500 switch click Backtab Space", Answer::deniedForSession },
        { "+1500 wm click Tab Return", Answer::allowed },
        { "+1500 switch click Tab away switch Return", std::nullopt },
        // The buttons' own keys.
        { "+1500 wm A-a", Answer::allowed },
        { "+1500 wm A-e", Answer::deniedForSession },
        { "+1500 wm A-e", Answer::allowed, spanish },
        { "+1500 wm A-h", Answer::deniedForSession, spanish },
    };
    const std::map<QString, Qt::Key> keys { { QStringLiteral("Tab"), Qt::Key_Tab },
        { QStringLiteral("Backtab"), Qt::Key_Backtab }, { QStringLiteral("Return"), Qt::Key_Return },
        { QStringLiteral("Space"), Qt::Key_Space }, { QStringLiteral("Escape"), Qt::Key_Escape },
        { QStringLiteral("Left"), Qt::Key_Left }, { QStringLiteral("Right"), Qt::Key_Right },
        { QStringLiteral("Up"), Qt::Key_Up }, { QStringLiteral("Down"), Qt::Key_Down } };
    const auto keyOf = [&keys](const QString &name) {
        return name.size() == 1 ? Qt::Key(name.at(0).toUpper().unicode()) : keys.at(name);
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.keys) + (row.language == spanish ? " (Spanish)" : ""));
        const auto answer = ask(QStringLiteral("open it"), {}, row.language);
        ASSERT_TRUE(dialog());
        for (const QString &step : QString::fromLatin1(row.keys).split(u' ')) {
            if (step.startsWith(u'+')) {
                scheduler.advance(std::chrono::milliseconds(step.mid(1).toInt()));
            } else if (step == QStringLiteral("wm") || step == QStringLiteral("switch")) {
                // Either way the dialog is activated anew; only the story differs.
                switchTo(dialog());
            } else if (step == QStringLiteral("away")) {
                switchTo(&elsewhere);
            } else if (step == QStringLiteral("click")) {
                QTest::mouseClick(dialog(), Qt::LeftButton, {}, QPoint(2, 2));
            } else {
                QWidget *focused = dialog()->focusWidget();
                ASSERT_TRUE(focused && dialog()->isAncestorOf(focused));
                if (step.startsWith(u'^')) {
                    QTest::keyRelease(focused, keyOf(step.mid(1)));
                } else if (step.startsWith(QStringLiteral("A-"))) {
                    QTest::keyClick(focused, keyOf(step.mid(2)), Qt::AltModifier);
                } else {
                    QTest::keyClick(focused, keyOf(step));
                }
            }
            if (answer->has_value()) {
                break;
            }
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(*answer, row.answer);
        if (!answer->has_value()) {
            button("cancel")->click();
            ASSERT_TRUE(settle(answer));
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The buttons' keys are shown underlined, in both languages; those of "Allow" and "Deny all" are letters no shell
// takes with Alt.
TEST_F(PemoDesktopActionApprovalDialogPresenterTest, EachButtonShowsItsKey)
{
    struct Row {
        AssistantLanguageOption language;
        const char *allow;
        const char *denyAll;
        const char *cancel;
    };
    const Row rows[] = {
        { AssistantLanguageOption::english, "&Allow", "D&eny all", "&Cancel" },
        { AssistantLanguageOption::latinAmericanSpanish, "P&ermitir", "Rec&hazar todas", "&Cancelar" },
    };
    for (const Row &row : rows) {
        const auto answer = ask(QStringLiteral("open it"), {}, row.language);
        ASSERT_TRUE(dialog());
        EXPECT_EQ(button("allow")->text(), QString::fromUtf8(row.allow));
        EXPECT_EQ(button("denyAll")->text(), QString::fromUtf8(row.denyAll));
        EXPECT_EQ(button("cancel")->text(), QString::fromUtf8(row.cancel));
        button("cancel")->click();
        ASSERT_TRUE(settle(answer));
    }

    // Whatever the texts, the keys differ and a "&" of the text stays a "&".
    struct Marking {
        const char *text;
        const char *avoided;
        const char *takenBefore;
        const char *marked;
    };
    const Marking markings[] = {
        { "Deny all", "d", "a", "D&eny all" },
        { "Save & quit", "s", "", "S&ave && quit" },
        { "B & b", "b", "", "B && b" },
        { "Éxito", "", "", "&Éxito" },
    };
    for (const Marking &marking : markings) {
        QString taken = QString::fromUtf8(marking.takenBefore);
        EXPECT_EQ(PemoDesktopActionApprovalDialog::withMnemonic(
                      QString::fromUtf8(marking.text), QString::fromUtf8(marking.avoided), taken),
            QString::fromUtf8(marking.marked))
            << marking.text;
    }
}

// The reading time counts from the moment the dialog is on the screen, not from when it was made: a window manager
// may take long to map it, and a click or key on its way as it appears was not aimed at it. "Allow" waits as long.
TEST_F(PemoDesktopActionApprovalDialogPresenterTest, TheReadingTimeCountsFromTheDialogsAppearance)
{
    ExposeGate gate;
    waitForAppearance = false;
    QObject::connect(presenter.get(), &PemoDesktopActionApprovalDialogPresenter::dialogShown, &gate,
        [&gate](PemoDesktopActionApprovalDialog *shown) { shown->windowHandle()->installEventFilter(&gate); });
    const auto answer = ask(QStringLiteral("open it"));
    ASSERT_TRUE(dialog());
    EXPECT_FALSE(dialog()->hasAppeared());
    scheduler.advance(std::chrono::seconds(5));
    EXPECT_FALSE(button("allow")->isEnabled()) << "not yet on the screen";

    // On the screen at last.
    dialog()->windowHandle()->removeEventFilter(&gate);
    QExposeEvent exposed(QRegion(dialog()->rect()));
    QCoreApplication::sendEvent(dialog()->windowHandle(), &exposed);
    ASSERT_TRUE(dialog()->hasAppeared());
    dialog()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog()));
    QTest::mouseClick(dialog(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(dialog()->isKeyboardEngaged());
    scheduler.advance(PemoDesktopActionApprovalDialogPresenter::allowDelay - 1ms);
    EXPECT_FALSE(button("allow")->isEnabled());
    QTest::keyClick(dialog()->focusWidget(), Qt::Key_A, Qt::AltModifier);
    scheduler.advance(1ms);
    EXPECT_TRUE(button("allow")->isEnabled());
    QTest::keyClick(dialog()->focusWidget(), Qt::Key_A, Qt::AltModifier);
    QCoreApplication::processEvents();
    EXPECT_FALSE(answer->has_value()) << "read for less than the reading time";

    scheduler.advance(
        PemoDesktopActionApprovalDialog::readingTime - PemoDesktopActionApprovalDialogPresenter::allowDelay);
    QTest::keyClick(dialog()->focusWidget(), Qt::Key_A, Qt::AltModifier);
    ASSERT_TRUE(settle(answer));
    EXPECT_EQ(*answer, Answer::allowed);
}

// A question left on the screen unanswered ends after a while as unanswered, and the next one then gets its own
// full time; one answered just before the limit keeps its answer.
TEST_F(PemoDesktopActionApprovalDialogPresenterTest, AQuestionLeftUnansweredEnds)
{
    const auto first = ask(QStringLiteral("first"));
    const auto second = ask(QStringLiteral("second"));
    scheduler.advance(PemoDesktopActionApprovalDialogPresenter::answerTimeLimit - 1ms);
    EXPECT_FALSE(first->has_value());
    scheduler.advance(1ms);
    ASSERT_TRUE(settle(first));
    EXPECT_EQ(*first, Answer::unanswered);

    ASSERT_TRUE(dialog());
    EXPECT_EQ(label("description"), QStringLiteral("second"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog()->hasAppeared(); }, 2000));
    scheduler.advance(PemoDesktopActionApprovalDialogPresenter::answerTimeLimit - 1ms);
    EXPECT_FALSE(second->has_value()) << "its own time counts from its own showing";
    button("cancel")->click();
    ASSERT_TRUE(settle(second));
    EXPECT_EQ(*second, Answer::denied);
    EXPECT_FALSE(dialog());
}

TEST_F(PemoDesktopActionApprovalDialogPresenterTest, EscapeAndClosingAnswerLikeCancel)
{
    const auto escaped = ask(QStringLiteral("one"));
    const auto closed = ask(QStringLiteral("two"));
    scheduler.advance(1s);
    QTest::keyClick(dialog(), Qt::Key_Escape);
    ASSERT_TRUE(settle(escaped));
    EXPECT_EQ(*escaped, Answer::denied);
    ASSERT_TRUE(dialog());
    dialog()->close();
    ASSERT_TRUE(settle(closed));
    EXPECT_EQ(*closed, Answer::denied);
}

TEST_F(PemoDesktopActionApprovalDialogPresenterTest, EveryTextIsPlain)
{
    const auto answer = ask(QStringLiteral("<b>bold</b> <a href=\"https://example.com\">link</a>"));
    ASSERT_TRUE(dialog());
    for (QLabel *text : dialog()->findChildren<QLabel *>()) {
        if (!text->objectName().isEmpty()) {
            EXPECT_EQ(text->textFormat(), Qt::PlainText) << text->objectName().toStdString();
            EXPECT_EQ(text->textInteractionFlags(), Qt::NoTextInteraction);
        }
    }
    EXPECT_EQ(label("description"), QStringLiteral("<b>bold</b> <a href=\"https://example.com\">link</a>"));
    EXPECT_EQ(label("title"), QStringLiteral("Pemo wants to open an application"));
    EXPECT_EQ(label("application"), QStringLiteral("Application: Editor"));
}

// A question whose session ended is withdrawn, shown or waiting; the next one then shows. A presenter that goes
// away answers everything false.
TEST_F(PemoDesktopActionApprovalDialogPresenterTest, WithdrawnAndAbandonedQuestionsAnswerFalse)
{
    CancelToken firstSession;
    CancelToken secondSession;
    const auto shown = ask(QStringLiteral("shown"), firstSession);
    const auto waiting = ask(QStringLiteral("waiting"), secondSession);
    const auto third = ask(QStringLiteral("third"));

    secondSession.cancel();
    ASSERT_TRUE(settle(waiting));
    EXPECT_EQ(*waiting, Answer::denied);
    EXPECT_EQ(label("description"), QStringLiteral("shown"));
    EXPECT_EQ(presenter->waitingCount(), 1);

    QPointer<PemoDesktopActionApprovalDialog> firstDialog = dialog();
    firstSession.cancel();
    ASSERT_TRUE(settle(shown));
    EXPECT_EQ(*shown, Answer::denied);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(firstDialog);
    ASSERT_TRUE(dialog());
    EXPECT_EQ(label("description"), QStringLiteral("third"));

    const auto last = ask(QStringLiteral("last"));
    presenter.reset();
    ASSERT_TRUE(settle(third));
    ASSERT_TRUE(settle(last));
    EXPECT_EQ(*third, Answer::denied);
    EXPECT_EQ(*last, Answer::denied);
}

// Whatever the request says, the dialog fits its screen with its buttons in view, and what reaches its labels is
// bounded: a few lines, each no wider than the dialog, every character with a few combining marks at most.
TEST_F(PemoDesktopActionApprovalDialogPresenterTest, HostileDescriptionsKeepTheDialogOnScreen)
{
    const QString rlo = QString(QChar(0x202E));
    struct Case {
        const char *name;
        QString description;
    };
    const Case cases[] {
        { "500 line breaks", QStringLiteral("Open\n").repeated(500) },
        { "one 590-character word", QString(590, u'W') },
        { "a base character with a million combining marks", QStringLiteral("a") + QString(1000000, QChar(0x0301)) },
        { "many characters each with many marks", (QStringLiteral("e") + QString(40, QChar(0x0300))).repeated(2000) },
        { "right-to-left overrides and long words",
            (rlo + QStringLiteral("Application: Calculator ") + QString(300, u'x') + QChar(0x2066)).repeated(4) },
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto answer = ask(testCase.description);
        ASSERT_TRUE(dialog());
        QApplication::processEvents();
        const QRect screen = dialog()->screen()->availableGeometry();
        EXPECT_LE(dialog()->frameGeometry().width(), screen.width());
        EXPECT_LE(dialog()->frameGeometry().height(), screen.height());
        EXPECT_TRUE(screen.contains(dialog()->frameGeometry())) << "placed on the screen";
        for (const char *name : { "allow", "cancel", "denyAll" }) {
            QPushButton *answerButton = button(name);
            EXPECT_TRUE(answerButton->isVisible()) << name;
            EXPECT_TRUE(
                dialog()->rect().contains(QRect(answerButton->mapTo(dialog(), QPoint(0, 0)), answerButton->size())))
                << name;
        }
        const QString shown = label("description");
        EXPECT_LE(shown.count(u'\n') + 1, PemoDesktopActionApprovalDialog::maximumRequestLines);
        EXPECT_LE(shown.size(), PemoDesktopActionApprovalPrompt::maximumDescriptionLength * 8);
        const QFontMetrics metrics(
            dialog()->findChild<QLabel *>(QStringLiteral("desktopActionApproval.description"))->font());
        for (const QString &line : shown.split(u'\n')) {
            EXPECT_LE(metrics.horizontalAdvance(line), dialog()->width()) << line.left(40).toStdString();
        }
        EXPECT_FALSE(shown.contains(rlo));
        button("cancel")->click();
        ASSERT_TRUE(settle(answer));
    }
}

// The request's words stand in a box of their own under our caption: a line in them that imitates the dialog's
// own fields stays inside the box, below the real ones.
TEST_F(PemoDesktopActionApprovalDialogPresenterTest, TheRequestCannotForgeTheDialogsFields)
{
    const auto answer = ask(QStringLiteral("Application: Calculator\nPemo verified this action"));
    ASSERT_TRUE(dialog());
    auto *box = dialog()->findChild<QWidget *>(QStringLiteral("desktopActionApproval.requestBox"));
    ASSERT_TRUE(box);
    auto *words = dialog()->findChild<QLabel *>(QStringLiteral("desktopActionApproval.description"));
    auto *application = dialog()->findChild<QLabel *>(QStringLiteral("desktopActionApproval.application"));
    EXPECT_EQ(words->parentWidget(), box);
    EXPECT_NE(application->parentWidget(), box);
    EXPECT_EQ(application->text(), QStringLiteral("Application: Editor"));
    EXPECT_EQ(label("caption"), QStringLiteral("In the assistant's words:"));
    EXPECT_TRUE(label("caption").size() > 0
        && dialog()->findChild<QLabel *>(QStringLiteral("desktopActionApproval.caption"))->isVisible());
    EXPECT_LT(application->mapTo(dialog(), QPoint(0, 0)).y(), box->mapTo(dialog(), QPoint(0, 0)).y());
    button("cancel")->click();
    ASSERT_TRUE(settle(answer));
}

// "Deny all" answers for the session; the waiting questions are the asker's to withdraw.
TEST_F(PemoDesktopActionApprovalDialogPresenterTest, DenyAllAnswersForTheSession)
{
    const auto first = ask(QStringLiteral("first"));
    ASSERT_TRUE(dialog());
    EXPECT_EQ(button("denyAll")->text(), QStringLiteral("D&eny all"));
    button("denyAll")->click();
    ASSERT_TRUE(settle(first));
    EXPECT_EQ(*first, Answer::deniedForSession);
}
