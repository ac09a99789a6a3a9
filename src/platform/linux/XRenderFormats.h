#pragma once

#include <QHash>

#include <xcb/render.h>

// The picture format of every visual the server lists with the Render extension, from its answer to
// QueryPictFormats.
inline QHash<xcb_visualid_t, xcb_render_pictformat_t> visualPictureFormats(
    const xcb_render_query_pict_formats_reply_t *formats)
{
    QHash<xcb_visualid_t, xcb_render_pictformat_t> result;
    for (auto screens = xcb_render_query_pict_formats_screens_iterator(formats); screens.rem > 0;
         xcb_render_pictscreen_next(&screens)) {
        for (auto depths = xcb_render_pictscreen_depths_iterator(screens.data); depths.rem > 0;
             xcb_render_pictdepth_next(&depths)) {
            for (auto visuals = xcb_render_pictdepth_visuals_iterator(depths.data); visuals.rem > 0;
                 xcb_render_pictvisual_next(&visuals)) {
                result.insert(visuals.data->visual, visuals.data->format);
            }
        }
    }
    return result;
}
