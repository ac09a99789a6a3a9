#pragma once

#include "core/AssistantLanguageOption.h"
#include "voice/BuddyTranscriptionProvider.h"
#include "voice/OnDeviceSpeechRecognizer.h"
#include "voice/PocketSphinxDecoder.h"

#include <QObject>

#include <memory>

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

    // Also the transcription-provider value of the backend's turn headers, where the backend expects this name.
    QString displayName() const override { return QStringLiteral("Apple Speech"); }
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
