/*
 * Reads the live AT-SPI accessibility tree so tests can see what a process currently shows on
 * screen. visitShowing finds every desktop application whose process id matches, walks each of its
 * windows depth first through visitTree, and hands each showing object to a visitor that can stop
 * the whole walk by returning false. showingNodes collects role and name pairs from that walk, and
 * shows and describe are built on that list. screenRect runs its own walk and stops at the first
 * object whose name matches. AT-SPI is initialised once, on the first walk.
 */
#include "LiveAccessibility.h"

#include <atspi/atspi.h>

#include <functional>

namespace LiveAccessibility {

namespace {

// Takes ownership of a string allocated by AT-SPI: converts it from UTF-8, frees it, and turns
// null into an empty QString.
QString take(gchar *text)
{
    const QString result = text ? QString::fromUtf8(text) : QString();
    g_free(text);
    return result;
}

// An object whose state set cannot be read counts as not showing; the state set is released either
// way.
bool isShowing(AtspiAccessible *object)
{
    AtspiStateSet *states = atspi_accessible_get_state_set(object);
    const bool showing = states && atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
    if (states) {
        g_object_unref(states);
    }
    return showing;
}

// Calls `visit` for every showing object of `pid`, depth first, until it returns false.
using Visitor = std::function<bool(AtspiAccessible *)>;

// Returns false only when the visitor asked to stop, so every level of the recursion unwinds at
// once. A non-showing object prunes its whole subtree, and anything deeper than 40 levels is
// skipped as if done.
bool visitTree(AtspiAccessible *object, int depth, const Visitor &visit)
{
    if (depth > 40 || !isShowing(object)) {
        return true;
    }
    if (!visit(object)) {
        return false;
    }
    // Errors are ignored (null GError); a zero or negative count makes the loop below run no
    // times.
    const gint count = atspi_accessible_get_child_count(object, nullptr);
    for (gint i = 0; i < count; ++i) {
        // Each child reference is released after its subtree is visited and before deciding
        // whether to stop.
        if (AtspiAccessible *child = atspi_accessible_get_child_at_index(object, i, nullptr)) {
            const bool more = visitTree(child, depth + 1, visit);
            g_object_unref(child);
            if (!more) {
                return false;
            }
        }
    }
    return true;
}

void visitShowing(qint64 pid, const Visitor &visit)
{
    // A function-local static, so atspi_init runs once per process; a failure is remembered, and
    // every later walk then does nothing.
    static const bool initialised = atspi_init() >= 0;
    if (!initialised) {
        return;
    }
    // The desktop's children are applications; only those whose process id equals pid are walked,
    // window by window.
    AtspiAccessible *desktop = atspi_get_desktop(0);
    const gint applications = atspi_accessible_get_child_count(desktop, nullptr);
    bool more = true;
    // Once the visitor returns false, more ends both loops, so no further applications or windows
    // are visited.
    for (gint i = 0; i < applications && more; ++i) {
        AtspiAccessible *application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!application) {
            continue;
        }
        if (qint64(atspi_accessible_get_process_id(application, nullptr)) == pid) {
            const gint windows = atspi_accessible_get_child_count(application, nullptr);
            for (gint w = 0; w < windows && more; ++w) {
                if (AtspiAccessible *window = atspi_accessible_get_child_at_index(application, w, nullptr)) {
                    // Each window starts at depth 0, so the depth cap applies per window.
                    more = visitTree(window, 0, visit);
                    g_object_unref(window);
                }
            }
        }
        g_object_unref(application);
    }
    g_object_unref(desktop);
}

} // namespace

QList<Node> showingNodes(qint64 pid)
{
    QList<Node> nodes;
    // The visitor never stops the walk, so the list holds every showing object of pid in
    // depth-first order, repeated names included.
    visitShowing(pid, [&nodes](AtspiAccessible *object) {
        nodes.append({take(atspi_accessible_get_role_name(object, nullptr)),
                      take(atspi_accessible_get_name(object, nullptr))});
        return true;
    });
    return nodes;
}

// Exact, case-sensitive match against the collected names; an empty name matches any showing
// object that has no name.
bool shows(qint64 pid, const QString &name)
{
    for (const Node &node : showingNodes(pid)) {
        if (node.name == name) {
            return true;
        }
    }
    return false;
}

// The walk stops at the first showing object named name even if it has no component interface or
// its extents cannot be read; then the result stays empty and later matches are not tried.
std::optional<QRect> screenRect(qint64 pid, const QString &name)
{
    std::optional<QRect> found;
    visitShowing(pid, [&](AtspiAccessible *object) {
        if (take(atspi_accessible_get_name(object, nullptr)) != name) {
            return true;
        }
        if (AtspiComponent *component = atspi_accessible_get_component_iface(object)) {
            if (AtspiRect *extents = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr)) {
                found = QRect(extents->x, extents->y, extents->width, extents->height);
                g_free(extents);
            }
            g_object_unref(component);
        }
        return false;
    });
    return found;
}

// One "role: name" line per showing node, joined by newlines with none at the end; empty when
// nothing shows.
QString describe(qint64 pid)
{
    QStringList lines;
    for (const Node &node : showingNodes(pid)) {
        lines.append(node.role + QStringLiteral(": ") + node.name);
    }
    return lines.join(u'\n');
}

} // namespace LiveAccessibility
