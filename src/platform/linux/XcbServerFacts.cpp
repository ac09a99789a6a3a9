/*
 * Gathers what the X server offers on one connection: the chosen screen, whether its root pixel
 * layout can be read directly, which extensions answer at usable versions, RENDER's picture
 * formats and a few atoms. query() walks to the screen, prefetches every extension, then sends the
 * atom, version and format requests before reading any reply, so their waits overlap. The helpers
 * check the pixel layout and wrap the atom requests. Without a screen, every fact but the screen
 * number stays at its default.
 */
#include "platform/linux/XcbServerFacts.h"

#include "platform/linux/XRenderFormats.h"
#include "platform/linux/XcbReply.h"

#include <QByteArray>

#include <optional>
#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/shape.h>
#include <xcb/shm.h>

namespace {

// True only for LSB-first images at depth 24 or 32, whose pixmap format for that depth has 32 bits
// per pixel, and whose root visual has masks 0xff0000, 0xff00 and 0xff.
bool readablePixels(const xcb_setup_t *setup, const xcb_screen_t *screen)
{
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST
        || (screen->root_depth != 24 && screen->root_depth != 32)) {
        return false;
    }
    bool has32BitPixels = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
        if (it.data->depth == screen->root_depth) {
            // The last pixmap format listed for the root depth decides; with none, this stays
            // false.
            has32BitPixels = it.data->bits_per_pixel == 32;
        }
    }
    // A root visual missing from every allowed depth gives false.
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem > 0; xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0; xcb_visualtype_next(&visuals)) {
            const xcb_visualtype_t *visual = visuals.data;
            if (visual->visual_id == screen->root_visual) {
                return has32BitPixels && visual->red_mask == 0xff0000 && visual->green_mask == 0xff00
                    && visual->blue_mask == 0xff;
            }
        }
    }
    return false;
}

bool present(xcb_connection_t *xcb, xcb_extension_t *extension)
{
    // Blocks on the reply unless the extension was prefetched; null data counts as absent.
    const xcb_query_extension_reply_t *data = xcb_get_extension_data(xcb, extension);
    return data && data->present;
}

xcb_intern_atom_cookie_t askAtom(xcb_connection_t *xcb, const QByteArray &name)
{
    // only_if_exists is 0, so an atom the server lacks is created rather than returned as none.
    return xcb_intern_atom(xcb, 0, static_cast<uint16_t>(name.size()), name.constData());
}

xcb_atom_t atomOf(xcb_connection_t *xcb, xcb_intern_atom_cookie_t cookie)
{
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(xcb, cookie, nullptr));
    // A failed request gives XCB_NONE, leaving that fact at its default.
    return reply ? reply->atom : XCB_NONE;
}

} // namespace

XcbServerFacts XcbServerFacts::query(xcb_connection_t *xcb, int screenNumber)
{
    XcbServerFacts facts;
    facts.screenNumber = screenNumber;
    const xcb_setup_t *setup = xcb_get_setup(xcb);
    auto roots = xcb_setup_roots_iterator(setup);
    // A number past the last screen ends with rem at 0. For example, screen 2 on a one-screen
    // server stops after one step, and screen becomes null.
    for (int i = 0; i < screenNumber && roots.rem > 0; ++i) {
        xcb_screen_next(&roots);
    }
    facts.screen = roots.rem > 0 ? roots.data : nullptr;
    if (facts.screen == nullptr) {
        return facts;
    }
    facts.pixelsReadable = readablePixels(setup, facts.screen);

    // Everything is asked before anything is read: the extensions, then their versions, formats and the atoms.
    for (xcb_extension_t *extension :
        { &xcb_shm_id, &xcb_shape_id, &xcb_damage_id, &xcb_composite_id, &xcb_render_id }) {
        xcb_prefetch_extension_data(xcb, extension);
    }
    const xcb_intern_atom_cookie_t atoms[] = { askAtom(xcb, "_NET_WM_WINDOW_OPACITY"), askAtom(xcb, "_XROOTPMAP_ID"),
        askAtom(xcb, "_XSETROOT_ID"), askAtom(xcb, "_NET_WM_CM_S" + QByteArray::number(screenNumber)) };
    facts.shm = present(xcb, &xcb_shm_id);
    facts.shape = present(xcb, &xcb_shape_id);
    std::optional<xcb_damage_query_version_cookie_t> damageVersion;
    if (present(xcb, &xcb_damage_id)) {
        damageVersion = xcb_damage_query_version(xcb, 1, 1);
    }
    std::optional<xcb_composite_query_version_cookie_t> compositeVersion;
    if (present(xcb, &xcb_composite_id)) {
        compositeVersion = xcb_composite_query_version(xcb, 0, 4);
    }
    std::optional<xcb_render_query_version_cookie_t> renderVersion;
    std::optional<xcb_render_query_pict_formats_cookie_t> formatsAsked;
    if (present(xcb, &xcb_render_id)) {
        renderVersion = xcb_render_query_version(xcb, 0, 11);
        formatsAsked = xcb_render_query_pict_formats(xcb);
    }

    // Indices follow the order of the atoms array above.
    facts.opacityAtom = atomOf(xcb, atoms[0]);
    facts.rootPixmapAtoms[0] = atomOf(xcb, atoms[1]);
    facts.rootPixmapAtoms[1] = atomOf(xcb, atoms[2]);
    facts.compositorSelection = atomOf(xcb, atoms[3]);
    if (damageVersion) {
        XcbReply<xcb_damage_query_version_reply_t> version(
            xcb_damage_query_version_reply(xcb, *damageVersion, nullptr));
        // Any reply counts as DAMAGE support; the agreed version is not compared.
        facts.damage = version != nullptr;
        // Extension events are numbered from the extension's first_event, so the notify code is
        // offset by it.
        facts.damageNotifyEvent
            = static_cast<uint8_t>(xcb_get_extension_data(xcb, &xcb_damage_id)->first_event + XCB_DAMAGE_NOTIFY);
    }
    if (compositeVersion) {
        XcbReply<xcb_composite_query_version_reply_t> version(
            xcb_composite_query_version_reply(xcb, *compositeVersion, nullptr));
        // Needs at least 0.2; any 1.x also passes.
        facts.composite = version && (version->major_version > 0 || version->minor_version >= 2);
    }
    if (renderVersion) {
        XcbReply<xcb_render_query_version_reply_t> version(
            xcb_render_query_version_reply(xcb, *renderVersion, nullptr));
        XcbReply<xcb_render_query_pict_formats_reply_t> formats(
            xcb_render_query_pict_formats_reply(xcb, *formatsAsked, nullptr));
        // Both replies must arrive; otherwise the formats stay empty and both RENDER flags stay
        // false.
        if (version && formats) {
            facts.formatOfVisual = visualPictureFormats(formats.get());
            facts.rootFormat = facts.formatOfVisual.value(facts.screen->root_visual, XCB_NONE);
            for (auto it = xcb_render_query_pict_formats_formats_iterator(formats.get()); it.rem > 0;
                 xcb_render_pictforminfo_next(&it)) {
                // Only direct formats with a nonzero alpha mask count as having alpha.
                if (it.data->type == XCB_RENDER_PICT_TYPE_DIRECT && it.data->direct.alpha_mask != 0) {
                    facts.formatsWithAlpha.insert(it.data->id);
                }
            }
            // A major version above 0 meets every minor requirement. For example, 0.11 passes
            // atLeast(6) and atLeast(10), while 0.9 passes only atLeast(6).
            const auto atLeast = [&version](uint32_t minor) {
                return version->major_version > 0 || version->minor_version >= minor;
            };
            facts.renderScales = facts.rootFormat != XCB_NONE && atLeast(6);
            facts.renderFills = facts.rootFormat != XCB_NONE && atLeast(10);
        }
    }
    return facts;
}
