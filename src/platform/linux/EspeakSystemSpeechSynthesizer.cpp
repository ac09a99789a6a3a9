/*
 * Speaks text with the espeak-ng library, which is opened at its first use. speak() first ends any
 * earlier utterance, then renders the whole text to 16-bit PCM on a worker thread through
 * render(), hands the samples to an AudioOutput made by the factory, and waits for it to stop
 * playing. A shared atomic flag ties each utterance to its rendering: stopSpeaking() and the
 * destructor set it, the synthesis callback then abandons the rendering, and the coroutine drops
 * the stale result. finish() clears the speaking state and emits finishedSpeaking when an
 * utterance ends. One process-wide mutex keeps renderings one at a time.
 */
#include "platform/linux/EspeakSystemSpeechSynthesizer.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/SystemLibrary.h"

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <espeak-ng/speak_lib.h>
#include <mutex>
#include <optional>

namespace {

// The voice's library is opened at its first use: most sessions never speak without the service.
struct Espeak {
    decltype(&::espeak_Initialize) initialize = nullptr;
    decltype(&::espeak_SetSynthCallback) setSynthCallback = nullptr;
    decltype(&::espeak_SetVoiceByName) setVoiceByName = nullptr;
    decltype(&::espeak_Synth) synth = nullptr;
};

// Null when the library is not installed: nothing can be spoken then.
const Espeak *espeak()
{
    // The function-local static runs the lookup once, on the first call. If any of the four
    // symbols is missing, the result is none and a warning is logged, and every later call returns
    // null without trying again.
    static const std::optional<Espeak> loaded = []() -> std::optional<Espeak> {
        // Static, so the library stays open for as long as the resolved function pointers may be
        // called.
        static SystemLibrary library(QStringLiteral("espeak-ng"), 1);
        Espeak api;
        library.resolve(api.initialize, "espeak_Initialize");
        library.resolve(api.setSynthCallback, "espeak_SetSynthCallback");
        library.resolve(api.setVoiceByName, "espeak_SetVoiceByName");
        library.resolve(api.synth, "espeak_Synth");
        if (!library.isComplete()) {
            Log::warning(QStringLiteral("⚠️ System voice: %1").arg(library.errorString()));
            return std::nullopt;
        }
        return api;
    }();
    return loaded ? &*loaded : nullptr;
}

// espeak-ng keeps global state: one rendering at a time, process-wide.
std::mutex &espeakMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Passed to espeak_Synth as its user data and handed back in each callback event. It points into
// render()'s frame and at the caller's flag, so it is only valid during the synchronous synth
// call.
struct RenderTarget {
    QByteArray *pcm;
    std::atomic<bool> *stop;
};

// The synthesis callback. Returning 0 lets espeak-ng go on, and returning 1 asks it to abort. An
// event without user data is not ours to collect.
int collectSamples(short *samples, int count, espeak_EVENT *events)
{
    auto *target = events ? static_cast<RenderTarget *>(events->user_data) : nullptr;
    if (!target) {
        return 0;
    }
    if (target->stop->load()) {
        return 1; // abandon the rest
    }
    // A null or empty chunk adds nothing. A chunk of 512 samples appends 1024 bytes.
    if (samples && count > 0) {
        target->pcm->append(reinterpret_cast<const char *>(samples), qsizetype(count) * qsizetype(sizeof(short)));
    }
    return 0;
}

} // namespace

EspeakSystemSpeechSynthesizer::EspeakSystemSpeechSynthesizer(AudioOutputFactory audioOutputs, QObject *parent)
    : SystemSpeechSynthesizer(parent)
    , m_audioOutputs(std::move(audioOutputs))
{
}

EspeakSystemSpeechSynthesizer::~EspeakSystemSpeechSynthesizer()
{
    // A rendering still under way stops early. Its coroutine then finds the object gone and
    // returns.
    if (m_stop) {
        m_stop->store(true);
    }
}

QString EspeakSystemSpeechSynthesizer::voiceName(AssistantLanguageOption language)
{
    // Any language other than English gets the Latin-American Spanish voice.
    return language == AssistantLanguageOption::english ? QStringLiteral("en-us") : QStringLiteral("es-419");
}

EspeakSystemSpeechSynthesizer::Rendering EspeakSystemSpeechSynthesizer::render(
    const QString &text, const QString &voiceName, std::shared_ptr<std::atomic<bool>> stop)
{
    // The lock covers the whole rendering, the one-time initialisation included.
    std::lock_guard lock(espeakMutex());
    const Espeak *api = espeak();
    // Initialised once per process, with the api seen on that first call. espeak_Initialize
    // returns the sample rate, and the callback is registered only when that rate is positive. A
    // failure is kept, so every later call reports it without retrying.
    static const int sampleRate = [api] {
        if (!api) {
            return 0;
        }
        const int rate = api->initialize(AUDIO_OUTPUT_SYNCHRONOUS, 200, nullptr, 0);
        if (rate > 0) {
            api->setSynthCallback(collectSamples);
        }
        return rate;
    }();
    Rendering rendering;
    if (sampleRate <= 0) {
        rendering.error = QStringLiteral("espeak-ng could not be initialised");
        return rendering;
    }
    // The voice is set on every call because an earlier call may have chosen another one.
    if (api->setVoiceByName(voiceName.toUtf8().constData()) != EE_OK) {
        rendering.error = QStringLiteral("espeak-ng has no voice %1").arg(voiceName);
        return rendering;
    }
    const QByteArray utf8 = text.toUtf8();
    RenderTarget target { &rendering.pcm, stop.get() };
    // The length counts the terminating null. The target travels as user data to collectSamples,
    // which fills rendering.pcm.
    const espeak_ERROR result = api->synth(
        utf8.constData(), size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &target);
    if (result != EE_OK) {
        rendering.error = QStringLiteral("espeak-ng could not render the text");
        return rendering;
    }
    // The rate is set only on success, though the samples can still be empty.
    rendering.sampleRate = sampleRate;
    return rendering;
}

void EspeakSystemSpeechSynthesizer::speak(const QString &text, AssistantLanguageOption language)
{
    // Ends the previous utterance first: its flag is set, its output stopped, and its
    // finishedSpeaking sent before this one begins.
    stopSpeaking();
    m_isSpeaking = true;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    m_stop = stop;
    // The QPointer tells the coroutine whether the synthesizer died during rendering. The captured
    // flag is this utterance's own, so a later speak(), which replaces m_stop, makes this result
    // stale.
    spawn(this,
        [self = QPointer<EspeakSystemSpeechSynthesizer>(this), text, voice = voiceName(language),
            stop]() -> QCoro::Task<> {
            QFuture<Rendering> rendering = QtConcurrent::run(&EspeakSystemSpeechSynthesizer::render, text, voice, stop);
            const Rendering result = co_await rendering;
            // When stopped, stopSpeaking() has already called finish(), so nothing more is due.
            if (!self || stop->load()) {
                co_return;
            }
            // An error, an empty rendering or no output factory ends the utterance at once, still
            // with finishedSpeaking.
            if (!result.error.isEmpty() || result.pcm.isEmpty() || !self->m_audioOutputs) {
                if (!result.error.isEmpty()) {
                    Log::warning(QStringLiteral("⚠️ System voice: %1").arg(result.error));
                }
                self->finish();
                co_return;
            }
            // Stored before starting so that setPaused() during playback reaches it. The
            // remembered pause is applied before start() so a paused synthesizer begins silent.
            self->m_output = self->m_audioOutputs();
            AudioOutput *output = self->m_output.get();
            if (output) {
                output->setPaused(self->m_paused);
            }
            if (!output || !output->start(result.sampleRate, 1)) {
                self->finish();
                co_return;
            }
            // Queued, so finish() runs after the output's emission returns. The comparison ignores
            // an output that stopSpeaking() has released or a newer utterance has replaced.
            connect(
                output, &AudioOutput::playingChanged, self,
                [self, output](bool playing) {
                    if (!playing && self && self->m_output.get() == output) {
                        self->finish();
                    }
                },
                Qt::QueuedConnection);
            // All samples go in one write, and finishWriting marks the end, so the output's
            // playingChanged(false) at the end of the data finishes the utterance.
            output->write(result.pcm);
            output->finishWriting();
        });
}

void EspeakSystemSpeechSynthesizer::setPaused(bool paused)
{
    // Remembered so that an output created later starts in the same state.
    m_paused = paused;
    if (m_output) {
        m_output->setPaused(paused);
    }
}

void EspeakSystemSpeechSynthesizer::stopSpeaking()
{
    if (m_stop) {
        m_stop->store(true);
        m_stop.reset();
    }
    if (m_output) {
        // Moved out before stopping, so m_output is already null when any queued playingChanged
        // from this output arrives.
        std::unique_ptr<AudioOutput> output = std::move(m_output);
        output->stop();
    }
    if (m_isSpeaking) {
        finish();
    }
}

void EspeakSystemSpeechSynthesizer::finish()
{
    m_isSpeaking = false;
    Q_EMIT finishedSpeaking();
}
