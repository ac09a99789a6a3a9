/*
 * A proxy over the application's style that takes the tooltip wake-up delay from the user defaults
 * and leaves every other hint to the base style.
 */
#include "design/ToolTipDelayStyle.h"

#include "core/UserDefaults.h"

#include <QApplication>

namespace {
const QString delayKey = QStringLiteral("NSInitialToolTipDelay");
}

void ToolTipDelayStyle::install()
{
    // Installing twice keeps the one proxy instead of wrapping it again.
    if (qobject_cast<ToolTipDelayStyle *>(QApplication::style())) {
        return;
    }
    // The proxy takes the current style as its base; QApplication takes the proxy.
    QApplication::setStyle(new ToolTipDelayStyle(QApplication::style()->name()));
}

int ToolTipDelayStyle::styleHint(
    StyleHint hint, const QStyleOption *option, const QWidget *widget, QStyleHintReturn *returnData) const
{
    if (hint == SH_ToolTip_WakeUpDelay) {
        const QVariant delay = UserDefaults::standard().object(delayKey);
        bool ok = false;
        const int milliseconds = delay.toInt(&ok);
        // Only a value that converts to a non-negative integer counts; a missing key, non-numeric
        // text or -1 keeps the desktop's delay.
        if (delay.isValid() && ok && milliseconds >= 0) {
            return milliseconds;
        }
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
