#pragma once

#include "platform/WindowSprite.h"

#include <memory>

class XcbFrameConnection;

// Window sprites drawn with the X Render extension, on the main thread's frame connection, which all of them share
// with the pointer's frame reads (opened at the first draw). A sprite keeps its picture in a pixmap on the server, and
// each draw puts it at its new place and clears the rest of its last one in one request, so a compositing manager
// never sees the place cleared without the picture. Only 32-bit windows with an alpha
// channel (translucent ones) can be drawn into, on a server of this machine's byte order; off X11 nothing is, and the
// caller paints. A sprite follows the pointer on a thread and connection of its own (XcbSpriteFollower), with the
// pixmaps made here.
class XRenderWindowSprites final
{
public:
    explicit XRenderWindowSprites(std::shared_ptr<XcbFrameConnection> connection);
    ~XRenderWindowSprites();

    XRenderWindowSprites(const XRenderWindowSprites &) = delete;
    XRenderWindowSprites &operator=(const XRenderWindowSprites &) = delete;

    // Sprites may outlive this object; they keep the connection.
    WindowSpriteFactory factory();

    class Server;

private:
    std::shared_ptr<Server> m_server;
};
