/*
 * Lets any number of views show one media player's video through a single sink attached to that
 * player. Each new frame from the sink is stored, bumps a serial number and emits frameChanged();
 * the costly conversion to a QImage waits until paint(), and runs only when the serial has moved
 * since the last conversion. setPlayer() must be called for anything to show, and it drops the
 * signal connections to any previous player. Player errors, including one already present when
 * attaching, arrive through playbackFailed().
 */
#include "overlay/OnboardingVideoView.h"

#include "core/Log.h"

#include <QMediaPlayer>
#include <QPainter>
#include <QVideoSink>

namespace {

// The sink every view of a player shares; made on first use and owned by the player.
QVideoSink *sharedSink(QMediaPlayer &player)
{
    // Reusing the player's existing sink keeps views from replacing each other's output. The new
    // sink is a child of the player, so it is deleted with the player.
    if (QVideoSink *existing = player.videoSink()) {
        return existing;
    }
    auto *sink = new QVideoSink(&player);
    player.setVideoSink(sink);
    return sink;
}

} // namespace

OnboardingVideoView::OnboardingVideoView(QObject *parent)
    : QObject(parent)
{
}

OnboardingVideoView::~OnboardingVideoView() = default;

void OnboardingVideoView::setPlayer(QMediaPlayer *player)
{
    if (player == m_player) {
        return;
    }
    // Without this, frames and errors from the old player would keep arriving after a switch.
    for (const auto &connection : std::as_const(m_connections)) {
        disconnect(connection);
    }
    m_connections.clear();
    m_player = player;
    m_sink = nullptr;
    const bool hadFrame = m_frame.isValid();
    m_frame = QVideoFrame();
    m_image = QImage();
    // Invalidates any cached image, even if the next frame happens to compare equal.
    ++m_frameSerial;
    if (player) {
        m_sink = sharedSink(*player);
        m_connections.append(connect(m_sink, &QVideoSink::videoFrameChanged, this, &OnboardingVideoView::onFrame));
        m_connections.append(
            connect(player, &QMediaPlayer::errorOccurred, this, &OnboardingVideoView::reportPlayerError));
        if (m_sink->videoFrame().isValid()) {
            // Taking the sink's current frame lets a view added mid-playback draw at once instead
            // of waiting for the next frame.
            m_frame = m_sink->videoFrame();
        }
        if (player->error() != QMediaPlayer::NoError) {
            // Reported after this call returns, as a failure during playback would be.
            QMetaObject::invokeMethod(this, &OnboardingVideoView::reportPlayerError, Qt::QueuedConnection);
        }
    }
    // Emitted only when something visible changes: a frame went away or one appeared.
    if (hadFrame || m_frame.isValid()) {
        Q_EMIT frameChanged();
    }
}

void OnboardingVideoView::onFrame(const QVideoFrame &frame)
{
    m_frame = frame;
    ++m_frameSerial;
    Q_EMIT frameChanged();
}

void OnboardingVideoView::reportPlayerError()
{
    // A queued call can run after the error was cleared, after the player was swapped, or after
    // the player was destroyed, which nulls m_player.
    if (!m_player || m_player->error() == QMediaPlayer::NoError) {
        return;
    }
    const QString message
        = m_player->errorString().isEmpty() ? QStringLiteral("the video cannot be played") : m_player->errorString();
    Log::warning(QStringLiteral("🎯 Pemo: introduction video failed: ") + message);
    Q_EMIT playbackFailed(message);
}

QRectF OnboardingVideoView::aspectFillSource(const QSizeF &frameSize, const QSizeF &target)
{
    if (frameSize.isEmpty() || target.isEmpty()) {
        return {};
    }
    // The larger scale covers the target, and the other dimension overflows. Example: a 1000 ×
    // 1000 frame into 200 × 100 gives a scale of max(0.2, 0.1) = 0.2, so 1000 × 500 is visible and
    // the source rectangle is (0, 250, 1000, 500).
    const double scale = std::max(target.width() / frameSize.width(), target.height() / frameSize.height());
    const QSizeF visible(target.width() / scale, target.height() / scale);
    return { (frameSize.width() - visible.width()) / 2, (frameSize.height() - visible.height()) / 2, visible.width(),
        visible.height() };
}

void OnboardingVideoView::paint(QPainter &painter, const QRectF &target)
{
    if (!m_frame.isValid() || target.isEmpty()) {
        return;
    }
    // A null image retries the conversion, in case the previous attempt failed.
    if (m_imageSerial != m_frameSerial || m_image.isNull()) {
        m_image = m_frame.toImage();
        m_imageSerial = m_frameSerial;
    }
    if (m_image.isNull()) {
        return;
    }
    const QRectF source = aspectFillSource(QSizeF(m_image.size()), target.size());
    // save() and restore() keep the smoothing hint from leaking into the caller's later drawing.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_image, source);
    painter.restore();
}
