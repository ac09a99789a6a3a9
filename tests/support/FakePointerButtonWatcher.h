#pragma once

#include "platform/PointerButtonWatcher.h"

// Test double: the test presses buttons; starts succeed unless told otherwise, and are counted.
class FakePointerButtonWatcher final : public PointerButtonWatcher
{
    Q_OBJECT

public:
    bool start() override
    {
        ++starts;
        running = startSucceeds;
        return running;
    }
    void stop() override { running = false; }
    bool isRunning() const override { return running; }

    // Reported only while running, as a real watcher would.
    void press(Button button = Button::left)
    {
        if (running) {
            Q_EMIT buttonPressed(button);
        }
    }

    bool startSucceeds = true;
    bool running = false;
    int starts = 0;
};
