/*
 * Stands in for onboarding video playback with state the test drives directly: play and pause only
 * flip isPlaying, and volume is stored and read back. Position, end and failure happen only when
 * the test calls setPosition, reachEnd or fail, each emitting the matching signal.
 */
#pragma once

#include "companion/OnboardingVideoPlayback.h"

#include <QPointer>

// A video whose position, end and failure the test decides.
class FakeOnboardingVideoPlayback final : public OnboardingVideoPlayback
{
    Q_OBJECT

public:
    explicit FakeOnboardingVideoPlayback(QUrl videoUrl)
        : url(std::move(videoUrl))
    {
    }

    void play() override { isPlaying = true; }
    void pause() override { isPlaying = false; }
    float volume() const override { return m_volume; }
    void setVolume(float volume) override { m_volume = volume; }
    std::chrono::milliseconds position() const override { return m_position; }
    // No real player exists, so callers get null.
    QMediaPlayer *mediaPlayer() const override { return nullptr; }

    void setPosition(std::chrono::milliseconds position)
    {
        m_position = position;
        Q_EMIT positionChanged();
    }
    void reachEnd() { Q_EMIT finished(); }
    void fail(const QString &message) { Q_EMIT failed(message); }

    QUrl url;
    bool isPlaying = false;

private:
    float m_volume = 1.0F;
    std::chrono::milliseconds m_position { 0 };
};
