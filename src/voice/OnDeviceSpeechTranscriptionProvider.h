#pragma once

#include "core/AssistantLanguageOption.h"
#include "voice/BuddyPCM16AudioConverter.h"
#include "voice/BuddyTranscriptionProvider.h"
#include "voice/OnDeviceSpeechRecognizer.h"
#include "voice/PocketSphinxDecoder.h"

#include <QObject>

#include <atomic>
#include <memory>

// One recording recognised on this computer: microphone buffers are converted to 16 kHz on the capture thread and
// decoded on the recognizer's thread; nothing leaves the machine.
class OnDeviceSpeechTranscriptionSession final : public BuddyStreamingTranscriptionSession
{
public:
    OnDeviceSpeechTranscriptionSession(std::shared_ptr<OnDeviceSpeechRecognizer> recognizer,
        BuddyTranscriptionProvider::TextCallback onTranscriptUpdate,
        BuddyTranscriptionProvider::TextCallback onFinalTranscriptReady,
        BuddyTranscriptionProvider::ErrorCallback onError);
    ~OnDeviceSpeechTranscriptionSession() override;

    double finalTranscriptFallbackDelaySeconds() const override { return 1.8; }
    void appendAudioBuffer(const QAudioBuffer &buffer) override;
    void requestFinalTranscript() override;
    void cancel() override;

private:
    std::shared_ptr<OnDeviceSpeechRecognizer> m_recognizer;
    std::shared_ptr<OnDeviceSpeechRecognizer::Recognition> m_recognition;
    quint64 m_utteranceId;
    BuddyPCM16AudioConverter m_audioPCM16Converter { 16000 };
    std::atomic<bool> m_hasRequestedFinalTranscript { false };
    std::atomic<bool> m_isCancelled { false };
};

// Speech recognition on this computer with pocketsphinx. Only an English model is installed, so a recording in
// another assistant language is refused rather than misheard. The model is loaded once per provider, on the first
// recording, off the main and capture threads.
class OnDeviceSpeechTranscriptionProvider final
    : public QObject
    , public BuddyTranscriptionProvider
{
    Q_OBJECT

public:
    explicit OnDeviceSpeechTranscriptionProvider(
        PocketSphinxDecoder::Model model = PocketSphinxDecoder::Model::installedEnglish(), QObject *parent = nullptr);

    QString displayName() const override { return QStringLiteral("On-device speech"); }
    bool requiresSpeechRecognitionPermission() const override { return true; }
    bool isConfigured() const override { return true; }
    std::optional<QString> unavailableExplanation() const override { return std::nullopt; }

    QCoro::Task<std::shared_ptr<BuddyStreamingTranscriptionSession>> startStreamingSession(QStringList keyterms,
        TextCallback onTranscriptUpdate, TextCallback onFinalTranscriptReady, ErrorCallback onError,
        CancelToken cancelToken) override;

    // The first of the assistant language's locale identifiers that a model here can recognise, or none. A locale
    // of another language than the assistant's never qualifies.
    static std::optional<QString> preferredRecognizerLocale(
        AssistantLanguageOption language, const QStringList &localeIdentifiers, const QString &systemLocale);

private:
    PocketSphinxDecoder::Model m_model;
    std::shared_ptr<OnDeviceSpeechRecognizer> m_recognizer;
};
