#pragma once

#include "core/Scheduler.h"
#include "design/EasedValue.h"
#include "design/FrameClock.h"
#include "design/Spring.h"
#include "overlay/BuddyGlyph.h"
#include "overlay/BuddySpinnerGlyph.h"
#include "overlay/CompanionVoiceState.h"
#include "overlay/LottieAnimationView.h"
#include "overlay/OnboardingVideoView.h"
#include "overlay/OverlayWindow.h"
#include "platform/WindowSprite.h"

#include <QCache>
#include <QFont>
#include <QUuid>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class BlueCursorViewModel;
class CursorBuddyCompanion;

// Draws one display's cursor buddy from its BlueCursorViewModel: the greeting, prompt and label bubbles, the
// introduction video and the buddy's glyphs (icon, hand wave, bored, listening waveform, connecting, processing
// spinner), stacked in that order. It spans its whole display (widget coordinates are the display's view
// coordinates), though the overlay window around it covers only the part it names as painted; it is transparent
// and takes no input.
//
// Drawing is kept cheap: every glyph is a cached sprite or a few shapes; only the rectangles of layers whose
// picture changed are repainted; the frame clock runs only while something visible moves (a spring settling, a
// fade, the waveform, the spinner, a playing animation) and stops otherwise, and nothing is computed while the
// view is hidden. The model's owner tells the model when the overlay appears and goes away; this view only
// draws what the model and the companion publish.
//
// With a window sprite, a buddy that only changes place (following the pointer, nothing else on this display)
// is not repainted at all: its picture is drawn once and then moved about on the display server, inside an overlay
// window that needs no new place for it; so is a frame-by-frame glyph alone (the bored loop) that only shows its
// next picture, which is drawn the same way. Anything else (a blink, a glyph coming, the window having to move) is
// painted as usual, together with the places the sprite drew at. Once the frames do nothing but that, the sprite
// follows the pointer on a thread of its own, with the pointer's frame reads handed over to it, until anything
// changes, asks what the view shows, or the sprite stops (the pointer resting, leaving the display, or the
// picture its window); the view then takes up the frames where the sprite left the buddy.
class BlueCursorView
    : public QWidget
    , public OverlayContent
{
    Q_OBJECT

public:
    using Time = std::chrono::milliseconds;

    // Bottom to top.
    enum class Layer {
        greetingBubble,
        onboardingVideo,
        onboardingPrompt,
        navigationBubble,
        icon,
        handWave,
        bored,
        waveform,
        connecting,
        spinner,
    };
    static constexpr int layerCount = 10;
    static constexpr QSizeF iconSize { 24, 24 };

    BlueCursorView(BlueCursorViewModel &model, CursorBuddyCompanion &companion, Scheduler &scheduler,
        QWidget *parent = nullptr, std::unique_ptr<WindowSprite> sprite = nullptr);
    ~BlueCursorView() override;

    BlueCursorViewModel &model() const { return m_model; }

    // What the last refresh put on screen: the layers drawn with a non-zero opacity, bottom to top, their
    // opacities and the rectangles they cover (shadows included).
    QList<Layer> visibleLayers() const;
    double layerOpacity(Layer layer) const;
    QRectF layerRect(Layer layer) const;
    // The idle icon is the faint product image rather than the drawn buddy.
    bool isShowingSubtleIcon() const;
    // The buddy's centre as drawn (the spring's current value), in widget coordinates.
    QPointF drawnCursorPosition() const { return m_drawnPosition; }
    // Something visible is still changing: the frame clock runs, or only frame-by-frame animations play and the
    // view waits for their next picture.
    bool isAnimating() const { return m_clock.isRunning() || m_nextPicture.isActive(); }
    // Everything the view may have on screen, in its window's pixels; the rest of the window is transparent.
    QRect paintedPart() const;
    // What the next paint brings alone, in its window's pixels.
    QRect comingPart() const override;

Q_SIGNALS:
    // The introduction video's player cannot play; the view shows no video.
    void onboardingVideoFailed(const QString &message);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // One layer as drawn: where, how opaque, and what picture (a layer is repainted only when this changes).
    struct LayerFrame {
        double opacity = 0;
        QRectF rect;
        QPointF centre;
        double scale = 1;
        qint64 content = 0;
        double value = 0;
        QString text;
        friend bool operator==(const LayerFrame &, const LayerFrame &) = default;
    };
    struct Bubble {
        BuddyGlyph::Sprite sprite;
        QSizeF size; // the bubble itself, without its shadow
    };

    void refresh();
    void drawFrame();
    // A frame (of the clock or of the pointer) paints at once instead of posting a repaint for the event loop to
    // pick up: at 60 frames a second the posted event's wake-up and extra pass of the loop cost more than the
    // picture. Other changes are painted when the loop comes round.
    enum class Repaint { later, now };
    void refreshNow(bool jump, Repaint repaint = Repaint::later);
    void syncTargets(Time now, bool jump);
    void syncPlayback(Time now);
    // `moving`: the layer needs every frame of the clock. `nextPicture`: the earliest time at which a
    // frame-by-frame animation shows its next picture, when one plays.
    LayerFrame computeFrame(Layer layer, Time now, bool &moving, std::optional<Time> &nextPicture);
    void setOpacityTarget(Layer layer, double target, Time now, Transition transition, bool jump);
    // What a change from `before` to `after` repaints when it is only the icon opening or closing its eyes.
    static std::optional<QRectF> blinkedPart(Layer layer, const LayerFrame &before, const LayerFrame &after);
    // Shows the change of `layer` from `was` to its current frame with the window sprite, when the layer is the only
    // one visible on this display (the sprite clears what it leaves) and all it does is move or, for a
    // frame-by-frame glyph, show its next picture; false when it must be painted.
    bool drawBeside(Layer layer, const LayerFrame &was);
    // The places the sprite drew at that the painted copy of the window does not show yet.
    const QRegion &spriteArea();
    // Window pixels as this view's coordinates, rounded outwards.
    QRect viewRectOf(const QRect &pixels) const;
    // Hands the frames to the sprite's own following, when all the last frame did was move the icon.
    void followAlone();
    // Stops the sprite's following and takes over where it left the buddy; the pointer's reads stay handed over
    // until the sampler takes them back (which ends the following through this).
    void endFollow();
    // Ends the following and has the pointer's reads back, so that what is drawn next works from where the pointer
    // is: before every refresh.
    void takeBackFrames();
    // Ends the following at once, and has the pointer's reads back once the loop turns: where the listeners are
    // being told of the pointer, or must not be now.
    void stopFollowing();
    void paintLayer(QPainter &painter, Layer layer, const LayerFrame &frame);
    // The opacity `layer` is painted at, for its eased `opacity`.
    double shownOpacity(Layer layer, double opacity) const;

    QRectF visibleBounds() const;
    // View bounds in its window's pixels, a pixel more on each side for antialiased edges.
    QRect windowPixels(const QRectF &bounds) const;
    // Tells screen captures which part of the window to clear instead of hiding all of it.
    void namePaintedPart(bool shown);

    // The frame-by-frame animation a layer plays; none for the other layers.
    LottieAnimationView *animationOf(Layer layer);
    static quint32 iconSpriteKey(bool subtle, bool blinking, double shadowRadius);
    // The cached sprite: valid until the next call, or a change of the pixel ratio.
    const BuddyGlyph::Sprite &iconSprite(bool subtle, bool blinking, double shadowRadius);
    Bubble bubble(const QString &text, double shadowOpacity);
    const BuddyGlyph::Sprite &videoShadow();

    BlueCursorViewModel &m_model;
    CursorBuddyCompanion &m_companion;
    Scheduler &m_scheduler;
    FrameClock m_clock;
    // Set instead of the clock when nothing moves but a slow animation: one wake-up per picture.
    ScheduledTimer m_nextPicture;

    std::array<EasedValue, layerCount> m_opacity;
    std::array<LayerFrame, layerCount> m_frames;
    SpringValue<QPointF> m_position;
    SpringValue<double> m_navigationBubbleScale;
    EasedValue m_audioLevel;
    QPointF m_drawnPosition;
    bool m_positionWasOnScreen = false;

    // The published values last seen, to tell which change a new target comes from.
    CompanionVoiceState m_lastVoiceState = CompanionVoiceState::idle;
    double m_lastCursorOpacity = -1;
    bool m_lastShowHandWave = false;
    bool m_lastShowBored = false;
    QUuid m_lastHandWavePlaybackID;

    LottieAnimationView m_handWave;
    LottieAnimationView m_bored;
    LottieAnimationView m_connecting;
    BuddySpinnerGlyph m_spinner;
    bool m_spinnerShown = false;
    Time m_spinnerStart { 0 };
    OnboardingVideoView m_video;

    QFont m_bubbleFont;
    QCache<QString, Bubble> m_bubbles;
    QCache<quint32, BuddyGlyph::Sprite> m_iconSprites;
    BuddyGlyph::Sprite m_videoShadow;
    // The icon sprite's bounds around its centre, for the sprite of key m_iconBoundsKey (that of the icon's last
    // computed frame); the window sprite's picture lies there too.
    static constexpr quint32 noIconBounds = ~0u;
    quint32 m_iconBoundsKey = noIconBounds;
    QRectF m_iconBounds;
    // The device pixel ratio as of the refresh under way (or the last one): what the cached sprites are drawn for.
    qreal m_spriteRatio = 0;

    Time m_lastFrameTime { -1000 };
    // The pointing sequence whose frames were last drawn: a flight of a newer one is drawn the moment it begins.
    QUuid m_drawnNavigationSessionID;
    bool m_isRefreshing = false;
    bool m_refreshAgain = false;
    bool m_isStale = true;
    bool m_hasSynced = false;
    QRectF m_paintedBounds;
    quintptr m_namedWindow = 0;

    std::unique_ptr<WindowSprite> m_sprite;
    // The sprite follows the pointer on its own (m_follow saying where it put the icon), and the view's frames and
    // the pointer's frame reads wait.
    class IconFollow;
    std::shared_ptr<IconFollow> m_follow;
    bool m_following = false;
    // The pointer's frame reads are handed over to the following (which may have ended already).
    bool m_readsHandedOver = false;
    quint64 m_followSerial = 0;
    // The refresh under way drew with the sprite.
    bool m_spriteMoved = false;
    // The sprite's picture (the icon's sprite, or a frame-by-frame glyph's picture) is on the screen at
    // m_spriteDrawn, in window pixels; the picture of key m_spriteDrawnKey.
    bool m_spriteLive = false;
    QImage m_spritePicture;
    qint64 m_spriteKey = -1;
    QRect m_spriteDrawn;
    qint64 m_spriteDrawnKey = -1;
    // Where the painted copy of the window differs from the screen because of the sprite (the icon as last painted,
    // and where the sprite has it now), in this view's coordinates: painted before anything else is.
    QRect m_spriteEntry;
    QRegion m_spriteArea;
    // Most frames of a moving buddy never look at that area: the sprite's draw only notes where it drew (in this
    // view's coordinates), and the area is put together when it is looked at.
    QRect m_spriteDrawnInView;
    bool m_spriteAreaPending = false;
};
