#pragma once

#include "platform/KeyboardFocus.h"

#include <QGuiApplication>
#include <QList>
#include <QSet>
#include <QWindow>

#include <memory>

// Test double: the desktop's keyboard is a value the test sets (`current`). Handing it to a window activates that
// window in the toolkit, as the window system's focus event would; handing it to another program (or to the
// pointer) activates a small window of the double's own that stands for them, so that none of the application's
// windows keeps it. A window listed in `gone` cannot be given it back.
class FakeKeyboardFocus final : public KeyboardFocus
{
public:
    std::optional<Holder> holder() override { return readable ? std::optional(current) : std::nullopt; }
    bool isHeldBy(const Holder &holder, const QWindow &window) const override
    {
        return holder.window != 0 && holder.window == quint32(window.winId());
    }
    bool giveTo(QWindow &window) override
    {
        current = { quint32(window.winId()), 1 };
        window.requestActivate();
        return true;
    }
    bool giveBack(const Holder &holder) override
    {
        if (holder.window != 0 && gone.contains(holder.window)) {
            return false;
        }
        current = holder;
        givenBack.append(holder);
        activate(holder);
        return true;
    }

    // Another program (a window manager answering a click, say) sends the keys to `holder`.
    void moveTo(const Holder &holder)
    {
        current = holder;
        activate(holder);
    }

    Holder current;
    bool readable = true;
    QSet<quint32> gone;
    QList<Holder> givenBack;

private:
    void activate(const Holder &holder)
    {
        for (QWindow *window : QGuiApplication::allWindows()) {
            if (holder.window != 0 && quint32(window->winId()) == holder.window && window != m_otherPrograms.get()) {
                window->requestActivate();
                return;
            }
        }
        if (!m_otherPrograms) {
            m_otherPrograms = std::make_unique<QWindow>();
            m_otherPrograms->resize(1, 1);
            m_otherPrograms->show();
        }
        m_otherPrograms->requestActivate();
    }

    std::unique_ptr<QWindow> m_otherPrograms;
};
