#pragma once

#include "companion/OnboardingVideoPlayback.h"

class QAudioOutput;

// The introduction video streamed by the multimedia framework (GStreamer underneath), its sound on the default
// output. Nothing is loaded until play().
class MediaOnboardingVideoPlayback final : public OnboardingVideoPlayback
{
    Q_OBJECT

public:
    explicit MediaOnboardingVideoPlayback(const QUrl &url, QObject *parent = nullptr);
    ~MediaOnboardingVideoPlayback() override;

    void play() override;
    void pause() override;
    float volume() const override;
    void setVolume(float volume) override;
    std::chrono::milliseconds position() const override;
    QMediaPlayer *mediaPlayer() const override { return m_player; }

private:
    void reportFailure(const QString &message);

    QUrl m_url;
    QMediaPlayer *m_player;
    QAudioOutput *m_audioOutput;
    bool m_hasSource = false;
    bool m_hasFailed = false;
};
