#pragma once

#include "platform/CompositingDetector.h"

#include <memory>

class XcbConnection;

// Watches the owner of the _NET_WM_CM_Sn selection of the default screen, which a compositing manager holds while
// it runs. The first question opens a connection of its own that receives the owner's changes (XFixes); from then
// on the answer is kept current and every change is announced. Off X11 (offscreen, Wayland) the platform
// composites itself, so the answer is yes.
class X11CompositingDetector final : public CompositingDetector
{
    Q_OBJECT

public:
    explicit X11CompositingDetector(QObject *parent = nullptr);
    ~X11CompositingDetector() override;

    bool isCompositingActive() override;

private:
    bool startWatching();
    void readEvents();
    void setActive(bool active);

    std::unique_ptr<XcbConnection> m_connection;
    bool m_asked = false;
    bool m_active = true;
    unsigned char m_selectionNotifyEvent = 0;
};
