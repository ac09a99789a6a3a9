/*
 * By default the whole rectangle counts as a hit; attach() records the button for subclasses.
 */
#include "design/DSButtonStyle.h"

#include "design/DSButton.h"

bool DSButtonStyle::hitTest(const DSButton &button, const QPoint &position) const
{
    return button.rect().contains(position);
}

void DSButtonStyle::attach(DSButton &button)
{
    m_button = &button;
}
