#pragma once

#include "platform/AudioOutput.h"
#include "platform/SystemSpeechSynthesizer.h"

#include <atomic>
#include <memory>

// The system voice on Linux: espeak-ng renders the text to 16-bit mono PCM on a worker thread (American English or
// Latin-American Spanish), and an AudioOutput plays it. Stopping abandons the rendering and silences the output.
class EspeakSystemSpeechSynthesizer final : public SystemSpeechSynthesizer
{
    Q_OBJECT

public:
    explicit EspeakSystemSpeechSynthesizer(AudioOutputFactory audioOutputs, QObject *parent = nullptr);
    ~EspeakSystemSpeechSynthesizer() override;

    void speak(const QString &text, AssistantLanguageOption language) override;
    void stopSpeaking() override;
    bool isSpeaking() const override { return m_isSpeaking; }
    void setPaused(bool paused) override;

    struct Rendering {
        QByteArray pcm;
        int sampleRate = 0;
        QString error;
    };
    // Renders `text` with the espeak-ng voice `voiceName`; safe from any thread (calls are serialised).
    static Rendering render(const QString &text, const QString &voiceName, std::shared_ptr<std::atomic<bool>> stop);
    static QString voiceName(AssistantLanguageOption language);

private:
    void finish();

    AudioOutputFactory m_audioOutputs;
    std::unique_ptr<AudioOutput> m_output;
    std::shared_ptr<std::atomic<bool>> m_stop;
    bool m_isSpeaking = false;
    bool m_paused = false;
};
