// The tray panel's status rules over plain values: the header's word and the message beneath it, in both languages.

#include "app/CompanionPanelStatus.h"

#include <gtest/gtest.h>

namespace {

using Voice = CompanionVoiceState;
using Cursor = CursorVisibilityMode;
using Language = AssistantLanguageOption;

// An onboarded user with every permission, the overlay on screen and idle.
CompanionPanelStatus allSet()
{
    CompanionPanelStatus status;
    status.configured = true;
    status.signedIn = true;
    status.onboarded = true;
    status.permissionsReady = true;
    status.isOverlayVisible = true;
    // This shortcut text is put into the hint, as every "Hold ctrl + alt to talk." row below
    // shows.
    status.shortcut = QStringLiteral("ctrl + alt");
    return status;
}

// Why the last question could not be heard, as the companion told it.
const LocalizedText notHeard { QStringLiteral("on-device voice input understands English only."),
    QStringLiteral("la entrada de voz en el equipo solo entiende inglés.") };

// Starts from allSet and applies one change, so each table row lists only what differs from the
// all-granted, idle, on-screen state.
template<typename F> CompanionPanelStatus with(F change)
{
    CompanionPanelStatus status = allSet();
    change(status);
    return status;
}

} // namespace

TEST(CompanionPanelStatusTest, StatusWordAndMessageFollowTheFirstMatchingRuleInBothLanguages)
{
    // isCard tells whether the message is a card with a body. Rows that are not cards must have an
    // empty body in both languages.
    struct Row {
        const char *name;
        CompanionPanelStatus status;
        const char16_t *statusEN;
        const char16_t *statusES;
        const char16_t *messageEN;
        const char16_t *messageES;
        bool isCard;
    };
    // Several rows combine conditions to show which rule wins. For example, an unheard question
    // plus a hotkey problem gives Setup and the hotkey message, not the unheard-question card.
    const Row rows[] = {
        { "not configured", with([](auto &s) {
             s.configured = false;
             s.signedIn = false;
         }),
            u"Backend", u"Backend", u"Pemo is still getting ready", u"Pemo todavía se está preparando", true },
        { "loading", with([](auto &s) {
             // Loading outranks signed out: signedIn is false here too, yet the word is Loading
             // and not Sign in.
             s.accountLoading = true;
             s.signedIn = false;
         }),
            u"Loading", u"Carga", u"Syncing account", u"Sincronizando cuenta", true },
        { "signed out", with([](auto &s) { s.signedIn = false; }), u"Sign in", u"Accede", u"Sign in in the app",
            u"Inicia sesión en la app", true },
        { "active", allSet(), u"Active", u"Activo", u"Hold ctrl + alt to talk.", u"Mantén ctrl + alt para hablar.",
            false },
        { "connecting", with([](auto &s) { s.voiceState = Voice::connecting; }), u"Getting ready", u"Preparando",
            u"Hold ctrl + alt to talk.", u"Mantén ctrl + alt para hablar.", false },
        { "listening", with([](auto &s) {
             s.voiceState = Voice::listening;
             // The cursor mode does not change the word while the overlay is visible. Listening
             // with subtle and Speaking with hiddenUntilActive both name the voice state.
             s.cursorVisibilityMode = Cursor::subtle;
         }),
            u"Listening", u"Escuchando", u"Hold ctrl + alt to talk.", u"Mantén ctrl + alt para hablar.", false },
        { "processing", with([](auto &s) { s.voiceState = Voice::processing; }), u"Thinking", u"Pensando",
            u"Hold ctrl + alt to talk.", u"Mantén ctrl + alt para hablar.", false },
        { "responding", with([](auto &s) {
             s.voiceState = Voice::responding;
             s.cursorVisibilityMode = Cursor::hiddenUntilActive;
         }),
            u"Speaking", u"Hablando", u"Hold ctrl + alt to talk.", u"Mantén ctrl + alt para hablar.", false },
        { "hidden", with([](auto &s) {
             // With the overlay off, this row (listening, hiddenUntilActive) reads Hidden, while
             // the next row (idle, subtle) reads Ready.
             s.isOverlayVisible = false;
             s.voiceState = Voice::listening;
             s.cursorVisibilityMode = Cursor::hiddenUntilActive;
         }),
            u"Hidden", u"Oculto", u"Hold ctrl + alt to talk.", u"Mantén ctrl + alt para hablar.", false },
        { "ready", with([](auto &s) {
             s.isOverlayVisible = false;
             s.cursorVisibilityMode = Cursor::subtle;
         }),
            u"Ready", u"Listo", u"Hold ctrl + alt to talk.", u"Mantén ctrl + alt para hablar.", false },
        { "another shortcut", with([](auto &s) { s.shortcut = QStringLiteral("super + space"); }), u"Active", u"Activo",
            u"Hold super + space to talk.", u"Mantén super + space para hablar.", false },
        { "hotkey problem", with([](auto &s) { s.pushToTalkProblem = true; }), u"Setup", u"Config.",
            u"The hotkey needs attention", u"El atajo necesita atención", true },
        { "revoked permission", with([](auto &s) { s.permissionsReady = false; }), u"Setup", u"Config.",
            u"Missing permissions", u"Faltan permisos", true },
        { "last question not heard", with([](auto &s) { s.voiceInputProblem = notHeard; }), u"Active", u"Activo",
            u"Your last question didn't get through", u"Tu última pregunta no llegó", true },
        { "last question not heard, and a hotkey problem", with([](auto &s) {
             // With both problems set, the hotkey message wins and the status word turns to Setup.
             s.voiceInputProblem = notHeard;
             s.pushToTalkProblem = true;
         }),
            u"Setup", u"Config.", u"The hotkey needs attention", u"El atajo necesita atención", true },
        { "last question not heard, and a permission revoked", with([](auto &s) {
             // A revoked permission also outranks the unheard question, giving Missing
             // permissions.
             s.voiceInputProblem = notHeard;
             s.permissionsReady = false;
         }),
            u"Setup", u"Config.", u"Missing permissions", u"Faltan permisos", true },
        { "new user without permissions", with([](auto &s) {
             // For a user not yet onboarded, missing permissions outrank the hotkey problem: the
             // message asks for permissions although pushToTalkProblem is set. The onboarded
             // "hotkey problem" row names the hotkey instead.
             s.onboarded = false;
             s.permissionsReady = false;
             s.pushToTalkProblem = true;
             s.isOverlayVisible = false;
         }),
            u"Setup", u"Config.", u"Pemo needs a few permissions", u"Pemo necesita unos permisos", true },
        { "new user ready", with([](auto &s) {
             // A new user with everything in place keeps the Setup word, but the message is a
             // plain hint and not a card.
             s.onboarded = false;
             s.isOverlayVisible = false;
         }),
            u"Setup", u"Config.", u"Everything is ready. Press start to meet Pemo.",
            u"Ya está todo listo. Toca empezar para conocer a Pemo.", false },
    };
    for (const Row &row : rows) {
        // Names the row in any failure reported during this iteration.
        SCOPED_TRACE(row.name);
        // The word and the message each carry both languages, and in() picks one. So a single
        // computed Message serves the English and the Spanish checks.
        const CompanionPanelStatus::Message message = row.status.message();
        EXPECT_EQ(message.isCard, row.isCard);
        EXPECT_EQ(row.status.statusWord().in(Language::english), QString::fromUtf16(row.statusEN));
        EXPECT_EQ(message.title.in(Language::english), QString::fromUtf16(row.messageEN));
        EXPECT_EQ(row.status.statusWord().in(Language::latinAmericanSpanish), QString::fromUtf16(row.statusES));
        EXPECT_EQ(message.title.in(Language::latinAmericanSpanish), QString::fromUtf16(row.messageES));
        if (!row.isCard) {
            // A hint has a title only. Any body text on a non-card message would fail here in
            // either language.
            EXPECT_TRUE(message.body.english.isEmpty() && message.body.spanish.isEmpty());
        }
    }
    // The card says why, as the user was told it.
    EXPECT_EQ(with([](auto &s) { s.voiceInputProblem = notHeard; }).message().body, notHeard);
}
