#pragma once

#include "core/Scheduler.h"
#include "overlay/CompanionResponseOverlayViewModel.h"

#include <QPointer>
#include <QTextLayout>
#include <QWidget>

#include <memory>

// The reply card: a header row (copy hint or confirmation, close button) above the reply text, on a rounded
// brand-blue card. The text is laid out as plain text, never interpreted as markup. A click copies, the close
// button closes, a press moved by 3 px or more drags; each is passed to the view model's callbacks.
class CompanionResponseOverlayView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMaxBodyWidth = 360;
    static constexpr int kHorizontalPadding = 16;
    static constexpr int kVerticalPadding = 12;

    CompanionResponseOverlayView(
        CompanionResponseOverlayViewModel *viewModel, Scheduler &scheduler, QWidget *parent = nullptr);
    ~CompanionResponseOverlayView() override;

    // Reads the view model and updates what is drawn.
    void render();

    // The card measured alone: at most the body's 360 px plus padding wide.
    QSize fittingSize() const;
    // The card's height when it is `width` wide.
    int heightForCardWidth(int width) const;

    // Without a compositor, fades and scaling would smear over black; the card then appears at once.
    void setTranslucencyAvailable(bool available);

    // The text the body shows ("..." for an empty reply).
    QString displayedText() const;
    QRect closeButtonRect() const;
    double presentedOpacity() const { return m_opacity; }
    double presentedScale() const { return m_scale; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    struct Header {
        int height;
        int naturalWidth;
    };
    Header header() const;
    int bodyWidthForCardWidth(int width) const;
    // Lays the body out for `width`; returns its height.
    int layoutBody(QTextLayout &layout, int width) const;
    void updateAppearance();
    void stepSpring();
    bool pinned() const;

    QPointer<CompanionResponseOverlayViewModel> m_viewModel;
    Scheduler &m_scheduler;
    QFont m_headerFont;
    QFont m_bodyFont;
    bool m_translucencyAvailable = true;

    double m_opacity = 0.0;
    double m_scale = 0.94;
    double m_opacityVelocity = 0.0;
    double m_scaleVelocity = 0.0;
    CardSpring m_spring;
    Scheduler::Duration m_lastFrame { 0 };
    ScheduledTimer m_frameTimer;

    QPoint m_pressPosition;
    bool m_pressed = false;
    bool m_pressedOnClose = false;
    bool m_dragging = false;
};
