#include "platform/linux/XInput2PointerButtonWatcher.h"

#include "core/Log.h"

#include <X11/extensions/XInput2.h>

namespace {

// X numbers the buttons 1 left, 2 middle, 3 right, 4 to 7 the wheel; only the two clicks count here.
constexpr int leftButton = 1;
constexpr int rightButton = 3;

} // namespace

XInput2PointerButtonWatcher::XInput2PointerButtonWatcher(QByteArray displayName, QObject *parent)
    : PointerButtonWatcher(parent)
    , m_listener(std::move(displayName), { XI_RawButtonPress })
{
    connect(&m_listener, &XInput2RawEventListener::rawEvent, this, [this](int type, int button) {
        if (type == XI_RawButtonPress && (button == leftButton || button == rightButton)) {
            Q_EMIT buttonPressed(button == leftButton ? Button::left : Button::right);
        }
    });
    connect(&m_listener, &XInput2RawEventListener::connectionLost, this,
        [] { Log::warning(QStringLiteral("🟦 Menu bar: the X connection of the click watcher was lost")); });
}

XInput2PointerButtonWatcher::~XInput2PointerButtonWatcher() = default;

bool XInput2PointerButtonWatcher::start()
{
    return m_listener.start();
}

void XInput2PointerButtonWatcher::stop()
{
    m_listener.stop();
}
