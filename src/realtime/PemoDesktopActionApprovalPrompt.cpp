#include "realtime/PemoDesktopActionApprovalPrompt.h"

#include "core/Localized.h"

#include <QTextBoundaryFinder>

namespace {

bool isReorderingCharacter(char32_t c)
{
    return (c >= 0x202A && c <= 0x202E) // embeddings and overrides
        || (c >= 0x2066 && c <= 0x2069) // isolates
        || c == 0x200E || c == 0x200F || c == 0x061C; // marks
}

QString cut(const QString &text, qsizetype maximumLength)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    qsizetype position = 0;
    while (count < maximumLength && (position = finder.toNextBoundary()) != -1) {
        ++count;
    }
    if (count < maximumLength || finder.toNextBoundary() == -1) {
        return text;
    }
    return text.first(position).trimmed() + QStringLiteral("…");
}

} // namespace

QString PemoDesktopActionApprovalPrompt::plainText(const QString &text, qsizetype maximumLength, bool keepLineBreaks)
{
    QString plain;
    plain.reserve(text.size());
    const QList<uint> characters = text.toUcs4();
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const char32_t c = characters[i];
        if (c == u'\r' && i + 1 < characters.size() && characters[i + 1] == u'\n') {
            continue; // CR LF is one break
        }
        if (c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029) {
            plain.append(keepLineBreaks ? QChar(u'\n') : QChar(u' '));
            continue;
        }
        if (c == u'\t') {
            plain.append(u' ');
            continue;
        }
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || isReorderingCharacter(c)) {
            continue;
        }
        plain.append(QString::fromUcs4(&c, 1));
    }
    return cut(plain.trimmed(), maximumLength);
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
    prompt.allowButtonText = localized(language, QStringLiteral("Allow"), QStringLiteral("Permitir"));
    prompt.cancelButtonText = localized(language, QStringLiteral("Cancel"), QStringLiteral("Cancelar"));
    return prompt;
}
