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

import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from levelkit import (MAPS, Part, asphalt, edge_barrier, junction_patch, markings, player_start,  # noqa: E402
                      static_mesh_actor, write_gltf, write_level)
from levelkit import decoration as painted  # noqa: E402

ASSETS = os.path.join(MAPS, "TrafficTest")
ASSET_PATH = "/Game/Maps/TrafficTest/"

# Loop half extents and corner radius, cm.
LOOP_X, LOOP_Y, CORNER = 20000.0, 12000.0, 4000.0
JUNCTION_RADIUS = 1000.0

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
    actors += [painted(name, ASSET_PATH, material) for name, _, material in painted_parts()]
    # A wall along the rim, as on CrashTest but 3 m high: the long straights here let a car reach
    # the rim at full speed, and a low wall would only launch it over.
    actors += edge_barrier(thick_cm=100.0, height_cm=300.0, ground_x_m=(-GROUND_X_M / 2.0, GROUND_X_M / 2.0), ground_y_m=(-GROUND_Y_M / 2.0, GROUND_Y_M / 2.0))
    return {"Format": "VQLevel", "Version": 1, "Name": "TrafficTest", "Actors": actors}


def main():
    os.makedirs(ASSETS, exist_ok=True)
    write_gltf(os.path.join(ASSETS, "Ground.gltf"), ground(), extras={"CollisionTraceFlag": "CTF_UseComplexAsSimple"},
               separate_buffer=True)
    for name, part, _ in painted_parts():
        write_gltf(os.path.join(ASSETS, name + ".gltf"), [part])
    write_level(os.path.join(MAPS, "TrafficTest.json"), level())
    return 0


if __name__ == "__main__":
    sys.exit(main())
