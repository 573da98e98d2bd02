#!/usr/bin/env python3
"""Writes the TrafficTest level and its ground mesh into Content/Maps/.

Run from anywhere: python3 Tools/LevelGen/make_traffictest.py
The output is committed; rerun this after changing the layout below.

A flat ground carries a loop road (400 m x 240 m, rounded corners) and a cross road through its
middle that meets the loop at two T junctions: the west one with traffic signals, the east one
first come, first served. The road network actor describes the roads; the ground is the only
geometry, so the roads are where the network says they are.
"""

import json
import math
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_crashtest import MAPS, Part, player_start, static_mesh_actor, write_gltf  # noqa: E402

ASSETS = os.path.join(MAPS, "TrafficTest")
ASSET_PATH = "/Game/Maps/TrafficTest/"

# Loop half extents and corner radius, cm.
LOOP_X, LOOP_Y, CORNER = 20000.0, 12000.0, 4000.0
JUNCTION_RADIUS = 1000.0


def ground(x0=-45000.0, x1=45000.0, y0=-35000.0, y1=35000.0, cell=2000.0):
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


def level():
    network = {
        "Class": "/Script/Blechballett.VQRoadNetwork",
        "Name": "RoadNetwork",
        "Properties": {
            "MapDisplayName": "Traffic Test",
            "Roads": [
                road(loop_points(), 50.0),
                road([[-LOOP_X + 600.0, 0.0, 0.0], [LOOP_X - 600.0, 0.0, 0.0]], 40.0),
            ],
            "Junctions": [
                {"Location": [-LOOP_X, 0.0, 0.0], "Radius": JUNCTION_RADIUS, "bSignal": True, "PhaseOffset": 0.0},
                {"Location": [LOOP_X, 0.0, 0.0], "Radius": JUNCTION_RADIUS, "bSignal": False, "PhaseOffset": 0.0},
            ],
        },
    }
    actors = [
        static_mesh_actor("Ground", ASSET_PATH + "Ground", (0, 0, 0)),
        # Inside the loop, clear of both roads.
        player_start("PlayerStart", "Start", (-15000, 6000, 100), 90),
        network,
    ]
    return {"Format": "VQLevel", "Version": 1, "Name": "TrafficTest", "Actors": actors}


def main():
    os.makedirs(ASSETS, exist_ok=True)
    write_gltf(os.path.join(ASSETS, "Ground.gltf"), ground(), extras={"CollisionTraceFlag": "CTF_UseComplexAsSimple"},
               separate_buffer=True)
    text = json.dumps(level(), indent=2)
    # Vectors and rotators on one line each.
    text = re.sub(r"\[\s+([-0-9.e]+),\s+([-0-9.e]+),\s+([-0-9.e]+)\s+\]", r"[\1, \2, \3]", text)
    with open(os.path.join(MAPS, "TrafficTest.json"), "w") as f:
        f.write(text + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
