#!/usr/bin/env python3
"""Checks of the body meshes MeshGen builds from the cars' own definitions: the cabin seen from the
driver's eye, the steering wheel's room, and the fittings that must come off with their parts."""

import json
import math
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import meshgen  # noqa: E402
from gltf import sub, cross, dot  # noqa: E402

CARS = ("Vortice", "Falco")


def load(car_id):
    with open(os.path.join(meshgen.VEHICLES, car_id, car_id + ".vqbeam.json"), encoding="utf-8") as f:
        doc = json.load(f)
    car = meshgen.Car(doc)
    return doc, car, {s.material: s for s in meshgen.build_body(car, 0)}


def engine(p):
    """A written position back in engine axes and centimetres."""
    return (p[2] * 100.0, -p[0] * 100.0, p[1] * 100.0)


def triangles(section):
    points = [engine(p) for p in section.positions]
    return [tuple(points[i:i + 3]) for i in range(0, len(points), 3)]


def hit(origin, direction, tri):
    """The distance along the ray to the triangle, or None."""
    a, b, c = tri
    e1, e2 = sub(b, a), sub(c, a)
    p = cross(direction, e2)
    det = dot(e1, p)
    if abs(det) < 1e-9:
        return None
    t_vec = sub(origin, a)
    u = dot(t_vec, p) / det
    if u < 0.0 or u > 1.0:
        return None
    q = cross(t_vec, e1)
    v = dot(direction, q) / det
    if v < 0.0 or u + v > 1.0:
        return None
    t = dot(e2, q) / det
    return t if t > 1e-6 else None


def first_hit(sections, origin, direction, max_distance=1e9):
    best = (max_distance, None)
    for slot, section in sections.items():
        for tri in triangles(section):
            t = hit(origin, direction, tri)
            if t is not None and t < best[0]:
                best = (t, slot)
    return best[1]


def direction(pitch_degrees, yaw_degrees=0.0):
    pitch, yaw = math.radians(pitch_degrees), math.radians(yaw_degrees)
    return (math.cos(pitch) * math.cos(yaw), math.cos(pitch) * math.sin(yaw), math.sin(pitch))


class DriverView(unittest.TestCase):
    def test_driver_sees_the_road_through_the_windscreen_and_the_cabin_below_it(self):
        # (pitch, yaw) from the eye -> the slot the view meets first ("ws": the windscreen's slot).
        cases = [((-3.0, 0.0), "ws"), ((-8.0, 10.0), "ws"),
                 ((-30.0, 0.0), "Body_Interior"), ((-55.0, 20.0), "Body_Interior"),
                 ((-89.0, 0.0), "Body_Interior"), ((-20.0, 75.0), "Body_Interior")]
        for car_id in CARS:
            doc, car, sections = load(car_id)
            eye = tuple(float(v) for v in doc["visual"]["driverEye"])
            ws = next(m for g, m, _ in meshgen.glass_entries(doc) if g == "glass_ws")
            for (pitch, yaw), expected in cases:
                with self.subTest(car=car_id, pitch=pitch, yaw=yaw):
                    self.assertEqual(first_hit(sections, eye, direction(pitch, yaw)),
                                     ws if expected == "ws" else expected)

    def test_steering_wheel_disc_is_free_of_the_dashboard_and_body(self):
        for car_id in CARS:
            doc, car, sections = load(car_id)
            visual = doc["visual"]
            hub = tuple(float(v) for v in visual["steeringWheelPos"])
            tilt = math.radians(float(visual["steeringWheelTilt"]))
            # The wheel's plane: across the car and the up axis leaned forward by the tilt.
            across, up = (0.0, 1.0, 0.0), (math.sin(tilt), 0.0, math.cos(tilt))
            for k in range(24):
                angle = 2.0 * math.pi * k / 24
                spoke = tuple(math.cos(angle) * across[i] + math.sin(angle) * up[i] for i in range(3))
                with self.subTest(car=car_id, angle=round(math.degrees(angle))):
                    # Out to the rim's outer edge (radius 18, tube 1.6) and a little beyond.
                    self.assertIsNone(first_hit(sections, hub, spoke, max_distance=21.0))


class Fittings(unittest.TestCase):
    def test_fittings_come_off_whole_with_their_part(self):
        # Part -> the slot its fittings are in and a check that the fitting reaches what it is fixed to.
        cases = [("door_fl", "Body_Interior"), ("door_fr", "Body_Interior"),
                 ("mirror_l", "Body_Chassis"), ("mirror_r", "Body_Chassis"), ("wing", "Body_Chassis")]
        offset = (0.0, 0.0, 100.0)
        for car_id in CARS:
            doc, car, sections = load(car_id)
            for part, slot in cases:
                with self.subTest(car=car_id, part=part):
                    bones = {i for i, _ in car.part_bones[part]}
                    section = sections[slot]
                    moved = []
                    for p, joints, weights in zip(section.positions, section.joints, section.weights):
                        share = sum(w for j, w in zip(joints, weights) if j in bones)
                        # A vertex shared between the part and the car would stretch when it comes off.
                        self.assertTrue(share < 1e-4 or share > 1.0 - 1e-4, (part, share))
                        if share > 0.5:
                            moved.append(engine(p))
                    self.assertGreater(len(moved), 12)
                    if part.startswith("mirror"):
                        # The arm reaches in to the door's skin below the mirror.
                        door = "door_f" + part[-1]
                        belt_y = abs(car.pos(door + "_front_belt")[1])
                        self.assertLessEqual(min(abs(p[1]) for p in moved), belt_y)
                    if part == "wing":
                        # The struts stand on the deck under the wing.
                        deck = meshgen.shell_top(car.rings(), car.pos("wing_trail")[0], 0.0)
                        gate = car.pos("tailgate_rear")
                        if gate is not None:
                            deck = min(deck, gate[2])
                        self.assertLessEqual(min(p[2] for p in moved), deck)

    def test_cabin_follows_the_body_and_leaves_the_doors_alone(self):
        for car_id in CARS:
            doc, car, sections = load(car_id)
            body = {i for i, _ in car.part_bones["body"]}
            doors = {i for p in ("door_fl", "door_fr") for i, _ in car.part_bones[p]}
            for joints, weights in zip(sections["Body_Interior"].joints, sections["Body_Interior"].weights):
                used = {j for j, w in zip(joints, weights) if w > 0.0}
                with self.subTest(car=car_id):
                    self.assertTrue(used <= body or used <= doors, used)


if __name__ == "__main__":
    unittest.main()
