#pragma once

#include <QObject>
#include <QUrl>

#include <chrono>

class QMediaPlayer;

// One playback of the introduction video: a streamed playlist with its sound. The cursor overlay draws the
// player returned by mediaPlayer(); the companion drives playback, volume and the position mark. Main thread.
class OnboardingVideoPlayback : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void play() = 0;
    virtual void pause() = 0;
    virtual float volume() const = 0;
    virtual void setVolume(float volume) = 0;
    virtual std::chrono::milliseconds position() const = 0;
    // The player the overlay draws; none for doubles.
    virtual QMediaPlayer *mediaPlayer() const = 0;

Q_SIGNALS:
    void positionChanged();
    // Playback reached the end of the video.
    void finished();
    // The video could not be loaded or played; sent once.
    void failed(const QString &message);
};
