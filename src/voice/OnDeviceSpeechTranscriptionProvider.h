#pragma once

#include "core/AssistantLanguageOption.h"
#include "voice/BuddyTranscriptionProvider.h"
#include "voice/OnDeviceSpeechRecognizer.h"
#include "voice/PocketSphinxDecoder.h"

#include <QObject>

#include <memory>

// Speech recognition on this computer with pocketsphinx. Only an English model is installed, so a recording in
// another assistant language is refused rather than misheard. The model is loaded on the recognizer's thread when
// a recording is about to start and kept as the recognizer was made to: for the next recordings (also by a
// provider made later with the same recognizer) until a quiet period, or for the one utterance.
class OnDeviceSpeechTranscriptionProvider final
    : public QObject
    , public BuddyTranscriptionProvider
{
    Q_OBJECT

public:
    explicit OnDeviceSpeechTranscriptionProvider(
        PocketSphinxDecoder::Model model = PocketSphinxDecoder::Model::installedEnglish(), QObject *parent = nullptr);
    // Uses `recognizer` (and its model), which other providers may share.
    explicit OnDeviceSpeechTranscriptionProvider(
        std::shared_ptr<OnDeviceSpeechRecognizer> recognizer, QObject *parent = nullptr);

    // Also the transcription-provider value of the backend's turn headers, where the backend expects this name.
    QString displayName() const override { return QStringLiteral("Apple Speech"); }
    bool requiresSpeechRecognitionPermission() const override { return true; }
    bool isConfigured() const override { return true; }
    std::optional<QString> unavailableExplanation() const override { return std::nullopt; }

    QCoro::Task<std::shared_ptr<BuddyStreamingTranscriptionSession>> startStreamingSession(QStringList keyterms,
        TextCallback onTranscriptUpdate, TextCallback onFinalTranscriptReady, ErrorCallback onError,
        CancelToken cancelToken) override;
    void prepareEngine() override;
    void prepareForRecording() override;
    void releaseIdleResources() override;

    // The first of the assistant language's locale identifiers that a model here can recognise, or none. A locale
    // of another language than the assistant's never qualifies.
    static std::optional<QString> preferredRecognizerLocale(
        AssistantLanguageOption language, const QStringList &localeIdentifiers, const QString &systemLocale);

private:
    // The locale to recognise, when a model for the assistant's language is installed.
    std::optional<QString> usableLocale() const;
    OnDeviceSpeechRecognizer &recognizer();

    PocketSphinxDecoder::Model m_model;
    std::shared_ptr<OnDeviceSpeechRecognizer> m_recognizer;
};
