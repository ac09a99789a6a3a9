#include "onboarding/PemoOnboardingContextResearchService.h"

#include <QRegularExpression>

namespace {

using Source = PemoOnboardingContextSource;

// First letter of every blank-separated word upper case, the rest lower case.
QString capitalizedWords(const QString &text)
{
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
        const qsizetype length = ch.isHighSurrogate() && i + 1 < lower.size() ? 2 : 1;
        result += lower.mid(i, length).toUpper();
        i += length - 1;
    }
    return result;
}

} // namespace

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
    const QStringList pieces = email->trimmed().toLower().split(u'@', Qt::SkipEmptyParts);
    if (pieces.isEmpty()) {
        return std::nullopt;
    }
    QString domain = pieces.last();
    if (publicEmailDomains().contains(domain)) {
        return std::nullopt;
    }
    static const QRegularExpression commonEnding(QStringLiteral("\\.(com|io|ai|co|app|dev|org|net|me)$"));
    domain.remove(commonEnding);
    domain.replace(u'-', u' ').replace(u'.', u' ');
    domain = domain.trimmed();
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
    const QString name = preferredName.trimmed().isEmpty() ? QStringLiteral("You") : preferredName;
    return name + QStringLiteral("'s account already hints at ") + *organizationName
        + QStringLiteral(" as the main working context.");
}

QStringList PemoOnboardingContextResearchService::makeSupportingSignals(
    const std::optional<QString> &organizationName, const QList<Source> &selectedSources)
{
    QStringList lines;
    if (organizationName) {
        lines.append(QStringLiteral("Account context: ") + *organizationName);
    }
    if (!selectedSources.isEmpty()) {
        QStringList titles;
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
    QList<Source> sources = organizationName ? QList<Source> { Source::email, Source::calendar }
                                             : QList<Source> { Source::notes, Source::files };
    for (const Source source : selectedSources) {
        if (!sources.contains(source)) {
            sources.append(source);
        }
    }
    return sources.mid(0, 3);
}

QStringList PemoOnboardingContextResearchService::makeGoalSuggestions(
    const QString &preferredName, const std::optional<QString> &organizationName, const QList<Source> &selectedSources)
{
    const auto selected = [&selectedSources](Source source) {
        return selectedSources.contains(source);
    };
    QStringList candidates;
    if (organizationName) {
        candidates.append(QStringLiteral("Stay ahead of follow-ups and priorities at ") + *organizationName);
        candidates.append(QStringLiteral("Move faster on the work that matters at ") + *organizationName);
    }
    if (organizationName || selected(Source::calendar)) {
        candidates.append(QStringLiteral("Protect more focus time between meetings"));
    }
    if (selected(Source::email)) {
        candidates.append(QStringLiteral("Keep up with follow-ups and important threads"));
    }
    if (selected(Source::files) || selected(Source::notes)) {
        candidates.append(QStringLiteral("Turn scattered context into useful drafts faster"));
    }
    if (selected(Source::browser) || selected(Source::screenshots)) {
        candidates.append(QStringLiteral("Get faster help while navigating what is on screen"));
    }
    if (candidates.isEmpty()) {
        const QString name = preferredName.trimmed();
        if (!name.isEmpty()) {
            candidates.append(
                QStringLiteral("Help ") + name + QStringLiteral(" stay on top of important work every week"));
        }
        candidates.append(QStringLiteral("Finish and launch my current work"));
        candidates.append(QStringLiteral("Turn scattered context into useful drafts faster"));
        candidates.append(QStringLiteral("Stay ahead of important follow-ups"));
    }
    candidates.removeDuplicates();
    return candidates.mid(0, 4);
}

QString PemoOnboardingContextResearchService::naturalList(const QStringList &items)
{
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
