/*
 * Converts the intake draft to and from its stored JSON form and maps its raw language and preset
 * texts to options. The constructor drops repeated sources. `encoded` refuses any draft whose
 * texts are not valid UTF-16. `decoded` checks every member it reads and rejects the whole draft
 * on the first bad one, then assigns the sources list directly so that stored repeats survive.
 * `defaultDraft` is built once per process and reused afterwards.
 */
#include "onboarding/PemoOnboardingIntakeDraft.h"

#include "core/AssistantLanguageOption.h"
#include "services/AppBundleConfiguration.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

namespace {

// Both `encoded` and `decoded` use these keys. Renaming one makes every draft stored under the old
// name fail to decode, because the four required members would be missing.
const QString kPreferredName = QStringLiteral("preferredName");
const QString kLanguage = QStringLiteral("preferredAssistantLanguageRawValue");
const QString kHowDidYouHear = QStringLiteral("howDidYouHear");
const QString kPrimaryGoal = QStringLiteral("primaryGoal");
const QString kSources = QStringLiteral("selectedContextSources");
const QString kPersonality = QStringLiteral("selectedPersonalityPresetRawValue");

// A JSON string member that is valid Unicode; none for anything else. JSON escapes can spell a lone surrogate,
// which no text the user can type holds and which could not be written back.
std::optional<QString> validString(const QJsonValue &value)
{
    if (!value.isString()) {
        return std::nullopt;
    }
    QString text = value.toString();
    if (!QStringView(text).isValidUtf16()) {
        return std::nullopt;
    }
    return text;
}

// An explicit JSON null counts as absent, so the optional channel and preset decode the same
// whether they were left out or written as null.
bool isMissingOrNull(const QJsonObject &object, const QString &key)
{
    const auto it = object.constFind(key);
    return it == object.constEnd() || it->isNull();
}

} // namespace

PemoOnboardingIntakeDraft::PemoOnboardingIntakeDraft(QString name, QString languageRawValue,
    std::optional<PemoOnboardingHowDidYouHearOption> channel, QString goal, QList<PemoOnboardingContextSource> sources,
    std::optional<QString> personalityPresetRawValue)
    : preferredName(std::move(name))
    , preferredAssistantLanguageRawValue(std::move(languageRawValue))
    , howDidYouHear(channel)
    , primaryGoal(std::move(goal))
    , selectedPersonalityPresetRawValue(std::move(personalityPresetRawValue))
{
    // The list is searched for each added source, keeping first occurrences in order: {a, b, a}
    // becomes {a, b}.
    selectedContextSources.reserve(sources.size());
    for (const PemoOnboardingContextSource source : sources) {
        if (!selectedContextSources.contains(source)) {
            selectedContextSources.append(source);
        }
    }
}

const PemoOnboardingIntakeDraft &PemoOnboardingIntakeDraft::defaultDraft()
{
    // A function-local static is initialised on the first call only, so the application's language
    // is read at that moment and never again.
    static const PemoOnboardingIntakeDraft draft(QString(),
        rawValue(AppBundleConfiguration::selectedAssistantLanguageOption()), std::nullopt, QString(), {}, std::nullopt);
    return draft;
}

AssistantLanguageOption PemoOnboardingIntakeDraft::assistantLanguage() const
{
    // An unknown or empty raw text falls back to the application's language. That language is read
    // anew on each call, so the result can change while the draft stays the same.
    return fromRawValue<AssistantLanguageOption>(preferredAssistantLanguageRawValue)
        .value_or(AppBundleConfiguration::selectedAssistantLanguageOption());
}

PemoPersonalityPreset PemoOnboardingIntakeDraft::personalityPreset() const
{
    if (!selectedPersonalityPresetRawValue) {
        return PemoPersonalityPreset::warm;
    }
    return fromRawValue<PemoPersonalityPreset>(*selectedPersonalityPresetRawValue)
        .value_or(PemoPersonalityPreset::warm);
}

std::optional<QByteArray> PemoOnboardingIntakeDraft::encoded() const
{
    const auto writable = [](const QString &text) {
        return QStringView(text).isValidUtf16();
    };
    // A lone surrogate in any of the four texts fails the check. The channel and sources are
    // written from enum raw values, so they are not checked.
    if (!writable(preferredName) || !writable(preferredAssistantLanguageRawValue) || !writable(primaryGoal)
        || (selectedPersonalityPresetRawValue && !writable(*selectedPersonalityPresetRawValue))) {
        return std::nullopt;
    }
    QJsonObject object;
    object.insert(kPreferredName, preferredName);
    object.insert(kLanguage, preferredAssistantLanguageRawValue);
    // An unset channel leaves the key out rather than writing null; `decoded` accepts either.
    if (howDidYouHear) {
        object.insert(kHowDidYouHear, rawValue(*howDidYouHear));
    }
    object.insert(kPrimaryGoal, primaryGoal);
    QJsonArray sources;
    for (const PemoOnboardingContextSource source : selectedContextSources) {
        sources.append(rawValue(source));
    }
    object.insert(kSources, sources);
    if (selectedPersonalityPresetRawValue) {
        object.insert(kPersonality, *selectedPersonalityPresetRawValue);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<PemoOnboardingIntakeDraft> PemoOnboardingIntakeDraft::decoded(const QByteArray &bytes)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Malformed bytes and valid JSON that is not an object, such as a top-level array, are both
    // rejected.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();

    const auto name = validString(object.value(kPreferredName));
    const auto language = validString(object.value(kLanguage));
    const auto goal = validString(object.value(kPrimaryGoal));
    const QJsonValue sourcesValue = object.value(kSources);
    // Only type and Unicode validity are checked here, so empty strings pass. For example,
    // "preferredName": 5 or a missing "selectedContextSources" rejects the whole draft.
    if (!name || !language || !goal || !sourcesValue.isArray()) {
        return std::nullopt;
    }

    std::optional<PemoOnboardingHowDidYouHearOption> howDidYouHear;
    // A channel that is present but is not a string or names no known option rejects the draft,
    // rather than being dropped to unset.
    if (!isMissingOrNull(object, kHowDidYouHear)) {
        const auto text = validString(object.value(kHowDidYouHear));
        howDidYouHear = text ? fromRawValue<PemoOnboardingHowDidYouHearOption>(*text) : std::nullopt;
        if (!howDidYouHear) {
            return std::nullopt;
        }
    }

    std::optional<QString> personality;
    // The preset text is kept whatever it says; `personalityPreset()` maps an unknown one to
    // `warm` when it is read.
    if (!isMissingOrNull(object, kPersonality)) {
        personality = validString(object.value(kPersonality));
        if (!personality) {
            return std::nullopt;
        }
    }

    QList<PemoOnboardingContextSource> sources;
    const QJsonArray array = sourcesValue.toArray();
    sources.reserve(array.size());
    for (const QJsonValue &element : array) {
        const auto text = validString(element);
        // One bad element, such as a number or an unknown raw value, rejects the whole draft
        // rather than being skipped.
        const auto source = text ? fromRawValue<PemoOnboardingContextSource>(*text) : std::nullopt;
        if (!source) {
            return std::nullopt;
        }
        sources.append(*source);
    }

    PemoOnboardingIntakeDraft draft(*name, *language, howDidYouHear, *goal, {}, personality);
    // As stored: repeats are not removed on the way in.
    draft.selectedContextSources = std::move(sources);
    return draft;
}
