#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <optional>

// What a screen reader sees of a running application, read over the desktop's accessibility bus (AT-SPI): the
// accessible objects of the process `pid` that are showing, depth first. Qt publishes its widgets there when
// QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 is in its environment.
namespace LiveAccessibility {

struct Node {
    QString role; // "label", "push button", "text"...
    QString name; // a label's text, a button's or an input's accessible name
    QRect frame; // on the screen, in X coordinates
    bool checked = false; // a chip or check box that is on
    bool selected = false; // the open tab
    bool focused = false;
    bool focusable = false; // the keyboard can reach it
    bool enabled = true; // false for a control that is off and the labels inside it
};

QList<Node> showingNodes(qint64 pid);
// Where on the screen the first showing object of `pid` named exactly `name` lies, as the screen reader reports it.
std::optional<QRect> frameOf(qint64 pid, const QString &name);
// Whether a showing object of `pid` is named exactly `name`.
bool shows(qint64 pid, const QString &name);
// The showing objects, one "role: name" per line, for failure messages.
QString describe(qint64 pid);

} // namespace LiveAccessibility
