#pragma once

#include "platform/WindowSprite.h"

#include <QObject>
#include <QPointer>

#include <map>

class CursorBuddyCompanion;
class CursorBuddyOverlayModel;
class PointerSampler;
class QScreen;
class QWidget;
class RandomSource;
class Scheduler;

// Supplies the overlay windows' content: for each showing of the overlay one buddy model across all displays, and
// one drawn buddy view per display. A model lives until the last of its views is gone, so windows that are still
// fading out keep drawing while a new showing has begun.
class BuddyOverlayContent : public QObject
{
    Q_OBJECT

public:
    // Each view gets a sprite of `sprites` when given, to move a buddy that only changes place without repainting.
    BuddyOverlayContent(CursorBuddyCompanion &companion, PointerSampler &pointer, Scheduler &scheduler,
        RandomSource &random, WindowSpriteFactory sprites = {}, QObject *parent = nullptr);
    ~BuddyOverlayContent() override;

    // The overlay window manager's content-view factory. The overlay is shown on the application's screens in the
    // system's order; the first screen of a showing starts a new model.
    QWidget *makeView(QScreen *screen, bool isFirstAppearance, bool playLaunchHandWave);

private:
    void viewGone(CursorBuddyOverlayModel *model);

    CursorBuddyCompanion &m_companion;
    PointerSampler &m_pointer;
    Scheduler &m_scheduler;
    RandomSource &m_random;
    WindowSpriteFactory m_sprites;
    QPointer<CursorBuddyOverlayModel> m_current;
    std::map<CursorBuddyOverlayModel *, int> m_liveViews;
};
