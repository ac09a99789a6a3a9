/*
 * Holds the reply card's state behind setters that write a field and emit changed() only when the
 * value really differs, so writing the same text or flag again triggers no redraw. Card opacity
 * and scale have their own setter and signal. The four callbacks start as no-ops, so the view can
 * call them before the manager installs handlers.
 */
#include "overlay/CompanionResponseOverlayViewModel.h"

namespace {

void doNothing() { }

} // namespace

// Every callback starts bound to doNothing, so a call made before the manager sets it does nothing
// instead of invoking an empty std::function, which would throw.
CompanionResponseOverlayViewModel::CompanionResponseOverlayViewModel(QObject *parent)
    : QObject(parent)
    , onCopyRequested(doNothing)
    , onCloseRequested(doNothing)
    , onDragChanged(doNothing)
    , onDragEnded(doNothing)
{
}

// Compares before writing, so a setter called with the value already stored emits nothing.
template<typename T> void CompanionResponseOverlayViewModel::assign(T &field, const T &value)
{
    if (field == value) {
        return;
    }
    field = value;
    Q_EMIT changed();
}

void CompanionResponseOverlayViewModel::setStreamingResponseText(const QString &text)
{
    assign(m_streamingResponseText, text);
}

void CompanionResponseOverlayViewModel::setShowingResponse(bool showing)
{
    assign(m_isShowingResponse, showing);
}

void CompanionResponseOverlayViewModel::setPinnedResponse(bool pinned)
{
    assign(m_isPinnedResponse, pinned);
}

void CompanionResponseOverlayViewModel::setCopyHintText(const QString &text)
{
    assign(m_copyHintText, text);
}

void CompanionResponseOverlayViewModel::setCopiedConfirmationText(const QString &text)
{
    assign(m_copiedConfirmationText, text);
}

void CompanionResponseOverlayViewModel::setShowsCopyConfirmation(bool shows)
{
    assign(m_showsCopyConfirmation, shows);
}

void CompanionResponseOverlayViewModel::setCardAppearance(
    double opacity, double scale, std::optional<CardSpring> animation)
{
    // Only opacity and scale decide whether anything changed: a call with the same pair but a
    // different animation is ignored, and the stored animation stays as it was.
    if (m_cardOpacity == opacity && m_cardScale == scale) {
        return;
    }
    m_cardOpacity = opacity;
    m_cardScale = scale;
    // The animation is stored with the new values, so a listener of cardAppearanceChanged that
    // reads cardAnimation() learns how to reach them.
    m_cardAnimation = animation;
    Q_EMIT cardAppearanceChanged();
}
