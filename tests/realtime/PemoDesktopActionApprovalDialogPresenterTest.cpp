#include "realtime/PemoDesktopActionApprovalDialogPresenter.h"

#include "core/Async.h"
#include "support/VirtualScheduler.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

PemoDesktopActionApprovalPrompt prompt(const QString &description)
{
    PemoDesktopActionRequest request;
    request.actionType = PemoDesktopActionType::openApplication;
    request.payload.description = description;
    return PemoDesktopActionApprovalPrompt::make(request, QStringLiteral("Editor"), AssistantLanguageOption::english);
}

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

    // Asks and returns where the answer will be.
    std::shared_ptr<std::optional<bool>> ask(const QString &description, CancelToken token = {})
    {
        auto answer = std::make_shared<std::optional<bool>>();
        spawn(nullptr, [presenter = presenter.get(), text = description, token, answer]() -> QCoro::Task<> {
            QCoro::Task<bool> asking = presenter->requestApproval(prompt(text), token);
            *answer = co_await std::move(asking);
        });
        scheduler.runPending();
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
    bool settle(const std::shared_ptr<std::optional<bool>> &answer)
    {
        return QTest::qWaitFor(
            [&] {
                scheduler.runPending();
                return answer->has_value();
            },
            2000);
    }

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
    EXPECT_EQ(*first, true);
    ASSERT_TRUE(dialog());
    EXPECT_EQ(label("description"), QStringLiteral("second"));
    EXPECT_FALSE(second->has_value());

    button("cancel")->click();
    ASSERT_TRUE(settle(second));
    EXPECT_EQ(*second, false);
    EXPECT_FALSE(dialog());
}

// Keys typed as the dialog appears cannot allow anything: "Allow" takes neither keys nor clicks for its first
// 0.7 s, then it is the default button.
TEST_F(PemoDesktopActionApprovalDialogPresenterTest, AllowIgnoresKeysAtFirst)
{
    const auto answer = ask(QStringLiteral("open it"));
    ASSERT_TRUE(dialog());
    EXPECT_FALSE(button("allow")->isEnabled());
    QTest::keyClick(dialog(), Qt::Key_Return);
    QTest::keyClick(dialog(), Qt::Key_Enter);
    button("allow")->click();
    scheduler.advance(PemoDesktopActionApprovalDialogPresenter::allowDelay - 1ms);
    EXPECT_FALSE(answer->has_value());
    EXPECT_FALSE(button("allow")->isEnabled());

    scheduler.advance(1ms);
    EXPECT_TRUE(button("allow")->isEnabled());
    EXPECT_TRUE(button("allow")->isDefault());
    QTest::keyClick(dialog(), Qt::Key_Return);
    ASSERT_TRUE(settle(answer));
    EXPECT_EQ(*answer, true);
}

TEST_F(PemoDesktopActionApprovalDialogPresenterTest, EscapeAndClosingAnswerLikeCancel)
{
    const auto escaped = ask(QStringLiteral("one"));
    const auto closed = ask(QStringLiteral("two"));
    scheduler.advance(1s);
    QTest::keyClick(dialog(), Qt::Key_Escape);
    ASSERT_TRUE(settle(escaped));
    EXPECT_EQ(*escaped, false);
    ASSERT_TRUE(dialog());
    dialog()->close();
    ASSERT_TRUE(settle(closed));
    EXPECT_EQ(*closed, false);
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
    EXPECT_EQ(*waiting, false);
    EXPECT_EQ(label("description"), QStringLiteral("shown"));
    EXPECT_EQ(presenter->waitingCount(), 1);

    QPointer<PemoDesktopActionApprovalDialog> firstDialog = dialog();
    firstSession.cancel();
    ASSERT_TRUE(settle(shown));
    EXPECT_EQ(*shown, false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(firstDialog);
    ASSERT_TRUE(dialog());
    EXPECT_EQ(label("description"), QStringLiteral("third"));

    const auto last = ask(QStringLiteral("last"));
    presenter.reset();
    ASSERT_TRUE(settle(third));
    ASSERT_TRUE(settle(last));
    EXPECT_EQ(*third, false);
    EXPECT_EQ(*last, false);
}
