#pragma once

#include "voice/BuddyTranscriptionProvider.h"

#include <QObject>

#include <atomic>
#include <mutex>
#include <vector>

// A session that records what dictation does with it and lets the test answer through its callbacks.
class FakeStreamingTranscriptionSession : public BuddyStreamingTranscriptionSession
{
public:
    FakeStreamingTranscriptionSession(BuddyTranscriptionProvider::TextCallback onTranscriptUpdate,
        BuddyTranscriptionProvider::TextCallback onFinalTranscriptReady,
        BuddyTranscriptionProvider::ErrorCallback onError);

    double fallbackDelaySeconds = 2.8;
    // Runs inside requestFinalTranscript(), for a back end that answers at once.
    std::function<void(FakeStreamingTranscriptionSession &)> onRequestFinalTranscript;

    double finalTranscriptFallbackDelaySeconds() const override { return fallbackDelaySeconds; }
    void appendAudioBuffer(const QAudioBuffer &buffer) override;
    void requestFinalTranscript() override;
    void cancel() override;

    void sendTranscriptUpdate(const QString &text) const { m_onTranscriptUpdate(text); }
    void sendFinalTranscript(const QString &text) const { m_onFinalTranscriptReady(text); }
    void sendError(const QString &message) const { m_onError(BuddyTranscriptionError(message)); }

    // Written on the capture thread, read anywhere.
    std::atomic<int> appendedBufferCount { 0 };
    std::atomic<qint64> appendedFrameCount { 0 };
    // Buffers that came after requestFinalTranscript(): audio the back end may never hear.
    std::atomic<int> appendedAfterFinalRequestCount { 0 };
    std::atomic<int> requestFinalTranscriptCount { 0 };
    int cancelCount = 0;
    // The frame count of every appended buffer, in the order they came.
    std::vector<qsizetype> appendedFrameCounts() const;
    // Answered by isCatchingUp() after requestFinalTranscript().
    std::atomic<bool> catchingUp { false };
    bool isCatchingUp() const override { return catchingUp.load() && requestFinalTranscriptCount.load() > 0; }

private:
    mutable std::mutex m_framesMutex;
    std::vector<qsizetype> m_appendedFrameCounts;
    BuddyTranscriptionProvider::TextCallback m_onTranscriptUpdate;
    BuddyTranscriptionProvider::TextCallback m_onFinalTranscriptReady;
    BuddyTranscriptionProvider::ErrorCallback m_onError;
};

// A back end whose start can succeed at once, fail, or wait until the test lets it go (or it is cancelled).
class FakeTranscriptionProvider
    : public QObject
    , public BuddyTranscriptionProvider
{
    Q_OBJECT

public:
    explicit FakeTranscriptionProvider(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    QString name = QStringLiteral("Fake");
    bool needsSpeechRecognitionPermission = false;
    bool configured = true;
    std::optional<QString> startErrorMessage; // thrown by the next starts while set
    std::optional<VoiceInputNotice> startErrorNotice; // thrown, as a failure with its own notice, while set
    bool holdStart = false; // starts wait for releaseStart()
    double sessionFallbackDelaySeconds = 2.8;

    QString displayName() const override { return name; }
    bool requiresSpeechRecognitionPermission() const override { return needsSpeechRecognitionPermission; }
    bool isConfigured() const override { return configured; }
    std::optional<QString> unavailableExplanation() const override;

    QCoro::Task<std::shared_ptr<BuddyStreamingTranscriptionSession>> startStreamingSession(QStringList keyterms,
        TextCallback onTranscriptUpdate, TextCallback onFinalTranscriptReady, ErrorCallback onError,
        CancelToken cancelToken) override;

    void prepareEngine() override { ++enginePrepareCount; }
    void prepareForRecording() override { ++prepareCount; }
    void releaseIdleResources() override { ++releaseCount; }

    // Lets every held start go on.
    void releaseStart() { Q_EMIT startReleased(); }

    int startCount = 0;
    int waitingStartCount = 0;
    int enginePrepareCount = 0;
    int prepareCount = 0;
    int releaseCount = 0;
    QStringList lastKeyterms;
    std::vector<std::shared_ptr<FakeStreamingTranscriptionSession>> sessions;
    std::shared_ptr<FakeStreamingTranscriptionSession> lastSession() const
    {
        return sessions.empty() ? nullptr : sessions.back();
    }

Q_SIGNALS:
    void startReleased();
};
