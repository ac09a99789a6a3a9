#include "mainwindow/TermsAndPrivacyContent.h"

// The sentences marked "OWNER TO CONFIRM" state commitments the code cannot vouch for (what the services keep, what
// users may ask for, where they write, what using Pemo means legally). They stay as drafted until the product owner
// has confirmed or replaced them, in both languages at once.

const LocalizedText TermsAndPrivacyContent::title { QStringLiteral("Pemo terms and use"),
    QStringLiteral("Términos y uso de Pemo") };

const LocalizedText TermsAndPrivacyContent::subtitle {
    QStringLiteral("A plain-language explanation of what Pemo does, what it does not do, and how it should be used."),
    QStringLiteral("Una explicación clara de qué hace Pemo, qué no hace y cómo debe usarse.")
};

const QList<TermsAndPrivacyContent::Section> &TermsAndPrivacyContent::sections()
{
    static const QList<Section> all {
        { { QStringLiteral("What Pemo can see"), QStringLiteral("Lo que Pemo puede ver") },
            // A turn captures every display once, so "one screenshot of each display".
            { QStringLiteral(
                  "Pemo captures your screen only when you press its shortcut, never in the background. Each "
                  "capture is one screenshot of each display, showing what is on it at that moment. Don't "
                  "activate Pemo while sensitive information, such as passwords, banking details or private "
                  "messages, is on screen."),
                QStringLiteral(
                    "Pemo captura tu pantalla solo cuando presionas su atajo, nunca en segundo plano. Cada "
                    "captura es una imagen de cada pantalla con lo que muestra en ese momento. No actives a Pemo "
                    "mientras haya información sensible a la vista, como contraseñas, datos bancarios o mensajes "
                    "privados.") } },
        { { QStringLiteral("What Pemo does not do"), QStringLiteral("Lo que Pemo no hace") },
            { QStringLiteral(
                  "Pemo is not a legal, medical, financial or security adviser. It can be wrong, misread what "
                  "is on your screen or give an incomplete answer, so check important decisions "
                  "independently."),
                QStringLiteral(
                    "Pemo no es un asesor legal, médico, financiero ni de seguridad. Puede equivocarse, "
                    "interpretar mal lo que hay en tu pantalla o dar una respuesta incompleta, así que verifica "
                    "por tu cuenta las decisiones importantes.") } },
        { { QStringLiteral("Your responsibility when using it"), QStringLiteral("Tu responsabilidad al usarlo") },
            { QStringLiteral(
                  "Use Pemo only with content, accounts and screens you are authorized to view and process. "
                  "Don't use it to watch other people, to capture private information without permission, or "
                  "in ways that break laws, internal policies or the rights of others."),
                QStringLiteral(
                    "Usa Pemo solo con contenido, cuentas y pantallas que tengas autorización para ver y "
                    "procesar. No lo uses para vigilar a otras personas, para capturar información privada sin "
                    "permiso ni de formas que infrinjan leyes, políticas internas o derechos de terceros.") } },
        { { QStringLiteral("How your data is processed"), QStringLiteral("Cómo se procesan tus datos") },
            // OWNER TO CONFIRM: the second and third sentences (what the servers keep, model training), in both
            // languages.
            { QStringLiteral(
                  "When you activate Pemo, your voice and a screenshot are sent to outside services for "
                  "processing. The data is processed in real time and is not kept on Pemo's servers once you "
                  "finish using it. It is not used to train AI models."),
                QStringLiteral(
                    "Cuando activas a Pemo, tu voz y una captura de pantalla se envían a servicios externos para "
                    "procesarlas. Los datos se procesan en tiempo real y no se guardan en los servidores de Pemo "
                    "cuando terminas de usarlo. No se usan para entrenar modelos de IA.") } },
        { { QStringLiteral("Your privacy rights"), QStringLiteral("Tus derechos de privacidad") },
            // OWNER TO CONFIRM: both sentences: the rights offered and the contact address.
            { QStringLiteral("You can ask for access to the data tied to your account, ask for it to be deleted, or "
                             "withdraw your consent at any time. To do so, write to support@tandrel.com."),
                QStringLiteral(
                    "Puedes pedir acceso a los datos asociados a tu cuenta, pedir que se eliminen o retirar tu "
                    "consentimiento en cualquier momento. Para hacerlo, escribe a support@tandrel.com.") } },
        { { QStringLiteral("Analytics and tracking"), QStringLiteral("Analítica y seguimiento") },
            // The "user_message_sent" and "ai_response_received" events carry the question's transcript and the reply's
            // text, so the second sentence says so rather than suggest analytics hold no content.
            // OWNER TO CONFIRM: the second sentence, together with the retention sentence of "How your data is
            // processed" (the analytics service keeps those texts).
            { QStringLiteral("Pemo uses product analytics to measure which features are used, the app version, "
                             "reliability and how the main flows are used. Analytics include the text of your spoken "
                             "questions and of Pemo's answers, but never screenshots."),
                QStringLiteral(
                    "Pemo usa analítica de producto para medir qué funciones se usan, la versión de la app, la "
                    "confiabilidad y el uso de los flujos principales. La analítica incluye el texto de tus "
                    "preguntas habladas y de las respuestas de Pemo, pero nunca capturas de pantalla.") } },
        { { QStringLiteral("Acceptable use"), QStringLiteral("Uso aceptable") },
            { QStringLiteral("Pemo is meant for personal assistance and productivity. Don't use it for spam, fraud, "
                             "harassment, impersonation, improper data extraction, or automations that break the rules "
                             "of the platforms you use."),
                QStringLiteral(
                    "Pemo está pensado para asistencia personal y productividad. No lo uses para spam, fraude, "
                    "acoso, suplantación de identidad, extracción indebida de datos ni automatizaciones que "
                    "infrinjan las reglas de las plataformas que usas.") } },
        { { QStringLiteral("Important"), QStringLiteral("Importante") },
            // OWNER TO CONFIRM: the second sentence (acceptance of the terms).
            { QStringLiteral(
                  "This page explains how Pemo works and handles your data, but it does not replace the full "
                  "legal documents. By using Pemo, you accept its applicable terms and policies."),
                QStringLiteral("Esta página explica cómo funciona Pemo y cómo maneja tus datos, pero no reemplaza los "
                               "documentos legales completos. Al usar Pemo, aceptas sus términos y políticas "
                               "aplicables.") } },
    };
    return all;
}
