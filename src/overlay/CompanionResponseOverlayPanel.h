#pragma once

#include <QWidget>

class CompanionResponseOverlayView;

// The reply card's window: frameless, above other windows, never focused, so clicking the card leaves the
// user's window active. Without a compositor it is shaped to the card's rounded outline.
class CompanionResponseOverlayPanel final : public QWidget
{
    Q_OBJECT

public:
    explicit CompanionResponseOverlayPanel(QWidget *parent = nullptr);

    // Takes ownership of the card view, which fills the panel.
    void setCardView(CompanionResponseOverlayView *view);
    CompanionResponseOverlayView *cardView() const { return m_cardView; }

    void setShaped(bool shaped);
    bool isShaped() const { return m_shaped; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyShape();

    CompanionResponseOverlayView *m_cardView = nullptr;
    bool m_shaped = false;
    bool m_shapeDeferred = false;
};
