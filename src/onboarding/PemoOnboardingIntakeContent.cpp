/*
 * Supplies the fixed wording and icon names of the intake screens. Each text is picked for the
 * screen's language through LocalizedText, whose English form comes first and Spanish second. Most
 * functions take a step, channel, source or preset and switch over it. The research functions read
 * a PemoOnboardingContextReport and turn its fields into a summary line and signal tiles. Goal
 * titles are delegated to PemoOnboardingContextResearchService, so a goal and its translation come
 * from one sentence table.
 */
#include "onboarding/PemoOnboardingIntakeContent.h"

#include "core/Localized.h"
#include "onboarding/PemoOnboardingContextResearchService.h"

#include <utility>

namespace PemoOnboardingIntakeContent {

namespace {

using Step = PemoOnboardingIntakeStep;
using Source = PemoOnboardingContextSource;
using Channel = PemoOnboardingHowDidYouHearOption;

// Each call draws a new random QUuid, so two tiles built from equal text still carry different
// ids.
OnboardingSignalTileData tile(QString iconName, QString label, QString value, bool isLoading)
{
    return { QUuid::createUuid(), std::move(iconName), std::move(label), std::move(value), isLoading };
}

// Uses the localised contextSourceTitle, not the English-only title() the research sentences use,
// and keeps the input order.
QStringList sourceTitles(const QList<Source> &sources, AssistantLanguageOption language)
{
    QStringList titles;
    for (const Source source : sources) {
        titles.append(contextSourceTitle(source, language));
    }
    return titles;
}

// "a", "a and b", "a, b, and c"; in Spanish "a y b", "a, b y c".
QString listText(const QStringList &items, AssistantLanguageOption language)
{
    // With fewer than two items there is no connector word, so both languages share naturalList's
    // output. The Spanish join puts no comma before "y": ["Calendario", "Correo", "Notas"] gives
    // "Calendario, Correo y Notas".
    if (language == AssistantLanguageOption::english || items.size() < 2) {
        return PemoOnboardingContextResearchService::naturalList(items);
    }
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" y ") + items.last();
}

} // namespace

QString headerIconName(Step step)
{
    // One icon name per step. A value outside the enumerators gets an empty name, as every switch
    // in this file returns for such input.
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

QString eyebrow(Step step, AssistantLanguageOption language)
{
    // The short label for each step, in the screen's language.
    switch (step) {
    case Step::name:
        return LocalizedText { QStringLiteral("Name"), QStringLiteral("Nombre") }.in(language);
    case Step::language:
        return LocalizedText { QStringLiteral("Language"), QStringLiteral("Idioma") }.in(language);
    case Step::howDidYouHear:
        return LocalizedText { QStringLiteral("Source"), QStringLiteral("Origen") }.in(language);
    case Step::howItWorks:
        return LocalizedText { QStringLiteral("How it works"), QStringLiteral("Cómo funciona") }.in(language);
    case Step::goal:
        return LocalizedText { QStringLiteral("Goal"), QStringLiteral("Meta") }.in(language);
    case Step::contextSources:
        return LocalizedText { QStringLiteral("Sources"), QStringLiteral("Fuentes") }.in(language);
    case Step::personality:
        return LocalizedText { QStringLiteral("Personality"), QStringLiteral("Personalidad") }.in(language);
    }
    return {};
}

QString stepTitle(Step step, AssistantLanguageOption language)
{
    switch (step) {
    case Step::name:
        return LocalizedText { QStringLiteral("What should Pemo call you?"),
            QStringLiteral("¿Cómo debería llamarte Pemo?") }
            .in(language);
    case Step::language:
        return LocalizedText { QStringLiteral("What language should Pemo start in?"),
            QStringLiteral("¿En qué idioma debería empezar Pemo?") }
            .in(language);
    case Step::howDidYouHear:
        return LocalizedText { QStringLiteral("Where did you hear about Pemo?"),
            QStringLiteral("¿Dónde escuchaste sobre Pemo?") }
            .in(language);
    case Step::howItWorks:
        return LocalizedText { QStringLiteral("How Pemo gets to know you"),
            QStringLiteral("Cómo Pemo te va conociendo") }
            .in(language);
    case Step::goal:
        return LocalizedText { QStringLiteral("What do you want Pemo to help with?"),
            QStringLiteral("¿Con qué quieres que te ayude Pemo?") }
            .in(language);
    case Step::contextSources:
        return LocalizedText { QStringLiteral("What context should Pemo learn from later?"),
            QStringLiteral("¿De qué contexto debería aprender luego?") }
            .in(language);
    case Step::personality:
        return LocalizedText { QStringLiteral("How should Pemo feel?"), QStringLiteral("¿Cómo debería sentirse Pemo?") }
            .in(language);
    }
    return {};
}

QString primaryButtonTitle(bool isSave, AssistantLanguageOption language)
{
    // isSave picks the final button's text; every other step gets "Continue".
    return isSave ? LocalizedText { QStringLiteral("Save setup"), QStringLiteral("Guardar configuración") }.in(language)
                  : LocalizedText { QStringLiteral("Continue"), QStringLiteral("Continuar") }.in(language);
}

QString namePlaceholder(AssistantLanguageOption language)
{
    // Hint shown in the empty name field, in the screen's language.
    return LocalizedText { QStringLiteral("Your name"), QStringLiteral("Tu nombre") }.in(language);
}

QList<LanguageCard> languageCards(AssistantLanguageOption language)
{
    // Each card's language name is written in that language and never translated; only the
    // one-line description follows `language`. English comes first, then Latin American Spanish.
    return {
        { AssistantLanguageOption::english, QStringLiteral("character.bubble"), QStringLiteral("English"),
            LocalizedText {
                QStringLiteral("Replies and prompts in English."), QStringLiteral("Respuestas y prompts en inglés.") }
                .in(language) },
        { AssistantLanguageOption::latinAmericanSpanish, QStringLiteral("globe"), QStringLiteral("Español"),
            LocalizedText {
                QStringLiteral("Replies and prompts in Spanish."), QStringLiteral("Respuestas y prompts en español.") }
                .in(language) },
    };
}

QList<Channel> offeredHowDidYouHearOptions()
{
    // Only seven of the twelve channels are offered as tiles. youtube, reddit, coworker, event and
    // appStore are left out here, yet howDidYouHearIconName and howDidYouHearTitle still cover
    // them.
    return { Channel::tiktok, Channel::instagram, Channel::xTwitter, Channel::linkedIn, Channel::friendOrWordOfMouth,
        Channel::googleSearch, Channel::other };
}

QString howDidYouHearIconName(Channel option)
{
    // Covers all twelve channels, including those not offered, so any stored value still gets an
    // icon.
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

QString howDidYouHearTitle(Channel option, AssistantLanguageOption language)
{
    // Only five channels, the ones whose names are not brand names, get a Spanish form. Their
    // English side reuses title(option), so both screens share one English label. Every other
    // channel, "App Store" included, reads the same in both languages through the default branch.
    switch (option) {
    case Channel::friendOrWordOfMouth:
        return LocalizedText { title(option), QStringLiteral("Amigos o recomendación") }.in(language);
    case Channel::coworker:
        return LocalizedText { title(option), QStringLiteral("Un colega") }.in(language);
    case Channel::event:
        return LocalizedText { title(option), QStringLiteral("Un evento") }.in(language);
    case Channel::googleSearch:
        return LocalizedText { title(option), QStringLiteral("Búsqueda en Google") }.in(language);
    case Channel::other:
        return LocalizedText { title(option), QStringLiteral("Otro") }.in(language);
    default:
        return title(option);
    }
}

QList<TrustRow> trustRows(AssistantLanguageOption language)
{
    // Three rows, each an icon name, a headline and a detail line, in display order.
    return {
        { QStringLiteral("lock.shield"),
            LocalizedText {
                QStringLiteral("It learns the person first."), QStringLiteral("Primero entiende a la persona.") }
                .in(language),
            LocalizedText {
                QStringLiteral("Pemo asks for access after it knows your name, language, and how you found it."),
                QStringLiteral("Pemo pide acceso después de conocer tu nombre, idioma y cómo llegaste.") }
                .in(language) },
        { QStringLiteral("sparkles"),
            LocalizedText { QStringLiteral("Memory starts before the first use."),
                QStringLiteral("La memoria empieza antes del primer uso.") }
                .in(language),
            LocalizedText {
                QStringLiteral("The goal and source suggestions are built from signals that already exist."),
                QStringLiteral("La meta y las fuentes sugeridas se construyen con las señales que ya existen.") }
                .in(language) },
        { QStringLiteral("arrow.right.circle"),
            LocalizedText { QStringLiteral("You stay in control."), QStringLiteral("Tú sigues teniendo control.") }.in(
                language),
            LocalizedText { QStringLiteral("You can change any of this later in Settings."),
                QStringLiteral("Puedes cambiar estas preferencias luego desde Ajustes.") }
                .in(language) },
    };
}

QString researchLoadingText(AssistantLanguageOption language)
{
    // Line shown while the research is under way; the goal step has its own text in
    // goalLoadingText.
    return LocalizedText { QStringLiteral("Getting to know your setup."),
        QStringLiteral("Conociendo tu configuración.") }
        .in(language);
}

QString researchSummaryText(const PemoOnboardingContextReport &report, AssistantLanguageOption language)
{
    // The first non-empty field decides the sentence: project names, then technology names, then
    // the organisation, then a general line. Only the first entry of a list is named. The report's
    // own summary text is not read here, so this line is always built in the screen's language.
    if (!report.projectNames.isEmpty()) {
        const QString &name = report.projectNames.first();
        return LocalizedText { QStringLiteral("Looks like you spend time in ") + name
                + QStringLiteral(". We will tune Pemo around that."),
            QStringLiteral("Parece que pasas tiempo en ") + name
                + QStringLiteral(". Vamos a afinar Pemo alrededor de eso.") }
            .in(language);
    }
    if (!report.technologyNames.isEmpty()) {
        const QString &name = report.technologyNames.first();
        return LocalizedText { QStringLiteral("Looks like you work with ") + name
                + QStringLiteral(". Pemo will keep that in mind."),
            QStringLiteral("Veo que trabajas con ") + name + QStringLiteral(". Pemo lo tendrá en cuenta.") }
            .in(language);
    }
    if (report.organizationName) {
        return LocalizedText { QStringLiteral("Pemo sees ") + *report.organizationName
                + QStringLiteral(" as your main context."),
            QStringLiteral("Pemo reconoce a ") + *report.organizationName
                + QStringLiteral(" como tu contexto principal.") }
            .in(language);
    }
    return LocalizedText { QStringLiteral("Pemo is getting a feel for your setup."),
        QStringLiteral("Pemo está conociendo tu configuración.") }
        .in(language);
}

QList<OnboardingSignalTileData> researchSignalTiles(
    const PemoOnboardingContextReport &report, AssistantLanguageOption language)
{
    QList<OnboardingSignalTileData> tiles;
    // The literals are read as UTF-8 bytes, which Spanish labels such as "Señales" need for their
    // accented letters.
    const auto label = [language](const char *english, const char *spanish) {
        return LocalizedText { QString::fromUtf8(english), QString::fromUtf8(spanish) }.in(language);
    };
    // Tiles are added in a fixed order, each only when its field has data, and none is marked
    // loading.
    if (!report.projectNames.isEmpty()) {
        tiles.append(tile(
            QStringLiteral("folder"), label("Projects", "Proyectos"), listText(report.projectNames, language), false));
    }
    if (!report.technologyNames.isEmpty()) {
        tiles.append(tile(QStringLiteral("chevron.left.forwardslash.chevron.right"), label("Tools", "Herramientas"),
            listText(report.technologyNames, language), false));
    }
    if (report.organizationName) {
        tiles.append(tile(QStringLiteral("person.crop.circle.badge.checkmark"), label("Account", "Cuenta"),
            *report.organizationName, false));
    }
    // Recommended sources are shown by their localised titles and joined by listText, for example
    // "Calendar, Email, and Notes" in English or "Calendario, Correo y Notas" in Spanish.
    if (!report.recommendedContextSources.isEmpty()) {
        tiles.append(tile(QStringLiteral("tray.full"), label("Signals", "Señales"),
            listText(sourceTitles(report.recommendedContextSources, language), language), false));
    }
    // The starting-map tile is added only when none of the four above was, so the returned list is
    // never empty.
    if (tiles.isEmpty()) {
        tiles.append(tile(QStringLiteral("sparkles"), label("Starting map", "Mapa inicial"),
            LocalizedText { QStringLiteral("A small working map from your current setup."),
                QStringLiteral("Una pequeña vista de trabajo desde tu configuración actual.") }
                .in(language),
            false));
    }
    return tiles;
}

QList<OnboardingSignalTileData> loadingSignalTiles(AssistantLanguageOption language)
{
    // Four placeholder tiles with isLoading set. Like every tile, each call gives them new ids.
    return {
        tile(QStringLiteral("person.crop.circle.badge.checkmark"),
            LocalizedText { QStringLiteral("Account"), QStringLiteral("Cuenta") }.in(language),
            LocalizedText {
                QStringLiteral("Reading your account context."), QStringLiteral("Leyendo el contexto de tu cuenta.") }
                .in(language),
            true),
        tile(QStringLiteral("character.bubble"),
            LocalizedText { QStringLiteral("Language"), QStringLiteral("Idioma") }.in(language),
            LocalizedText { QStringLiteral("Adapting the first-time experience."),
                QStringLiteral("Ajustando la experiencia inicial.") }
                .in(language),
            true),
        tile(QStringLiteral("sparkles"),
            LocalizedText { QStringLiteral("Suggestions"), QStringLiteral("Sugerencias") }.in(language),
            LocalizedText { QStringLiteral("Preparing goals."), QStringLiteral("Preparando metas.") }.in(language),
            true),
        tile(QStringLiteral("tray.full"),
            LocalizedText { QStringLiteral("Sources"), QStringLiteral("Fuentes") }.in(language),
            LocalizedText {
                QStringLiteral("Prioritizing context sources."), QStringLiteral("Priorizando señales de contexto.") }
                .in(language),
            true),
    };
}

QString goalLoadingText(AssistantLanguageOption language)
{
    // Text for the goal step while its suggestions are not yet there.
    return LocalizedText { QStringLiteral("Loading suggestions."), QStringLiteral("Cargando sugerencias.") }.in(
        language);
}

QString goalIconName(const QString &goal)
{
    // Keywords hold English words and Spanish stems without accents, matched as substrings rather
    // than whole words. Groups are tried in order and the first hit wins. "Protect more focus time
    // between meetings" matches "focus" before "meeting" and gets "scope". "Stay ahead of
    // follow-ups and priorities at North Wind" matches "follow" and gets "bell". The table is
    // built once, on the first call.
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
    // QString::contains is case-sensitive by default, so the goal is lowered to meet the
    // all-lower-case keywords.
    const QString lower = goal.toLower();
    for (const auto &[keywords, symbol] : groups) {
        for (const QString &keyword : keywords) {
            if (lower.contains(keyword)) {
                return symbol;
            }
        }
    }
    // Goals that hit no keyword, custom ones included, get the general icon.
    return QStringLiteral("sparkles");
}

QString goalSuggestionTitle(const QString &suggestion, AssistantLanguageOption language)
{
    // Delegating keeps the lookup on the research service's own sentence table, so a goal's
    // displayed form stays tied to the sentence it was built from.
    return PemoOnboardingContextResearchService::goalSuggestionTitle(suggestion, language);
}

QString otherGoalTitle(AssistantLanguageOption language)
{
    // Title of the extra goal choice beside the suggestions, whose subtitle comes from
    // otherGoalRationale.
    return LocalizedText { QStringLiteral("Other"), QStringLiteral("Otro") }.in(language);
}

QString otherGoalRationale(AssistantLanguageOption language)
{
    return LocalizedText { QStringLiteral("Write your own goal."), QStringLiteral("Escribe tu propia meta.") }.in(
        language);
}

QString goalEditorPlaceholder(AssistantLanguageOption language)
{
    // Sample text for the free goal editor, in the screen's language.
    return LocalizedText { QStringLiteral("Example: keep me on top of drafts and follow-ups."),
        QStringLiteral("Ejemplo: mantenme al tanto de borradores y seguimientos.") }
        .in(language);
}

QString contextSourcesHint(AssistantLanguageOption language)
{
    return LocalizedText { QStringLiteral("Optional. You can change it later."),
        QStringLiteral("Opcional. Puedes cambiarlo luego.") }
        .in(language);
}

QString contextSourceTitle(Source source, AssistantLanguageOption language)
{
    // The English forms repeat the labels of title(source) as separate literals, so changing one
    // leaves the other as it was.
    switch (source) {
    case Source::calendar:
        return LocalizedText { QStringLiteral("Calendar"), QStringLiteral("Calendario") }.in(language);
    case Source::email:
        return LocalizedText { QStringLiteral("Email"), QStringLiteral("Correo") }.in(language);
    case Source::files:
        return LocalizedText { QStringLiteral("Files"), QStringLiteral("Archivos") }.in(language);
    case Source::browser:
        return LocalizedText { QStringLiteral("Browser"), QStringLiteral("Navegador") }.in(language);
    case Source::messages:
        return LocalizedText { QStringLiteral("Messages"), QStringLiteral("Mensajes") }.in(language);
    case Source::contacts:
        return LocalizedText { QStringLiteral("Contacts"), QStringLiteral("Contactos") }.in(language);
    case Source::notes:
        return LocalizedText { QStringLiteral("Notes"), QStringLiteral("Notas") }.in(language);
    case Source::screenshots:
        return LocalizedText { QStringLiteral("Screenshots"), QStringLiteral("Capturas de pantalla") }.in(language);
    }
    return {};
}

QList<SourceCard> sourceCards(AssistantLanguageOption language)
{
    // Icon names are plain ASCII, so fromLatin1 is enough. The card title reuses
    // contextSourceTitle, so cards and signal tiles name a source alike.
    const auto card = [language](Source source, const char *iconName, const QString &english, const QString &spanish) {
        return SourceCard { source, QString::fromLatin1(iconName), contextSourceTitle(source, language),
            LocalizedText { english, spanish }.in(language) };
    };
    // One card for each of the eight sources, in the enum's order.
    return {
        card(Source::calendar, "calendar", QStringLiteral("Meetings, commitments, and timing context."),
            QStringLiteral("Reuniones, compromisos y contexto de horarios.")),
        card(Source::email, "envelope", QStringLiteral("Threads, follow-ups, and relationship context."),
            QStringLiteral("Conversaciones, seguimientos y contexto de tus relaciones.")),
        card(Source::files, "folder", QStringLiteral("Documents, deliverables, and working material."),
            QStringLiteral("Documentos, entregables y material de trabajo.")),
        card(Source::browser, "safari", QStringLiteral("Research trails and active browsing context."),
            QStringLiteral("Rastros de investigación y contexto de navegación.")),
        card(Source::messages, "message", QStringLiteral("Conversation history and ongoing coordination."),
            QStringLiteral("Historial de conversaciones y coordinación en curso.")),
        card(Source::contacts, "person.crop.circle", QStringLiteral("People you reference often."),
            QStringLiteral("Personas que mencionas a menudo.")),
        card(Source::notes, "note.text", QStringLiteral("Personal notes and written working memory."),
            QStringLiteral("Notas personales y memoria de trabajo escrita.")),
        card(Source::screenshots, "camera", QStringLiteral("Visual context captured from your screen."),
            QStringLiteral("Contexto visual capturado de tu pantalla.")),
    };
}

QString recommendationBannerTitle(AssistantLanguageOption language)
{
    return LocalizedText { QStringLiteral("Recommended based on your workspace"),
        QStringLiteral("Recomendado según tu espacio de trabajo") }
        .in(language);
}

QString personalityTitle(PemoPersonalityPreset preset, AssistantLanguageOption language)
{
    // The three presets' names; a value outside them gets an empty string.
    switch (preset) {
    case PemoPersonalityPreset::grounded:
        return LocalizedText { QStringLiteral("Grounded"), QStringLiteral("Sereno") }.in(language);
    case PemoPersonalityPreset::warm:
        return LocalizedText { QStringLiteral("Warm"), QStringLiteral("Cálido") }.in(language);
    case PemoPersonalityPreset::playful:
        return LocalizedText { QStringLiteral("Playful"), QStringLiteral("Juguetón") }.in(language);
    }
    return {};
}

QString personalityDescription(PemoPersonalityPreset preset, AssistantLanguageOption language)
{
    // One line per preset describing its tone, paired with personalityTitle.
    switch (preset) {
    case PemoPersonalityPreset::grounded:
        return LocalizedText { QStringLiteral("Steady, direct, calm. Less banter, more clarity."),
            QStringLiteral("Estable, directo, tranquilo. Menos chiste, más claridad.") }
            .in(language);
    case PemoPersonalityPreset::warm:
        return LocalizedText { QStringLiteral("Friendly, casual. The default Pemo."),
            QStringLiteral("Amable y casual. El Pemo por defecto.") }
            .in(language);
    case PemoPersonalityPreset::playful:
        return LocalizedText { QStringLiteral("Lighter, a little teasing, quicker wit."),
            QStringLiteral("Más ligero, con un poco de juego y agilidad.") }
            .in(language);
    }
    return {};
}

QString personalityHint(AssistantLanguageOption language)
{
    return LocalizedText { QStringLiteral("You can change this anytime in Settings."),
        QStringLiteral("Puedes cambiar esto después desde Ajustes.") }
        .in(language);
}

} // namespace PemoOnboardingIntakeContent
