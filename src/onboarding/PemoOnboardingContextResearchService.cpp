/*
 * Builds the onboarding context report from the account e-mail, the typed name and the ticked
 * sources. makeReport derives the organisation once and passes it to four builders: the summary,
 * the supporting signals, the goal suggestions and the recommended sources. Goal sentences are
 * kept as English/Spanish pairs. makeGoalSuggestions emits only the English forms.
 * goalSuggestionTitle later matches such a text back against the same table to show it in another
 * language. Every function is static and keeps no state beyond two function-local constants built
 * on first use.
 */
#include "onboarding/PemoOnboardingContextResearchService.h"

#include "core/Localized.h"

#include <QRegularExpression>

namespace {

using Source = PemoOnboardingContextSource;

// First letter of every blank-separated word upper case, the rest lower case.
QString capitalizedWords(const QString &text)
{
    // Lowering the whole text first means only the letter that opens a word ends up upper case:
    // "NORTH wind" becomes "North Wind". Any whitespace character starts a new word and is kept as
    // it is, so runs of blanks survive unchanged.
    const QString lower = text.toLower();
    QString result;
    result.reserve(lower.size());
    bool atWordStart = true;
    for (qsizetype i = 0; i < lower.size(); ++i) {
        const QChar ch = lower.at(i);
        if (ch.isSpace()) {
            result += ch;
            atWordStart = true;
            continue;
        }
        if (!atWordStart) {
            result += ch;
            continue;
        }
        atWordStart = false;
        // A word that opens with a character outside the Basic Multilingual Plane is stored as a
        // high and a low surrogate. Both units go to toUpper together so the whole code point is
        // converted, and the loop then skips the low one.
        const qsizetype length = ch.isHighSurrogate() && i + 1 < lower.size() ? 2 : 1;
        result += lower.mid(i, length).toUpper();
        i += length - 1;
    }
    return result;
}

} // namespace

// Lookup against this set is by exact equality with the whole lower-cased part after the last "@",
// so a subdomain of a listed provider is not in it. The function-local static is built once, on
// the first call, and C++ makes that initialisation thread-safe.
const QSet<QString> &PemoOnboardingContextResearchService::publicEmailDomains()
{
    static const QSet<QString> domains {
        QStringLiteral("gmail.com"),
        QStringLiteral("googlemail.com"),
        QStringLiteral("outlook.com"),
        QStringLiteral("hotmail.com"),
        QStringLiteral("live.com"),
        QStringLiteral("msn.com"),
        QStringLiteral("yahoo.com"),
        QStringLiteral("icloud.com"),
        QStringLiteral("me.com"),
        QStringLiteral("mac.com"),
        QStringLiteral("aol.com"),
        QStringLiteral("proton.me"),
        QStringLiteral("protonmail.com"),
        // Relay services hand out addresses that stand in for the real one.
        QStringLiteral("privaterelay.appleid.com"),
        QStringLiteral("duck.com"),
    };
    return domains;
}

PemoOnboardingContextReport PemoOnboardingContextResearchService::makeReport(
    const QString &preferredName, const std::optional<QString> &email, const QList<Source> &selectedSources)
{
    // The organisation is derived once here and handed to all four builders, so the summary,
    // signals, goals and sources all agree on whether there is one.
    const std::optional<QString> organization = organizationName(email);
    PemoOnboardingContextReport report;
    report.summary = makeSummary(preferredName, organization);
    report.organizationName = organization;
    report.supportingSignals = makeSupportingSignals(organization, selectedSources);
    report.goalSuggestions = makeGoalSuggestions(preferredName, organization, selectedSources);
    report.recommendedContextSources = makeRecommendedSources(organization, selectedSources);
    return report;
}

std::optional<QString> PemoOnboardingContextResearchService::organizationName(const std::optional<QString> &email)
{
    if (!email) {
        return std::nullopt;
    }
    // Trimming and lower-casing come first so the public-domain check and the ending strip both
    // see one form. The last piece after splitting on "@" is the domain: " Ana@North-Wind.IO "
    // gives "north-wind.io".
    const QStringList pieces = email->trimmed().toLower().split(u'@', Qt::SkipEmptyParts);
    if (pieces.isEmpty()) {
        return std::nullopt;
    }
    QString domain = pieces.last();
    if (publicEmailDomains().contains(domain)) {
        return std::nullopt;
    }
    // Only one listed ending is removed, and only at the very end. "north-wind.io" becomes
    // "north-wind". "acme.co.uk" ends in ".uk", so nothing is stripped and it comes out as "Acme
    // Co Uk". The expression is compiled once.
    static const QRegularExpression commonEnding(QStringLiteral("\\.(com|io|ai|co|app|dev|org|net|me)$"));
    domain.remove(commonEnding);
    // Hyphens and remaining dots become blanks so each label turns into its own capitalised word:
    // "north-wind" becomes "north wind", then "North Wind".
    domain.replace(u'-', u' ').replace(u'.', u' ');
    domain = domain.trimmed();
    // A domain made only of separators and an ending, such as "-.com", is empty after the strip
    // and the trim and yields no organisation.
    if (domain.isEmpty()) {
        return std::nullopt;
    }
    return capitalizedWords(domain);
}

QString PemoOnboardingContextResearchService::makeSummary(
    const QString &preferredName, const std::optional<QString> &organizationName)
{
    if (!organizationName) {
        return QStringLiteral("Pemo has a small starting map from your account and setup choices, enough to suggest "
                              "a sharper goal instead of starting from zero.");
    }
    // Only a blank or whitespace-only name falls back to "You"; any other name is used as passed,
    // untrimmed.
    const QString name = preferredName.trimmed().isEmpty() ? QStringLiteral("You") : preferredName;
    return name + QStringLiteral("'s account already hints at ") + *organizationName
        + QStringLiteral(" as the main working context.");
}

QStringList PemoOnboardingContextResearchService::makeSupportingSignals(
    const std::optional<QString> &organizationName, const QList<Source> &selectedSources)
{
    QStringList lines;
    // The account line, when present, comes before the sources line. The general closing line is
    // added only when neither was.
    if (organizationName) {
        lines.append(QStringLiteral("Account context: ") + *organizationName);
    }
    if (!selectedSources.isEmpty()) {
        QStringList titles;
        // Titles keep the order of selectedSources and use the English title(), so this line reads
        // in English whatever the screen language. With three sources it reads "Calendar, Email,
        // and Notes".
        for (const Source source : selectedSources) {
            titles.append(title(source));
        }
        lines.append(QStringLiteral("Preferred future memory sources: ") + naturalList(titles));
    }
    if (lines.isEmpty()) {
        lines.append(
            QStringLiteral("Pemo will keep improving these suggestions as more context sources are connected."));
    }
    return lines;
}

QList<Source> PemoOnboardingContextResearchService::makeRecommendedSources(
    const std::optional<QString> &organizationName, const QList<Source> &selectedSources)
{
    // Two base sources are chosen by whether an organisation exists, and ticked ones not yet
    // present follow in their order. With an organisation and [notes, email, files], email is
    // already there and notes is appended, so the cap gives [email, calendar, notes]. Without one
    // and with [calendar], the result is [notes, files, calendar].
    QList<Source> sources = organizationName ? QList<Source> { Source::email, Source::calendar }
                                             : QList<Source> { Source::notes, Source::files };
    for (const Source source : selectedSources) {
        if (!sources.contains(source)) {
            sources.append(source);
        }
    }
    // mid(0, 3) keeps at most three and returns the whole list when it is shorter.
    return sources.mid(0, 3);
}

namespace {

// The goal sentences; "%1" stands for the organisation or the name. The English form is the suggestion itself (what
// the draft keeps when it is picked); the Spanish one is how a Spanish screen shows it.
const LocalizedText goalAtOrganizationFollowUps { QStringLiteral("Stay ahead of follow-ups and priorities at %1"),
    QStringLiteral("Al día con seguimientos y prioridades en %1") };
const LocalizedText goalAtOrganizationMoveFaster { QStringLiteral("Move faster on the work that matters at %1"),
    QStringLiteral("Avanza en el trabajo que importa en %1") };
const LocalizedText goalFocusTime { QStringLiteral("Protect more focus time between meetings"),
    QStringLiteral("Protege más tiempo de foco entre reuniones") };
const LocalizedText goalThreads { QStringLiteral("Keep up with follow-ups and important threads"),
    QStringLiteral("Al día con seguimientos y conversaciones clave") };
const LocalizedText goalDrafts { QStringLiteral("Turn scattered context into useful drafts faster"),
    QStringLiteral("Convierte contexto disperso en borradores útiles") };
const LocalizedText goalOnScreenHelp { QStringLiteral("Get faster help while navigating what is on screen"),
    QStringLiteral("Ayuda rápida con lo que hay en pantalla") };
const LocalizedText goalHelpName { QStringLiteral("Help %1 stay on top of important work every week"),
    QStringLiteral("Ayuda a %1 con el trabajo importante de cada semana") };
const LocalizedText goalLaunch { QStringLiteral("Finish and launch my current work"),
    QStringLiteral("Terminar y lanzar mi trabajo actual") };
const LocalizedText goalImportantFollowUps { QStringLiteral("Stay ahead of important follow-ups"),
    QStringLiteral("Adelántate a los seguimientos importantes") };

// goalSuggestionTitle scans this table in order and the first match wins. A goal sentence defined
// above but left out of this list is returned untranslated.
const LocalizedText *const goalSentences[] = { &goalAtOrganizationFollowUps, &goalAtOrganizationMoveFaster,
    &goalFocusTime, &goalThreads, &goalDrafts, &goalOnScreenHelp, &goalHelpName, &goalLaunch, &goalImportantFollowUps };

// The sentence with its blank filled; replace(), not arg(): the filling is the user's and may hold a "%".
QString filled(const QString &sentence, const QString &filling)
{
    // Every "%1" in the sentence is replaced, and a sentence without one comes back unchanged.
    QString result = sentence;
    return result.replace(QStringLiteral("%1"), filling);
}

} // namespace

QStringList PemoOnboardingContextResearchService::makeGoalSuggestions(
    const QString &preferredName, const std::optional<QString> &organizationName, const QList<Source> &selectedSources)
{
    const auto selected = [&selectedSources](Source source) {
        return selectedSources.contains(source);
    };
    // Candidates are appended in a fixed priority order and the final cap keeps the first four.
    // With organisation "North Wind" and [email, files], five are gathered: the two organisation
    // goals, focus time, threads and drafts. Drafts is the one dropped.
    QStringList candidates;
    if (organizationName) {
        candidates.append(filled(goalAtOrganizationFollowUps.english, *organizationName));
        candidates.append(filled(goalAtOrganizationMoveFaster.english, *organizationName));
    }
    if (organizationName || selected(Source::calendar)) {
        candidates.append(goalFocusTime.english);
    }
    if (selected(Source::email)) {
        candidates.append(goalThreads.english);
    }
    if (selected(Source::files) || selected(Source::notes)) {
        candidates.append(goalDrafts.english);
    }
    if (selected(Source::browser) || selected(Source::screenshots)) {
        candidates.append(goalOnScreenHelp.english);
    }
    // The general set is used only when no rule above fired, which includes a selection of only
    // messages or contacts. With no organisation, [messages] and the name "Ana", it gives exactly
    // four: the "Help Ana" goal, launch, drafts and important follow-ups.
    if (candidates.isEmpty()) {
        // Here the name is trimmed before it fills the blank, unlike in makeSummary.
        const QString name = preferredName.trimmed();
        if (!name.isEmpty()) {
            candidates.append(filled(goalHelpName.english, name));
        }
        candidates.append(goalLaunch.english);
        candidates.append(goalDrafts.english);
        candidates.append(goalImportantFollowUps.english);
    }
    candidates.removeDuplicates();
    return candidates.mid(0, 4);
}

QString PemoOnboardingContextResearchService::goalSuggestionTitle(
    const QString &suggestion, AssistantLanguageOption language)
{
    for (const LocalizedText *sentence : goalSentences) {
        const qsizetype blank = sentence->english.indexOf(QStringLiteral("%1"));
        // A sentence without a blank matches only a suggestion equal to it character for
        // character.
        if (blank < 0) {
            if (suggestion == sentence->english) {
                return sentence->in(language);
            }
            continue;
        }
        // For a sentence with a blank, the suggestion must start with the text before "%1", end
        // with the text after it, and be strictly longer than both together, so an empty filling
        // never matches. For "Help Ana stay on top of important work every week", before is "Help
        // " and after runs from " stay". The filling "Ana" then goes into the Spanish form.
        const QStringView before = QStringView(sentence->english).left(blank);
        // blank + 2 skips the two characters of "%1".
        const QStringView after = QStringView(sentence->english).mid(blank + 2);
        if (suggestion.size() > before.size() + after.size() && suggestion.startsWith(before)
            && suggestion.endsWith(after)) {
            const QString filling = suggestion.mid(before.size(), suggestion.size() - before.size() - after.size());
            return filled(sentence->in(language), filling);
        }
    }
    // Any text that no sentence matches, such as a goal the user wrote, comes back unchanged.
    return suggestion;
}

QString PemoOnboardingContextResearchService::naturalList(const QStringList &items)
{
    // Three or more items take a comma before the final "and". A single item comes back alone, and
    // an empty list gives an empty string.
    switch (items.size()) {
    case 0:
        return QString();
    case 1:
        return items.first();
    case 2:
        return items.first() + QStringLiteral(" and ") + items.last();
    default:
        return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(", and ") + items.last();
    }
}
