#!/usr/bin/env python3
"""MeshGen: writes a car's meshes from its vehicle definition as glTF 2.0 files.

Usage (from anywhere; Python 3, standard library only):

    python3 Tools/MeshGen/meshgen.py             # every car in Content/Vehicles
    python3 Tools/MeshGen/meshgen.py Vortice     # only the named car(s)
    python3 Tools/MeshGen/meshgen.py --verify    # exit 1 if a committed file is out of date

Input: Content/Vehicles/<Id>/<Id>.vqbeam.json (only the nodes, wheels, glass entries and the
"visual" section are read). Output, named as the "visual" section names the assets, next to it:

- <skeletalMesh>.gltf/.bin: the body, skinned to one bone per named node (bone 0 "root" at the
  origin, every node bone its direct child at the node's position), so that the car's fit finds the
  identity. The surfaces follow the body shell's cross-sections and the bolt-on parts; each surface
  vertex is bound to the four nearest nodes of the part it belongs to, so it moves with that part.
  Slots: exactly one "Body_Paint", "Body_Chassis", "Body_Headlight_L/R", "Body_Taillight_L/R",
  "Body_DRL", "Body_Interior" (the cabin: floor and tunnel, dashboard and steering column, door and
  side trims, seats, rear bulkhead) and one slot per glass entry named by its "material", each pane
  its own section. The mirrors' arms and the wing's struts are in "Body_Chassis", bound to the mirror
  and the wing. LOD 0 has every part, LOD 1 leaves out mirrors and wing (with their mounts); every
  glass pane is in both.
- <wheelMesh>: tyre and rim of the first wheel's size, hub at the origin, axle along Y, the outer
  (rim) face toward -Y: the left side, whose wheels have side +1 and are drawn unturned (right
  wheels, side -1, are turned half a turn about the vertical).
- <caliperMesh>: a brake caliper at the rear of the disc inside the rim.
- <steeringWheelMesh>: a rim with hub and spokes in the Y-Z plane, facing -X (the driver).

The files are deterministic: the same definition always gives the same bytes. The tool writes
nothing but these files; rerun it after a definition changed. test_meshgen.py checks the driver's
view, the steering wheel's room and the fittings' binding on the cars' definitions.
"""

import argparse
import json
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
VEHICLES = os.path.join(ROOT, "Content", "Vehicles")
sys.path.insert(0, HERE)

import gltf  # noqa: E402
from gltf import Section, sub, cross, dot, norm  # noqa: E402

GENERATOR = "Tools/MeshGen/meshgen.py"
MATERIALS = "/Game/Vehicles/Materials/"
# Shell stations around a cross-section, from the keel up the right side, over the top and down the
# left side.
RING = ["keel", "floor_r", "sill_r", "belt_r", "roof_r", "crown", "roof_l", "belt_l", "sill_l", "floor_l"]
SLOT_MATERIALS = {
    "Body_Paint": "M_CarPaint",
    "Body_Chassis": "M_CarChassis",
    "Body_Interior": "M_CarInterior",
    "Body_Headlight_L": "M_CarHeadlight",
    "Body_Headlight_R": "M_CarHeadlight",
    "Body_DRL": "M_CarHeadlight",
    "Body_Taillight_L": "M_CarTaillight",
    "Body_Taillight_R": "M_CarTaillight",
    "Wheel_Tyre": "M_CarTyre",
    "Wheel_Rim": "M_CarRim",
    "Caliper": "M_CarCaliper",
    "SteeringWheel": "M_CarTrim",
}
GLASS_MATERIAL = "M_CarGlass"


def lerp(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def add(a, b):
    return (a[0] + b[0], a[1] + b[1], a[2] + b[2])


def scale(a, s):
    return (a[0] * s, a[1] * s, a[2] * s)


def centroid(points):
    return scale(tuple(sum(p[i] for p in points) for i in range(3)), 1.0 / len(points))


class Car:
    def __init__(self, doc):
        self.doc = doc
        self.nodes = doc["nodes"]
        self.by_bone = {}
        self.bones = []
        for node in self.nodes:
            bone = node.get("bone", "")
            if bone and bone not in self.by_bone:
                self.by_bone[bone] = node
                self.bones.append((bone, tuple(float(v) for v in node["pos"])))
        self.bone_index = {name: i + 1 for i, (name, _) in enumerate(self.bones)}
        self.part_bones = {}
        for name, pos in self.bones:
            part = self.by_bone[name].get("part", "")
            self.part_bones.setdefault(part, []).append((self.bone_index[name], pos))

    def pos(self, bone):
        node = self.by_bone.get(bone)
        return tuple(float(v) for v in node["pos"]) if node else None

    def skin_to(self, *parts):
        """Binds a point to the four nearest bones of the parts (inverse squared distance)."""
        candidates = []
        for part in parts:
            candidates += self.part_bones.get(part, [])
        return self.skin_among(candidates)

    def skin_to_bones(self, prefixes, *fallback_parts):
        """Binds a point to the nearest of the bones whose names start with one of the prefixes (the
        nodes a fitting is bolted to); without such bones, to the fallback parts."""
        candidates = [(self.bone_index[n], p) for n, p in self.bones if n.startswith(tuple(prefixes))]
        return self.skin_among(candidates) if candidates else self.skin_to(*fallback_parts)

    def skin_among(self, candidates):
        if not candidates:
            candidates = [(0, (0.0, 0.0, 0.0))]

        def skin(p):
            ranked = sorted(candidates, key=lambda c: (dot(sub(c[1], p), sub(c[1], p)), c[0]))[:4]
            raw = [1.0 / (dot(sub(c[1], p), sub(c[1], p)) + 1.0) for c in ranked]
            total = sum(raw)
            weights = [round(w / total, 5) for w in raw]
            weights[0] = round(1.0 - sum(weights[1:]), 5)
            joints = [c[0] for c in ranked]
            while len(joints) < 4:
                joints.append(0)
                weights.append(0.0)
            return joints, weights

        return skin

    # ---- The body shell ----

    def frames(self):
        """Cross-sections front to rear: (frame id, x, {station: point})."""
        found = {}
        for name, pos in self.bones:
            if not name.startswith("body_"):
                continue
            pieces = name.split("_", 2)
            if len(pieces) == 3 and len(pieces[1]) == 2 and pieces[1][0] in "fcr" and pieces[1][1].isdigit():
                found.setdefault(pieces[1], {})[pieces[2]] = pos
        ordered = sorted(found.items(), key=lambda kv: -kv[1].get("keel", (0, 0, 0))[0])
        return [(fid, stations.get("keel", next(iter(stations.values())))[0], stations) for fid, stations in ordered]

    def rings(self):
        """Every frame's full ring of stations; a station a frame lacks is interpolated along the car
        from the nearest frames that have it."""
        frames = self.frames()
        rings = []
        for i, (fid, x, stations) in enumerate(frames):
            ring = []
            for station in RING:
                if station in stations:
                    ring.append(stations[station])
                    continue
                before = next((f for f in reversed(frames[:i]) if station in f[2]), None)
                after = next((f for f in frames[i + 1:] if station in f[2]), None)
                if before and after:
                    t = (x - before[1]) / (after[1] - before[1]) if after[1] != before[1] else 0.5
                    p = lerp(before[2][station], after[2][station], t)
                    ring.append((x, p[1], p[2]))
                else:
                    source = (before or after)[2][station]
                    ring.append((x, source[1], source[2]))
            rings.append((fid, ring))
        return rings


def glass_entries(doc):
    out = []
    for part, info in doc.get("parts", {}).items():
        for entry in info.get("glass", []):
            out.append((entry["group"], entry["material"], part))
    return out


def outward_of(points, centre):
    return sub(centroid(points), centre)


def build_body(car, lod):
    """The sections of one LOD: paint, chassis, lights and one per glass pane."""
    sections = {}

    def section(slot):
        if slot not in sections:
            sections[slot] = Section(slot)
        return sections[slot]

    rings = car.rings()
    centre = centroid([p for _, ring in rings for p in ring])
    body_skin = car.skin_to("body")
    ids = [fid for fid, _ in rings]
    glass = {group.lower(): (material, part) for group, material, part in glass_entries(car.doc)}

    # Which strips of the shell are glass: the windscreen over the top from the first cabin frame to
    # the first roof frame, the rear window from the last cabin frame to the first rear frame, and the
    # side windows between the cabin's belt and roof (drawn by the doors when the door carries it).
    def frame_at(prefix, last=False):
        matches = [i for i, fid in enumerate(ids) if fid.startswith(prefix)]
        return (matches[-1] if last else matches[0]) if matches else None

    cabin_first, cabin_last, rear_first = frame_at("c"), frame_at("c", last=True), frame_at("r")
    frames = car.frames()
    # The windscreen ends at the first cabin frame that has its own crown (the roof's front edge).
    roof_first = next((i for i in range(len(rings)) if cabin_first is not None and i > cabin_first and
                       ids[i].startswith("c") and "crown" in frames[i][2]), cabin_first)
    top = {RING.index("roof_r"), RING.index("crown")}
    right_side, left_side = RING.index("belt_r"), RING.index("roof_l")
    doors = {}
    for side in ("l", "r"):
        xs = [p[0] for n, p in car.bones if n.startswith("door_f%s_" % side)]
        if xs:
            doors["glass_" + side] = (min(xs), max(xs))

    for i in range(len(rings) - 1):
        a, b = rings[i][1], rings[i + 1][1]
        for s in range(len(RING)):
            t = (s + 1) % len(RING)
            quad = (a[s], a[t], b[t], b[s])
            out = outward_of(quad, (centroid(quad)[0], centre[1], centre[2]))
            slot, skin = "Body_Paint", body_skin
            underside = s in (0, len(RING) - 1)
            if underside:
                slot = "Body_Chassis"
            elif s in top and cabin_first is not None and cabin_first <= i < roof_first and "glass_ws" in glass:
                slot, skin = glass["glass_ws"][0], car.skin_to(glass["glass_ws"][1])
            elif (s in top and cabin_last is not None and rear_first is not None and i == cabin_last and
                  "glass_rear" in glass and glass["glass_rear"][1] == "body"):
                slot = glass["glass_rear"][0]
            elif s in (right_side, left_side) and cabin_first is not None and cabin_first <= i < cabin_last:
                side = "glass_r" if s == right_side else "glass_l"
                if side in glass and glass[side][1] != "body":
                    span = doors.get(side)
                    if span and span[0] <= centroid(quad)[0] <= span[1]:
                        continue  # the door draws this window
                elif side in glass:
                    slot = glass[side][0]
            section(slot).quad(*quad, outward=out, skin=skin)

    # End caps, fanned from their centre.
    for index, sign in ((0, 1.0), (len(rings) - 1, -1.0)):
        ring = rings[index][1]
        middle = centroid(ring)
        for s in range(len(RING)):
            section("Body_Paint").triangle(ring[s], ring[(s + 1) % len(RING)], middle, outward=(sign, 0, 0),
                                           skin=body_skin)

    add_panels(car, section, glass)
    add_lights(car, section)
    add_cabin(car, section)
    if lod == 0:
        add_details(car, section)

    order = ["Body_Paint", "Body_Chassis", "Body_Headlight_L", "Body_Headlight_R", "Body_DRL",
             "Body_Taillight_L", "Body_Taillight_R", "Body_Interior"] + sorted(m for m, _ in glass.values())
    # Every glass slot exists in every LOD, also where its pane has no surface in this LOD.
    return [sections.get(slot) or Section(slot) for slot in order]


def grid(car, section, rows, part, slot_of_row=None, outward=None, centre=None):
    """Quads between consecutive rows of bone names (each row left to right)."""
    skin = car.skin_to(part)
    for r in range(len(rows) - 1):
        slot = slot_of_row(r) if slot_of_row else "Body_Paint"
        if slot is None:
            continue
        a = [car.pos(b) for b in rows[r]]
        b = [car.pos(b) for b in rows[r + 1]]
        if None in a or None in b:
            continue
        for c in range(len(a) - 1):
            quad = (a[c], a[c + 1], b[c + 1], b[c])
            out = outward if outward is not None else outward_of(quad, centre)
            section(slot).quad(*quad, outward=out, skin=skin)


def add_panels(car, section, glass):
    """Hood, tailgate, doors and bumpers over the shell."""
    centre = centroid([p for _, p in car.bones])
    grid(car, section, [["hood_front_o_l", "hood_front", "hood_front_o_r"],
                        ["hood_mid1_o_l", "hood_mid1", "hood_mid1_o_r"],
                        ["hood_mid2_o_l", "hood_mid2", "hood_mid2_o_r"],
                        ["hood_rear_o_l", "hood_rear", "hood_rear_o_r"]], "hood", outward=(0, 0, 1))
    rear = glass.get("glass_rear")
    tail_rows = [["tailgate_front_o_l", "tailgate_front", "tailgate_front_o_r"],
                 ["tailgate_mid1_o_l", "tailgate_mid1", "tailgate_mid1_o_r"],
                 ["tailgate_mid2_o_l", "tailgate_mid2", "tailgate_mid2_o_r"],
                 ["tailgate_rear_o_l", "tailgate_rear", "tailgate_rear_o_r"]]
    # A tailgate that carries the rear window has it in its front two rows.
    grid(car, section, tail_rows, "tailgate",
         slot_of_row=lambda r: rear[0] if rear and rear[1] == "tailgate" and r < 2 else "Body_Paint",
         outward=(0, 0, 1))
    for side, sign in (("l", -1.0), ("r", 1.0)):
        door = "door_f" + side
        rows = [[door + "_front_bottom", door + "_mid_bottom", door + "_rear_bottom"],
                [door + "_front_mid", door + "_mid_mid", door + "_rear_mid"],
                [door + "_front_belt", door + "_mid_belt", door + "_rear_belt"],
                [door + "_window_front", door + "_window_mid", door + "_window_rear"]]
        pane = glass.get("glass_" + side)
        window = pane[0] if pane and pane[1] == door else None
        grid(car, section, rows, door, slot_of_row=lambda r, w=window: (w if r == 2 else "Body_Paint"),
             outward=(0, sign, 0.2))
    for end, sign in (("f", 1.0), ("r", -1.0)):
        b = "bumper_" + end + "_"
        rows = [[b + "corner_t_l", b + "uppr_l", b + "top", b + "uppr_r", b + "corner_t_r"],
                [b + "corner_t_l", b + "midr_l", b + "mid", b + "midr_r", b + "corner_t_r"],
                [b + "corner_b_l", b + "lowr_l", b + "low", b + "lowr_r", b + "corner_b_r"]]
        grid(car, section, rows, "bumper_" + end, outward=(sign, 0, 0))


def add_lights(car, section):
    """Head lights and the daytime light on the front bumper's upper row, tail lights on the rear's,
    each a small pane a little in front of the surface, bound to its bumper (or the body)."""
    for end, sign, lights in (("f", 1.0, ("Body_Headlight_L", "Body_Headlight_R")),
                              ("r", -1.0, ("Body_Taillight_L", "Body_Taillight_R"))):
        part = "bumper_" + end
        b = part + "_"
        corner_l, inner_l = car.pos(b + "corner_t_l"), car.pos(b + "uppr_l")
        corner_r, inner_r = car.pos(b + "corner_t_r"), car.pos(b + "uppr_r")
        top = car.pos(b + "top")
        if None in (corner_l, inner_l, corner_r, inner_r, top):
            continue
        skin = car.skin_to(part, "body")
        offset = (sign * 1.5, 0.0, 0.0)
        for slot, outer, inner in ((lights[0], corner_l, inner_l), (lights[1], corner_r, inner_r)):
            p0 = add(lerp(outer, inner, 0.15), offset)
            p1 = add(lerp(outer, inner, 0.85), offset)
            down = (0.0, 0.0, -11.0)
            section(slot).quad(p0, p1, add(p1, down), add(p0, down), outward=(sign, 0, 0), skin=skin)
        if end == "f":
            p0 = add(lerp(inner_l, top, 0.1), (sign * 1.5, 0.0, -14.0))
            p1 = add(lerp(inner_r, top, 0.1), (sign * 1.5, 0.0, -14.0))
            section("Body_DRL").quad(p0, p1, add(p1, (0, 0, -3.0)), add(p0, (0, 0, -3.0)), outward=(sign, 0, 0),
                                     skin=skin)


def add_details(car, section):
    """Mirrors (a closed tetrahedron each) and the rear wing (both faces)."""
    for side in ("l", "r"):
        names = ["mirror_%s_%s" % (side, n) for n in ("base", "top", "tip", "back")]
        points = [car.pos(n) for n in names]
        if None in points:
            continue
        middle = centroid(points)
        skin = car.skin_to("mirror_" + side)
        for a, b, c in ((0, 1, 2), (0, 2, 3), (0, 3, 1), (1, 3, 2)):
            tri = (points[a], points[b], points[c])
            section("Body_Paint").triangle(*tri, outward=outward_of(tri, middle), skin=skin)
    rows = [["wing_lead_o_l", "wing_lead", "wing_lead_o_r"], ["wing_trail_o_l", "wing_trail", "wing_trail_o_r"]]
    grid(car, section, rows, "wing", outward=(0, 0, 1))
    grid(car, section, rows, "wing", outward=(0, 0, -1))
    add_mounts(car, section)


def solid(section, corners, skin):
    """A closed six-sided solid from eight corners ordered like box(): the bottom four, then the top
    four above them; every face turned away from the solid's centre."""
    middle = centroid(corners)
    for face in ((0, 1, 2, 3), (4, 7, 6, 5), (0, 4, 5, 1), (3, 2, 6, 7), (0, 3, 7, 4), (1, 5, 6, 2)):
        quad = tuple(corners[i] for i in face)
        section.quad(*quad, outward=outward_of(quad, middle), skin=skin)


def block(section, lo, hi, skin):
    x0, y0, z0 = lo
    x1, y1, z1 = hi
    solid(section, [(x0, y0, z0), (x1, y0, z0), (x1, y1, z0), (x0, y1, z0), (x0, y0, z1), (x1, y0, z1),
                    (x1, y1, z1), (x0, y1, z1)], skin)


def bar(section, a, b, half_width, half_height, skin):
    """A straight bar of rectangular section from A to B."""
    along = norm(sub(b, a))
    side = norm(cross(along, (0.0, 0.0, 1.0)))
    if dot(side, side) < 0.5 or abs(dot(along, (0.0, 0.0, 1.0))) > 0.99:
        side = (0.0, 1.0, 0.0)
    up = norm(cross(side, along))
    w, h = scale(side, half_width), scale(up, half_height)
    ring = lambda p: [sub(sub(p, w), h), add(sub(p, h), w), add(add(p, w), h), sub(add(p, h), w)]
    solid(section, ring(a) + ring(b), skin)


def prism(section, profile, y0, y1, skin):
    """A profile in the X-Z plane (a convex polygon, in order) extruded across the car from Y0 to Y1."""
    middle = centroid([(x, 0.0, z) for x, z in profile])
    for k in range(len(profile)):
        (xa, za), (xb, zb) = profile[k], profile[(k + 1) % len(profile)]
        quad = ((xa, y0, za), (xb, y0, zb), (xb, y1, zb), (xa, y1, za))
        out = sub(centroid(quad), (middle[0], centroid(quad)[1], middle[2]))
        section.quad(*quad, outward=out, skin=skin)
    for y, sign in ((y0, -1.0), (y1, 1.0)):
        centre = (middle[0], y, middle[2])
        for k in range(len(profile)):
            (xa, za), (xb, zb) = profile[k], profile[(k + 1) % len(profile)]
            section.triangle((xa, y, za), (xb, y, zb), centre, outward=(0.0, sign, 0.0), skin=skin)


def shell_top(rings, x, y):
    """The height of the shell's upper surface (belt, roof, crown) at X and across-car offset Y, the
    sections interpolated along the car and clamped at its ends."""
    xs = [ring[0][0] for _, ring in rings]
    if not xs:
        return 0.0
    if x >= xs[0]:
        ring = rings[0][1]
    elif x <= xs[-1]:
        ring = rings[-1][1]
    else:
        i = next(k for k in range(len(xs) - 1) if xs[k] >= x >= xs[k + 1])
        t = (xs[i] - x) / (xs[i] - xs[i + 1]) if xs[i] != xs[i + 1] else 0.0
        ring = [lerp(a, b, t) for a, b in zip(rings[i][1], rings[i + 1][1])]
    # Right half from the belt to the crown: (|y|, z) pairs with |y| falling.
    arc = [(abs(ring[RING.index(s)][1]), ring[RING.index(s)][2]) for s in ("belt_r", "roof_r", "crown")]
    y = abs(y)
    if y >= arc[0][0]:
        return arc[0][1]
    for (ya, za), (yb, zb) in zip(arc, arc[1:]):
        if ya >= y >= yb:
            return za + (zb - za) * ((ya - y) / (ya - yb) if ya != yb else 0.0)
    return arc[-1][1]


def along(car, names, x):
    """A point on the line through the named nodes (ordered front to rear) at X, clamped to its ends."""
    points = [p for p in (car.pos(n) for n in names) if p is not None]
    if not points:
        return None
    if x >= points[0][0]:
        return points[0]
    for a, b in zip(points, points[1:]):
        if a[0] >= x >= b[0]:
            return lerp(a, b, (a[0] - x) / (a[0] - b[0]) if a[0] != b[0] else 0.0)
    return points[-1]


def add_cabin(car, section):
    """The cabin seen from the driver's seat, all in the interior slot: floor with its tunnel, the
    dashboard under the windscreen (clear of the steering wheel and its column), the steering column,
    the doors' inner trims, the side trims ahead of and behind the doors, two seats and the rear
    bulkhead. Each piece is bound to the nodes it is fastened to, so it bends and comes off with them."""
    rings = car.rings()
    ids = [fid for fid, _ in rings]
    cabin = [i for i, fid in enumerate(ids) if fid.startswith("c")]
    if not cabin:
        return
    first, last = cabin[0], cabin[-1]
    interior = section("Body_Interior")
    visual = car.doc.get("visual", {})

    def mean_x(names, default):
        xs = [p[0] for p in (car.pos(n) for n in names) if p is not None]
        return sum(xs) / len(xs) if xs else default

    firewall_x = mean_x(("body_firewall_l", "body_firewall_r"), rings[first][1][0][0] + 12.0)
    bulkhead_x = mean_x(("body_bulkhead_l", "body_bulkhead_r"), rings[last][1][0][0])
    floor_z = max(rings[i][1][RING.index("keel")][2] for i in cabin) + 2.0
    # The cabin's inner width: the doors' inner faces, else a hand inside the narrowest sill.
    inner = [abs(p[1]) for p in (car.pos("door_f%s_inner_front" % s) for s in "lr") if p is not None]
    sills = [abs(rings[i][1][RING.index(s)][1]) for i in cabin for s in ("sill_l", "sill_r")]
    half = (min(inner) if inner else min(sills) - 10.0) - 1.0
    cabin_skin = car.skin_to_bones(["body_%s_" % ids[i] for i in cabin] + ["body_firewall", "body_bulkhead"],
                                   "body")

    # Floor: flat pans either side of a transmission tunnel along the middle.
    tunnel_half, tunnel_top = 13.0, floor_z + 16.0
    front, rear = firewall_x - 2.0, bulkhead_x + 2.0
    for y0, y1 in ((-half, -tunnel_half - 4.0), (tunnel_half + 4.0, half)):
        interior.quad((front, y0, floor_z), (front, y1, floor_z), (rear, y1, floor_z), (rear, y0, floor_z),
                      outward=(0, 0, 1), skin=cabin_skin)
    prism(interior, [(front, floor_z - 1.0), (front, tunnel_top), (rear, tunnel_top), (rear, floor_z - 1.0)],
          -tunnel_half, tunnel_half, cabin_skin)
    for sign in (-1.0, 1.0):
        # The tunnel's flanks run down to the pans at a slant.
        a, b = (front, sign * (tunnel_half + 4.0), floor_z), (rear, sign * (tunnel_half + 4.0), floor_z)
        c, d = (rear, sign * tunnel_half, tunnel_top - 4.0), (front, sign * tunnel_half, tunnel_top - 4.0)
        interior.quad(a, b, c, d, outward=(0, sign, 1), skin=cabin_skin)

    # Dashboard: from the firewall back to a hand in front of the steering wheel's rim, its top under
    # the windscreen's lower edge and under the driver's line of sight.
    wheel = tuple(float(v) for v in visual.get("steeringWheelPos", (firewall_x - 50.0, -37.0, floor_z + 65.0)))
    eye = tuple(float(v) for v in visual.get("driverEye", (wheel[0] - 40.0, wheel[1], wheel[2] + 24.0)))
    tilt = math.radians(float(visual.get("steeringWheelTilt", 22.0)))
    rim = 18.0 + 1.6  # the steering wheel mesh's radius and tube
    dash_front = firewall_x - 4.0
    dash_rear = min(wheel[0] + rim * math.sin(tilt) + 7.0, dash_front - 20.0)
    dash_top = min(shell_top(rings, dash_front, half), shell_top(rings, dash_front, 0.0), eye[2] - 20.0) - 2.0
    dash_low = max(floor_z + 28.0, min(wheel[2] - rim - 4.0, dash_top - 14.0))
    dash_skin = car.skin_to_bones(["body_firewall", "body_%s_" % ids[first]] +
                                  (["body_%s_" % ids[first - 1]] if first > 0 else []), "body")
    profile = [(dash_front, floor_z), (dash_front, dash_top)]
    # The top rises to just under the windscreen's lower edge, so that no bare cowl shows above it.
    screen_x = rings[first][1][0][0]
    if dash_rear + 10.0 < screen_x < dash_front - 2.0:
        screen_z = min(shell_top(rings, screen_x, half), shell_top(rings, screen_x, 0.0)) - 1.5
        if screen_z > dash_top:
            profile.append((screen_x, screen_z))
    profile += [(dash_rear + 5.0, dash_top), (dash_rear, dash_top - 5.0), (dash_rear, dash_low),
                (dash_front - 14.0, floor_z + 14.0)]
    prism(interior, profile, -half, half, dash_skin)
    # Steering column: from the dashboard's face along the wheel's axis to just short of its hub.
    forward = (math.cos(tilt), 0.0, -math.sin(tilt))
    if wheel[0] + 3.0 < dash_rear:
        start = add(wheel, scale(forward, 3.0))
        end = add(wheel, scale(forward, (dash_rear + 2.0 - wheel[0]) / math.cos(tilt)))
        bar(interior, start, end, 3.0, 3.0, dash_skin)

    # Door trims: the doors' skins brought inward to their inner nodes, closed along the sill, the
    # window line and both ends.
    for side, sign in (("l", -1.0), ("r", 1.0)):
        door = "door_f" + side
        columns = [[door + "_%s_%s" % (c, r) for r in ("bottom", "mid", "belt")] for c in ("front", "mid", "rear")]
        outer = [[car.pos(n) for n in col] for col in columns]
        inner_node, mid = car.pos(door + "_inner_front"), car.pos(door + "_mid_mid")
        if any(p is None for col in outer for p in col):
            continue
        depth = abs(mid[1]) - abs(inner_node[1]) if inner_node else 10.0
        inside = [[(p[0], p[1] - sign * depth, p[2]) for p in col] for col in outer]
        skin = car.skin_to(door)
        towards_cabin = (0.0, -sign, 0.0)
        for c in range(2):
            for r in range(2):
                interior.quad(inside[c][r], inside[c + 1][r], inside[c + 1][r + 1], inside[c][r + 1],
                              outward=towards_cabin, skin=skin)
            for r, up in ((0, -1.0), (2, 1.0)):
                interior.quad(outer[c][r], outer[c + 1][r], inside[c + 1][r], inside[c][r], outward=(0, 0, up),
                              skin=skin)
        for c, ahead in ((0, 1.0), (2, -1.0)):
            for r in range(2):
                interior.quad(outer[c][r], outer[c][r + 1], inside[c][r + 1], inside[c][r], outward=(ahead, 0, 0),
                              skin=skin)

        # Side trims where the door does not reach: ahead of it to the firewall, behind it to the
        # bulkhead, from the floor to the belt.
        y = sign * half
        for x0, x1, belt in ((firewall_x - 2.0, outer[0][0][0], outer[0][2][2]),
                             (outer[2][0][0], bulkhead_x + 2.0, outer[2][2][2])):
            if x0 - x1 < 1.0:
                continue
            top = min(belt, shell_top(rings, x0, y), shell_top(rings, x1, y)) - 2.0
            interior.quad((x0, y, floor_z), (x1, y, floor_z), (x1, y, top), (x0, y, top), outward=towards_cabin,
                          skin=cabin_skin)

    # Seats: a cushion and a leaning back under the driver's eye and its mirror image.
    for y in (eye[1], -eye[1]):
        cushion_top = floor_z + 26.0
        back_front = eye[0] - 12.0
        back_rear_top = max(back_front - 24.0, bulkhead_x + 3.0)
        block(interior, (back_front, y - 24.0, floor_z), (eye[0] + 40.0, y + 24.0, cushion_top), cabin_skin)
        top = eye[2] - 2.0
        solid(interior, [(back_front, y - 24.0, cushion_top), (back_front - 12.0, y - 24.0, cushion_top),
                         (back_front - 12.0, y + 24.0, cushion_top), (back_front, y + 24.0, cushion_top),
                         (back_rear_top + 12.0, y - 22.0, top), (back_rear_top, y - 22.0, top),
                         (back_rear_top, y + 22.0, top), (back_rear_top + 12.0, y + 22.0, top)], cabin_skin)

    # Rear bulkhead: across the cabin's back up to the belt, leaving the rear window clear.
    rear_skin = car.skin_to_bones(["body_bulkhead", "body_%s_" % ids[last]], "body")
    top = min(rings[last][1][RING.index("belt_r")][2], shell_top(rings, bulkhead_x, half)) - 2.0
    x = bulkhead_x + 1.0
    interior.quad((x, -half, floor_z), (x, half, floor_z), (x, half, top), (x, -half, top), outward=(1, 0, 0),
                  skin=rear_skin)


def add_mounts(car, section):
    """Arms from the doors to the mirrors and two struts from the deck to the wing, bound to the mirror
    and the wing so that they come off with them."""
    rings = car.rings()
    for side, sign in (("l", -1.0), ("r", 1.0)):
        base = car.pos("mirror_%s_base" % side)
        names = ["mirror_%s_%s" % (side, n) for n in ("base", "top", "tip", "back")]
        points = [car.pos(n) for n in names]
        door = "door_f" + side
        belt = along(car, [door + "_front_belt", door + "_mid_belt", door + "_rear_belt"], base[0]) if base else None
        if None in points or belt is None:
            continue
        # The arm starts a little inside the door's skin and ends inside the mirror's housing.
        start = (base[0], belt[1] - sign * 1.0, belt[2] + 1.0)
        end = lerp(base, centroid(points), 0.6)
        bar(section("Body_Chassis"), start, end, 1.6, 1.2, car.skin_to("mirror_" + side))

    lead, trail = car.pos("wing_lead"), car.pos("wing_trail")
    if lead is None or trail is None:
        return
    skin = car.skin_to("wing")
    deck_rows = ["tailgate_front", "tailgate_mid1", "tailgate_mid2", "tailgate_rear"]
    for side, sign in (("l", -1.0), ("r", 1.0)):
        pylon_front, pylon_rear = car.pos("wing_pylon_front_" + side), car.pos("wing_pylon_rear_" + side)
        if pylon_front is None or pylon_rear is None:
            tip = car.pos("wing_lead_o_" + side) or lead
            y = tip[1] * 0.5
            pylon_front, pylon_rear = (lead[0], y, lead[2]), (trail[0], y, trail[2])
        y = pylon_front[1]
        corners = []
        for z_of in ("bottom", "top"):
            for x, dy in ((pylon_front[0], -1.2), (pylon_rear[0], -1.2), (pylon_rear[0], 1.2),
                          (pylon_front[0], 1.2)):
                if z_of == "bottom":
                    deck = shell_top(rings, x, y)
                    gate = along(car, deck_rows, x)
                    gate_x = [p[0] for p in (car.pos(n) for n in deck_rows) if p is not None]
                    if gate is not None and min(gate_x) - 2.0 <= x <= max(gate_x):
                        deck = max(deck, gate[2])
                    z = deck - 3.0
                else:
                    t = (lead[0] - x) / (lead[0] - trail[0]) if lead[0] != trail[0] else 0.0
                    z = lead[2] + (trail[2] - lead[2]) * min(max(t, 0.0), 1.0) + 0.5
                corners.append((x, y + dy, z))
        solid(section("Body_Chassis"), corners, skin)


# ---- Wheel, caliper, steering wheel (cm, engine axes) ----

def ring_point(radius, angle, y):
    """A point at Radius around the Y axis."""
    return (radius * math.cos(angle), y, radius * math.sin(angle))


def build_wheel(radius, width, segments=32):
    tyre, rim = Section("Wheel_Tyre"), Section("Wheel_Rim")
    half = width * 0.5
    rim_radius = radius * 0.68
    hub_radius = radius * 0.16
    for k in range(segments):
        a0 = 2 * math.pi * k / segments
        a1 = 2 * math.pi * (k + 1) / segments
        mid = (a0 + a1) * 0.5
        radial = (math.cos(mid), 0.0, math.sin(mid))
        # Tread, slightly rounded at both shoulders.
        shoulder = radius * 0.94
        tyre.quad(ring_point(radius, a0, -half * 0.8), ring_point(radius, a1, -half * 0.8),
                  ring_point(radius, a1, half * 0.8), ring_point(radius, a0, half * 0.8), outward=radial)
        for sign in (-1.0, 1.0):
            out = add(radial, (0.0, sign, 0.0))
            tyre.quad(ring_point(radius, a0, sign * half * 0.8), ring_point(radius, a1, sign * half * 0.8),
                      ring_point(shoulder, a1, sign * half), ring_point(shoulder, a0, sign * half), outward=out)
            # Side walls down to the rim.
            tyre.quad(ring_point(shoulder, a0, sign * half), ring_point(shoulder, a1, sign * half),
                      ring_point(rim_radius, a1, sign * half * 0.9), ring_point(rim_radius, a0, sign * half * 0.9),
                      outward=(0.0, sign, 0.0))
        # Rim face on the outer (-Y) side: a dished disc to the hub, and the inner side closed.
        face = -half * 0.9
        dish = -half * 0.55
        rim.quad(ring_point(rim_radius, a0, face), ring_point(rim_radius, a1, face),
                 ring_point(hub_radius, a1, dish), ring_point(hub_radius, a0, dish), outward=(0.0, -1.0, 0.0))
        rim.triangle(ring_point(hub_radius, a0, dish), ring_point(hub_radius, a1, dish), (0.0, dish - 1.5, 0.0),
                     outward=(0.0, -1.0, 0.0))
        rim.quad(ring_point(rim_radius, a0, half * 0.9), ring_point(rim_radius, a1, half * 0.9),
                 ring_point(hub_radius, a1, half * 0.4), ring_point(hub_radius, a0, half * 0.4),
                 outward=(0.0, 1.0, 0.0))
        rim.triangle(ring_point(hub_radius, a0, half * 0.4), ring_point(hub_radius, a1, half * 0.4),
                     (0.0, half * 0.4, 0.0), outward=(0.0, 1.0, 0.0))
    return [tyre, rim]


def box(section, lo, hi):
    x0, y0, z0 = lo
    x1, y1, z1 = hi
    c = [(x0, y0, z0), (x1, y0, z0), (x1, y1, z0), (x0, y1, z0), (x0, y0, z1), (x1, y0, z1), (x1, y1, z1),
         (x0, y1, z1)]
    for face, out in (((0, 1, 2, 3), (0, 0, -1)), ((4, 7, 6, 5), (0, 0, 1)), ((0, 4, 5, 1), (0, -1, 0)),
                      ((3, 2, 6, 7), (0, 1, 0)), ((0, 3, 7, 4), (-1, 0, 0)), ((1, 5, 6, 2), (1, 0, 0))):
        section.quad(*(c[i] for i in face), outward=out)


def build_caliper(radius, width, segments=6):
    """A curved block around the rear of the disc (behind the hub, above its centre line)."""
    caliper = Section("Caliper")
    inner, outer = radius * 0.42, radius * 0.6
    y0, y1 = -width * 0.05, width * 0.25
    first, last = math.radians(110.0), math.radians(160.0)
    for k in range(segments):
        a0 = first + (last - first) * k / segments
        a1 = first + (last - first) * (k + 1) / segments
        mid = (a0 + a1) * 0.5
        radial = (math.cos(mid), 0.0, math.sin(mid))
        caliper.quad(ring_point(outer, a0, y0), ring_point(outer, a1, y0), ring_point(outer, a1, y1),
                     ring_point(outer, a0, y1), outward=radial)
        caliper.quad(ring_point(inner, a0, y0), ring_point(inner, a1, y0), ring_point(inner, a1, y1),
                     ring_point(inner, a0, y1), outward=scale(radial, -1.0))
        for y, sign in ((y0, -1.0), (y1, 1.0)):
            caliper.quad(ring_point(inner, a0, y), ring_point(inner, a1, y), ring_point(outer, a1, y),
                         ring_point(outer, a0, y), outward=(0.0, sign, 0.0))
    for a, sign in ((first, -1.0), (last, 1.0)):
        tangent = (-math.sin(a) * sign, 0.0, math.cos(a) * sign)
        caliper.quad(ring_point(inner, a, y0), ring_point(outer, a, y0), ring_point(outer, a, y1),
                     ring_point(inner, a, y1), outward=tangent)
    return [caliper]


def build_steering_wheel(radius=18.0, tube=1.6, segments=28, sides=8):
    """A torus about the X axis (the wheel's roll axis) with a hub and three spokes."""
    trim = Section("SteeringWheel")

    def torus(u, v):
        # u around the rim (in the Y-Z plane), v around the tube.
        centre = (0.0, radius * math.cos(u), radius * math.sin(u))
        radial = (0.0, math.cos(u), math.sin(u))
        return add(add(centre, scale(radial, tube * math.cos(v))), (tube * math.sin(v), 0.0, 0.0)), centre

    for i in range(segments):
        for j in range(sides):
            u0, u1 = 2 * math.pi * i / segments, 2 * math.pi * (i + 1) / segments
            v0, v1 = 2 * math.pi * j / sides, 2 * math.pi * (j + 1) / sides
            p00, c0 = torus(u0, v0)
            p10, c1 = torus(u1, v0)
            p11, _ = torus(u1, v1)
            p01, _ = torus(u0, v1)
            quad = (p00, p10, p11, p01)
            trim.quad(*quad, outward=sub(centroid(quad), centroid((c0, c1))))
    box(trim, (-2.5, -4.0, -4.0), (1.5, 4.0, 4.0))
    for angle in (0.0, math.pi, 1.5 * math.pi):
        # Spokes to the left, right and bottom of the rim.
        direction = (0.0, math.cos(angle), math.sin(angle))
        start, end = scale(direction, 3.5), scale(direction, radius - tube)
        width = (0.0, -direction[2] * 1.2, direction[1] * 1.2)
        a, b = add(start, width), add(end, width)
        c, d = sub(end, width), sub(start, width)
        for x, sign in ((-0.6, -1.0), (0.6, 1.0)):
            shift = (x, 0.0, 0.0)
            trim.quad(add(a, shift), add(b, shift), add(c, shift), add(d, shift), outward=(sign, 0.0, 0.0))
    return [trim]


# ---- Files ----

def with_materials(builder):
    for material in builder.materials:
        name = material["name"]
        asset = SLOT_MATERIALS.get(name, GLASS_MATERIAL)
        material["extras"] = {"Material": MATERIALS + asset}


def static_files(name, sections):
    builder = gltf.Builder(GENERATOR)
    builder.add_mesh(name, sections)
    with_materials(builder)
    return builder.files(name)


def car_files(car_id, doc):
    """{file name: bytes} of every mesh of the car."""
    visual = doc.get("visual", {})
    car = Car(doc)
    out = {}

    name = visual.get("skeletalMesh")
    if name:
        builder = gltf.Builder(GENERATOR)
        skin = builder.add_skeleton("root", car.bones)
        for lod in range(2):
            builder.add_mesh("%s_LOD%d" % (name, lod), build_body(car, lod), skin=skin)
        with_materials(builder)
        text, blob = builder.files(name)
        out[name + ".gltf"], out[name + ".bin"] = text.encode("utf-8"), blob

    wheels = doc.get("wheels", [])
    radius = float(wheels[0]["radius"]) if wheels else 33.0
    width = float(wheels[0]["width"]) if wheels else 22.0
    for key, sections in (("wheelMesh", lambda: build_wheel(radius, width)),
                          ("caliperMesh", lambda: build_caliper(radius, width)),
                          ("steeringWheelMesh", build_steering_wheel)):
        name = visual.get(key)
        if name:
            text, blob = static_files(name, sections())
            out[name + ".gltf"], out[name + ".bin"] = text.encode("utf-8"), blob
    return out


def car_ids(names):
    available = sorted(d for d in os.listdir(VEHICLES)
                       if os.path.isfile(os.path.join(VEHICLES, d, d + ".vqbeam.json")))
    for name in names:
        if name not in available:
            raise SystemExit("no vehicle definition %s in %s" % (name, VEHICLES))
    return names or available


def main(argv=None):
    parser = argparse.ArgumentParser(description="Write the car meshes from the vehicle definitions.")
    parser.add_argument("cars", nargs="*", help="vehicle ids (default: every car in Content/Vehicles)")
    parser.add_argument("--verify", action="store_true", help="compare with the committed files, write nothing")
    args = parser.parse_args(argv)
    stale = []
    for car_id in car_ids(args.cars):
        folder = os.path.join(VEHICLES, car_id)
        with open(os.path.join(folder, car_id + ".vqbeam.json"), encoding="utf-8") as f:
            doc = json.load(f)
        files = car_files(car_id, doc)
        for file_name, data in sorted(files.items()):
            path = os.path.join(folder, file_name)
            if args.verify:
                current = open(path, "rb").read() if os.path.exists(path) else None
                if current != data:
                    stale.append(path)
                continue
            tmp = path + ".tmp"
            with open(tmp, "wb") as f:
                f.write(data)
            os.replace(tmp, path)
        if not args.verify:
            print("%s: %s" % (car_id, ", ".join(sorted(n for n in files if n.endswith(".gltf")))))
    if stale:
        print("out of date: " + ", ".join(os.path.relpath(p, ROOT) for p in stale))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
