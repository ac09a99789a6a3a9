#pragma once

#include "companion/MpegAudioPlayer.h"
#include "companion/WorkerRequestHeadersProvider.h"
#include "core/CancelToken.h"
#include "core/NetworkAccess.h"
#include "core/Scheduler.h"
#include "platform/AudioOutput.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QNetworkAccessManager;

// Speaks the assistant's replies: posts the text to the backend's "/tts" proxy and plays the MPEG audio that comes
// back. speak() returns as soon as playback has started; whoever needs to know whether the reply is still heard
// asks audioPlayer()->isPlaying(), and whoever needs silence calls clearAudioPlayer(). Main thread.
class ElevenLabsTTSClient : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype kMaximumAudioBytes = 16 * 1024 * 1024;
    static constexpr qsizetype kMaximumQuotedErrorBytes = 2000;

    // `proxyURL` must be a valid absolute URL the application built itself. Each reply gets a fresh output from
    // `audioOutputs`.
    ElevenLabsTTSClient(const QString &proxyURL, WorkerRequestHeadersProvider workerRequestHeadersProvider,
        AudioOutputFactory audioOutputs, QNetworkAccessManager &network = NetworkAccess::shared(),
        Scheduler &scheduler = Scheduler::system(), QObject *parent = nullptr);
    ~ElevenLabsTTSClient() override;

    QUrl proxyURL() const { return m_proxyURL; }

    // Throws BackendRequestError for a failed request or unplayable audio (the previous player then goes on
    // untouched), BackendRequestCancelled when `token` was cancelled before playback (nothing is played).
    QCoro::Task<void> speak(QString text, std::optional<QString> voiceID, CancelToken token = CancelToken());

    // The player of the most recent reply; a finished one stays here, not playing, until cleared.
    MpegAudioPlayer *audioPlayer() const { return m_audioPlayer.get(); }
    bool isPlaying() const { return m_audioPlayer && m_audioPlayer->isPlaying(); }
    // Releases the player, which silences it.
    void clearAudioPlayer();

    static QByteArray requestBody(const QString &text, const std::optional<QString> &voiceID);

private:
    QUrl m_proxyURL;
    WorkerRequestHeadersProvider m_workerRequestHeadersProvider;
    AudioOutputFactory m_audioOutputs;
    QNetworkAccessManager &m_network;
    Scheduler &m_scheduler;
    std::unique_ptr<MpegAudioPlayer> m_audioPlayer;
};
