// The context research: the organisation read from the e-mail domain and the report's texts for each kind of
// input.

#include "onboarding/PemoOnboardingContextResearchService.h"

#include <gtest/gtest.h>

namespace {

using Research = PemoOnboardingContextResearchService;
using Source = PemoOnboardingContextSource;

// Expected texts shared by the report cases: the summary used when no organisation is found, and
// the signal used when no source is chosen.
const QString smallMap = QStringLiteral("Pemo has a small starting map from your account and setup choices, enough "
                                        "to suggest a sharper goal instead of starting from zero.");
const QString keepImproving
    = QStringLiteral("Pemo will keep improving these suggestions as more context sources are connected.");

} // namespace

// As the cases show, the text is trimmed and compared without case, the part after the last "@" is
// the domain, and only the whole domain is matched against the public list.
TEST(PemoOnboardingContextResearch, OrganisationComesFromAnyDomainButAPublicOne)
{
    const struct {
        std::optional<QString> email;
        std::optional<QString> organization;
    } cases[] = {
        { std::nullopt, std::nullopt },
        { QString(), std::nullopt },
        { QStringLiteral("@@"), std::nullopt },
        { QStringLiteral("ana@gmail.com"), std::nullopt },
        { QStringLiteral("  Ana@GMail.COM \n"), std::nullopt },
        { QStringLiteral("ana@privaterelay.appleid.com"), std::nullopt },
        { QStringLiteral("ana@mail.gmail.com"), QStringLiteral("Mail Gmail") }, // only the whole domain is public
        { QStringLiteral("ana@acme.com"), QStringLiteral("Acme") },
        { QStringLiteral("ana@north-wind.io"), QStringLiteral("North Wind") },
        { QStringLiteral("ana@NORTH-WIND.dev"), QStringLiteral("North Wind") },
        { QStringLiteral("ana@mail.acme.com"), QStringLiteral("Mail Acme") },
        { QStringLiteral("ana@acme.com.mx"), QStringLiteral("Acme Com Mx") }, // an unlisted ending stays a word
        { QStringLiteral("ana@acme.de"), QStringLiteral("Acme De") },
        { QStringLiteral("ana@comet.co"), QStringLiteral("Comet") },
        { QStringLiteral("ana@acme.company"), QStringLiteral("Acme Company") }, // the ending must end the domain
        { QStringLiteral("acme.org"), QStringLiteral("Acme") }, // no "@": the whole text is the domain
        { QStringLiteral("ana@"), QStringLiteral("Ana") },
        { QStringLiteral("ana@x@globex.net"), QStringLiteral("Globex") },
        { QStringLiteral("ana@.com"), std::nullopt },
        { QStringLiteral("ana@-.ai"), std::nullopt },
        { QStringLiteral("ana@élan-vital.fr"), QStringLiteral("Élan Vital Fr") },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Research::organizationName(c.email), c.organization)
            << c.email.value_or(QStringLiteral("<none>")).toStdString();
    }

    // All 15 public domains are stored lower-case and trimmed, and each one alone after "@" yields
    // no organisation.
    const QSet<QString> &domains = Research::publicEmailDomains();
    EXPECT_EQ(domains.size(), 15);
    for (const QString &domain : domains) {
        EXPECT_EQ(domain, domain.toLower().trimmed());
        EXPECT_EQ(Research::organizationName(QStringLiteral("someone@") + domain), std::nullopt)
            << domain.toStdString();
    }
}

TEST(PemoOnboardingContextResearch, ReportsForEachKindOfInput)
{
    struct Case {
        const char *what;
        QString name;
        std::optional<QString> email;
        QList<Source> sources;
        PemoOnboardingContextReport expected;
    };
    // Builds an expected report from its five checked parts and leaves the project and technology
    // lists empty.
    const auto report = [](QString summary, std::optional<QString> organization, QStringList signals, QStringList goals,
                            QList<Source> recommended) {
        PemoOnboardingContextReport r;
        r.summary = std::move(summary);
        r.organizationName = std::move(organization);
        r.supportingSignals = std::move(signals);
        r.goalSuggestions = std::move(goals);
        r.recommendedContextSources = std::move(recommended);
        return r;
    };
    // The three fallback goals are used whenever nothing more specific is known.
    const QStringList fallbackGoals { QStringLiteral("Finish and launch my current work"),
        QStringLiteral("Turn scattered context into useful drafts faster"),
        QStringLiteral("Stay ahead of important follow-ups") };
    // In these rows, choosing any source replaces both the personal goal and the fallback goals
    // with goals drawn from the sources, and a blank name or a public domain counts as nothing
    // known.
    const Case cases[] = {
        { "nothing known", QString(), std::nullopt, {},
            report(smallMap, std::nullopt, { keepImproving }, fallbackGoals, { Source::notes, Source::files }) },
        { "a name only", QStringLiteral("Ana"), std::nullopt, {},
            report(smallMap, std::nullopt, { keepImproving },
                QStringList { QStringLiteral("Help Ana stay on top of important work every week") } + fallbackGoals,
                { Source::notes, Source::files }) },
        { "a blank name counts as none", QStringLiteral("   "), QStringLiteral("me@gmail.com"), {},
            report(smallMap, std::nullopt, { keepImproving }, fallbackGoals, { Source::notes, Source::files }) },
        { "an organisation and four sources", QStringLiteral("Ana"), QStringLiteral("ana@north-wind.io"),
            { Source::calendar, Source::email, Source::files, Source::browser },
            report(QStringLiteral("Ana's account already hints at North Wind as the main working context."),
                QStringLiteral("North Wind"),
                { QStringLiteral("Account context: North Wind"),
                    QStringLiteral("Preferred future memory sources: Calendar, Email, Files, and Browser") },
                { QStringLiteral("Stay ahead of follow-ups and priorities at North Wind"),
                    QStringLiteral("Move faster on the work that matters at North Wind"),
                    QStringLiteral("Protect more focus time between meetings"),
                    QStringLiteral("Keep up with follow-ups and important threads") },
                { Source::email, Source::calendar, Source::files }) },
        { "an organisation and no name", QString(), QStringLiteral("x@acme.com"), {},
            report(QStringLiteral("You's account already hints at Acme as the main working context."),
                QStringLiteral("Acme"), { QStringLiteral("Account context: Acme") },
                { QStringLiteral("Stay ahead of follow-ups and priorities at Acme"),
                    QStringLiteral("Move faster on the work that matters at Acme"),
                    QStringLiteral("Protect more focus time between meetings") },
                { Source::email, Source::calendar }) },
        { "notes then email, no organisation", QString(), std::nullopt, { Source::notes, Source::email },
            report(smallMap, std::nullopt, { QStringLiteral("Preferred future memory sources: Notes and Email") },
                { QStringLiteral("Keep up with follow-ups and important threads"),
                    QStringLiteral("Turn scattered context into useful drafts faster") },
                { Source::notes, Source::files, Source::email }) },
        { "only screenshots: no fallback goals", QStringLiteral("Ana"), std::nullopt, { Source::screenshots },
            report(smallMap, std::nullopt, { QStringLiteral("Preferred future memory sources: Screenshots") },
                { QStringLiteral("Get faster help while navigating what is on screen") },
                { Source::notes, Source::files, Source::screenshots }) },
        { "calendar alone asks for focus time", QString(), std::nullopt, { Source::calendar, Source::contacts },
            report(smallMap, std::nullopt, { QStringLiteral("Preferred future memory sources: Calendar and Contacts") },
                { QStringLiteral("Protect more focus time between meetings") },
                { Source::notes, Source::files, Source::calendar }) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const PemoOnboardingContextReport actual = Research::makeReport(c.name, c.email, c.sources);
        EXPECT_EQ(actual.summary, c.expected.summary);
        EXPECT_EQ(actual.organizationName, c.expected.organizationName);
        EXPECT_EQ(actual.supportingSignals, c.expected.supportingSignals);
        EXPECT_EQ(actual.goalSuggestions, c.expected.goalSuggestions);
        EXPECT_EQ(actual.recommendedContextSources, c.expected.recommendedContextSources);
        // No case fills the project or technology names.
        EXPECT_TRUE(actual.projectNames.isEmpty() && actual.technologyNames.isEmpty());
    }
}

// Two items are joined by "and" alone; from three on, items are separated by commas and the last
// is preceded by ", and".
TEST(PemoOnboardingContextResearch, NaturalListPutsACommaBeforeAndFromThreeItemsOn)
{
    EXPECT_EQ(Research::naturalList({}), QString());
    EXPECT_EQ(Research::naturalList({ QStringLiteral("Notes") }), QStringLiteral("Notes"));
    EXPECT_EQ(
        Research::naturalList({ QStringLiteral("Notes"), QStringLiteral("Files") }), QStringLiteral("Notes and Files"));
    EXPECT_EQ(Research::naturalList({ QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C") }),
        QStringLiteral("A, B, and C"));
    EXPECT_EQ(
        Research::naturalList({ QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D") }),
        QStringLiteral("A, B, C, and D"));
}
