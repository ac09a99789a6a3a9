// The questionnaire without widgets: progress and Back, the primary button's title and rules, the commit's order,
// the research and focus triggers, and the edits each step makes to the draft (assigned before the face hears of
// them).

#include "onboarding/PemoOnboardingIntakeFlow.h"

#include "core/Log.h"
#include "core/UserDefaults.h"
#include "onboarding/PemoOnboardingContextResearchService.h"
#include "onboarding/PemoOnboardingIntakeContent.h"
#include "onboarding/PemoOnboardingIntakeStore.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include <gtest/gtest.h>

namespace {

using Step = PemoOnboardingIntakeStep;
using Focus = PemoOnboardingIntakeFlow::FocusField;
using Phase = PemoOnboardingContextResearchState::Phase;
using Source = PemoOnboardingContextSource;
using Channel = PemoOnboardingHowDidYouHearOption;

// The full step list in its declared order, which makeFlow uses as the steps shown unless a test
// passes its own.
const QList<Step> allSteps(allIntakeSteps.begin(), allIntakeSteps.end());
// Face slots are seen only as log lines starting with this prefix, and the remainder of each line
// is recorded as the slot's name.
const QString slotPrefix = QStringLiteral("[PemoFaceAnimator] slot fired: ");

// Everything the questionnaire tells the outside, in order: host callbacks and face slots, each face slot with
// the draft as stored at that moment.
class Recorder
{
public:
    // Holds a reference to the fixture's store pointer rather than the store itself. When that
    // pointer is null, a slot is recorded with the default draft instead.
    explicit Recorder(const PemoOnboardingIntakeStore *&store)
        : m_store(store)
    {
        // Replaces the process-wide log sink and keeps the previous one for the destructor to
        // restore. Lines without the prefix are dropped, not passed on.
        m_previous = Log::setSink([this](Log::Level, const QString &line) {
            if (line.startsWith(slotPrefix)) {
                events.append(line.mid(slotPrefix.size()));
                draftsAtSlots.append(m_store ? m_store->draft() : PemoOnboardingIntakeDraft::defaultDraft());
            }
        });
    }
    ~Recorder() { Log::setSink(m_previous); }

    QStringList events;
    QList<PemoOnboardingIntakeDraft> draftsAtSlots;
    // Every committed draft, filled by the onCommit callback that makeFlow installs.
    QList<PemoOnboardingIntakeDraft> commits;

private:
    const PemoOnboardingIntakeStore *&m_store;
    Log::Sink m_previous;
};

class PemoOnboardingIntakeFlowTest : public ::testing::Test
{
protected:
    // By default the flow shows every step, starting at stage 1 of 7. Each host callback appends a
    // tagged event to the same list as the face slots, so tests can check the order of the two
    // kinds. With withStepChange false, onStepChange is left unset.
    std::unique_ptr<PemoOnboardingIntakeFlow> makeFlow(
        QList<Step> steps = allSteps, int start = 1, int total = 7, bool withStepChange = true)
    {
        PemoOnboardingIntakeFlow::Callbacks callbacks;
        callbacks.onSelectAssistantLanguage = [this](AssistantLanguageOption option) {
            recorder.events.append(QStringLiteral("language:") + rawValue(option));
        };
        callbacks.onCommit = [this](const PemoOnboardingIntakeDraft &draft) {
            recorder.events.append(QStringLiteral("commit"));
            recorder.commits.append(draft);
        };
        if (withStepChange) {
            callbacks.onStepChange = [this](Step step) {
                recorder.events.append(QStringLiteral("step:") + QString::number(int(step)));
            };
        }
        return std::make_unique<PemoOnboardingIntakeFlow>(store, steps, start, total, callbacks, scheduler);
    }

    // Edits the store's copy of the draft and writes it back, as the host would. The flow answers
    // from the store, so an edit shows up in its next answers.
    void edit(const std::function<void(PemoOnboardingIntakeDraft &)> &change)
    {
        PemoOnboardingIntakeDraft draft = store.draft();
        change(draft);
        store.setDraft(draft);
    }

    // A draft every step accepts.
    void fillIn()
    {
        // Sets a non-blank name, a channel and a goal; the language is left as stored. Together
        // these satisfy every step's primary-button rule.
        edit([](PemoOnboardingIntakeDraft &draft) {
            draft.preferredName = QStringLiteral("Ana");
            draft.howDidYouHear = Channel::reddit;
            draft.primaryGoal = QStringLiteral("Ship the beta");
        });
    }

    std::optional<PemoOnboardingIntakeDraft> storedDraft()
    {
        // Reads what the store has written to the defaults, not its in-memory draft, so pending
        // saves are not seen. It gives nullopt when nothing is stored or the bytes fail to decode.
        const auto bytes = environment.defaults().data(store.storageKey());
        return bytes ? PemoOnboardingIntakeDraft::decoded(*bytes) : std::nullopt;
    }

    TestEnvironment environment;
    VirtualScheduler scheduler;
    std::optional<QString> email = QStringLiteral("ana@north-wind.io");
    // Saves into the test environment's defaults under a key derived from the email. Delayed saves
    // and deferred work run on the virtual scheduler, so they happen only when a test runs or
    // advances it.
    PemoOnboardingIntakeStore store { environment.defaults(), PemoOnboardingIntakeStore::storageKey(email), true,
        [this] { return email; }, scheduler };
    // Declared before the recorder, so the recorder's reference binds to an already initialised
    // pointer; reordering these members breaks that.
    const PemoOnboardingIntakeStore *storeForRecorder = &store;
    Recorder recorder { storeForRecorder };
};

} // namespace

TEST_F(PemoOnboardingIntakeFlowTest, ProgressBackAndPrimaryTitleFollowTheStepsShown)
{
    fillIn();
    auto flow = makeFlow();
    // With all seven steps starting at stage 1, the stage is the position plus one. Back is hidden
    // only on the first step, and only the last step reads "Save setup".
    const struct {
        Step step;
        int stage;
        bool back;
        QString title;
    } rows[] = {
        { Step::name, 1, false, QStringLiteral("Continue") },
        { Step::language, 2, true, QStringLiteral("Continue") },
        { Step::howDidYouHear, 3, true, QStringLiteral("Continue") },
        { Step::howItWorks, 4, true, QStringLiteral("Continue") },
        { Step::goal, 5, true, QStringLiteral("Continue") },
        { Step::contextSources, 6, true, QStringLiteral("Continue") },
        { Step::personality, 7, true, QStringLiteral("Save setup") },
    };
    for (const auto &row : rows) {
        ASSERT_EQ(flow->currentStep(), row.step);
        EXPECT_EQ(flow->stageIndex(), row.stage) << int(row.step);
        EXPECT_EQ(flow->showsBack(), row.back) << int(row.step);
        EXPECT_EQ(flow->primaryButtonTitle(), row.title) << int(row.step);
        EXPECT_EQ(flow->headerIconName(), PemoOnboardingIntakeContent::headerIconName(row.step));
        flow->advance();
    }
    // Pressing on personality commits, which the saving test checks, but the flow stays on that
    // step.
    EXPECT_EQ(flow->currentStep(), Step::personality) << "the commit does not leave the last step";

    // With the draft's language set to Spanish, the title, eyebrow and button text switch at once
    // without any step change.
    edit([](PemoOnboardingIntakeDraft &draft) {
        draft.preferredAssistantLanguageRawValue = QStringLiteral("latin_american_spanish");
    });
    EXPECT_EQ(flow->primaryButtonTitle(), QStringLiteral("Guardar configuración"));
    EXPECT_EQ(flow->title(), QStringLiteral("¿Cómo debería sentirse Pemo?"));
    EXPECT_EQ(flow->eyebrow(), QStringLiteral("Personalidad"));

    // Back walks one step at a time and says so to the face; from the first step it does nothing.
    recorder.events.clear();
    flow->goBack();
    EXPECT_EQ(flow->currentStep(), Step::contextSources);
    // Back is reported to the face as backPressed.
    EXPECT_EQ(recorder.events.first(), QStringLiteral("backPressed"));
    for (int i = 0; i < 5; ++i) {
        flow->goBack();
    }
    ASSERT_EQ(flow->currentStep(), Step::name);
    recorder.events.clear();
    // Five more presses reach the name step. A sixth leaves the flow there and fires nothing.
    flow->goBack();
    EXPECT_EQ(flow->currentStep(), Step::name);
    EXPECT_TRUE(recorder.events.isEmpty());
}

TEST_F(PemoOnboardingIntakeFlowTest, StepsOutsideTheShownListAndAnEmptyList)
{
    fillIn();
    // The flow starts on the name step, which this list leaves out.
    auto flow = makeFlow({ Step::language, Step::goal }, 3, 4);
    EXPECT_EQ(flow->stageIndex(), 3) << "the first shown step's position";
    EXPECT_TRUE(flow->showsBack());
    flow->goBack();
    EXPECT_TRUE(recorder.events.isEmpty()) << "back neither moves nor fires";
    flow->advance();
    EXPECT_EQ(flow->currentStep(), Step::name);
    EXPECT_EQ(recorder.events, QStringList { QStringLiteral("continuePressed") });

    // A last step of how-it-works reads "Continue" and still commits.
    recorder.events.clear();
    // Even as the last step, how-it-works keeps "Continue" as its title, yet a press on it
    // commits.
    auto howItWorksLast = makeFlow({ Step::name, Step::howItWorks }, 1, 2);
    howItWorksLast->advance();
    ASSERT_EQ(howItWorksLast->currentStep(), Step::howItWorks);
    EXPECT_EQ(howItWorksLast->primaryButtonTitle(), QStringLiteral("Continue"));
    howItWorksLast->advance();
    EXPECT_EQ(recorder.commits.size(), 1);

    // With an empty list the start is clamped into 1..total: 9 becomes 7 and -3 becomes 1. Back
    // still shows and the title is "Continue".
    auto empty = makeFlow({}, 9, 7);
    EXPECT_TRUE(empty->showsBack());
    EXPECT_EQ(empty->stageIndex(), 7) << "capped at the number of stages";
    EXPECT_EQ(makeFlow({}, -3, 7)->stageIndex(), 1);
    EXPECT_EQ(empty->primaryButtonTitle(), QStringLiteral("Continue"));
}

TEST_F(PemoOnboardingIntakeFlowTest, PrimaryButtonRulesPerStep)
{
    auto flow = makeFlow();
    // Name, language and goal need text that is not only whitespace, and any language text counts,
    // known or not. How-did-you-hear needs a choice. How-it-works, sources and personality are
    // enabled here even with no sources or preset.
    const struct {
        Step step;
        std::function<void(PemoOnboardingIntakeDraft &)> change;
        bool enabled;
    } rows[] = {
        { Step::name, [](auto &d) { d.preferredName = QStringLiteral(" \n\t "); }, false },
        { Step::name, [](auto &d) { d.preferredName = QStringLiteral("  Ana "); }, true },
        { Step::language, [](auto &d) { d.preferredAssistantLanguageRawValue = QStringLiteral("   "); }, false },
        { Step::language, [](auto &d) { d.preferredAssistantLanguageRawValue = QStringLiteral("klingon"); }, true },
        { Step::howDidYouHear, [](auto &d) { d.howDidYouHear.reset(); }, false },
        { Step::howDidYouHear, [](auto &d) { d.howDidYouHear = Channel::youtube; }, true },
        { Step::howItWorks, [](auto &) {}, true },
        { Step::goal, [](auto &d) { d.primaryGoal = QStringLiteral("  \n"); }, false },
        { Step::goal, [](auto &d) { d.primaryGoal = QStringLiteral("Ship"); }, true },
        { Step::contextSources, [](auto &d) { d.selectedContextSources.clear(); }, true },
        { Step::personality, [](auto &d) { d.selectedPersonalityPresetRawValue.reset(); }, true },
    };
    for (const auto &row : rows) {
        // fillIn runs before each press so earlier steps never block. The row's own change is
        // applied afterwards, while the flow sits on that step.
        while (flow->currentStep() != row.step) {
            fillIn();
            flow->advance();
        }
        edit(row.change);
        EXPECT_EQ(flow->isPrimaryEnabled(), row.enabled) << int(row.step);
        // A press while disabled must neither move the flow nor emit any event.
        if (!row.enabled) {
            recorder.events.clear();
            flow->advance();
            EXPECT_EQ(flow->currentStep(), row.step) << "a disabled press does nothing";
            EXPECT_TRUE(recorder.events.isEmpty()) << "and fires nothing";
        }
    }
}

TEST_F(PemoOnboardingIntakeFlowTest, SavingCallsTheLanguageThenTheFaceThenCommitsTheDraftOfThatMoment)
{
    fillIn();
    auto flow = makeFlow();
    // Six presses from name reach personality, since fillIn satisfies every earlier step.
    for (int i = 0; i < 6; ++i) {
        flow->advance();
    }
    ASSERT_EQ(flow->currentStep(), Step::personality);
    recorder.events.clear();
    flow->advance();
    // Saving fires the language callback first, then the face's completed slot, then the commit.
    // The committed draft equals the stored one.
    EXPECT_EQ(recorder.events,
        (QStringList { QStringLiteral("language:english"), QStringLiteral("completed"), QStringLiteral("commit") }));
    EXPECT_EQ(recorder.commits.last(), store.draft());
    EXPECT_EQ(flow->currentStep(), Step::personality);
    flow->advance();
    EXPECT_EQ(recorder.commits.size(), 2) << "every press commits again";

    // A language the draft does not name: the application's, for the texts and at the commit.
    environment.defaults().setString(
        QStringLiteral("selectedAssistantLanguageOption"), QStringLiteral("latin_american_spanish"));
    edit(
        [](PemoOnboardingIntakeDraft &draft) { draft.preferredAssistantLanguageRawValue = QStringLiteral("klingon"); });
    EXPECT_TRUE(flow->isSpanish());
    recorder.events.clear();
    flow->advance();
    EXPECT_EQ(recorder.events.first(), QStringLiteral("language:latin_american_spanish"));
    EXPECT_EQ(recorder.commits.last().preferredAssistantLanguageRawValue, QStringLiteral("klingon"))
        << "the draft is committed as it stands";
}

TEST_F(PemoOnboardingIntakeFlowTest, ResearchStartsWhenShownAndOnlyWhenItsStepsAreAmongThem)
{
    auto flow = makeFlow();
    // Building the flow leaves research idle; only appeared starts it.
    EXPECT_EQ(store.contextResearchState().phase(), Phase::idle) << "building starts nothing";
    // appeared focuses the name field, reports step 0 and sets research to loading. It reaches
    // ready only after the scheduler runs and Qt's posted events are drained.
    flow->appeared();
    EXPECT_EQ(recorder.events, (QStringList { QStringLiteral("nameFieldFocused"), QStringLiteral("step:0") }));
    EXPECT_EQ(store.contextResearchState().phase(), Phase::loading);
    scheduler.runPending();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    ASSERT_EQ(store.contextResearchState().phase(), Phase::ready);
    EXPECT_EQ(store.contextResearchState().report()->organizationName, QStringLiteral("North Wind"));

    fillIn();
    flow->advance();
    // Advancing after research is ready does not restart it.
    EXPECT_EQ(store.contextResearchState().phase(), Phase::ready) << "a ready research is left alone";

    // This second store has the flag false and no email, and its steps omit how-it-works, goal and
    // context sources. Appearing and advancing through them leave its research idle.
    PemoOnboardingIntakeStore other(
        environment.defaults(), QStringLiteral("other"), false, [] { return std::nullopt; });
    PemoOnboardingIntakeFlow::Callbacks none;
    PemoOnboardingIntakeFlow withoutResearch(
        other, { Step::name, Step::language, Step::personality }, 1, 3, none, scheduler);
    withoutResearch.appeared();
    auto draft = other.draft();
    draft.preferredName = QStringLiteral("Ana");
    other.setDraft(draft);
    withoutResearch.advance();
    withoutResearch.advance();
    EXPECT_EQ(other.contextResearchState().phase(), Phase::idle);
}

TEST_F(PemoOnboardingIntakeFlowTest, FocusFollowsTheStepAfterTheUpdateAndTellsTheFaceAboutTheName)
{
    fillIn();
    auto flow = makeFlow();
    flow->appeared();
    EXPECT_EQ(flow->focusedField(), Focus::name);
    EXPECT_TRUE(recorder.events.contains(QStringLiteral("nameFieldFocused")));

    // advance clears the focus at once. Focus for the new step is set only when the scheduler
    // runs, and the language step takes none.
    flow->advance();
    EXPECT_EQ(flow->focusedField(), std::nullopt) << "cleared at once";
    scheduler.runPending();
    EXPECT_EQ(flow->focusedField(), std::nullopt) << "the language step focuses nothing";

    recorder.events.clear();
    // Going back to name does not report nameFieldFocused straight away. That happens once, when
    // the deferred focus lands.
    flow->goBack();
    EXPECT_FALSE(recorder.events.contains(QStringLiteral("nameFieldFocused")));
    scheduler.runPending();
    EXPECT_EQ(flow->focusedField(), Focus::name);
    EXPECT_EQ(recorder.events.count(QStringLiteral("nameFieldFocused")), 1);

    // A typed goal that is no suggestion reads as the user's own: back on the goal step, its editor gets the focus.
    while (flow->currentStep() != Step::goal) {
        flow->advance();
    }
    scheduler.runPending();
    EXPECT_TRUE(flow->customGoalSelected());
    EXPECT_EQ(flow->focusedField(), Focus::goal);
    flow->advance();
    flow->goBack();
    scheduler.runPending();
    EXPECT_EQ(flow->focusedField(), Focus::goal);
}

TEST_F(PemoOnboardingIntakeFlowTest, StepEditsAssignFirstThenTellTheFace)
{
    auto flow = makeFlow();
    flow->appeared();
    scheduler.runPending();
    QCoreApplication::processEvents();
    recorder.events.clear();
    recorder.draftsAtSlots.clear();

    // The name is saved untrimmed only after draftSaveDelay passes on the scheduler, and typing
    // fires no face slot.
    flow->setPreferredName(QStringLiteral("  Ana  "));
    scheduler.advance(PemoOnboardingIntakeStore::draftSaveDelay);
    ASSERT_TRUE(storedDraft());
    EXPECT_EQ(storedDraft()->preferredName, QStringLiteral("  Ana  ")) << "saved untrimmed, after a short pause";
    EXPECT_TRUE(recorder.events.isEmpty()) << "typing fires nothing";

    // The host's language callback comes before the face slot. When the slot fires, the stored
    // draft already holds the new language.
    flow->selectAssistantLanguage(AssistantLanguageOption::latinAmericanSpanish);
    EXPECT_EQ(recorder.events,
        (QStringList { QStringLiteral("language:latin_american_spanish"), QStringLiteral("languageSelected") }));
    EXPECT_EQ(
        recorder.draftsAtSlots.last().preferredAssistantLanguageRawValue, QStringLiteral("latin_american_spanish"));
    EXPECT_TRUE(flow->isSpanish());

    flow->selectHowDidYouHear(Channel::tiktok);
    EXPECT_EQ(recorder.draftsAtSlots.last().howDidYouHear, Channel::tiktok);

    // Sources keep the order they were chosen in; choosing one again removes it, a third time appends it.
    for (const Source source : { Source::calendar, Source::email, Source::calendar, Source::notes, Source::calendar }) {
        flow->toggleContextSource(source);
    }
    EXPECT_EQ(store.draft().selectedContextSources, (QList<Source> { Source::email, Source::notes, Source::calendar }));
    EXPECT_EQ(recorder.events.count(QStringLiteral("contextSourceToggled")), 5);
    EXPECT_EQ(recorder.draftsAtSlots.last().selectedContextSources, store.draft().selectedContextSources);
    // A stored draft may list a source twice: one toggle unticks it for good.
    edit([](PemoOnboardingIntakeDraft &draft) {
        draft.selectedContextSources = { Source::email, Source::notes, Source::email };
    });
    // Traced: [email, notes, email] becomes [notes], because every copy of email is removed; a
    // second toggle appends it, giving [notes, email].
    flow->toggleContextSource(Source::email);
    EXPECT_EQ(store.draft().selectedContextSources, (QList<Source> { Source::notes }));
    flow->toggleContextSource(Source::email);
    EXPECT_EQ(store.draft().selectedContextSources, (QList<Source> { Source::notes, Source::email }));

    // "Other" empties the goal (Continue off), the editor gets the focus once it exists; a suggestion replaces it.
    flow->setPrimaryGoal(QStringLiteral("Ship"));
    flow->selectCustomGoal();
    EXPECT_TRUE(flow->customGoalSelected());
    EXPECT_EQ(store.draft().primaryGoal, QString());
    EXPECT_EQ(recorder.events.last(), QStringLiteral("goalCustomSelected"));
    // The flow is still on the name step, so the focus stays on name until the scheduler runs the
    // deferred update.
    EXPECT_EQ(flow->focusedField(), Focus::name) << "moved only after the update";
    scheduler.runPending();
    EXPECT_EQ(flow->focusedField(), Focus::goal);
    flow->setPrimaryGoal(QStringLiteral("Keep my inbox at zero"));
    // flushDraft writes the pending save at once, so storedDraft sees the typed goal without
    // advancing the scheduler.
    ASSERT_TRUE(store.flushDraft());
    EXPECT_EQ(storedDraft()->primaryGoal, QStringLiteral("Keep my inbox at zero"));
    const QString suggestion = flow->goalSuggestions().value(0);
    ASSERT_FALSE(suggestion.isEmpty());
    // Choosing a suggestion replaces the custom goal and turns custom mode off. The face hears
    // goalSuggestionTapped with the suggestion already stored.
    flow->selectGoalSuggestion(suggestion);
    EXPECT_FALSE(flow->customGoalSelected());
    EXPECT_TRUE(flow->isGoalSuggestionSelected(suggestion));
    EXPECT_EQ(recorder.draftsAtSlots.last().primaryGoal, suggestion);
    EXPECT_EQ(recorder.events.last(), QStringLiteral("goalSuggestionTapped"));

    // Warm is shown while nothing is stored, and an unknown preset reads as warm; neither is written.
    EXPECT_EQ(flow->personalitySelection(), PemoPersonalityPreset::warm);
    EXPECT_EQ(storedDraft()->selectedPersonalityPresetRawValue, std::nullopt);
    edit([](PemoOnboardingIntakeDraft &draft) { draft.selectedPersonalityPresetRawValue = QStringLiteral("zesty"); });
    EXPECT_EQ(flow->personalitySelection(), PemoPersonalityPreset::warm);
    ASSERT_TRUE(store.flushDraft());
    EXPECT_EQ(storedDraft()->selectedPersonalityPresetRawValue, QStringLiteral("zesty"));
    // Choosing a preset stores its raw value before personalityPresetChanged reaches the face.
    flow->choosePersonalityPreset(PemoPersonalityPreset::grounded);
    EXPECT_EQ(recorder.events.last(), QStringLiteral("personalityPresetChanged"));
    EXPECT_EQ(recorder.draftsAtSlots.last().selectedPersonalityPresetRawValue, QStringLiteral("grounded"));
}

// What the research finds reads in Spanish on a Spanish screen, while the draft keeps the raw values: every goal it
// can suggest, the tiles' labels and lists, and the personality names. The sentence's blank keeps what filled it,
// whatever it holds; a text that is no suggestion is shown as it is.
TEST(PemoOnboardingIntakeContentTest, TheResearchAndThePersonalitiesReadInSpanishOnASpanishScreen)
{
    using Research = PemoOnboardingContextResearchService;
    using Content = std::pair<QString, QString>; // English (the raw goal), Spanish
    const auto spanish = AssistantLanguageOption::latinAmericanSpanish;
    const auto english = AssistantLanguageOption::english;
    const QString org = QStringLiteral("North Wind");
    // Each goal's English text is its raw value, so the English title returns it unchanged. The
    // Spanish title translates every known suggestion, including those that contain the
    // organisation or a name; a name with a per cent sign is inserted literally, and text that is
    // no suggestion is shown as it is.
    const struct {
        const char *name;
        QStringList goals;
        QList<Content> expected;
    } researches[] = {
        { "an organisation and every source",
            Research::makeGoalSuggestions(
                QStringLiteral("Ana"), org, { Source::calendar, Source::email, Source::files, Source::browser }),
            { { QStringLiteral("Stay ahead of follow-ups and priorities at North Wind"),
                  QStringLiteral("Al día con seguimientos y prioridades en North Wind") },
                { QStringLiteral("Move faster on the work that matters at North Wind"),
                    QStringLiteral("Avanza en el trabajo que importa en North Wind") },
                { QStringLiteral("Protect more focus time between meetings"),
                    QStringLiteral("Protege más tiempo de foco entre reuniones") },
                { QStringLiteral("Keep up with follow-ups and important threads"),
                    QStringLiteral("Al día con seguimientos y conversaciones clave") } } },
        { "the sources that give the other goals",
            Research::makeGoalSuggestions(QString(), std::nullopt, { Source::notes, Source::screenshots }),
            { { QStringLiteral("Turn scattered context into useful drafts faster"),
                  QStringLiteral("Convierte contexto disperso en borradores útiles") },
                { QStringLiteral("Get faster help while navigating what is on screen"),
                    QStringLiteral("Ayuda rápida con lo que hay en pantalla") } } },
        { "nothing known but a name with a per cent sign",
            Research::makeGoalSuggestions(QStringLiteral("Ana 100%1"), std::nullopt, {}),
            { { QStringLiteral("Help Ana 100%1 stay on top of important work every week"),
                  QStringLiteral("Ayuda a Ana 100%1 con el trabajo importante de cada semana") },
                { QStringLiteral("Finish and launch my current work"),
                    QStringLiteral("Terminar y lanzar mi trabajo actual") },
                { QStringLiteral("Turn scattered context into useful drafts faster"),
                    QStringLiteral("Convierte contexto disperso en borradores útiles") },
                { QStringLiteral("Stay ahead of important follow-ups"),
                    QStringLiteral("Adelántate a los seguimientos importantes") } } },
        { "a goal of the user's own", { QStringLiteral("Stay ahead of my garden") },
            { { QStringLiteral("Stay ahead of my garden"), QStringLiteral("Stay ahead of my garden") } } },
    };
    for (const auto &research : researches) {
        SCOPED_TRACE(research.name);
        QList<Content> shown;
        for (const QString &goal : research.goals) {
            EXPECT_EQ(PemoOnboardingIntakeContent::goalSuggestionTitle(goal, english), goal);
            shown.append({ goal, PemoOnboardingIntakeContent::goalSuggestionTitle(goal, spanish) });
        }
        EXPECT_EQ(shown, research.expected);
    }

    PemoOnboardingContextReport report;
    // In Spanish the tiles list projects joined with "y", tools, the account, and signals made of
    // the sources' Spanish titles in the report's order.
    report.projectNames = { QStringLiteral("Atlas"), QStringLiteral("Beacon") };
    report.technologyNames = { QStringLiteral("Rust") };
    report.organizationName = org;
    report.recommendedContextSources = { Source::email, Source::calendar, Source::files };
    QList<Content> tiles;
    for (const auto &tile : PemoOnboardingIntakeContent::researchSignalTiles(report, spanish)) {
        tiles.append({ tile.label, tile.value });
    }
    EXPECT_EQ(tiles,
        (QList<Content> { { QStringLiteral("Proyectos"), QStringLiteral("Atlas y Beacon") },
            { QStringLiteral("Herramientas"), QStringLiteral("Rust") }, { QStringLiteral("Cuenta"), org },
            { QStringLiteral("Señales"), QStringLiteral("Correo, Calendario y Archivos") } }));

    QStringList personalities;
    // Titles follow allCases order, giving an English and a Spanish name for each of the three
    // presets.
    for (const auto preset : allCases<PemoPersonalityPreset>()) {
        personalities.append(PemoOnboardingIntakeContent::personalityTitle(preset, english) + u'/'
            + PemoOnboardingIntakeContent::personalityTitle(preset, spanish));
    }
    EXPECT_EQ(personalities,
        (QStringList {
            QStringLiteral("Grounded/Sereno"), QStringLiteral("Warm/Cálido"), QStringLiteral("Playful/Juguetón") }));
    // The settings are "Ajustes" on a Spanish screen.
    EXPECT_TRUE(PemoOnboardingIntakeContent::trustRows(spanish).last().detail.endsWith(QStringLiteral("Ajustes.")));
    EXPECT_TRUE(PemoOnboardingIntakeContent::personalityHint(spanish).endsWith(QStringLiteral("Ajustes.")));
}

TEST(PemoOnboardingIntakeContentTest, GoalIconsTextsAndTiles)
{
    // The icon depends on the goal's exact wording: the same Spanish phrase with and without an
    // accent maps to different icons. An empty goal gets sparkles, as the accented phrase does.
    const struct {
        const char *goal;
        const char *symbol;
    } icons[] = {
        { "Protect more focus time between meetings", "scope" },
        { "Strengthen every relationship", "paperplane" },
        { "Preparar la reunión del lunes", "sparkles" },
        { "Preparar la reunion del lunes", "calendar" },
        { "Finish and launch my current work", "paperplane" },
        { "Turn scattered context into useful drafts faster", "doc.text" },
        { "Track PROGRESS weekly", "chart.line.uptrend.xyaxis" },
        { "Work-life balance", "scale.3d" },
        { "Stay ahead of important follow-ups", "bell" },
        { "Lanzar mi tienda", "paperplane" },
        { "", "sparkles" },
    };
    for (const auto &row : icons) {
        EXPECT_EQ(PemoOnboardingIntakeContent::goalIconName(QString::fromUtf8(row.goal)), QString::fromUtf8(row.symbol))
            << row.goal;
    }

    PemoOnboardingContextReport report;
    // An empty report gets a generic summary and a single placeholder tile.
    EXPECT_EQ(PemoOnboardingIntakeContent::researchSummaryText(report, AssistantLanguageOption::english),
        QStringLiteral("Pemo is getting a feel for your setup."));
    auto tiles
        = PemoOnboardingIntakeContent::researchSignalTiles(report, AssistantLanguageOption::latinAmericanSpanish);
    ASSERT_EQ(tiles.size(), 1);
    EXPECT_EQ(tiles[0].label, QStringLiteral("Mapa inicial"));
    EXPECT_EQ(tiles[0].value, QStringLiteral("Una pequeña vista de trabajo desde tu configuración actual."));

    // An organisation and sources give two tiles with distinct ids. In the summary, technologies
    // win over the organisation, and projects win over both; only the first project is named.
    report.organizationName = QStringLiteral("North Wind");
    report.recommendedContextSources = { Source::email, Source::calendar, Source::files };
    EXPECT_EQ(PemoOnboardingIntakeContent::researchSummaryText(report, AssistantLanguageOption::latinAmericanSpanish),
        QStringLiteral("Pemo reconoce a North Wind como tu contexto principal."));
    tiles = PemoOnboardingIntakeContent::researchSignalTiles(report, AssistantLanguageOption::english);
    ASSERT_EQ(tiles.size(), 2);
    EXPECT_EQ(tiles[0].value, QStringLiteral("North Wind"));
    EXPECT_EQ(tiles[1].value, QStringLiteral("Email, Calendar, and Files"));
    EXPECT_NE(tiles[0].id, tiles[1].id);

    report.technologyNames = { QStringLiteral("Rust") };
    EXPECT_EQ(PemoOnboardingIntakeContent::researchSummaryText(report, AssistantLanguageOption::english),
        QStringLiteral("Looks like you work with Rust. Pemo will keep that in mind."));
    report.projectNames = { QStringLiteral("Atlas"), QStringLiteral("Beacon") };
    EXPECT_EQ(PemoOnboardingIntakeContent::researchSummaryText(report, AssistantLanguageOption::english),
        QStringLiteral("Looks like you spend time in Atlas. We will tune Pemo around that."));
    EXPECT_EQ(PemoOnboardingIntakeContent::researchSignalTiles(report, AssistantLanguageOption::english).size(), 4);

    // While research loads, four placeholder tiles are shown, each marked as loading.
    const auto loading = PemoOnboardingIntakeContent::loadingSignalTiles(AssistantLanguageOption::english);
    ASSERT_EQ(loading.size(), 4);
    for (const auto &tile : loading) {
        EXPECT_TRUE(tile.isLoading);
    }
    // Raw step values run from 0 to 6; 7 and -1 map to no step.
    EXPECT_EQ(intakeStepFromRawValue(6), Step::personality);
    EXPECT_EQ(intakeStepFromRawValue(7), std::nullopt);
    EXPECT_EQ(intakeStepFromRawValue(-1), std::nullopt);
}
