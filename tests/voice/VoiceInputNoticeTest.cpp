#include "voice/VoiceInputNotice.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// The words of a setting, a file or a service's product: of no use heard, only read.
const QStringList kTechnicalWords { QStringLiteral("Info.plist"), QStringLiteral("VoiceTranscriptionProvider"),
    QStringLiteral("OpenAIAPIKey"), QStringLiteral("assemblyai"), QStringLiteral("openai"),
    QStringLiteral("com.tandrel"), QStringLiteral("status") };

// The first letter of every sentence, where one begins: at the start and after a full stop.
QStringList lowerCaseSentenceStarts(const QString &text)
{
    QStringList found;
    const QRegularExpression start(QStringLiteral("(?:^|[.!?]\\s+)(\\p{L})"));
    for (auto it = start.globalMatch(text); it.hasNext();) {
        const QString letter = it.next().captured(1);
        if (letter != letter.toUpper()) {
            found.append(letter);
        }
    }
    return found;
}

} // namespace

// What the user is told of a question that was not heard is said in plain words, and shown with every sentence
// beginning with a capital, as every other text of the panel and the window does; the setting to change is shown,
// never read aloud. Trying again is offered only where it can help.
TEST(VoiceInputNoticeTest, EveryNoticeIsSpokenPlainlyAndShownInSentences)
{
    struct Case {
        const char *name;
        VoiceInputNotice notice;
        bool retryHelps;
    };
    const Case cases[] = {
        { "could not start", VoiceInputNotice::couldNotStart(), true },
        { "could not transcribe", VoiceInputNotice::couldNotTranscribe(), true },
        { "microphone", VoiceInputNotice::microphoneFailed(), true },
        { "on-device, English only", VoiceInputNotice::onDeviceEnglishOnly(), false },
        { "on-device, not available", VoiceInputNotice::onDeviceNotAvailable(), false },
        { "upload key missing", VoiceInputNotice::uploadKeyMissing(), false },
        { "upload key refused", VoiceInputNotice::uploadKeyRefused(), false },
        { "service out of reach", VoiceInputNotice::serviceUnreachable(), false },
        { "service refused", VoiceInputNotice::serviceRefused(503), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto &[language, spoken, shown] :
            { std::tuple { "English", c.notice.spoken.english, c.notice.shown().english },
                std::tuple { "Spanish", c.notice.spoken.spanish, c.notice.shown().spanish } }) {
            SCOPED_TRACE(language);
            EXPECT_FALSE(spoken.isEmpty());
            for (const QString &word : kTechnicalWords) {
                EXPECT_FALSE(spoken.contains(word, Qt::CaseInsensitive)) << spoken.toStdString();
            }
            EXPECT_EQ(lowerCaseSentenceStarts(shown), QStringList()) << shown.toStdString();
            EXPECT_TRUE(shown.startsWith(spoken)) << "the screen shows what was said, and more";
            const bool offersRetry = spoken.contains(QStringLiteral("try again"), Qt::CaseInsensitive)
                || spoken.contains(QStringLiteral("vuelve a intentarlo"), Qt::CaseInsensitive);
            EXPECT_EQ(offersRetry, c.retryHelps) << spoken.toStdString();
        }
    }
    // A Spanish user on the on-device recogniser hears what would help, and reads where to choose it.
    EXPECT_TRUE(VoiceInputNotice::onDeviceEnglishOnly().spoken.spanish.contains(
        QStringLiteral("servicio de transcripción en línea")));
    EXPECT_TRUE(
        VoiceInputNotice::onDeviceEnglishOnly().shown().spanish.contains(QStringLiteral("VoiceTranscriptionProvider")));
    EXPECT_TRUE(VoiceInputNotice::serviceRefused(503).shown().english.contains(QStringLiteral("503")));
}
