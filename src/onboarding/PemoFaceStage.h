#pragma once

#include "design/EasedValue.h"
#include "design/FrameClock.h"
#include "onboarding/PemoFaceGeometry.h"

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <optional>

class PemoFaceAnimator;
class Scheduler;

// The onboarding face: a large blue disc with two white oval eyes that look toward the mouse pointer and blink
// with the animator. While shown it watches the pointer moving over any window of the application (never taking
// an event from anyone) and fires the animator's entrance; hidden, it watches nothing and runs no timer. The disc
// and its shadow are drawn once per size into a pixmap; a frame blits it and draws the two eyes, and a moving eye
// repaints only the eyes' area of this widget. The face is laid out in the contents rectangle: margins around it
// give the soft shadow room to fade out before the widget's edge. Eye moves ease out over 0.18 s and blinks ease in and
// out over 0.1 s, on a frame clock that runs only while one of them moves.
class PemoFaceStage : public QWidget
{
    Q_OBJECT

public:
    PemoFaceStage(PemoFaceAnimator &animator, Scheduler &scheduler, QWidget *parent = nullptr);
    ~PemoFaceStage() override;

    const PemoFaceGeometry &faceGeometry() const { return m_geometry; }
    // The last pointer position seen, in its window's coordinates; kept while hidden.
    std::optional<QPointF> cursorLocationInWindow() const { return m_cursorLocationInWindow; }
    bool hasMouseMonitor() const { return m_mouseMonitor != nullptr; }
    // The eyes' offset and blink phase as drawn at this moment, on their way to the model's values.
    QPointF presentedEyeOffset() const;
    qreal presentedBlinkPhase() const;
    bool isAnimating() const { return m_frameClock.isRunning(); }

    // An opaque colour matching what lies beneath the stage: painted under the face, it lets the stage repaint
    // without its parent. Without one (the default) the stage is transparent.
    void setBackdrop(const QColor &color);

    QSize sizeHint() const override;

    // Run on showing and hiding; public for whoever embeds the stage somewhere that is shown without a show event.
    void installMouseMonitor();
    void removeMouseMonitor();

    static inline const QString mouseMonitorObjectName = QStringLiteral("onboarding.faceStage.mouseMonitor");

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void setCursorLocationInWindow(const QPointF &point);
    void retargetEyeOffset();
    void retargetBlink();
    void animate(EasedValue &value, double target, Transition transition);
    void settle();
    void onFrame();
    QRegion eyesRegion() const;
    QRectF faceSquare() const;
    const QPixmap &facePixmap(qreal side, qreal devicePixelRatio);

    QPointer<PemoFaceAnimator> m_animator;
    Scheduler &m_scheduler;
    PemoFaceGeometry m_geometry;
    std::optional<QPointF> m_cursorLocationInWindow;
    QObject *m_mouseMonitor = nullptr;
    EasedValue m_offsetX;
    EasedValue m_offsetY;
    EasedValue m_blinkPhase;
    FrameClock m_frameClock;
    // The eyes' area as last handed to update(): a frame repaints it and the new one.
    QRegion m_paintedEyes;
    QColor m_backdrop;
    QPixmap m_facePixmap;
    qreal m_facePixmapSide = -1;
};
