#pragma once

#include <QPalette>

// A desktop on a dark theme, as a dark GTK or KDE colour scheme hands Qt its palette: light text on dark surfaces.
// While an instance lives it is the application's palette; the one before comes back when it goes.
class DarkDesktop
{
public:
    DarkDesktop();
    ~DarkDesktop();
    DarkDesktop(const DarkDesktop &) = delete;
    DarkDesktop &operator=(const DarkDesktop &) = delete;

    static QPalette palette();

private:
    QPalette m_previous;
};
