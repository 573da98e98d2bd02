#!/usr/bin/env python3
"""Writes the CrashTest level and its meshes into Content/Maps/.

Run from anywhere: python3 Tools/LevelGen/make_crashtest.py
The output is committed; rerun this after changing the layout below.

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
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
MAPS = os.path.join(ROOT, "Content", "Maps")
ASSETS = os.path.join(MAPS, "CrashTest")
ASSET_PATH = "/Game/Maps/CrashTest/"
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


def level():
    cube = "/Engine/BasicShapes/Cube"
    actors = [
        static_mesh_actor("Ground", ASSET_PATH + "Ground", (0, 0, 0), material="M_Concrete"),
        # Starts under the tags of the game's map table ("Startbahn", "Crashzone", "Skidpad",
        # "Handlingkurs").
        player_start("PlayerStart_A", "Startbahn", (-15000, 0, 100), 0),
        player_start("PlayerStart_B", "Startbahn", (-15000, 600, 100), 0),
        player_start("PlayerStart_Ramp", "Crashzone", (-2000, -2000, 100), 0),
        player_start("PlayerStart_Skidpad", "Skidpad", (-3000, 5000, 100), 0),
        player_start("PlayerStart_Handling", "Handlingkurs", (-15000, -10000, 100), 0),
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
    actors += edge_barrier()
    return {"Format": "VQLevel", "Version": 1, "Name": "CrashTest", "Actors": actors}


def edge_barrier(thick_cm=100.0, height_cm=80.0, ground_x_m=GROUND_X, ground_y_m=GROUND_Y):
    """A wall along the ground's rim, on the ground and just inside its edge, so a car that runs
    off the far end stops there instead of dropping into the void. ground_x_m and ground_y_m are the
    ground's (min, max) extents in metres. The north and south sides run the full length; the east
    and west ones fit between them, so the four boxes do not overlap."""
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


def main():
    os.makedirs(ASSETS, exist_ok=True)
    write_gltf(os.path.join(ASSETS, "Ground.gltf"), ground(), extras={"CollisionTraceFlag": "CTF_UseComplexAsSimple"},
               separate_buffer=True)
    ramp = wedge("Ramp", 12.0, 4.0, 1.2)
    ramp_hull = wedge("UCX_Ramp", 12.0, 4.0, 1.2)
    write_gltf(os.path.join(ASSETS, "Ramp.gltf"), [ramp, ramp_hull])
    write_gltf(os.path.join(ASSETS, "Pole.gltf"), [cylinder("Pole", 0.15, 3.0), cylinder("UCP_Pole", 0.15, 3.0)])
    with open(os.path.join(ASSETS, "PM_LowFriction.json"), "w") as f:
        json.dump({"Class": "/Script/PhysicsCore.PhysicalMaterial", "Properties": {"Friction": 0.2}}, f, indent=2)
        f.write("\n")
    text = json.dumps(level(), indent=2)
    # Vectors and rotators on one line each.
    text = re.sub(r"\[\s+([-0-9.e]+),\s+([-0-9.e]+),\s+([-0-9.e]+)\s+\]", r"[\1, \2, \3]", text)
    with open(os.path.join(MAPS, "CrashTest.json"), "w") as f:
        f.write(text + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
