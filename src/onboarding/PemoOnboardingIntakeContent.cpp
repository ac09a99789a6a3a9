#include "onboarding/PemoOnboardingIntakeContent.h"

#include "onboarding/PemoOnboardingContextResearchService.h"

#include <utility>

namespace PemoOnboardingIntakeContent {

namespace {

using Step = PemoOnboardingIntakeStep;
using Source = PemoOnboardingContextSource;
using Channel = PemoOnboardingHowDidYouHearOption;

QString pick(bool spanish, const QString &english, const QString &spanishText)
{
    return spanish ? spanishText : english;
}

OnboardingSignalTileData tile(QString iconName, QString label, QString value, bool isLoading)
{
    return { QUuid::createUuid(), std::move(iconName), std::move(label), std::move(value), isLoading };
}

QStringList sourceTitles(const QList<Source> &sources)
{
    QStringList titles;
    for (const Source source : sources) {
        titles.append(title(source));
    }
    return titles;
}

} // namespace

QString headerIconName(Step step)
{
    switch (step) {
    case Step::name:
        return QStringLiteral("person.crop.circle");
    case Step::language:
        return QStringLiteral("character.bubble");
    case Step::howDidYouHear:
        return QStringLiteral("antenna.radiowaves.left.and.right");
    case Step::howItWorks:
        return QStringLiteral("sparkles");
    case Step::goal:
        return QStringLiteral("target");
    case Step::contextSources:
        return QStringLiteral("square.stack.3d.up");
    case Step::personality:
        return QStringLiteral("waveform");
    }
    return {};
}

QString eyebrow(Step step, bool spanish)
{
    switch (step) {
    case Step::name:
        return pick(spanish, QStringLiteral("Name"), QStringLiteral("Nombre"));
    case Step::language:
        return pick(spanish, QStringLiteral("Language"), QStringLiteral("Idioma"));
    case Step::howDidYouHear:
        return pick(spanish, QStringLiteral("Source"), QStringLiteral("Origen"));
    case Step::howItWorks:
        return pick(spanish, QStringLiteral("How it works"), QStringLiteral("Cómo funciona"));
    case Step::goal:
        return pick(spanish, QStringLiteral("Goal"), QStringLiteral("Meta"));
    case Step::contextSources:
        return pick(spanish, QStringLiteral("Sources"), QStringLiteral("Fuentes"));
    case Step::personality:
        return pick(spanish, QStringLiteral("Personality"), QStringLiteral("Personalidad"));
    }
    return {};
}

QString stepTitle(Step step, bool spanish)
{
    switch (step) {
    case Step::name:
        return pick(
            spanish, QStringLiteral("What should Pemo call you?"), QStringLiteral("¿Cómo debería llamarte Pemo?"));
    case Step::language:
        return pick(spanish, QStringLiteral("What language should Pemo start in?"),
            QStringLiteral("¿En qué idioma debería empezar Pemo?"));
    case Step::howDidYouHear:
        return pick(
            spanish, QStringLiteral("Where did you hear about Pemo?"), QStringLiteral("¿Dónde escuchaste sobre Pemo?"));
    case Step::howItWorks:
        return pick(spanish, QStringLiteral("How Pemo gets to know you"), QStringLiteral("Cómo Pemo te va conociendo"));
    case Step::goal:
        return pick(spanish, QStringLiteral("What do you want Pemo to help with?"),
            QStringLiteral("¿Con qué quieres que te ayude Pemo?"));
    case Step::contextSources:
        return pick(spanish, QStringLiteral("What context should Pemo learn from later?"),
            QStringLiteral("¿De qué contexto debería aprender luego?"));
    case Step::personality:
        return pick(spanish, QStringLiteral("How should Pemo feel?"), QStringLiteral("¿Cómo debería sentirse Pemo?"));
    }
    return {};
}

QString primaryButtonTitle(bool isSave, bool spanish)
{
    return isSave ? pick(spanish, QStringLiteral("Save setup"), QStringLiteral("Guardar configuración"))
                  : pick(spanish, QStringLiteral("Continue"), QStringLiteral("Continuar"));
}

QString namePlaceholder(bool spanish)
{
    return pick(spanish, QStringLiteral("Your name"), QStringLiteral("Tu nombre"));
}

QList<LanguageCard> languageCards(bool spanish)
{
    return {
        { AssistantLanguageOption::english, QStringLiteral("character.bubble"), QStringLiteral("English"),
            pick(spanish, QStringLiteral("Replies and prompts in English."),
                QStringLiteral("Respuestas y prompts en inglés.")) },
        { AssistantLanguageOption::latinAmericanSpanish, QStringLiteral("globe"), QStringLiteral("Español"),
            pick(spanish, QStringLiteral("Replies and prompts in Spanish."),
                QStringLiteral("Respuestas y prompts en español.")) },
    };
}

QList<Channel> offeredHowDidYouHearOptions()
{
    return { Channel::tiktok, Channel::instagram, Channel::xTwitter, Channel::linkedIn, Channel::friendOrWordOfMouth,
        Channel::googleSearch, Channel::other };
}

QString howDidYouHearIconName(Channel option)
{
    switch (option) {
    case Channel::tiktok:
        return QStringLiteral("music.note");
    case Channel::youtube:
        return QStringLiteral("play.rectangle");
    case Channel::instagram:
        return QStringLiteral("camera");
    case Channel::xTwitter:
        return QStringLiteral("bubble.left.and.bubble.right");
    case Channel::reddit:
        return QStringLiteral("text.bubble");
    case Channel::linkedIn:
        return QStringLiteral("briefcase");
    case Channel::friendOrWordOfMouth:
        return QStringLiteral("person.2");
    case Channel::coworker:
        return QStringLiteral("building.2");
    case Channel::event:
        return QStringLiteral("calendar");
    case Channel::appStore:
        return QStringLiteral("bag");
    case Channel::googleSearch:
        return QStringLiteral("magnifyingglass");
    case Channel::other:
        return QStringLiteral("ellipsis");
    }
    return {};
}

QList<TrustRow> trustRows(bool spanish)
{
    return {
        { QStringLiteral("lock.shield"),
            pick(spanish, QStringLiteral("It learns the person first."),
                QStringLiteral("Primero entiende a la persona.")),
            pick(spanish,
                QStringLiteral("Pemo asks for access after it knows your name, language, and how you found it."),
                QStringLiteral("Pemo pide acceso después de conocer tu nombre, idioma y cómo llegaste.")) },
        { QStringLiteral("sparkles"),
            pick(spanish, QStringLiteral("Memory starts before the first use."),
                QStringLiteral("La memoria empieza antes del primer uso.")),
            pick(spanish, QStringLiteral("The goal and source suggestions are built from signals that already exist."),
                QStringLiteral("La meta y las fuentes sugeridas se construyen con las señales que ya existen.")) },
        { QStringLiteral("arrow.right.circle"),
            pick(spanish, QStringLiteral("You stay in control."), QStringLiteral("Tú sigues teniendo control.")),
            pick(spanish, QStringLiteral("You can change any of this later in Settings."),
                QStringLiteral("Puedes cambiar estas preferencias luego desde Settings.")) },
    };
}

QString researchLoadingText(bool spanish)
{
    return pick(spanish, QStringLiteral("Getting to know your setup."), QStringLiteral("Conociendo tu configuración."));
}

QString researchSummaryText(const PemoOnboardingContextReport &report, bool spanish)
{
    if (!report.projectNames.isEmpty()) {
        const QString &name = report.projectNames.first();
        return spanish ? QStringLiteral("Parece que pasas tiempo en ") + name
                + QStringLiteral(". Vamos a afinar Pemo alrededor de eso.")
                       : QStringLiteral("Looks like you spend time in ") + name
                + QStringLiteral(". We will tune Pemo around that.");
    }
    if (!report.technologyNames.isEmpty()) {
        const QString &name = report.technologyNames.first();
        return spanish
            ? QStringLiteral("Veo que trabajas con ") + name + QStringLiteral(". Pemo lo tendrá en cuenta.")
            : QStringLiteral("Looks like you work with ") + name + QStringLiteral(". Pemo will keep that in mind.");
    }
    if (report.organizationName) {
        return spanish
            ? QStringLiteral("Pemo reconoce a ") + *report.organizationName
                + QStringLiteral(" como tu contexto principal.")
            : QStringLiteral("Pemo sees ") + *report.organizationName + QStringLiteral(" as your main context.");
    }
    return pick(spanish, QStringLiteral("Pemo is getting a feel for your setup."),
        QStringLiteral("Pemo está conociendo tu configuración."));
}

QList<OnboardingSignalTileData> researchSignalTiles(const PemoOnboardingContextReport &report, bool spanish)
{
    using Research = PemoOnboardingContextResearchService;
    QList<OnboardingSignalTileData> tiles;
    if (!report.projectNames.isEmpty()) {
        tiles.append(tile(
            QStringLiteral("folder"), QStringLiteral("Projects"), Research::naturalList(report.projectNames), false));
    }
    if (!report.technologyNames.isEmpty()) {
        tiles.append(tile(QStringLiteral("chevron.left.forwardslash.chevron.right"), QStringLiteral("Tools"),
            Research::naturalList(report.technologyNames), false));
    }
    if (report.organizationName) {
        tiles.append(tile(QStringLiteral("person.crop.circle.badge.checkmark"), QStringLiteral("Account"),
            *report.organizationName, false));
    }
    if (!report.recommendedContextSources.isEmpty()) {
        tiles.append(tile(QStringLiteral("tray.full"), QStringLiteral("Signals"),
            Research::naturalList(sourceTitles(report.recommendedContextSources)), false));
    }
    if (tiles.isEmpty()) {
        tiles.append(tile(QStringLiteral("sparkles"), QStringLiteral("Starting map"),
            pick(spanish, QStringLiteral("A small working map from your current setup."),
                QStringLiteral("Una pequeña vista de trabajo desde tu configuración actual.")),
            false));
    }
    return tiles;
}

QList<OnboardingSignalTileData> loadingSignalTiles(bool spanish)
{
    return {
        tile(QStringLiteral("person.crop.circle.badge.checkmark"),
            pick(spanish, QStringLiteral("Account"), QStringLiteral("Cuenta")),
            pick(spanish, QStringLiteral("Reading your account context."),
                QStringLiteral("Leyendo el contexto de tu cuenta.")),
            true),
        tile(QStringLiteral("character.bubble"), pick(spanish, QStringLiteral("Language"), QStringLiteral("Idioma")),
            pick(spanish, QStringLiteral("Adapting the first-time experience."),
                QStringLiteral("Ajustando la experiencia inicial.")),
            true),
        tile(QStringLiteral("sparkles"), pick(spanish, QStringLiteral("Suggestions"), QStringLiteral("Sugerencias")),
            pick(spanish, QStringLiteral("Preparing goals."), QStringLiteral("Preparando metas.")), true),
        tile(QStringLiteral("tray.full"), pick(spanish, QStringLiteral("Sources"), QStringLiteral("Fuentes")),
            pick(spanish, QStringLiteral("Prioritizing context sources."),
                QStringLiteral("Priorizando señales de contexto.")),
            true),
    };
}

QString goalLoadingText(bool spanish)
{
    return pick(spanish, QStringLiteral("Loading suggestions."), QStringLiteral("Cargando sugerencias."));
}

QString goalIconName(const QString &goal)
{
    static const QList<std::pair<QStringList, QString>> groups {
        { { QStringLiteral("ship"), QStringLiteral("launch"), QStringLiteral("lanz"), QStringLiteral("relea") },
            QStringLiteral("paperplane") },
        { { QStringLiteral("progress"), QStringLiteral("progres") }, QStringLiteral("chart.line.uptrend.xyaxis") },
        { { QStringLiteral("balance"), QStringLiteral("balanc") }, QStringLiteral("scale.3d") },
        { { QStringLiteral("follow"), QStringLiteral("seguim"), QStringLiteral("priorit") }, QStringLiteral("bell") },
        { { QStringLiteral("focus"), QStringLiteral("foco") }, QStringLiteral("scope") },
        { { QStringLiteral("draft"), QStringLiteral("borrad") }, QStringLiteral("doc.text") },
        { { QStringLiteral("meeting"), QStringLiteral("reunion") }, QStringLiteral("calendar") },
    };
    const QString lower = goal.toLower();
    for (const auto &[keywords, symbol] : groups) {
        for (const QString &keyword : keywords) {
            if (lower.contains(keyword)) {
                return symbol;
            }
        }
    }
    return QStringLiteral("sparkles");
}

QString otherGoalTitle(bool spanish)
{
    return pick(spanish, QStringLiteral("Other"), QStringLiteral("Otro"));
}

QString otherGoalRationale(bool spanish)
{
    return pick(spanish, QStringLiteral("Write your own goal."), QStringLiteral("Escribe tu propia meta."));
}

QString goalEditorPlaceholder(bool spanish)
{
    return pick(spanish, QStringLiteral("Example: keep me on top of drafts and follow-ups."),
        QStringLiteral("Ejemplo: mantenme al tanto de borradores y seguimientos."));
}

QString contextSourcesHint(bool spanish)
{
    return pick(spanish, QStringLiteral("Optional. You can change it later."),
        QStringLiteral("Opcional. Puedes cambiarlo luego."));
}

QList<SourceCard> sourceCards()
{
    return {
        { Source::calendar, QStringLiteral("calendar"), QStringLiteral("Calendar"),
            QStringLiteral("Meetings, commitments, and timing context.") },
        { Source::email, QStringLiteral("envelope"), QStringLiteral("Email"),
            QStringLiteral("Threads, follow-ups, and relationship context.") },
        { Source::files, QStringLiteral("folder"), QStringLiteral("Files"),
            QStringLiteral("Documents, deliverables, and working material.") },
        { Source::browser, QStringLiteral("safari"), QStringLiteral("Browser"),
            QStringLiteral("Research trails and active browsing context.") },
        { Source::messages, QStringLiteral("message"), QStringLiteral("Messages"),
            QStringLiteral("Conversation history and ongoing coordination.") },
        { Source::contacts, QStringLiteral("person.crop.circle"), QStringLiteral("Contacts"),
            QStringLiteral("People you reference often.") },
        { Source::notes, QStringLiteral("note.text"), QStringLiteral("Notes"),
            QStringLiteral("Personal notes and written working memory.") },
        { Source::screenshots, QStringLiteral("camera"), QStringLiteral("Screenshots"),
            QStringLiteral("Visual context captured from your screen.") },
    };
}

QString recommendationBannerTitle()
{
    return QStringLiteral("Recommended based on your workspace");
}

QString personalityTitle(PemoPersonalityPreset preset)
{
    switch (preset) {
    case PemoPersonalityPreset::grounded:
        return QStringLiteral("Grounded");
    case PemoPersonalityPreset::warm:
        return QStringLiteral("Warm");
    case PemoPersonalityPreset::playful:
        return QStringLiteral("Playful");
    }
    return {};
}

QString personalityDescription(PemoPersonalityPreset preset, bool spanish)
{
    switch (preset) {
    case PemoPersonalityPreset::grounded:
        return pick(spanish, QStringLiteral("Steady, direct, calm. Less banter, more clarity."),
            QStringLiteral("Estable, directo, tranquilo. Menos chiste, más claridad."));
    case PemoPersonalityPreset::warm:
        return pick(spanish, QStringLiteral("Friendly, casual. The default Pemo."),
            QStringLiteral("Amable y casual. El Pemo por defecto."));
    case PemoPersonalityPreset::playful:
        return pick(spanish, QStringLiteral("Lighter, a little teasing, quicker wit."),
            QStringLiteral("Más ligero, con un poco de juego y agilidad."));
    }
    return {};
}

QString personalityHint(bool spanish)
{
    return pick(spanish, QStringLiteral("You can change this anytime in Settings."),
        QStringLiteral("Puedes cambiar esto después desde Settings."));
}

} // namespace PemoOnboardingIntakeContent
