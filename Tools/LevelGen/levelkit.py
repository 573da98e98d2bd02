"""Shared pieces of the level generators: flat-shaded glTF parts and their writer, the level's actor
records, the rim wall, and roads painted on the ground from a road network.

Geometry is described in engine axes (X forward, Y right, Z up) and metres, with triangles whose
(B - A) x (C - A) points out of the solid. glTF files are right-handed with +Y up, so points are
written as (-Y, Z, X) and every triangle's winding is reversed to stay outward there.
"""

import base64
import json
import math
import os
import re
import struct

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
MAPS = os.path.join(ROOT, "Content", "Maps")
MATERIALS = "/Game/Materials/"


def to_gltf(p):
    x, y, z = p
    return (-y, z, x)


class Part:
    """One glTF mesh node: flat-shaded triangles (a normal per face)."""

    def __init__(self, name):
        self.name = name
        self.positions = []
        self.normals = []
        self.indices = []

    def triangle(self, a, b, c):
        ab = [b[i] - a[i] for i in range(3)]
        ac = [c[i] - a[i] for i in range(3)]
        n = (ab[1] * ac[2] - ab[2] * ac[1], ab[2] * ac[0] - ab[0] * ac[2], ab[0] * ac[1] - ab[1] * ac[0])
        length = math.sqrt(sum(v * v for v in n)) or 1.0
        n = tuple(v / length for v in n)
        base = len(self.positions)
        for p in (a, b, c):
            self.positions.append(to_gltf(p))
            self.normals.append(to_gltf(n))
        # Reversed for the right-handed file.
        self.indices += [base, base + 2, base + 1]

    def quad(self, a, b, c, d):
        self.triangle(a, b, c)
        self.triangle(a, c, d)


def write_gltf(file_name, parts, extras=None, separate_buffer=False):
    blob = bytearray()
    buffer_views, accessors, meshes, nodes = [], [], [], []

    def add_view(data, target):
        while len(blob) % 4:
            blob.append(0)
        buffer_views.append({"buffer": 0, "byteOffset": len(blob), "byteLength": len(data), "target": target})
        blob.extend(data)
        return len(buffer_views) - 1

    for part in parts:
        pos = b"".join(struct.pack("<3f", *p) for p in part.positions)
        nor = b"".join(struct.pack("<3f", *n) for n in part.normals)
        idx = b"".join(struct.pack("<I", i) for i in part.indices)
        lo = [min(p[i] for p in part.positions) for i in range(3)]
        hi = [max(p[i] for p in part.positions) for i in range(3)]
        accessors.append({"bufferView": add_view(pos, 34962), "componentType": 5126, "count": len(part.positions),
                          "type": "VEC3", "min": lo, "max": hi})
        accessors.append({"bufferView": add_view(nor, 34962), "componentType": 5126, "count": len(part.normals),
                          "type": "VEC3"})
        accessors.append({"bufferView": add_view(idx, 34963), "componentType": 5125, "count": len(part.indices),
                          "type": "SCALAR"})
        first = len(accessors) - 3
        meshes.append({"name": part.name, "primitives": [
            {"attributes": {"POSITION": first, "NORMAL": first + 1}, "indices": first + 2, "mode": 4}]})
        nodes.append({"name": part.name, "mesh": len(meshes) - 1})

    base = os.path.splitext(file_name)[0]
    if separate_buffer:
        uri = os.path.basename(base) + ".bin"
        with open(base + ".bin", "wb") as f:
            f.write(blob)
    else:
        uri = "data:application/octet-stream;base64," + base64.b64encode(bytes(blob)).decode("ascii")
    scene = {"nodes": list(range(len(nodes)))}
    if extras:
        scene["extras"] = extras
    document = {
        "asset": {"version": "2.0", "generator": "Tools/LevelGen/make_crashtest.py"},
        "scene": 0,
        "scenes": [scene],
        "nodes": nodes,
        "meshes": meshes,
        "accessors": accessors,
        "bufferViews": buffer_views,
        "buffers": [{"byteLength": len(blob), "uri": uri}],
    }
    with open(file_name, "w") as f:
        json.dump(document, f, indent=1)
        f.write("\n")


def wedge(name, length, width, height):
    """A ramp rising along +X from height 0 at x = 0 to `height` at x = `length`."""
    w = width / 2.0
    p = [(0, -w, 0), (0, w, 0), (length, -w, 0), (length, w, 0), (length, -w, height), (length, w, height)]
    part = Part(name)
    part.quad(p[0], p[1], p[3], p[2])      # bottom
    part.quad(p[2], p[3], p[5], p[4])      # high end
    part.quad(p[0], p[4], p[5], p[1])      # slope
    part.triangle(p[0], p[2], p[4])        # left side
    part.triangle(p[1], p[5], p[3])        # right side
    return part


def cylinder(name, radius, height, sides=16):
    part = Part(name)
    h = height / 2.0
    for k in range(sides):
        a0, a1 = 2 * math.pi * k / sides, 2 * math.pi * (k + 1) / sides
        b0 = (radius * math.cos(a0), radius * math.sin(a0), -h)
        b1 = (radius * math.cos(a1), radius * math.sin(a1), -h)
        t0, t1 = (b0[0], b0[1], h), (b1[0], b1[1], h)
        part.quad(b0, b1, t1, t0)
        part.triangle((0, 0, h), t0, t1)
        part.triangle((0, 0, -h), b1, b0)
    return part


def box_part(name, sx, sy, sz):
    """A box centred on the origin (full edge lengths)."""
    x, y, z = sx / 2.0, sy / 2.0, sz / 2.0
    part = Part(name)
    part.quad((-x, -y, z), (x, -y, z), (x, y, z), (-x, y, z))
    part.quad((-x, -y, -z), (-x, y, -z), (x, y, -z), (x, -y, -z))
    part.quad((x, -y, -z), (x, y, -z), (x, y, z), (x, -y, z))
    part.quad((-x, -y, -z), (-x, -y, z), (-x, y, z), (-x, y, -z))
    part.quad((-x, y, -z), (-x, y, z), (x, y, z), (x, y, -z))
    part.quad((-x, -y, -z), (x, -y, -z), (x, -y, z), (-x, -y, z))
    return part


def static_mesh_actor(name, mesh, location, rotation=(0, 0, 0), scale=(1, 1, 1), tags=None, body=None,
                      material=None):
    properties = {"StaticMesh": mesh, "RelativeLocation": list(location)}
    if material:
        properties["OverrideMaterials"] = [MATERIALS + material]
    if any(rotation):
        properties["RelativeRotation"] = list(rotation)
    if scale != (1, 1, 1):
        properties["RelativeScale3D"] = list(scale)
    if body:
        properties["BodyInstance"] = body
    actor = {"Class": "/Script/Engine.StaticMeshActor", "Name": name}
    if tags:
        actor["Tags"] = tags
    actor["Components"] = [{"Name": "StaticMeshComponent0", "Properties": properties}]
    return actor


def player_start(name, tag, location, yaw):
    return {"Class": "/Script/Engine.PlayerStart", "Name": name, "Properties": {"PlayerStartTag": tag},
            "Components": [{"Name": "SceneComponent",
                            "Properties": {"RelativeLocation": list(location), "RelativeRotation": [0, yaw, 0]}}]}


def simulated(mass_kg):
    return {"ObjectType": "PhysicsBody", "bSimulatePhysics": True, "bOverrideMass": True, "MassInKgOverride": mass_kg}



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


def markings(index, roads, junctions, centre_line=True, z=MARKING_Z):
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
                band(part, points, middle - EDGE_LINE_WIDTH / 2.0, middle + EDGE_LINE_WIDTH / 2.0, z,
                     run[0], run[-1])
            run = []

    # Dashed centre line, from a gap's middle so neither end starts with a stub.
    s = GAP / 2.0
    while centre_line and s + DASH <= total - GAP / 2.0:
        band(part, points, -CENTRE_LINE_WIDTH / 2.0, CENTRE_LINE_WIDTH / 2.0, z, s, s + DASH)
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
        band(part, points, lo, hi, z, s - STOP_LINE_WIDTH / 2.0, s + STOP_LINE_WIDTH / 2.0)
    return part


def asphalt(index, roads, z=ASPHALT_Z):
    road_def = roads[index]
    part = Part("Road%d" % index)
    band(part, road_def["Points"], -road_def["Width"] / 2.0, road_def["Width"] / 2.0, z)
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



def decoration(name, asset_path, material, location=(0, 0, 0)):
    """A painted layer or ornament: seen, but not part of anything that collides."""
    return static_mesh_actor(name, asset_path + name, location, tags=["VQIgnore"],
                             body={"CollisionEnabled": "NoCollision"}, material=material)


def edge_barrier(thick_cm, height_cm, ground_x_m, ground_y_m):
    """A wall along a rectangular ground's rim, on the ground and just inside its edge, so a car that
    runs off the far end stops there instead of dropping into the void. ground_x_m and ground_y_m are
    the ground's (min, max) extents in metres. The north and south sides run the full length; the
    east and west ones fit between them, so the four boxes do not overlap."""
    cube = "/Engine/BasicShapes/Cube"  # 100 cm, centred on its origin
    x0, x1 = ground_x_m[0] * 100.0, ground_x_m[1] * 100.0
    y0, y1 = ground_y_m[0] * 100.0, ground_y_m[1] * 100.0
    inset = thick_cm / 2.0
    z = height_cm / 2.0
    long_scale = ((x1 - x0) / 100.0, thick_cm / 100.0, height_cm / 100.0)
    short_scale = (thick_cm / 100.0, (y1 - y0 - 2.0 * thick_cm) / 100.0, height_cm / 100.0)
    mid_x, mid_y = (x0 + x1) / 2.0, (y0 + y1) / 2.0
    return [
        static_mesh_actor("EdgeBarrierNorth", cube, (mid_x, y1 - inset, z), scale=long_scale, material="M_Barrier"),
        static_mesh_actor("EdgeBarrierSouth", cube, (mid_x, y0 + inset, z), scale=long_scale, material="M_Barrier"),
        static_mesh_actor("EdgeBarrierEast", cube, (x1 - inset, mid_y, z), scale=short_scale, material="M_Barrier"),
        static_mesh_actor("EdgeBarrierWest", cube, (x0 + inset, mid_y, z), scale=short_scale, material="M_Barrier"),
    ]


def write_level(file_name, level):
    text = json.dumps(level, indent=2)
    # Vectors and rotators on one line each.
    text = re.sub(r"\[\s+([-0-9.e]+),\s+([-0-9.e]+),\s+([-0-9.e]+)\s+\]", r"[\1, \2, \3]", text)
    with open(file_name, "w") as f:
        f.write(text + "\n")
