/*
 * Builds the texts of one desktop action's approval dialog in the assistant's selected language: a
 * title chosen by the action type, an optional line naming the application, a caption of ours, the
 * request's own description and reason, and the three button labels. Every text taken from the
 * request passes through plainText before it reaches the prompt, so cleaning and capping happen in
 * one place.
 */
#include "realtime/PemoDesktopActionApprovalPrompt.h"

#include "core/Localized.h"
#include "realtime/PemoRealtimePlainText.h"

QString PemoDesktopActionApprovalPrompt::plainText(const QString &text, qsizetype maximumLength, bool keepLineBreaks)
{
    // The cap is wrapped as a grapheme count, so maximumLength counts user-perceived characters
    // rather than UTF-16 code units.
    return PemoRealtimePlainText::make(text, PemoRealtimePlainText::forGraphemes(maximumLength), keepLineBreaks);
}

PemoDesktopActionApprovalPrompt PemoDesktopActionApprovalPrompt::make(const PemoDesktopActionRequest &request,
    const std::optional<QString> &applicationName, AssistantLanguageOption language)
{
    PemoDesktopActionApprovalPrompt prompt;
    // Only opening and minimising an application get a title of their own; every other action type
    // gets the general title.
    switch (request.actionType) {
    case PemoDesktopActionType::openApplication:
        prompt.title = LocalizedText { QStringLiteral("Pemo wants to open an application"),
            QStringLiteral("Pemo quiere abrir una aplicación") }
                           .in(language);
        break;
    case PemoDesktopActionType::minimizeApplication:
        prompt.title = LocalizedText { QStringLiteral("Pemo wants to minimize an application"),
            QStringLiteral("Pemo quiere minimizar una aplicación") }
                           .in(language);
        break;
    default:
        prompt.title = LocalizedText { QStringLiteral("Pemo wants to perform a desktop action"),
            QStringLiteral("Pemo quiere hacer una acción del escritorio") }
                           .in(language);
        break;
    }
    if (applicationName) {
        // The name sits inside a one-line sentence, so its line breaks become spaces; a name left
        // empty by the cleaning leaves applicationLine unset rather than showing an empty label.
        const QString name = plainText(*applicationName, maximumApplicationNameLength, false);
        if (!name.isEmpty()) {
            prompt.applicationLine
                = LocalizedText { QStringLiteral("Application: %1"), QStringLiteral("Aplicación: %1") }
                      .in(language)
                      .arg(name);
        }
    }
    // The description keeps its line breaks. The reason is added after a blank line only when
    // something of it remains: a description "Open the editor" with reason "to edit notes" gives
    // "Open the editor\n\nto edit notes", and with no reason just the description.
    prompt.informativeText = plainText(request.payload.description, maximumDescriptionLength, true);
    const QString reason = plainText(request.reason.value_or(QString()), maximumReasonLength, true);
    if (!reason.isEmpty()) {
        prompt.informativeText += QStringLiteral("\n\n") + reason;
    }
    prompt.requestCaption
        = LocalizedText { QStringLiteral("In the assistant's words:"), QStringLiteral("En palabras del asistente:") }
              .in(language);
    prompt.allowButtonText = LocalizedText { QStringLiteral("Allow"), QStringLiteral("Permitir") }.in(language);
    prompt.cancelButtonText = LocalizedText { QStringLiteral("Cancel"), QStringLiteral("Cancelar") }.in(language);
    prompt.denyAllButtonText
        = LocalizedText { QStringLiteral("Deny all"), QStringLiteral("Rechazar todas") }.in(language);
    return prompt;
}
