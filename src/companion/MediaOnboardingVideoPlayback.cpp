/*
 * Plays the introduction video through a QMediaPlayer with its own QAudioOutput, both children of
 * this object. The constructor forwards position changes, turns end of media into finished(), and
 * funnels both failure reports (invalid media status and errorOccurred) through reportFailure() so
 * failed() is sent at most once. The source is set only on the first play(), so constructing a
 * playback loads nothing.
 */
#include "companion/MediaOnboardingVideoPlayback.h"

#include <QAudioOutput>
#include <QMediaPlayer>

MediaOnboardingVideoPlayback::MediaOnboardingVideoPlayback(const QUrl &url, QObject *parent)
    : OnboardingVideoPlayback(parent)
    , m_url(url)
    , m_player(new QMediaPlayer(this))
    , m_audioOutput(new QAudioOutput(this))
{
    m_audioOutput->setMuted(false);
    m_player->setAudioOutput(m_audioOutput);
    connect(m_player, &QMediaPlayer::positionChanged, this, &OnboardingVideoPlayback::positionChanged);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia) {
            Q_EMIT finished();
        } else if (status == QMediaPlayer::InvalidMedia) {
            reportFailure(QStringLiteral("the video cannot be played"));
        }
    });
    connect(m_player, &QMediaPlayer::errorOccurred, this,
        [this](QMediaPlayer::Error, const QString &message) { reportFailure(message); });
}

MediaOnboardingVideoPlayback::~MediaOnboardingVideoPlayback()
{
    // Stops the stream in the destructor body, before the QObject base deletes the player and
    // audio output children.
    m_player->stop();
}

void MediaOnboardingVideoPlayback::play()
{
    // The flag records that the source was set, so a play() after pause() resumes the stream
    // instead of loading it again.
    if (!m_hasSource) {
        m_hasSource = true;
        m_player->setSource(m_url);
    }
    m_player->play();
}

void MediaOnboardingVideoPlayback::pause()
{
    m_player->pause();
}

float MediaOnboardingVideoPlayback::volume() const
{
    return m_audioOutput->volume();
}

void MediaOnboardingVideoPlayback::setVolume(float volume)
{
    m_audioOutput->setVolume(volume);
}

std::chrono::milliseconds MediaOnboardingVideoPlayback::position() const
{
    return std::chrono::milliseconds(m_player->position());
}

void MediaOnboardingVideoPlayback::reportFailure(const QString &message)
{
    // The player reports one failure both as an error and as invalid media: it is one failure.
    if (!m_hasFailed) {
        m_hasFailed = true;
        Q_EMIT failed(message);
    }
}
