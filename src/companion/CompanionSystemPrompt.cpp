/*
 * Builds the system prompt by joining three fixed resource texts with the phrase that names the
 * reply language, in the order opening, phrase, language rules, phrase, body. The resource texts
 * are read once, on the first call of promptText, and kept in function-local statics for the life
 * of the process. A resource that cannot be opened is reported through Log::fatal. The overload
 * without an argument reads the stored language option on every call.
 */
#include "companion/CompanionSystemPrompt.h"

#include "core/Log.h"
#include "services/AppBundleConfiguration.h"

#include <QFile>

// The resource object file sits in a static library; naming its initialiser keeps the linker from dropping it.
static void initPromptResources()
{
    Q_INIT_RESOURCE(prompts);
}

namespace {

const QString &promptText(const QString &name)
{
    // Registers the resources before the first open, since the lambda runs before any other use of
    // them.
    static const auto load = [](const QString &file) {
        initPromptResources();
        QFile resource(QStringLiteral(":/prompts/") + file);
        if (!resource.open(QIODevice::ReadOnly)) {
            Log::fatal(QStringLiteral("⚠️ Pemo: the prompt resource %1 is missing from the build").arg(file));
        }
        return QString::fromUtf8(resource.readAll());
    };
    // All three texts are loaded together on the first call, whatever name is asked for; C++ runs
    // each static's initialiser once.
    static const QString opening = load(QStringLiteral("opening.txt"));
    static const QString languageRules = load(QStringLiteral("language-rules.txt"));
    static const QString body = load(QStringLiteral("body.txt"));
    if (name == u"opening") {
        return opening;
    }
    if (name == u"language-rules") {
        return languageRules;
    }
    // Any name other than the two above falls through to the body.
    return body;
}

} // namespace

QString CompanionSystemPrompt::languagePhrase(AssistantLanguageOption language)
{
    // Every option other than english gets the Spanish phrase.
    return language == AssistantLanguageOption::english ? QStringLiteral("english")
                                                        : QStringLiteral("neutral latin american spanish");
}

QString CompanionSystemPrompt::buildSystemPrompt()
{
    return buildSystemPrompt(AppBundleConfiguration::selectedAssistantLanguageOption());
}

QString CompanionSystemPrompt::buildSystemPrompt(AssistantLanguageOption language)
{
    const QString phrase = languagePhrase(language);
    // The parts are joined with nothing added between them, so any spacing must come from the
    // resource files; for english the result is opening, "english", language rules, "english",
    // body.
    return promptText(QStringLiteral("opening")) + phrase + promptText(QStringLiteral("language-rules")) + phrase
        + promptText(QStringLiteral("body"));
}
