#include "voice/VoiceInputNotice.h"

namespace {

// Where the transcription back end is chosen: the bundle's property list, which whoever installed Pemo edits.
const LocalizedText kChooseOnlineService { QStringLiteral(
                                               "In Pemo's Info.plist, set VoiceTranscriptionProvider to assemblyai or "
                                               "openai."),
    QStringLiteral("En el Info.plist de Pemo, pon VoiceTranscriptionProvider en assemblyai u openai.") };

LocalizedText joined(const LocalizedText &first, const QString &separator, const LocalizedText &second)
{
    return { first.english + separator + second.english, first.spanish + separator + second.spanish };
}

} // namespace

LocalizedText VoiceInputNotice::shown() const
{
    return detail ? joined(spoken, QStringLiteral(" "), *detail) : spoken;
}

const LocalizedText &VoiceInputNotice::notHeardTitle()
{
    static const LocalizedText title { QStringLiteral("Your last question didn't get through"),
        QStringLiteral("Tu última pregunta no llegó") };
    return title;
}

LocalizedText VoiceInputNotice::notHeardParagraph(const LocalizedText &shown)
{
    return joined(notHeardTitle(), QStringLiteral(". "), shown);
}

VoiceInputNotice VoiceInputNotice::couldNotStart()
{
    return { { QStringLiteral("I couldn't start voice input. Try again."),
                 QStringLiteral("No pude iniciar la entrada de voz. Vuelve a intentarlo.") },
        std::nullopt };
}

VoiceInputNotice VoiceInputNotice::couldNotTranscribe()
{
    return { { QStringLiteral("I couldn't transcribe that. Try again."),
                 QStringLiteral("No pude transcribir eso. Vuelve a intentarlo.") },
        std::nullopt };
}

VoiceInputNotice VoiceInputNotice::microphoneFailed()
{
    return { { QStringLiteral("The microphone isn't working. Check that one is connected and try again."),
                 QStringLiteral("El micrófono no funciona. Revisa que haya uno conectado y vuelve a intentarlo.") },
        std::nullopt };
}

VoiceInputNotice VoiceInputNotice::onDeviceEnglishOnly()
{
    return { { QStringLiteral("Voice input on this computer understands English only. To talk in Spanish, Pemo needs "
                              "an online transcription service."),
                 QStringLiteral("La entrada de voz en esta computadora solo entiende inglés. Para hablar en español, "
                                "Pemo necesita un servicio de transcripción en línea.") },
        kChooseOnlineService };
}

VoiceInputNotice VoiceInputNotice::onDeviceNotAvailable()
{
    return { { QStringLiteral("Dictation is not available on this computer."),
                 QStringLiteral("El dictado no está disponible en esta computadora.") },
        std::nullopt };
}

VoiceInputNotice VoiceInputNotice::uploadKeyMissing()
{
    return { { QStringLiteral("The upload transcription service has no API key, so I can't hear you."),
                 QStringLiteral(
                     "El servicio de transcripción por subida no tiene clave de API, así que no puedo oírte.") },
        LocalizedText { QStringLiteral("Add OpenAIAPIKey to the keyring (service com.tandrel.pemo) or to Pemo's "
                                       "Info.plist."),
            QStringLiteral("Agrega OpenAIAPIKey al llavero (servicio com.tandrel.pemo) o al Info.plist de Pemo.") } };
}

VoiceInputNotice VoiceInputNotice::uploadKeyRefused()
{
    return { { QStringLiteral("The upload transcription service turned down its API key, so I can't hear you."),
                 QStringLiteral(
                     "El servicio de transcripción por subida rechazó su clave de API, así que no puedo oírte.") },
        LocalizedText { QStringLiteral("Check OpenAIAPIKey in the keyring (service com.tandrel.pemo) or in Pemo's "
                                       "Info.plist."),
            QStringLiteral("Revisa OpenAIAPIKey en el llavero (servicio com.tandrel.pemo) o en el Info.plist de "
                           "Pemo.") } };
}

VoiceInputNotice VoiceInputNotice::serviceUnreachable()
{
    return { { QStringLiteral("I couldn't reach the transcription service. Check your internet connection."),
                 QStringLiteral("No pude conectar con el servicio de transcripción. Revisa tu conexión a internet.") },
        std::nullopt };
}

VoiceInputNotice VoiceInputNotice::serviceRefused(int status)
{
    return { { QStringLiteral("Pemo's service turned down the request to listen."),
                 QStringLiteral("El servicio de Pemo rechazó la solicitud para escuchar.") },
        LocalizedText { QStringLiteral("It answered with status %1.").arg(status),
            QStringLiteral("Respondió con el estado %1.").arg(status) } };
}
