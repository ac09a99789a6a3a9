/*
 * Reads the AT-SPI tree of one process. showingNodes walks the desktop's applications and keeps
 * those whose process id matches. It walks each of their windows depth first with collect, which
 * stops a branch at the first object not in the showing state or past depth 40. frameOf, shows and
 * describe each do a fresh walk and then search or format its result. Each object, state set,
 * extents rectangle and string obtained is released after use.
 */
#include "support/xvfb/LiveAccessibility.h"

#include <atspi/atspi.h>

namespace LiveAccessibility {

namespace {

// Takes ownership of a GLib string: copies it into a QString and frees it; null gives an empty
// QString.
QString take(gchar *text)
{
    const QString result = text ? QString::fromUtf8(text) : QString();
    g_free(text);
    return result;
}

// The object's states, or none when it is not showing.
std::optional<Node> showingNode(AtspiAccessible *object)
{
    // An object without a state set counts as not showing.
    AtspiStateSet *states = atspi_accessible_get_state_set(object);
    if (!states) {
        return std::nullopt;
    }
    std::optional<Node> node;
    if (atspi_state_set_contains(states, ATSPI_STATE_SHOWING)) {
        node = Node {};
        node->checked = atspi_state_set_contains(states, ATSPI_STATE_CHECKED);
        node->selected = atspi_state_set_contains(states, ATSPI_STATE_SELECTED);
        node->focused = atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
        node->focusable = atspi_state_set_contains(states, ATSPI_STATE_FOCUSABLE);
        node->enabled = atspi_state_set_contains(states, ATSPI_STATE_ENABLED);
    }
    g_object_unref(states);
    return node;
}

void collect(AtspiAccessible *object, int depth, QList<Node> &nodes)
{
    // Past depth 40 the branch is cut. For example, with the window at depth 0, the object at
    // depth 41 and all below it are skipped. The children of a non-showing object are never
    // visited.
    std::optional<Node> node = depth > 40 ? std::nullopt : showingNode(object);
    if (!node) {
        return;
    }
    // Objects without the Component interface keep an empty frame, so frameOf finds them but
    // clickShown keeps waiting.
    if (AtspiComponent *component = atspi_accessible_get_component_iface(object)) {
        if (AtspiRect *extents = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr)) {
            node->frame = QRect(extents->x, extents->y, extents->width, extents->height);
            g_free(extents);
        }
        g_object_unref(component);
    }
    node->role = take(atspi_accessible_get_role_name(object, nullptr));
    node->name = take(atspi_accessible_get_name(object, nullptr));
    // The node is appended before its children, so the list has each parent before its
    // descendants.
    nodes.append(*node);
    const gint count = atspi_accessible_get_child_count(object, nullptr);
    for (gint i = 0; i < count; ++i) {
        if (AtspiAccessible *child = atspi_accessible_get_child_at_index(object, i, nullptr)) {
            collect(child, depth + 1, nodes);
            g_object_unref(child);
        }
    }
}

} // namespace

QList<Node> showingNodes(qint64 pid)
{
    // atspi_init runs once per process; if it failed, every call returns an empty list.
    static const bool initialised = atspi_init() >= 0;
    QList<Node> nodes;
    if (!initialised) {
        return nodes;
    }
    AtspiAccessible *desktop = atspi_get_desktop(0);
    const gint applications = atspi_accessible_get_child_count(desktop, nullptr);
    for (gint i = 0; i < applications; ++i) {
        AtspiAccessible *application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!application) {
            continue;
        }
        // Applications of other processes are skipped but still released below.
        if (qint64(atspi_accessible_get_process_id(application, nullptr)) == pid) {
            const gint windows = atspi_accessible_get_child_count(application, nullptr);
            for (gint w = 0; w < windows; ++w) {
                if (AtspiAccessible *window = atspi_accessible_get_child_at_index(application, w, nullptr)) {
                    // Each window of the process starts again at depth 0.
                    collect(window, 0, nodes);
                    g_object_unref(window);
                }
            }
        }
        g_object_unref(application);
    }
    g_object_unref(desktop);
    return nodes;
}

std::optional<QRect> frameOf(qint64 pid, const QString &name)
{
    for (const Node &node : showingNodes(pid)) {
        // The first exact, case-sensitive match in depth-first order wins; its frame may be empty.
        if (node.name == name) {
            return node.frame;
        }
    }
    return std::nullopt;
}

bool shows(qint64 pid, const QString &name)
{
    // True even when the matching object's frame is empty.
    return frameOf(pid, name).has_value();
}

QString describe(qint64 pid)
{
    QStringList lines;
    for (const Node &node : showingNodes(pid)) {
        // Each line shows the role, the name and then only the checked, selected and focused
        // flags; focusable and enabled are left out.
        lines.append(node.role + QStringLiteral(": ") + node.name
            + (node.checked ? QStringLiteral(" [checked]") : QString())
            + (node.selected ? QStringLiteral(" [selected]") : QString())
            + (node.focused ? QStringLiteral(" [focused]") : QString()));
    }
    // Empty when nothing of the process shows; there is no trailing newline.
    return lines.join(u'\n');
}

} // namespace LiveAccessibility
