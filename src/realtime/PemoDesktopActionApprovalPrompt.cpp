#include "realtime/PemoDesktopActionApprovalPrompt.h"

#include "core/Localized.h"
#include "realtime/PemoRealtimePlainText.h"

QString PemoDesktopActionApprovalPrompt::plainText(const QString &text, qsizetype maximumLength, bool keepLineBreaks)
{
    return PemoRealtimePlainText::make(text, PemoRealtimePlainText::forGraphemes(maximumLength), keepLineBreaks);
}

PemoDesktopActionApprovalPrompt PemoDesktopActionApprovalPrompt::make(const PemoDesktopActionRequest &request,
    const std::optional<QString> &applicationName, AssistantLanguageOption language)
{
    PemoDesktopActionApprovalPrompt prompt;
    switch (request.actionType) {
    case PemoDesktopActionType::openApplication:
        prompt.title = localized(language, QStringLiteral("Pemo wants to open an application"),
            QStringLiteral("Pemo quiere abrir una aplicación"));
        break;
    case PemoDesktopActionType::minimizeApplication:
        prompt.title = localized(language, QStringLiteral("Pemo wants to minimize an application"),
            QStringLiteral("Pemo quiere minimizar una aplicación"));
        break;
    default:
        prompt.title = localized(language, QStringLiteral("Pemo wants to perform a desktop action"),
            QStringLiteral("Pemo quiere hacer una acción del escritorio"));
        break;
    }
    if (applicationName) {
        const QString name = plainText(*applicationName, maximumApplicationNameLength, false);
        if (!name.isEmpty()) {
            prompt.applicationLine
                = localized(language, QStringLiteral("Application: %1"), QStringLiteral("Aplicación: %1")).arg(name);
        }
    }
    prompt.informativeText = plainText(request.payload.description, maximumDescriptionLength, true);
    const QString reason = plainText(request.reason.value_or(QString()), maximumReasonLength, true);
    if (!reason.isEmpty()) {
        prompt.informativeText += QStringLiteral("\n\n") + reason;
    }
    prompt.requestCaption = localized(
        language, QStringLiteral("In the assistant's words:"), QStringLiteral("En palabras del asistente:"));
    prompt.allowButtonText = localized(language, QStringLiteral("Allow"), QStringLiteral("Permitir"));
    prompt.cancelButtonText = localized(language, QStringLiteral("Cancel"), QStringLiteral("Cancelar"));
    prompt.denyAllButtonText = localized(language, QStringLiteral("Deny all"), QStringLiteral("Rechazar todas"));
    return prompt;
}
