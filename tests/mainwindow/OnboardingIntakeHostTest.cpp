// The intake in the main window: the questionnaire's Save applying the language and personality and completing the
// intake, the failed save, and the stored draft following the signed-in account. The save's own fallbacks are
// OnboardingIntakeSave's.

#include "mainwindow/OnboardingIntakeHost.h"

#include "MainWindowFixture.h"
#include "design/DSLabel.h"
#include "mainwindow/HomeTabView.h"
#include "onboarding/PemoOnboardingIntakeStore.h"
#include "onboarding/PemoOnboardingIntakeView.h"
#include "support/FileObstacles.h"

#include <QDir>
#include <QFile>
#include <QScrollArea>
#include <QStackedWidget>

#include <functional>
#include <iostream>
#include <memory>

using namespace std::chrono_literals;

namespace {

using Step = PemoOnboardingIntakeStep;

const QString personalityKey = QStringLiteral("selectedPersonalityPreset");

PemoOnboardingIntakeDraft draftOf(
    const QString &name, const QString &language, std::optional<QString> personality = std::nullopt)
{
    return PemoOnboardingIntakeDraft(name, language, PemoOnboardingHowDidYouHearOption::reddit,
        QStringLiteral("Plan my week"), { PemoOnboardingContextSource::calendar }, std::move(personality));
}

class OnboardingIntakeHostTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        slots = MainWindowSlots::standard();
        slots->onboardingIntakeHost = [this](PemoMainWindowView &view, QWidget *parent) -> QWidget * {
            return new OnboardingIntakeHost(view, scheduler, parent);
        };
    }

    OnboardingIntakeHost &host() { return *find<OnboardingIntakeHost>(QStringLiteral("onboarding.intakeHost")); }
    PemoOnboardingIntakeFlow &flow() { return host().intakeView()->flow(); }
    QWidget *currentPage() { return find<QStackedWidget>(QStringLiteral("content"))->currentWidget(); }

    // Posted work (the save, focus placements) and the questionnaire's animations run to their end.
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            scheduler.advance(1s);
        }
    }

    void showSignedIn(const QString &email)
    {
        auth().start();
        auth().applySession(session(email));
        view().show();
        settle();
    }

    static QString keyOf(const QString &email) { return OnboardingIntakeHost::storageKey + u'.' + email; }
    static std::optional<PemoOnboardingIntakeDraft> stored(const QString &key)
    {
        const std::optional<QByteArray> bytes = UserDefaults::standard().data(key);
        return bytes ? PemoOnboardingIntakeDraft::decoded(*bytes) : std::nullopt;
    }
    bool intakeCompleted()
    {
        return UserDefaults::standard().boolean(MainWindowReadiness::hasCompletedRedesignOnboardingKey);
    }
    AssistantLanguageOption language() { return companion().manager().selectedAssistantLanguageOption(); }
};

} // namespace

// The name field is laid out and inside the content area's viewport both when the window opens with the intake
// already due and when the intake comes on screen after signing in inside the open window.
TEST_F(OnboardingIntakeHostTest, TheNameFieldIsOnScreenWhetherTheWindowOpensWithTheIntakeDueOrItComesLater)
{
    const auto expectNameFieldOnScreen = [this] {
        ASSERT_EQ(currentPage(), &host());
        auto *name = find<QWidget>(QStringLiteral("onboarding.name"));
        auto *area = find<QScrollArea>(QStringLiteral("onboarding.content"));
        ASSERT_TRUE(name && area);
        EXPECT_TRUE(name->isVisible());
        EXPECT_GT(name->height(), 0);
        EXPECT_GE(name->height(), name->sizeHint().height());
        const QRect inViewport(name->mapTo(area->viewport(), QPoint()), name->size());
        EXPECT_TRUE(area->viewport()->rect().contains(inViewport))
            << inViewport.y() << "+" << inViewport.height() << " in " << area->viewport()->height();
    };

    {
        SCOPED_TRACE("the window opened with the intake due");
        showSignedIn(QStringLiteral("ana@example.test"));
        expectNameFieldOnScreen();
    }
    {
        SCOPED_TRACE("signed in inside the open window");
        closeView();
        signOut();
        view().show();
        settle();
        signIn();
        settle();
        expectNameFieldOnScreen();
    }
}

TEST_F(OnboardingIntakeHostTest, SavingTheQuestionnaireAppliesItsChoicesCompletesTheIntakeAndShowsTheTabs)
{
    const QString email = QStringLiteral("ana@example.test");
    showSignedIn(email);
    ASSERT_EQ(currentPage(), &host());
    EXPECT_EQ(flow().currentStep(), Step::name);
    EXPECT_EQ(flow().stageIndex(), 1);
    EXPECT_EQ(flow().totalStages(), 7);
    EXPECT_FALSE(flow().hasCancel());

    // Every answer is kept under the account's key shortly after it is given.
    flow().setPreferredName(QStringLiteral("Ana"));
    scheduler.advance(PemoOnboardingIntakeStore::draftSaveDelay);
    ASSERT_TRUE(stored(keyOf(email)));
    EXPECT_EQ(stored(keyOf(email))->preferredName, QStringLiteral("Ana"));
    flow().advance();
    // Picking a language applies it at once.
    flow().selectAssistantLanguage(AssistantLanguageOption::latinAmericanSpanish);
    EXPECT_EQ(language(), AssistantLanguageOption::latinAmericanSpanish);
    flow().advance();
    flow().selectHowDidYouHear(PemoOnboardingHowDidYouHearOption::coworker);
    flow().advance();
    flow().advance();
    flow().setPrimaryGoal(QStringLiteral("Aprender a programar"));
    flow().advance();
    flow().toggleContextSource(PemoOnboardingContextSource::notes);
    flow().advance();
    flow().choosePersonalityPreset(PemoPersonalityPreset::playful);
    settle();
    ASSERT_EQ(flow().currentStep(), Step::personality);
    EXPECT_EQ(flow().stageIndex(), 7);
    EXPECT_EQ(stored(keyOf(email))->selectedContextSources, QList { PemoOnboardingContextSource::notes });

    // Save: the language switched back and forth meanwhile is the draft's again, the personality is stored, and
    // the save itself follows on a later turn.
    companion().manager().setAssistantLanguage(AssistantLanguageOption::english);
    flow().advance();
    EXPECT_EQ(language(), AssistantLanguageOption::latinAmericanSpanish);
    EXPECT_EQ(UserDefaults::standard().string(personalityKey), QStringLiteral("playful"));
    EXPECT_FALSE(intakeCompleted());
    settle();
    EXPECT_TRUE(intakeCompleted());
    EXPECT_FALSE(UserDefaults::standard().contains(keyOf(email)));
    EXPECT_EQ(host().store().draft(), PemoOnboardingIntakeDraft::defaultDraft());
    EXPECT_FALSE(host().redesignOnboardingError());
    EXPECT_FALSE(host().isSubmittingRedesignOnboarding());
    EXPECT_EQ(currentPage(), static_cast<QWidget *>(view().homeTab()));
    EXPECT_TRUE(shown(QStringLiteral("sidebar")));
    EXPECT_EQ(host().intakeView(), nullptr) << "nothing of the questionnaire is left running";
}

TEST_F(OnboardingIntakeHostTest, AFailedSaveIsShownInTheDraftsLanguageKeepsTheDraftAndASecondSaveClearsIt)
{
    const QString email = QStringLiteral("ana@example.test");
    showSignedIn(email);
    // A lone surrogate cannot be written as UTF-8: the draft cannot be stored.
    const QString unwritable = QStringLiteral("Ana") + QChar(0xD800);
    for (const auto &[raw, expected] : {
             std::pair {
                 QStringLiteral("english"), QStringLiteral("I could not save this setup yet. Please try again.") },
             std::pair { QStringLiteral("latin_american_spanish"),
                 QStringLiteral("No pude guardar esta configuración todavía. Inténtalo de nuevo.") },
         }) {
        SCOPED_TRACE(raw.toStdString());
        const PemoOnboardingIntakeDraft draft = draftOf(unwritable, raw, QStringLiteral("grounded"));
        host().store().setDraft(draft);
        host().commitOnboardingIntake(draft);
        settle();
        EXPECT_EQ(host().redesignOnboardingError(), expected);
        EXPECT_TRUE(shown(QStringLiteral("onboarding.saveError")));
        EXPECT_EQ(text(QStringLiteral("onboarding.saveErrorText")), expected);
        EXPECT_TRUE(find<QLabel>(QStringLiteral("onboarding.saveErrorText"))->alignment() & Qt::AlignHCenter);
        // The sentence stays on one line in the window's width, and the whole pill inside the window.
        auto *errorText = find<QLabel>(QStringLiteral("onboarding.saveErrorText"));
        EXPECT_LT(errorText->height(), 2 * QFontMetrics(errorText->font()).lineSpacing());
        QWidget *pill = find(QStringLiteral("onboarding.saveError"));
        EXPECT_TRUE(host().rect().contains(QRect(pill->mapTo(&host(), QPoint()), pill->size())));
        EXPECT_GE(errorText->width(), QFontMetrics(errorText->font()).horizontalAdvance(expected));
        EXPECT_FALSE(intakeCompleted());
        EXPECT_EQ(currentPage(), &host());
        EXPECT_EQ(host().store().draft(), draft);
        EXPECT_TRUE(host().intakeView()->isEnabled());
        // Applied before the save, and left applied.
        EXPECT_EQ(UserDefaults::standard().string(personalityKey), QStringLiteral("grounded"));
    }
    EXPECT_EQ(language(), AssistantLanguageOption::latinAmericanSpanish);
    // The pill lets clicks through to the questionnaire beneath.
    EXPECT_TRUE(find(QStringLiteral("onboarding.saveStatus"))->testAttribute(Qt::WA_TransparentForMouseEvents));

    const PemoOnboardingIntakeDraft fixed = draftOf(QStringLiteral("Ana"), QStringLiteral("latin_american_spanish"));
    host().store().setDraft(fixed);
    host().commitOnboardingIntake(fixed);
    EXPECT_FALSE(host().redesignOnboardingError()) << "cleared as the commit starts";
    settle();
    EXPECT_FALSE(host().redesignOnboardingError());
    EXPECT_FALSE(shown(QStringLiteral("onboarding.saveError")));
    EXPECT_TRUE(intakeCompleted());
}

// The settings file cannot take the save (a full disk): the save is not shown as done, the
// intake is not completed, and a save once the file can be written goes through.
TEST_F(OnboardingIntakeHostTest, ASaveTheSettingsFileDoesNotTakeIsShownAsFailed)
{
    const QString email = QStringLiteral("ana@example.test");
    showSignedIn(email);
    const QString settings = UserDefaults::standard().filePath();
    auto fullDisk = std::make_unique<FileSizeLimit>(16);

    const PemoOnboardingIntakeDraft draft = draftOf(QStringLiteral("Ana"), QStringLiteral("english"));
    host().store().setDraft(draft);
    host().commitOnboardingIntake(draft);
    settle();
    EXPECT_EQ(host().redesignOnboardingError(), QStringLiteral("I could not save this setup yet. Please try again."));
    EXPECT_TRUE(shown(QStringLiteral("onboarding.saveError")));
    EXPECT_FALSE(intakeCompleted());
    EXPECT_EQ(currentPage(), &host());
    EXPECT_TRUE(shown(QStringLiteral("settingsWriteNotice"))) << "the window says the settings are not being saved";

    fullDisk.reset();
    host().commitOnboardingIntake(draft);
    settle();
    EXPECT_FALSE(host().redesignOnboardingError());
    EXPECT_TRUE(intakeCompleted());
    EXPECT_FALSE(shown(QStringLiteral("settingsWriteNotice")));
    UserDefaults reopened(settings);
    EXPECT_TRUE(reopened.boolean(MainWindowReadiness::hasCompletedRedesignOnboardingKey));
    EXPECT_EQ(reopened.string(QStringLiteral("selectedAssistantLanguageOption")), QStringLiteral("english"));
}

TEST_F(OnboardingIntakeHostTest, TheDraftFollowsTheSignedInAccountAndTheQuestionnaireStartsAfreshAtEachShowing)
{
    const QString ana = QStringLiteral("ana@example.test");
    const QString bea = QStringLiteral("bea@example.test");
    const QString carl = QStringLiteral("carl@example.test");
    const PemoOnboardingIntakeDraft anas = draftOf(QStringLiteral("Ana"), QStringLiteral("english"));
    const PemoOnboardingIntakeDraft beas = draftOf(QStringLiteral("Bea"), QStringLiteral("latin_american_spanish"));
    UserDefaults::standard().setData(keyOf(ana), *anas.encoded());
    UserDefaults::standard().setData(keyOf(bea), *beas.encoded());
    UserDefaults::standard().setData(
        OnboardingIntakeHost::storageKey, *draftOf(QStringLiteral("Nobody"), QStringLiteral("english")).encoded());

    showSignedIn(ana);
    EXPECT_EQ(host().store().draft(), anas);
    flow().advance();
    settle();
    ASSERT_EQ(flow().currentStep(), Step::language);

    // Another e-mail while the questionnaire is on screen: that account's answers, or none.
    auth().applySession(session(bea));
    EXPECT_EQ(host().store().draft(), beas);
    EXPECT_TRUE(flow().isSpanish());
    auth().applySession(session(carl));
    EXPECT_EQ(host().store().draft(), PemoOnboardingIntakeDraft::defaultDraft());
    EXPECT_EQ(stored(keyOf(ana)), anas) << "the previous account's answers stay as they were";

    // Signed out, the host leaves the window; signed in again, the questionnaire starts over with the answers kept.
    flow().setPreferredName(QStringLiteral("Carl"));
    signOut();
    settle();
    EXPECT_NE(currentPage(), &host());
    EXPECT_EQ(host().intakeView(), nullptr);
    auth().applySession(session(carl));
    settle();
    ASSERT_EQ(currentPage(), &host());
    ASSERT_NE(host().intakeView(), nullptr);
    EXPECT_EQ(flow().currentStep(), Step::name);
    EXPECT_EQ(host().store().draft().preferredName, QStringLiteral("Carl"));
    EXPECT_EQ(stored(keyOf(carl))->preferredName, QStringLiteral("Carl"));
}

// The window opens at launch on the sign-in form, where a new user may choose Spanish before signing up; the
// questionnaire of the new account then opens in the language chosen there, with that language preselected. The
// default draft is made once per process, at its first use, so each case runs in a child process of its own where
// nothing has asked for it yet.
TEST_F(OnboardingIntakeHostTest, TheLanguageChosenOnTheSignInFormIsTheQuestionnairesLanguage)
{
    struct Case {
        const char *name;
        std::function<void()> choose;
        AssistantLanguageOption expected;
        QString title; // of the questionnaire's first step
    };
    const auto clickLanguage = [this] {
        click(QStringLiteral("auth.language"));
        settle();
    };
    const Case cases[] = {
        { "Español clicked", clickLanguage, AssistantLanguageOption::latinAmericanSpanish,
            QStringLiteral("¿Cómo debería llamarte Pemo?") },
        { "Español chosen with the keyboard",
            [this] {
                auto *chip = find<QAbstractButton>(QStringLiteral("auth.language"));
                chip->setFocus(Qt::TabFocusReason);
                QTest::keyClick(chip, Qt::Key_Space);
                settle();
            },
            AssistantLanguageOption::latinAmericanSpanish, QStringLiteral("¿Cómo debería llamarte Pemo?") },
        { "Español, then English again",
            [clickLanguage] {
                clickLanguage();
                clickLanguage();
            },
            AssistantLanguageOption::english, QStringLiteral("What should Pemo call you?") },
        { "Español, the window closed and opened again before signing up",
            [this, clickLanguage] {
                clickLanguage();
                view().close();
                settle();
                view().show();
                settle();
            },
            AssistantLanguageOption::latinAmericanSpanish, QStringLiteral("¿Cómo debería llamarte Pemo?") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                const auto fail = [](const std::string &why) {
                    std::cerr << why << std::endl;
                    std::exit(1);
                };
                auth().start();
                view().show();
                settle();
                if (currentPage() != static_cast<QWidget *>(view().homeTab()) || !shown(QStringLiteral("auth.form"))) {
                    fail("the window does not open on the sign-in form");
                }
                c.choose();
                auth().applySession(session(QStringLiteral("nueva@example.test")));
                settle();
                if (currentPage() != &host()) {
                    fail("the questionnaire is not shown after signing up");
                }
                if (flow().draftLanguage() != c.expected || !flow().isLanguageSelected(c.expected)) {
                    fail("the questionnaire's language is not the one chosen on the form");
                }
                const QString title = find<DSLabel>(QStringLiteral("onboarding.title"))->fullText();
                if (title != c.title) {
                    fail("the questionnaire reads \"" + title.toStdString() + '"');
                }
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}
