#pragma once

#include <QObject>

// Observes presses of the left and right mouse buttons anywhere on the desktop, whichever window receives
// them, without grabbing: every click still reaches its window. Only presses made after start() are reported,
// so the click that led to starting is never seen. Implementations: XInput2 raw events on X11; a double in
// the tests.
class PointerButtonWatcher : public QObject
{
    Q_OBJECT

public:
    enum class Button { left, right };

    using QObject::QObject;

    // Begins reporting presses; false when the desktop offers no way to observe them. Harmless while running.
    virtual bool start() = 0;
    // Stops reporting; safe when not running.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

Q_SIGNALS:
    void buttonPressed(PointerButtonWatcher::Button button);
};
