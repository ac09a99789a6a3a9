#pragma once

#include <QtGlobal>

// While it lives, has a Qt application being built send window contents to the X server over the connection
// instead of through shared memory. With shared memory, Qt waits for the server (a round trip through its reader
// thread) before it paints again where it painted last, which the cursor buddy does every frame; the small areas
// it repaints cost less on the socket. Qt reads the setting when the application connects, so the environment
// is put back afterwards and programs we start later do not inherit it. A value the user set is left alone.
class XcbWindowContentsOverTheConnection
{
public:
    XcbWindowContentsOverTheConnection()
        : m_set(!qEnvironmentVariableIsSet(variable))
    {
        if (m_set) {
            qputenv(variable, "1");
        }
    }
    ~XcbWindowContentsOverTheConnection()
    {
        if (m_set) {
            qunsetenv(variable);
        }
    }
    XcbWindowContentsOverTheConnection(const XcbWindowContentsOverTheConnection &) = delete;
    XcbWindowContentsOverTheConnection &operator=(const XcbWindowContentsOverTheConnection &) = delete;

private:
    static constexpr const char *variable = "QT_XCB_NO_MITSHM";
    bool m_set;
};
