/*
 * Builds one buddy model per showing of the overlay and one BlueCursorView per screen, counting
 * live views per model. makeView starts a model at screen 0, or when no current model remains,
 * laid over every screen's geometry, and hands out the buddy at that screen's index. Each view's
 * destruction lowers its model's count, and at zero the model disappears and is deleted on a later
 * turn.
 */
#include "overlay/BuddyOverlayContent.h"

#include "overlay/BlueCursorView.h"
#include "overlay/CursorBuddyOverlayModel.h"

#include <QGuiApplication>
#include <QScreen>

BuddyOverlayContent::BuddyOverlayContent(CursorBuddyCompanion &companion, PointerSampler &pointer, Scheduler &scheduler,
    RandomSource &random, WindowSpriteFactory sprites, QObject *parent)
    : QObject(parent)
    , m_companion(companion)
    , m_pointer(pointer)
    , m_scheduler(scheduler)
    , m_random(random)
    , m_sprites(std::move(sprites))
{
}

BuddyOverlayContent::~BuddyOverlayContent()
{
    // Models still counted here are made to disappear and are deleted at once.
    for (const auto &[model, count] : m_liveViews) {
        (void)count;
        model->disappear();
        delete model;
    }
}

QWidget *BuddyOverlayContent::makeView(QScreen *screen, bool isFirstAppearance, bool playLaunchHandWave)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    const qsizetype index = screens.indexOf(screen);
    if (index < 0) {
        return nullptr;
    }
    // Screen 0 begins a new showing. A later screen reuses m_current unless the QPointer was
    // cleared by that model's deletion, and the previous model stays in m_liveViews until its
    // views are gone.
    if (index == 0 || !m_current) {
        QList<QRectF> frames;
        for (QScreen *each : screens) {
            frames.append(QRectF(each->geometry()));
        }
        auto *model = new CursorBuddyOverlayModel(
            frames, isFirstAppearance, playLaunchHandWave, m_companion, m_pointer, m_scheduler, m_random);
        m_current = model;
        m_liveViews[model] = 0;
        model->appear();
    }
    CursorBuddyOverlayModel *model = m_current;
    // Buddies follow the screen list as it was when the model was built, so a screen added since
    // then can lie past the end.
    if (std::size_t(index) >= model->buddies().size()) {
        return nullptr;
    }
    auto *view = new BlueCursorView(
        *model->buddies()[std::size_t(index)], m_companion, m_scheduler, nullptr, m_sprites ? m_sprites() : nullptr);
    ++m_liveViews[model];
    // The lambda holds this view's own model rather than m_current, so a view of an older showing
    // releases the right model after a newer one has started.
    connect(view, &QObject::destroyed, this, [this, model] { viewGone(model); });
    return view;
}

void BuddyOverlayContent::viewGone(CursorBuddyOverlayModel *model)
{
    const auto it = m_liveViews.find(model);
    // Models already erased and models with views still alive are left alone.
    if (it == m_liveViews.end() || --it->second > 0) {
        return;
    }
    m_liveViews.erase(it);
    model->disappear();
    // The buddies may be inside a call back into the companion right now.
    model->deleteLater();
}
