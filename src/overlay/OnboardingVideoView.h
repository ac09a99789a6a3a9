#pragma once

#include <QImage>
#include <QMediaPlayer>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QVideoFrame>
#include <QVideoSink>

class QPainter;

// Shows the introduction video of a player the companion owns, beside the buddy. Every display's buddy draws
// the same player: a player has one video output, so the views share one sink attached to the player and each
// keeps only the latest frame, converting it to pixels when (and only when) it is drawn. Playback, pausing and
// seeking belong to the player's owner; a player that cannot play (no GStreamer element, broken stream) is
// reported through playbackFailed() and simply shows nothing.
class OnboardingVideoView : public QObject
{
    Q_OBJECT

public:
    explicit OnboardingVideoView(QObject *parent = nullptr);
    ~OnboardingVideoView() override;

    // The player to show; nullptr detaches from any player and shows nothing.
    void setPlayer(QMediaPlayer *player);
    QMediaPlayer *player() const { return m_player; }

    bool hasFrame() const { return m_frame.isValid(); }
    // Changes with every new frame, so a view can tell whether it must draw again.
    quint64 frameSerial() const { return m_frameSerial; }

    // Draws the current frame filling `target` (aspect kept, the overflow cropped, never letterboxed).
    void paint(QPainter &painter, const QRectF &target);

    // The part of a frame of `frameSize` that fills `target` when the aspect ratio is kept.
    static QRectF aspectFillSource(const QSizeF &frameSize, const QSizeF &target);

Q_SIGNALS:
    void frameChanged();
    void playbackFailed(const QString &message);

private:
    void onFrame(const QVideoFrame &frame);
    void reportPlayerError();

    QPointer<QMediaPlayer> m_player;
    QPointer<QVideoSink> m_sink;
    QList<QMetaObject::Connection> m_connections;
    QVideoFrame m_frame;
    quint64 m_frameSerial = 0;
    QImage m_image;
    quint64 m_imageSerial = 0;
};
