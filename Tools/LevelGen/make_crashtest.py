#!/usr/bin/env python3
"""Writes the CrashTest level ("Testplatz") and its meshes into Content/Maps/.

Run from anywhere: python3 Tools/LevelGen/make_crashtest.py
The output is committed; rerun this after changing the layout below.

A test ground on an island. The concrete apron in its middle (600 m x 400 m, flat at z = 0) holds
every fixture the in-game test runner places cars at: the main straight along y = 0 ending in the
frontal and offset crash barriers, the side-impact pole, the skid pad and the slalom lane. Round
it lie grass, the long acceleration straight running on to the west, a fast handling course in
the south, hangars and concrete walls in the north, a jump ramp and a coastal road round the
island, which is the only road that carries traffic (the tracks are of class Track). A concrete
sea wall along the shore keeps every car on the island; the sea is a plane below it.

Geometry is in engine axes (X forward, Y right, Z up); see levelkit.py for the glTF conventions.
"""

import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from levelkit import (MAPS, MATERIALS, Part, asphalt, clip, cylinder, decoration, markings, to_gltf,  # noqa: E402
                      player_start, simulated, static_mesh_actor, wedge, write_gltf, write_level)

ASSETS = os.path.join(MAPS, "CrashTest")
ASSET_PATH = "/Game/Maps/CrashTest/"
CUBE = "/Engine/BasicShapes/Cube"  # 100 cm, centred on its origin


# The ground's extent, m: the test runner's lanes reach from its default spot at x = -300 m to the
# crash barrier at x = 147 m, the skid pad to y = 160 m.
GROUND_X = (-400.0, 200.0)
GROUND_Y = (-200.0, 200.0)


def ground(cell_m=10.0):
    part = Part("Ground")
    nx = int((GROUND_X[1] - GROUND_X[0]) / cell_m)
    ny = int((GROUND_Y[1] - GROUND_Y[0]) / cell_m)
    for i in range(nx):
        for j in range(ny):
            x0, x1 = GROUND_X[0] + i * cell_m, GROUND_X[0] + (i + 1) * cell_m
            y0, y1 = GROUND_Y[0] + j * cell_m, GROUND_Y[0] + (j + 1) * cell_m
            part.quad((x0, y0, 0.0), (x1, y0, 0.0), (x1, y1, 0.0), (x0, y1, 0.0))
    return [part]



# The island's coast, m: a rectangle with chamfered corners round the apron, convex so that the sea
# wall along it is one straight box per side.
COAST = [(-640.0, -440.0), (320.0, -440.0), (440.0, -320.0), (440.0, 320.0), (320.0, 440.0), (-640.0, 440.0),
         (-760.0, 320.0), (-760.0, -320.0)]
ISLAND_CELL_M = 40.0  # divides the apron's edges, so the grass meets it without gaps
# Sea wall, m: 1 m thick, its outer face 0.5 m inside the coast; high enough that a car at full
# speed off the long straight is stopped rather than launched over it.
WALL_THICK_M, WALL_HEIGHT_M, WALL_INSET_M = 1.0, 1.5, 0.5
# The quay face below the grass down into the sea, and the sea's level, m.
QUAY_DEPTH_M, SEA_Z_M, SEA_HALF_M = 4.0, -1.5, 3000.0


def inward(a, b):
    """The unit normal of the coast edge a -> b that points into the island."""
    cx = sum(p[0] for p in COAST) / len(COAST)
    cy = sum(p[1] for p in COAST) / len(COAST)
    dx, dy = b[0] - a[0], b[1] - a[1]
    length = math.hypot(dx, dy)
    nx, ny = -dy / length, dx / length
    mx, my = (a[0] + b[0]) / 2.0, (a[1] + b[1]) / 2.0
    return (nx, ny) if (cx - mx) * nx + (cy - my) * ny > 0 else (-nx, -ny)


def inside_coast(p, margin=0.0):
    for a, b in zip(COAST, COAST[1:] + COAST[:1]):
        n = inward(a, b)
        if (p[0] - a[0]) * n[0] + (p[1] - a[1]) * n[1] < margin - 1e-9:
            return False
    return True


def island():
    """The grass between the apron and the coast (40 m cells clipped to the coast), and the quay face
    from the grass's edge down into the sea."""
    part = Part("Island")
    x_lo, x_hi = min(p[0] for p in COAST), max(p[0] for p in COAST)
    y_lo, y_hi = min(p[1] for p in COAST), max(p[1] for p in COAST)
    nx = int(round((x_hi - x_lo) / ISLAND_CELL_M))
    ny = int(round((y_hi - y_lo) / ISLAND_CELL_M))
    for i in range(nx):
        for j in range(ny):
            x0, y0 = x_lo + i * ISLAND_CELL_M, y_lo + j * ISLAND_CELL_M
            x1, y1 = x0 + ISLAND_CELL_M, y0 + ISLAND_CELL_M
            if GROUND_X[0] <= x0 and x1 <= GROUND_X[1] and GROUND_Y[0] <= y0 and y1 <= GROUND_Y[1]:
                continue  # the apron's own cells
            polygon = [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]
            for a, b in zip(COAST, COAST[1:] + COAST[:1]):
                n = inward(a, b)

                def side(p, a=a, n=n):
                    return (p[0] - a[0]) * n[0] + (p[1] - a[1]) * n[1]

                def cross(p, q, side=side):
                    t = side(p) / (side(p) - side(q))
                    return (p[0] + (q[0] - p[0]) * t, p[1] + (q[1] - p[1]) * t)

                polygon = clip(polygon, lambda p, side=side: side(p) >= -1e-9, cross)
                if len(polygon) < 3:
                    break
            for k in range(1, len(polygon) - 1):
                a, b, c = polygon[0], polygon[k], polygon[k + 1]
                turn = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])
                if abs(turn) > 1e-9:
                    tri = (a, b, c) if turn > 0 else (a, c, b)
                    part.triangle(*[(p[0], p[1], 0.0) for p in tri])
    first = len(part.indices)
    for a, b in zip(COAST, COAST[1:] + COAST[:1]):
        part.quad((a[0], a[1], 0.0), (b[0], b[1], 0.0), (b[0], b[1], -QUAY_DEPTH_M), (a[0], a[1], -QUAY_DEPTH_M))
    centre = (sum(p[0] for p in COAST) / len(COAST), sum(p[1] for p in COAST) / len(COAST), -QUAY_DEPTH_M / 2.0)
    orient(part, centre, first)
    return part


def sea():
    part = Part("Sea")
    h = SEA_HALF_M
    part.quad((-h, -h, SEA_Z_M), (h, -h, SEA_Z_M), (h, h, SEA_Z_M), (-h, h, SEA_Z_M))
    return fix_up(part)


def sea_wall():
    """One concrete box along each side of the coast, just inside it. Neighbouring boxes overlap on
    the island's side at the (convex) corners, so there is no gap to slip through."""
    actors = []
    for k, (a, b) in enumerate(zip(COAST, COAST[1:] + COAST[:1])):
        n = inward(a, b)
        length = math.hypot(b[0] - a[0], b[1] - a[1])
        centre_in = WALL_INSET_M + WALL_THICK_M / 2.0
        cx = (a[0] + b[0]) / 2.0 + n[0] * centre_in
        cy = (a[1] + b[1]) / 2.0 + n[1] * centre_in
        yaw = round(math.degrees(math.atan2(b[1] - a[1], b[0] - a[0])), 4)
        actors.append(static_mesh_actor(
            "SeaWall%d" % k, CUBE, (round(cx * 100.0, 1), round(cy * 100.0, 1), WALL_HEIGHT_M * 50.0),
            rotation=(0, yaw, 0), scale=(round(length, 3), WALL_THICK_M, WALL_HEIGHT_M), material="M_Concrete"))
    return actors


# Roads, cm. Plan points of polylines with rounded corners.


def rounded(corners, radius, closed=True, step_deg=10.0):
    """The polyline through `corners` (m) with every inner corner replaced by an arc of `radius` m;
    a closed one starts and ends in the middle of its first side. Returned in cm at z = 0."""
    count = len(corners)
    out = []
    indices = range(count) if closed else range(1, count - 1)
    if not closed:
        out.append(corners[0])
    for i in indices:
        a, b, c = corners[i - 1], corners[i], corners[(i + 1) % count]
        d0 = (b[0] - a[0], b[1] - a[1])
        d1 = (c[0] - b[0], c[1] - b[1])
        l0, l1 = math.hypot(*d0), math.hypot(*d1)
        u0 = (d0[0] / l0, d0[1] / l0)
        u1 = (d1[0] / l1, d1[1] / l1)
        turn = math.atan2(u0[0] * u1[1] - u0[1] * u1[0], u0[0] * u1[0] + u0[1] * u1[1])
        r = min(radius, 0.45 * min(l0, l1) / max(math.tan(abs(turn) / 2.0), 1e-6))
        t = r * math.tan(abs(turn) / 2.0)
        start = (b[0] - u0[0] * t, b[1] - u0[1] * t)
        sign = 1.0 if turn > 0 else -1.0
        centre = (start[0] - sign * u0[1] * r, start[1] + sign * u0[0] * r)
        a0 = math.atan2(start[1] - centre[1], start[0] - centre[0])
        steps = max(1, int(math.ceil(math.degrees(abs(turn)) / step_deg)))
        for s in range(steps + 1):
            angle = a0 + turn * s / steps
            out.append((centre[0] + r * math.cos(angle), centre[1] + r * math.sin(angle)))
    if closed:
        first = ((corners[0][0] + corners[-1][0]) / 2.0, (corners[0][1] + corners[-1][1]) / 2.0)
        # Start in the middle of the side that ends at the first corner.
        out = [first] + out + [first]
    else:
        out.append(corners[-1])
    return [[round(x * 100.0, 1), round(y * 100.0, 1), 0.0] for x, y in out]


def coast_road_corners(inset_m=25.0):
    """The coast moved `inset_m` inward: each side shifted along its normal, corners where neighbours
    meet."""
    lines = []
    for a, b in zip(COAST, COAST[1:] + COAST[:1]):
        n = inward(a, b)
        lines.append(((a[0] + n[0] * inset_m, a[1] + n[1] * inset_m), (b[0] - a[0], b[1] - a[1])))
    corners = []
    for k in range(len(lines)):
        (p, d), (q, e) = lines[k - 1], lines[k]
        det = d[0] * (-e[1]) - d[1] * (-e[0])
        t = ((q[0] - p[0]) * (-e[1]) - (q[1] - p[1]) * (-e[0])) / det
        corners.append((p[0] + d[0] * t, p[1] + d[1] * t))
    return corners


# The coastal road's centre, 25 m inside the coast, and the access road from the apron's north edge.
COAST_ROAD_INSET_M = 25.0
ACCESS_X_M = -50.0
# The acceleration straight: the main straight's lane, carried on west to 40 m short of the coastal
# road (about 830 m to the crash barrier).
STRAIGHT = ((-720.0, 0.0), (138.0, 0.0))
# The handling course, m: a fast loop in the south with a kink in its back straight and a hairpin at
# its east end.
HANDLING = [(-660.0, -255.0), (250.0, -255.0), (330.0, -320.0), (250.0, -385.0), (-90.0, -385.0),
            (-160.0, -330.0), (-240.0, -385.0), (-600.0, -385.0), (-690.0, -320.0)]
HANDLING_START = (-500.0, -255.0)


def roads_and_junctions():
    coast = rounded(coast_road_corners(COAST_ROAD_INSET_M), 60.0)
    north_y = max(p[1] for p in coast) / 100.0
    return [
        {"Points": [[STRAIGHT[0][0] * 100.0, 0.0, 0.0], [STRAIGHT[1][0] * 100.0, 0.0, 0.0]], "Width": 1000.0,
         "LanesPerDir": 1, "SpeedKmh": 250.0, "Class": "Track"},
        {"Points": rounded(HANDLING, 45.0), "Width": 1200.0, "LanesPerDir": 1, "SpeedKmh": 160.0, "Class": "Track"},
        {"Points": coast, "Width": 800.0, "LanesPerDir": 1, "SpeedKmh": 70.0, "Class": "Country"},
        # Ends on the coastal road's centre line, so the road's near edge line breaks for it.
        {"Points": [[ACCESS_X_M * 100.0, (GROUND_Y[1] - 5.0) * 100.0, 0.0], [ACCESS_X_M * 100.0, north_y * 100.0, 0.0]],
         "Width": 800.0, "LanesPerDir": 1, "SpeedKmh": 50.0, "Class": "Track"},
    ], []


def painted_parts():
    """(mesh name, part, material) for every painted layer: the roads, their lines, the skid pad."""
    roads, junctions = roads_and_junctions()
    out = [("Road%d" % i, asphalt(i, roads, PAINT_Z), "M_Asphalt") for i in range(len(roads))]
    out.append(("SkidpadSurface", disc("SkidpadSurface", SKIDPAD, 48.0, PAINT_Z / 100.0), "M_Asphalt"))
    for i in range(len(roads)):
        out.append(("RoadMarkings%d" % i, markings(i, roads, junctions, centre_line=roads[i]["Class"] != "Track",
                                                   z=LINE_Z), "M_RoadMarking"))
    out.append(("SkidpadCircle", ring("SkidpadCircle", SKIDPAD, 40.0, 0.15, LINE_Z / 100.0), "M_RoadMarking"))
    return out


# Heights of the painted layers, cm: higher than on the traffic ground, as this level is seen from
# far across its flat apron, where 1.5 cm is lost in the depth buffer's steps.
PAINT_Z, LINE_Z = 3.0, 4.5
# The skid pad's centre and radius of the test runner's circle, m.
SKIDPAD = (-150.0, 120.0)


def disc(name, centre, radius, z, sides=64):
    part = Part(name)
    for k in range(sides):
        a0, a1 = 2 * math.pi * k / sides, 2 * math.pi * (k + 1) / sides
        p0 = (centre[0] + radius * math.cos(a0), centre[1] + radius * math.sin(a0), z)
        p1 = (centre[0] + radius * math.cos(a1), centre[1] + radius * math.sin(a1), z)
        part.triangle((centre[0], centre[1], z), p0, p1)
    return fix_up(part)


def ring(name, centre, radius, width, z, sides=96):
    part = Part(name)
    r0, r1 = radius - width / 2.0, radius + width / 2.0
    for k in range(sides):
        a0, a1 = 2 * math.pi * k / sides, 2 * math.pi * (k + 1) / sides
        c0, s0, c1, s1 = math.cos(a0), math.sin(a0), math.cos(a1), math.sin(a1)
        part.quad((centre[0] + r0 * c0, centre[1] + r0 * s0, z), (centre[0] + r1 * c0, centre[1] + r1 * s0, z),
                  (centre[0] + r1 * c1, centre[1] + r1 * s1, z), (centre[0] + r0 * c1, centre[1] + r0 * s1, z))
    return fix_up(part)


def fix_up(part):
    """Turns a flat part's triangles to face up (glTF +Y) where they were wound the other way."""
    for t in range(0, len(part.indices), 3):
        if part.normals[part.indices[t]][1] < 0:
            i = part.indices
            i[t + 1], i[t + 2] = i[t + 2], i[t + 1]
            for v in i[t:t + 3]:
                part.normals[v] = tuple(-c for c in part.normals[v])
    return part


# Buildings and props.
HANGAR = (40.0, 36.0, 9.0, 4.0)  # width along x, depth along y, wall height, roof rise, m
HANGAR_SPOTS = [(-320.0, 275.0), (-260.0, 275.0), (-200.0, 275.0)]


def hangar(name, width, depth, wall, rise, arc_steps=8):
    """A hangar with a barrel roof, centred on its footprint with its floor at z = 0; the door side
    faces -Y (toward the apron)."""
    part = Part(name)
    w, d = width / 2.0, depth / 2.0
    profile = []  # (x, z) round the front face, from the left foot over the roof to the right foot
    profile.append((-w, 0.0))
    for s in range(arc_steps + 1):
        a = math.pi * (1.0 - s / arc_steps)
        profile.append((w * math.cos(a), wall + rise * math.sin(a)))
    profile.append((w, 0.0))
    # Roof and side walls: quads between the front and back profiles, facing out.
    for (x0, z0), (x1, z1) in zip(profile, profile[1:]):
        part.quad((x0, -d, z0), (x1, -d, z1), (x1, d, z1), (x0, d, z0))
    # Front (-Y) and back (+Y) gables as fans from the floor's middle.
    for k in range(len(profile) - 1):
        (x0, z0), (x1, z1) = profile[k], profile[k + 1]
        part.triangle((0.0, -d, 0.0), (x1, -d, z1), (x0, -d, z0))
        part.triangle((0.0, d, 0.0), (x0, d, z0), (x1, d, z1))
    return orient(part, (0.0, 0.0, wall / 2.0))


def orient(part, centre, first=0):
    """Turns the part's triangles from index `first` on to face away from `centre` (engine axes, m):
    right for a convex piece round it."""
    c = to_gltf(centre)
    i = part.indices
    for t in range(first, len(i), 3):
        n = part.normals[i[t]]
        mid = [sum(part.positions[v][k] for v in i[t:t + 3]) / 3.0 for k in range(3)]
        if sum(n[k] * (mid[k] - c[k]) for k in range(3)) < 0:
            i[t + 1], i[t + 2] = i[t + 2], i[t + 1]
            for v in i[t:t + 3]:
                part.normals[v] = tuple(-x for x in part.normals[v])
    return part


def pylon(name):
    """A traffic cone, 75 cm tall: a 40 cm square foot 3 cm thick and a 12-sided cone on it."""
    part = Part(name)
    f, h = 0.2, 0.03
    part.quad((-f, -f, h), (f, -f, h), (f, f, h), (-f, f, h))
    for a, b in [((-f, -f), (f, -f)), ((f, -f), (f, f)), ((f, f), (-f, f)), ((-f, f), (-f, -f))]:
        part.quad((a[0], a[1], 0.0), (b[0], b[1], 0.0), (b[0], b[1], h), (a[0], a[1], h))
    orient(part, (0.0, 0.0, h / 2.0))
    first = len(part.indices)
    sides, r, tip = 12, 0.15, 0.025
    for k in range(sides):
        a0, a1 = 2 * math.pi * k / sides, 2 * math.pi * (k + 1) / sides
        part.quad((r * math.cos(a0), r * math.sin(a0), h), (r * math.cos(a1), r * math.sin(a1), h),
                  (tip * math.cos(a1), tip * math.sin(a1), 0.75), (tip * math.cos(a0), tip * math.sin(a0), 0.75))
    return orient(part, (0.0, 0.0, 0.3), first)


def pylon_spots():
    """Cones along both edges of the acceleration straight's western run-up, and in pairs at the
    handling course's turn-ins."""
    spots = []
    x = STRAIGHT[0][0] + 20.0
    while x < GROUND_X[0] - 20.0:
        spots += [(x, -6.5), (x, 6.5)]
        x += 25.0
    for gx, gy in [(230.0, -262.5), (250.0, -377.5), (-110.0, -377.5), (-580.0, -377.5), (-640.0, -262.5)]:
        spots += [(gx, gy), (gx - 4.0, gy)]
    return spots


# Concrete walls: (name, centre x, y (m), length along x, yaw).
CONCRETE_WALLS = [
    ("ConcreteWallNorth", 60.0, 250.0, 80.0, 0.0),
    # Across the run-off beyond the crash barrier, for a car that misses it.
    ("ConcreteWallEast", 260.0, 0.0, 60.0, 90.0),
    ("ConcreteWallHangars", -260.0, 318.0, 160.0, 0.0),
]
CONCRETE_WALL_THICK_M, CONCRETE_WALL_HEIGHT_M = 0.6, 3.0


def level():
    cube = CUBE
    actors = [
        static_mesh_actor("Ground", ASSET_PATH + "Ground", (0, 0, 0), material="M_Concrete"),
        # Starts under the tags of the game's map table ("Startbahn", "Crashzone", "Skidpad",
        # "Handlingkurs").
        player_start("PlayerStart_A", "Startbahn", (-15000, 0, 100), 0),
        player_start("PlayerStart_B", "Startbahn", (-15000, 600, 100), 0),
        player_start("PlayerStart_Ramp", "Crashzone", (-2000, -2000, 100), 0),
        player_start("PlayerStart_Skidpad", "Skidpad", (-3000, 5000, 100), 0),
        # On the handling course's start straight, facing along it.
        player_start("PlayerStart_Handling", "Handlingkurs",
                     (HANDLING_START[0] * 100.0, HANDLING_START[1] * 100.0, 100), 0),
        # A 12 m long wedge (convex element), 1.2 m high at its far end, 4 m wide.
        static_mesh_actor("Ramp", ASSET_PATH + "Ramp", (0, -2000, 0), material="M_Asphalt"),
        # Kerb: 4 m x 30 cm x 15 cm box element.
        static_mesh_actor("Kerb", cube, (0, 1500, 7.5), scale=(4, 0.3, 0.15), material="M_KerbStripes"),
        # The crash tests' rigid frontal barrier at the end of the main straight: 50 cm thick, 10 m
        # wide, 2 m tall, its face at x = 147 m, 20 cm before the front of a car the test runner
        # places for a frontal crash (front at 146.8 m).
        static_mesh_actor("BarrierWall", cube, (14725, 0, 100), scale=(0.5, 10, 2), material="M_Barrier"),
        # The offset barrier beside it, flush with its face, reaching to y = 7.25 m: a car placed for
        # the offset test (centre at 7 m plus half its half width) meets it with about 40 % of its
        # width on the left.
        static_mesh_actor("OffsetBarrier", cube, (14725, 612.5, 100), scale=(0.5, 2.25, 2), material="M_Barrier"),
        # A pole (capsule collision), 30 cm thick and 3 m tall.
        static_mesh_actor("Pole", ASSET_PATH + "Pole", (3000, 1500, 150), material="M_PoleYellow"),
        # The side-impact pole of the crash tests: its face at y = 17.85 m, 14 cm beside the right side
        # of a car placed for the pole test (right side at 17.71 m, driver's eye at x = 120 m).
        static_mesh_actor("TestPole", ASSET_PATH + "Pole", (12000, 1800, 150), material="M_PoleYellow"),
        static_mesh_actor("Crate", cube, (2000, -600, 40), scale=(0.8, 0.8, 0.8), body=simulated(40.0),
                          material="M_Wood"),
        static_mesh_actor("Barrel", "/Engine/BasicShapes/Cylinder", (2000, 600, 45), scale=(0.6, 0.6, 0.9),
                          body=simulated(25.0), material="M_PaintBlue"),
        # A marker sphere the cars drive through (tagged so the car collision leaves it out).
        static_mesh_actor("DecorationMarker", "/Engine/BasicShapes/Sphere", (-3000, 3000, 100), scale=(2, 2, 2),
                          tags=["VQIgnore"], material="M_Marker"),
        # A 20 m x 10 m slippery patch, a 2 cm slab on the ground.
        static_mesh_actor("LowFrictionPatch", cube, (0, 5000, 1), scale=(20, 10, 0.02),
                          body={"PhysMaterialOverride": ASSET_PATH + "PM_LowFriction"}, material="M_Ice"),
    ]
    # The island round the apron, the sea and the wall along the shore.
    actors.append(static_mesh_actor("Island", ASSET_PATH + "Island", (0, 0, 0), material="M_Grass"))
    actors.append(decoration("Sea", ASSET_PATH, "M_Water"))
    actors += sea_wall()
    # The roads: the acceleration straight, the handling course and the access road are tracks
    # (no traffic); the coastal road round the island carries the traffic.
    roads, junctions = roads_and_junctions()
    actors.append({"Class": "/Script/Blechballett.VQRoadNetwork", "Name": "RoadNetwork",
                   "Properties": {"MapDisplayName": "Testplatz", "Roads": roads, "Junctions": junctions}})
    actors += [decoration(name, ASSET_PATH, material) for name, _, material in painted_parts()]
    # Hangars north of the apron, their doors toward it, and concrete walls.
    for k, (x, y) in enumerate(HANGAR_SPOTS):
        actors.append(static_mesh_actor("Hangar%d" % k, ASSET_PATH + "Hangar", (x * 100.0, y * 100.0, 0),
                                        material="M_Metal"))
        door_w = HANGAR[0] * 0.7
        actors.append(static_mesh_actor(
            "HangarDoor%d" % k, CUBE, (x * 100.0, (y - HANGAR[1] / 2.0) * 100.0 - 5.0, HANGAR[2] * 40.0),
            scale=(door_w, 0.1, HANGAR[2] * 0.8), tags=["VQIgnore"], body={"CollisionEnabled": "NoCollision"},
            material="M_PaintBlue"))
    for name, x, y, length, yaw in CONCRETE_WALLS:
        actors.append(static_mesh_actor(name, CUBE, (x * 100.0, y * 100.0, CONCRETE_WALL_HEIGHT_M * 50.0),
                                        rotation=(0, yaw, 0),
                                        scale=(length, CONCRETE_WALL_THICK_M, CONCRETE_WALL_HEIGHT_M),
                                        material="M_Concrete"))
    # A jump ramp on the grass west of the apron, the landing run toward +X.
    actors.append(static_mesh_actor("JumpRamp", ASSET_PATH + "JumpRamp", (JUMP_RAMP[0] * 100.0, JUMP_RAMP[1] * 100.0, 0),
                                    material="M_Asphalt"))
    # Cones: seen, not solid (a car drives through them rather than crashing on a 75 cm cone).
    actors.append({"Class": "/Script/Engine.Actor", "Name": "Pylons", "Tags": ["VQIgnore"], "Components": [
        {"Name": "Cones", "Class": "/Script/Engine.InstancedStaticMeshComponent", "Root": True,
         "Properties": {"StaticMesh": ASSET_PATH + "Pylon", "OverrideMaterials": [MATERIALS + "M_KerbStripes"],
                        "BodyInstance": {"CollisionEnabled": "NoCollision"},
                        "PerInstanceSMData": [{"Transform": {"Location": [round(x * 100.0, 1), round(y * 100.0, 1), 0.0]}}
                                              for x, y in pylon_spots()]}}]})
    return {"Format": "VQLevel", "Version": 1, "Name": "CrashTest", "Actors": actors}


# The jump ramp's low end, m: 20 m long, 6 m wide, 2 m high.
JUMP_RAMP = (-620.0, 120.0)


def main():
    os.makedirs(ASSETS, exist_ok=True)
    write_gltf(os.path.join(ASSETS, "Ground.gltf"), ground(), extras={"CollisionTraceFlag": "CTF_UseComplexAsSimple"},
               separate_buffer=True)
    write_gltf(os.path.join(ASSETS, "Island.gltf"), [island()],
               extras={"CollisionTraceFlag": "CTF_UseComplexAsSimple"}, separate_buffer=True)
    write_gltf(os.path.join(ASSETS, "Sea.gltf"), [sea()])
    ramp = wedge("Ramp", 12.0, 4.0, 1.2)
    ramp_hull = wedge("UCX_Ramp", 12.0, 4.0, 1.2)
    write_gltf(os.path.join(ASSETS, "Ramp.gltf"), [ramp, ramp_hull])
    write_gltf(os.path.join(ASSETS, "JumpRamp.gltf"),
               [wedge("JumpRamp", 20.0, 6.0, 2.0), wedge("UCX_JumpRamp", 20.0, 6.0, 2.0)])
    write_gltf(os.path.join(ASSETS, "Pole.gltf"), [cylinder("Pole", 0.15, 3.0), cylinder("UCP_Pole", 0.15, 3.0)])
    write_gltf(os.path.join(ASSETS, "Hangar.gltf"), [hangar("Hangar", *HANGAR), hangar("UCX_Hangar", *HANGAR)])
    write_gltf(os.path.join(ASSETS, "Pylon.gltf"), [pylon("Pylon")])
    for name, part, _ in painted_parts():
        write_gltf(os.path.join(ASSETS, name + ".gltf"), [part])
    with open(os.path.join(ASSETS, "PM_LowFriction.json"), "w") as f:
        json.dump({"Class": "/Script/PhysicsCore.PhysicalMaterial", "Properties": {"Friction": 0.2}}, f, indent=2)
        f.write("\n")
    write_level(os.path.join(MAPS, "CrashTest.json"), level())
    return 0


if __name__ == "__main__":
    sys.exit(main())
