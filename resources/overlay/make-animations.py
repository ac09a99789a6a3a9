#!/usr/bin/env python3
# Writes the buddy's three Lottie animations (Connecting, bored, handWave) as JSON next to this script.
# The artwork is drawn here in code: a blue disc with white eyes on a 160 x 160 canvas (3 px per point, so the
# disc is the 24 pt buddy inside the 53.3 pt glyph frame). Run it again after changing a shape.
import json
import os

BLUE = [31 / 255, 175 / 255, 1.0, 1]
WHITE = [1, 1, 1, 1]
EASE_IN = {"x": [0.42], "y": [0]}
EASE_OUT = {"x": [0.58], "y": [1]}


def static(value):
    return {"a": 0, "k": value}


def animated(keys):
    """keys: list of (frame, value); eased in and out between keys."""
    frames = []
    for index, (frame, value) in enumerate(keys):
        key = {"t": frame, "s": value if isinstance(value, list) else [value]}
        if index < len(keys) - 1:
            key["o"] = {"x": [0.42], "y": [0]}
            key["i"] = {"x": [0.58], "y": [1]}
        frames.append(key)
    return {"a": 1, "k": frames}


def transform(position=(0, 0), scale=(100, 100), rotation=0, opacity=100, anchor=(0, 0)):
    def prop(value):
        return value if isinstance(value, dict) else static(list(value) if isinstance(value, tuple) else value)
    return {"ty": "tr", "p": prop(position), "a": prop(anchor), "s": prop(scale), "r": prop(rotation),
            "o": prop(opacity)}


def ellipse(size, position=(0, 0)):
    return {"ty": "el", "p": static(list(position)), "s": static(list(size)) if isinstance(size, tuple) else size,
            "d": 1}


def rect(size, radius, position=(0, 0)):
    return {"ty": "rc", "p": static(list(position)) if isinstance(position, tuple) else position,
            "s": static(list(size)) if isinstance(size, tuple) else size,
            "r": static(radius) if not isinstance(radius, dict) else radius, "d": 1}


def fill(color, opacity=100):
    return {"ty": "fl", "c": static(color), "o": static(opacity) if not isinstance(opacity, dict) else opacity,
            "r": 1}


def stroke(color, width, opacity=100):
    return {"ty": "st", "c": static(color), "o": static(opacity) if not isinstance(opacity, dict) else opacity,
            "w": static(width), "lc": 2, "lj": 2}


def group(items, tr=None):
    return {"ty": "gr", "it": items + [tr or transform()]}


def layer(index, name, shapes, frames, position=(80, 80), rotation=0, scale=(100, 100, 100), opacity=100,
          visible=None):
    def prop(value):
        return value if isinstance(value, dict) else static(list(value) if isinstance(value, tuple) else value)
    return {"ddd": 0, "ind": index, "ty": 4, "nm": name, "sr": 1,
            "ks": {"o": prop(opacity), "r": prop(rotation), "p": prop(position + (0,) if isinstance(position, tuple)
                                                                          else position),
                   "a": static([0, 0, 0]), "s": prop(scale)},
            "ao": 0, "shapes": shapes, "ip": visible[0] if visible else 0, "op": visible[1] if visible else frames,
            "st": 0, "bm": 0}


def eyes_open(offset=(0, 0)):
    # Eye centres at 0.356 and 0.644 of the 72 px disc, 0.392 from its top: (-10.4, -7.8) and (10.4, -7.8).
    return [group([ellipse((16, 21), (-10.4, -7.8)), ellipse((16, 21), (10.4, -7.8)), fill(WHITE)],
                  transform(position=offset))]


def eyes_sleepy(offset):
    return [group([rect((16, 7), 3.5, (-10.4, -5)), rect((16, 7), 3.5, (10.4, -5)), fill(WHITE)],
                  transform(position=offset))]


def disc():
    return [group([ellipse((72, 72)), fill(BLUE)])]


def animation(name, frames, layers, rate=30):
    return {"v": "5.7.0", "fr": rate, "ip": 0, "op": frames, "w": 160, "h": 160, "nm": name, "ddd": 0,
            "assets": [], "layers": layers}


def connecting():
    frames = 36
    pulse = animated([(0, [94, 94, 100]), (18, [100, 100, 100]), (36, [94, 94, 100])])
    body = layer(1, "buddy", eyes_open() + disc(), frames, scale=pulse)

    def ring(index, start):
        size = animated([(start, [76, 76]), (start + 36, [150, 150])])
        opacity = animated([(start, 70), (start + 36, 0)])
        visible = (max(0, start), min(frames, start + 36))
        return layer(index, "ring", [group([ellipse(size), stroke(BLUE, 5, opacity)])], frames, visible=visible)
    # Two rings half a period apart; the second one's pass over the loop boundary is drawn in two pieces.
    layers = [body]
    for index, start in enumerate([0, -18, 18], start=2):
        layers.append(ring(index, start))
    return animation("Connecting", frames, layers)


def bored():
    # Slow on purpose: it loops for as long as the pointer rests, and every picture drawn then is work done while
    # the user is idle. Between glances the buddy holds perfectly still (the breath goes with the glances) for 1.2 s,
    # and those frames repeat the one before and are not drawn again. A glance moves the eyes by 2 pt in 0.4 s, so
    # 7.5 pictures a second show it as well as more would: three steps, none of much more than a point.
    frames = 28
    look = animated([(0, [0, 0]), (3, [-6, 1]), (12, [-6, 1]), (15, [6, 1]), (24, [6, 1]), (28, [0, 0])])
    tilt = animated([(0, 0), (3, -5), (12, -5), (15, 5), (24, 5), (28, 0)])
    body = layer(1, "buddy", eyes_sleepy(look) + disc(), frames, rotation=tilt)
    # A slow breath: the disc sinks a little as it glances left and rises again as it glances right.
    body["ks"]["s"] = animated([(0, [100, 100, 100]), (3, [103, 97, 100]), (12, [103, 97, 100]),
                                (15, [100, 100, 100]), (28, [100, 100, 100])])
    return animation("bored", frames, [body], rate=7.5)


def hand_wave():
    frames = 75
    hand_rotation = animated([(0, 0), (8, -20), (18, 18), (28, -20), (38, 18), (48, -20), (58, 18), (68, 0),
                              (75, 0)])
    hand_scale = animated([(0, [0, 0, 100]), (8, [100, 100, 100]), (62, [100, 100, 100]), (72, [0, 0, 100]),
                           (75, [0, 0, 100])])
    # The hand turns about its wrist, which sits at the disc's upper right.
    hand_shapes = [group([rect((22, 30), 11, (0, -15)), fill(BLUE), stroke(WHITE, 4)])]
    hand = layer(1, "hand", hand_shapes, frames, position=(121, 68), rotation=hand_rotation, scale=hand_scale)
    bounce = animated([(0, [80, 80, 0]), (10, [80, 76, 0]), (20, [80, 80, 0]), (75, [80, 80, 0])])
    body = layer(2, "buddy", eyes_open() + disc(), frames, position=bounce)
    return animation("handWave", frames, [hand, body])


here = os.path.dirname(os.path.abspath(__file__))
for name, data in [("Connecting", connecting()), ("bored", bored()), ("handWave", hand_wave())]:
    with open(os.path.join(here, name + ".json"), "w") as out:
        json.dump(data, out, separators=(",", ":"))
        out.write("\n")
