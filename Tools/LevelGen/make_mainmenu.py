#!/usr/bin/env python3
"""Writes the MainMenu level into Content/Maps/MainMenu.json.

Run from anywhere: python3 Tools/LevelGen/make_mainmenu.py
The output is committed; rerun this after changing the layout below.

The main menu is a showroom: a floor with a low round plinth, and the spot where the menu shows the
chosen car, marked by an actor tagged "MenuCar" (its location and rotation place the car). The menu's
camera circles that spot at 10 m, so the room is kept clear within 15 m of it.
"""

import json
import os
import re

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
MAPS = os.path.join(ROOT, "Content", "Maps")

CUBE = "/Engine/BasicShapes/Cube"
CYLINDER = "/Engine/BasicShapes/Cylinder"
# The plinth's top, cm; the car stands on it.
PLINTH_TOP = 10


def static_mesh_actor(name, mesh, location, scale):
    return {"Class": "/Script/Engine.StaticMeshActor", "Name": name,
            "Components": [{"Name": "StaticMeshComponent0",
                            "Properties": {"StaticMesh": mesh, "RelativeLocation": list(location),
                                           "RelativeScale3D": list(scale)}}]}


def marker(name, tag, location, yaw):
    return {"Class": "/Script/Engine.Actor", "Name": name, "Tags": [tag],
            "Components": [{"Name": "Root", "Class": "/Script/Engine.SceneComponent", "Root": True,
                            "Properties": {"RelativeLocation": list(location), "RelativeRotation": [0, yaw, 0]}}]}


def level():
    actors = [
        # 40 m x 40 m floor, 20 cm thick, its top at z = 0 (the engine cube is 1 m, centred).
        static_mesh_actor("Floor", CUBE, (0, 0, -10), (40, 40, 0.2)),
        # A plinth 7 m across, 10 cm high (the engine cylinder is 1 m across and 1 m high, centred).
        static_mesh_actor("Plinth", CYLINDER, (0, 0, PLINTH_TOP / 2), (7, 7, PLINTH_TOP / 100)),
        marker("MenuCarSpot", "MenuCar", (0, 0, PLINTH_TOP), -30),
    ]
    return {"Format": "VQLevel", "Version": 1, "Name": "MainMenu", "Actors": actors}


def main():
    text = json.dumps(level(), indent=2)
    # Vectors and rotators on one line each.
    text = re.sub(r"\[\s+([-0-9.e]+),\s+([-0-9.e]+),\s+([-0-9.e]+)\s+\]", r"[\1, \2, \3]", text)
    with open(os.path.join(MAPS, "MainMenu.json"), "w") as f:
        f.write(text + "\n")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
