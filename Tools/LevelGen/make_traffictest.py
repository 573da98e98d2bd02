#!/usr/bin/env python3
"""Writes the TrafficTest level and its ground mesh into Content/Maps/.

Run from anywhere: python3 Tools/LevelGen/make_traffictest.py
The output is committed; rerun this after changing the layout below.

A flat ground carries a loop road (400 m x 240 m, rounded corners) and a cross road through its
middle that meets the loop at two T junctions: the west one with traffic signals, the east one
first come, first served. The road network actor describes the roads; the ground is the only solid
geometry besides the low barrier along its rim. The roads are painted on it from the same network: an asphalt strip per road with white
edge lines, a dashed centre line and a stop line before the lights, and a patch where roads meet.
They carry no collision and the "VQIgnore" tag, so neither the cars nor the physics scene see them
and the traffic drives exactly as on the bare ground.
"""

import json
import math
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_crashtest import MAPS, Part, edge_barrier, player_start, static_mesh_actor, write_gltf  # noqa: E402

ASSETS = os.path.join(MAPS, "TrafficTest")
ASSET_PATH = "/Game/Maps/TrafficTest/"

# Loop half extents and corner radius, cm.
LOOP_X, LOOP_Y, CORNER = 20000.0, 12000.0, 4000.0
JUNCTION_RADIUS = 1000.0

# Heights of the painted layers above the ground, cm: far enough apart that the depth buffer keeps
# them apart at any distance the camera sees them, low enough that wheels do not look sunk. The
# junction patches lie in the asphalt's plane; where they overlap a strip both are the same asphalt.
ASPHALT_Z = 1.5
MARKING_Z = 2.5
# Lines, cm: edge lines inside the road's edges, a dashed centre line, a stop line before signals.
EDGE_LINE_WIDTH, EDGE_LINE_INSET = 15.0, 25.0
CENTRE_LINE_WIDTH, DASH, GAP = 12.0, 300.0, 600.0
STOP_LINE_WIDTH = 50.0
# Edge lines break where another road joins, this far beyond its edges (the patch's rounded corners).
MOUTH_MARGIN = 200.0
# Pieces an edge line is cut into to find where it breaks, cm.
LINE_STEP = 50.0


# The ground's size, m, centred on the origin.
GROUND_X_M, GROUND_Y_M = 900.0, 700.0


def ground(x0=-GROUND_X_M * 50.0, x1=GROUND_X_M * 50.0, y0=-GROUND_Y_M * 50.0, y1=GROUND_Y_M * 50.0, cell=2000.0):
    """A flat triangle mesh in metres with 20 m cells."""
    part = Part("Ground")
    nx, ny = int((x1 - x0) / cell), int((y1 - y0) / cell)
    for i in range(nx):
        for j in range(ny):
            a, b = (x0 + i * cell) / 100.0, (x0 + (i + 1) * cell) / 100.0
            c, d = (y0 + j * cell) / 100.0, (y0 + (j + 1) * cell) / 100.0
            part.quad((a, c, 0.0), (b, c, 0.0), (b, d, 0.0), (a, d, 0.0))
    return [part]


def loop_points():
    """The loop, starting and ending at the middle of its south side (so both junctions lie in the
    middle of its lanes), driven counter-clockwise seen from above in engine axes."""
    points = [(0.0, -LOOP_Y)]
    corners = [(LOOP_X - CORNER, -LOOP_Y + CORNER, -90.0), (LOOP_X - CORNER, LOOP_Y - CORNER, 0.0),
               (-LOOP_X + CORNER, LOOP_Y - CORNER, 90.0), (-LOOP_X + CORNER, -LOOP_Y + CORNER, 180.0)]
    for cx, cy, start in corners:
        for k in range(7):
            a = math.radians(start + k * 15.0)
            points.append((cx + CORNER * math.cos(a), cy + CORNER * math.sin(a)))
    points.append((0.0, -LOOP_Y))
    return [[round(x, 1), round(y, 1), 0.0] for x, y in points]


def road(points, speed, width=1200.0):
    return {"Points": points, "Width": width, "LanesPerDir": 1, "SpeedKmh": speed, "Class": "Street"}


# Painted roads. Plan geometry is in cm on the (x, y) plane; parts are written in metres.


def is_loop(points):
    return len(points) > 2 and math.hypot(points[0][0] - points[-1][0], points[0][1] - points[-1][1]) < 10.0


def offset_polyline(points, offset):
    """The polyline `offset` cm to the right of travel (+Y for travel along +X, as the traffic's lanes),
    mitred so a strip between two offsets keeps its width through bends."""
    pts = [(p[0], p[1]) for p in points]
    loop = is_loop(points)
    count = len(pts)

    def direction(i):
        dx, dy = pts[i + 1][0] - pts[i][0], pts[i + 1][1] - pts[i][1]
        length = math.hypot(dx, dy) or 1.0
        return dx / length, dy / length

    out = []
    for i in range(count):
        before = direction(i - 1) if i > 0 else (direction(count - 2) if loop else None)
        after = direction(i) if i + 1 < count else (direction(0) if loop else None)
        normals = [(-d[1], d[0]) for d in (before, after) if d]
        nx, ny = sum(n[0] for n in normals), sum(n[1] for n in normals)
        length = math.hypot(nx, ny) or 1.0
        nx, ny = nx / length, ny / length
        # Mitre: the offset along the bisector grows as the bend sharpens.
        scale = offset / max(nx * normals[0][0] + ny * normals[0][1], 0.2)
        out.append((pts[i][0] + nx * scale, pts[i][1] + ny * scale))
    return out


def cumulative(polyline):
    lengths = [0.0]
    for a, b in zip(polyline, polyline[1:]):
        lengths.append(lengths[-1] + math.hypot(b[0] - a[0], b[1] - a[1]))
    return lengths


def at_distance(lengths, s):
    """(segment, fraction) of arc length s along a polyline with these cumulative lengths."""
    for i in range(len(lengths) - 1):
        if s <= lengths[i + 1] or i == len(lengths) - 2:
            span = lengths[i + 1] - lengths[i]
            return i, (min(max((s - lengths[i]) / span, 0.0), 1.0) if span > 0 else 0.0)
    return 0, 0.0


def lerp(polyline, i, f):
    a, b = polyline[i], polyline[min(i + 1, len(polyline) - 1)]
    return (a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f)


def flat_triangle(part, a, b, c, z):
    """A triangle on the plane at height z (cm) facing up, whatever its corners' order."""
    a, b, c = [(p[0] / 100.0, p[1] / 100.0, z / 100.0) for p in (a, b, c)]
    turn = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])
    if abs(turn) > 1e-12:
        part.triangle(a, b, c) if turn > 0 else part.triangle(a, c, b)


def flat_quad(part, a, b, c, d, z):
    """A convex quad (corners in order around it) on the plane at height z, facing up."""
    flat_triangle(part, a, b, c, z)
    flat_triangle(part, a, c, d, z)


def band(part, points, left, right, z, s0=None, s1=None):
    """The band between the offsets `left` and `right` of a centreline, from arc length s0 to s1 (cm,
    along the centreline; the whole length when not given)."""
    inner, outer = offset_polyline(points, left), offset_polyline(points, right)
    lengths = cumulative([(p[0], p[1]) for p in points])
    s0 = 0.0 if s0 is None else s0
    s1 = lengths[-1] if s1 is None else s1
    i0, f0 = at_distance(lengths, s0)
    i1, f1 = at_distance(lengths, s1)
    cuts = [(i0, f0)] + [(i, 0.0) for i in range(i0 + 1, i1 + 1)] + [(i1, f1)]
    for (ia, fa), (ib, fb) in zip(cuts, cuts[1:]):
        pa, pb = lerp(inner, ia, fa), lerp(inner, ib, fb)
        qa, qb = lerp(outer, ia, fa), lerp(outer, ib, fb)
        if math.hypot(pb[0] - pa[0], pb[1] - pa[1]) + math.hypot(qb[0] - qa[0], qb[1] - qa[1]) > 1e-6:
            flat_quad(part, pa, pb, qb, qa, z)


def distance_beside(p, polyline):
    """How far p lies from a polyline, counting only where it lies beside it (not beyond its ends),
    so a road's claim stops at the junction centre it reaches."""
    best = float("inf")
    for a, b in zip(polyline, polyline[1:]):
        dx, dy = b[0] - a[0], b[1] - a[1]
        span = dx * dx + dy * dy
        t = ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / span if span > 0 else -1.0
        if 0.0 <= t <= 1.0:
            best = min(best, math.hypot(p[0] - a[0] - t * dx, p[1] - a[1] - t * dy))
    for q in polyline[1:-1]:
        best = min(best, math.hypot(p[0] - q[0], p[1] - q[1]))
    return best


def junction_near(point, junctions):
    for j, junction in enumerate(junctions):
        loc = junction["Location"]
        if math.hypot(point[0] - loc[0], point[1] - loc[1]) <= junction["Radius"]:
            return j
    return None


def reach(road_def, junctions):
    """A road's centreline carried on to the centres of the junctions its ends lie in: the ground it
    claims, so the roads it runs into break their edge lines for it."""
    points = [(p[0], p[1]) for p in road_def["Points"]]
    for end in (0, -1):
        j = junction_near(points[end], junctions)
        if j is not None:
            loc = tuple(junctions[j]["Location"][:2])
            if end == 0:
                points.insert(0, loc)
            else:
                points.append(loc)
    return points


def markings(index, roads, junctions):
    road_def = roads[index]
    points, width = road_def["Points"], road_def["Width"]
    lengths = cumulative([(p[0], p[1]) for p in points])
    total = lengths[-1]
    part = Part("RoadMarkings%d" % index)
    others = [(reach(r, junctions), r["Width"] / 2.0 + MOUTH_MARGIN) for k, r in enumerate(roads) if k != index]

    # Edge lines, broken where another road joins.
    for side in (-1.0, 1.0):
        middle = side * (width / 2.0 - EDGE_LINE_INSET)
        line = offset_polyline(points, middle)
        steps = max(1, int(math.ceil(total / LINE_STEP)))
        run = []
        for k in range(steps + 1):
            s = min(k * LINE_STEP, total)
            here = lerp(line, *at_distance(lengths, s))
            if not any(distance_beside(here, claimed) < margin for claimed, margin in others):
                run.append(s)
                if k < steps:
                    continue
            if len(run) > 1:
                band(part, points, middle - EDGE_LINE_WIDTH / 2.0, middle + EDGE_LINE_WIDTH / 2.0, MARKING_Z,
                     run[0], run[-1])
            run = []

    # Dashed centre line, from a gap's middle so neither end starts with a stub.
    s = GAP / 2.0
    while s + DASH <= total - GAP / 2.0:
        band(part, points, -CENTRE_LINE_WIDTH / 2.0, CENTRE_LINE_WIDTH / 2.0, MARKING_Z, s, s + DASH)
        s += DASH + GAP

    # A stop line across the lane that ends at signals, where the traffic waits for green (the
    # junction's radius before the lane's end).
    for end in (0, -1):
        j = junction_near(points[end], junctions)
        if j is None or not junctions[j]["bSignal"]:
            continue
        back = junctions[j]["Radius"] - 75.0
        s = total - back if end == -1 else back
        # Lanes toward the last point drive on the right of the road's direction, those toward the
        # first point on its left.
        lo, hi = (0.0, width / 2.0) if end == -1 else (-width / 2.0, 0.0)
        band(part, points, lo, hi, MARKING_Z, s - STOP_LINE_WIDTH / 2.0, s + STOP_LINE_WIDTH / 2.0)
    return part


def asphalt(index, roads):
    road_def = roads[index]
    part = Part("Road%d" % index)
    band(part, road_def["Points"], -road_def["Width"] / 2.0, road_def["Width"] / 2.0, ASPHALT_Z)
    return part


def clip(polygon, inside, cross):
    """Sutherland-Hodgman: the polygon's part where inside(p) holds; cross(a, b) is where an edge
    leaves or enters it."""
    out = []
    for k, b in enumerate(polygon):
        a = polygon[k - 1]
        if inside(b):
            if not inside(a):
                out.append(cross(a, b))
            out.append(b)
        elif inside(a):
            out.append(cross(a, b))
    return out


def junction_patch(index, roads, junctions, sides=32):
    """The junction's circle cut to the box around the road edges inside it: asphalt over the meeting
    roads with rounded corners at the mouths, and none beyond a through road's far edge."""
    junction = junctions[index]
    cx, cy = junction["Location"][0], junction["Location"][1]
    radius = junction["Radius"]
    inside_points = []
    for road_def in roads:
        for side in (-1.0, 1.0):
            edge = offset_polyline(road_def["Points"], side * road_def["Width"] / 2.0)
            lengths = cumulative(edge)
            steps = int(math.ceil(lengths[-1] / LINE_STEP))
            for k in range(steps + 1):
                p = lerp(edge, *at_distance(lengths, min(k * LINE_STEP, lengths[-1])))
                if math.hypot(p[0] - cx, p[1] - cy) <= radius:
                    inside_points.append(p)
    polygon = [(cx + radius * math.cos(2 * math.pi * k / sides), cy + radius * math.sin(2 * math.pi * k / sides))
               for k in range(sides)]
    if inside_points:
        for axis in (0, 1):
            for bound, keep in ((min(p[axis] for p in inside_points), 1.0),
                                (max(p[axis] for p in inside_points), -1.0)):
                def cross(a, b, axis=axis, bound=bound):
                    t = (bound - a[axis]) / (b[axis] - a[axis])
                    return (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t)
                polygon = clip(polygon, lambda p, axis=axis, bound=bound, keep=keep: (p[axis] - bound) * keep >= 0,
                               cross)
    part = Part("Junction%d" % index)
    mx = sum(p[0] for p in polygon) / len(polygon)
    my = sum(p[1] for p in polygon) / len(polygon)
    for a, b in zip(polygon, polygon[1:] + polygon[:1]):
        flat_triangle(part, (mx, my), a, b, ASPHALT_Z)
    return part


def decoration(name, material):
    """A painted layer: seen, but not part of anything that collides."""
    return static_mesh_actor(name, ASSET_PATH + name, (0, 0, 0), tags=["VQIgnore"],
                             body={"CollisionEnabled": "NoCollision"}, material=material)


def roads_and_junctions():
    return [
        road(loop_points(), 50.0),
        road([[-LOOP_X + 600.0, 0.0, 0.0], [LOOP_X - 600.0, 0.0, 0.0]], 40.0),
    ], [
        {"Location": [-LOOP_X, 0.0, 0.0], "Radius": JUNCTION_RADIUS, "bSignal": True, "PhaseOffset": 0.0},
        {"Location": [LOOP_X, 0.0, 0.0], "Radius": JUNCTION_RADIUS, "bSignal": False, "PhaseOffset": 0.0},
    ]


def painted_parts():
    """(mesh name, part, material) for every painted layer."""
    roads, junctions = roads_and_junctions()
    out = []
    for i in range(len(roads)):
        out.append(("Road%d" % i, asphalt(i, roads), "M_Asphalt"))
    for j in range(len(junctions)):
        out.append(("Junction%d" % j, junction_patch(j, roads, junctions), "M_Asphalt"))
    for i in range(len(roads)):
        out.append(("RoadMarkings%d" % i, markings(i, roads, junctions), "M_RoadMarking"))
    return out


def level():
    roads, junctions = roads_and_junctions()
    network = {
        "Class": "/Script/Blechballett.VQRoadNetwork",
        "Name": "RoadNetwork",
        "Properties": {
            "MapDisplayName": "Traffic Test",
            "Roads": roads,
            "Junctions": junctions,
        },
    }
    actors = [
        static_mesh_actor("Ground", ASSET_PATH + "Ground", (0, 0, 0)),
        # Inside the loop, clear of both roads.
        player_start("PlayerStart", "Start", (-15000, 6000, 100), 90),
        network,
    ]
    actors += [decoration(name, material) for name, _, material in painted_parts()]
    # A wall along the rim, as on CrashTest but 3 m high: the long straights here let a car reach
    # the rim at full speed, and a low wall would only launch it over.
    actors += edge_barrier(height_cm=300.0, ground_x_m=(-GROUND_X_M / 2.0, GROUND_X_M / 2.0), ground_y_m=(-GROUND_Y_M / 2.0, GROUND_Y_M / 2.0))
    return {"Format": "VQLevel", "Version": 1, "Name": "TrafficTest", "Actors": actors}


def main():
    os.makedirs(ASSETS, exist_ok=True)
    write_gltf(os.path.join(ASSETS, "Ground.gltf"), ground(), extras={"CollisionTraceFlag": "CTF_UseComplexAsSimple"},
               separate_buffer=True)
    for name, part, _ in painted_parts():
        write_gltf(os.path.join(ASSETS, name + ".gltf"), [part])
    text = json.dumps(level(), indent=2)
    # Vectors and rotators on one line each.
    text = re.sub(r"\[\s+([-0-9.e]+),\s+([-0-9.e]+),\s+([-0-9.e]+)\s+\]", r"[\1, \2, \3]", text)
    with open(os.path.join(MAPS, "TrafficTest.json"), "w") as f:
        f.write(text + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
