"""Writes the two island cities: their city description files (Content/World/Cities/Harbor.json and
Islands.json), the kit meshes they place (Content/World/Kit/) and the materials of the cities and of the
generated development city (Content/World/, Content/City/). Deterministic: rerun it after changing a
layout, then rebake the levels with the build's CityBake; the output of both is committed.

Units are engine units: centimetres, degrees; x forward, y right, z up. Land lies at z = 100, the sea
at z = -40.
"""

import json
import math
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from citymesh import Section, write_mesh  # noqa: E402

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
CONTENT = os.path.join(ROOT, "Content")
WORLD = os.path.join(CONTENT, "World")
KIT = os.path.join(WORLD, "Kit")
LAND = 100.0
SEABED = -800.0
DECK = 12.0


def r1(v):
    out = round(v, 1)
    return 0.0 if out == 0 else out


# ---------------------------------------------------------------- materials

def material(path, shader="Lit", colour=(0.5, 0.5, 0.5), roughness=0.8, **scalars):
    params = [{"ParameterName": "Roughness", "ParameterValue": roughness}]
    params += [{"ParameterName": k, "ParameterValue": v} for k, v in scalars.items()]
    doc = {"Class": "/Script/Engine.Material",
           "Properties": {"Shader": shader, "BlendMode": "BLEND_Opaque", "ScalarParameterValues": params,
                          "VectorParameterValues": [{"ParameterName": "BaseColor", "R": colour[0], "G": colour[1],
                                                     "B": colour[2], "A": 1}]}}
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".json", "w") as f:
        json.dump(doc, f, indent=2)
        f.write("\n")


FACADES = ["Altbau", "Putz", "Klinker", "Glas", "Villa"]
ROOFS = ["Ziegel", "Schiefer"]


def write_materials():
    city = os.path.join(CONTENT, "City")
    for name, colour in [("MI_Grass", (0.22, 0.36, 0.16)), ("MI_Asphalt", (0.11, 0.11, 0.115)),
                         ("MI_Sidewalk", (0.48, 0.47, 0.45)), ("MI_Park", (0.2, 0.4, 0.15)),
                         ("MI_LineWhite", (0.85, 0.85, 0.82)), ("MI_LineYellow", (0.85, 0.7, 0.1)),
                         ("MI_Roof", (0.3, 0.3, 0.32)), ("MI_Pole", (0.35, 0.36, 0.38)),
                         ("MI_LampHead", (0.9, 0.88, 0.75)), ("MI_SignalBox", (0.08, 0.08, 0.08)),
                         ("MI_Trunk", (0.3, 0.2, 0.12)), ("MI_Crown", (0.16, 0.32, 0.12)),
                         ("MI_Barrier", (0.6, 0.6, 0.58)), ("MI_Rail", (0.7, 0.72, 0.74))]:
        material(os.path.join(city, name), colour=colour)
    material(os.path.join(city, "M_BuildingOffice"), colour=(0.3, 0.35, 0.4), roughness=0.4, CustomColor=1)
    material(os.path.join(city, "M_BuildingHouse"), colour=(0.7, 0.6, 0.5), CustomColor=1)
    material(os.path.join(city, "M_SignalLamp"), shader="Light", colour=(0.1, 0.1, 0.1), CustomEmissive=1)
    for facade in FACADES:
        material(os.path.join(WORLD, "MI_Facade_" + facade), colour=(0.7, 0.65, 0.6), CustomColor=1)
    material(os.path.join(WORLD, "MI_Roof_Ziegel"), colour=(0.55, 0.22, 0.14))
    material(os.path.join(WORLD, "MI_Roof_Schiefer"), colour=(0.22, 0.23, 0.27))
    material(os.path.join(WORLD, "MI_Concrete"), colour=(0.55, 0.54, 0.52))
    material(os.path.join(WORLD, "M_Water"), colour=(0.06, 0.2, 0.3), roughness=0.15)
    material(os.path.join(WORLD, "M_Terrain"), colour=(0.24, 0.38, 0.17), GridSize=0)
    material(os.path.join(WORLD, "M_Sand"), colour=(0.78, 0.7, 0.5))
    material(os.path.join(WORLD, "M_Rock"), colour=(0.42, 0.4, 0.36))
    material(os.path.join(WORLD, "M_RoadAsphalt"), colour=(0.12, 0.12, 0.125), roughness=0.85)
    material(os.path.join(WORLD, "M_RoadLine"), colour=(0.88, 0.88, 0.84), roughness=0.6)
    material(os.path.join(WORLD, "M_Wall"), colour=(0.5, 0.48, 0.45))
    material(os.path.join(WORLD, "M_Metal"), colour=(0.6, 0.62, 0.64), roughness=0.4)
    material(os.path.join(WORLD, "M_Hull"), colour=(0.8, 0.8, 0.78))
    material(os.path.join(WORLD, "M_Leaves"), colour=(0.17, 0.34, 0.13))
    material(os.path.join(WORLD, "M_Conifer"), colour=(0.1, 0.25, 0.12))


def mat(name):
    return "/Game/World/" + name


# ---------------------------------------------------------------- shared kit

def blob(section, radius, height, sides=7, rings=3, squash=1.0, seed=0):
    """A low-polygon rounded crown from its foot (z 0) to height."""
    rnd = random.Random(seed)
    rows = []
    for k in range(rings + 1):
        t = k / rings
        ring_r = radius * math.sin(math.pi * (0.15 + 0.7 * t)) ** squash
        z = height * (0.1 + 0.8 * t)
        rows.append([(ring_r * (1 + 0.08 * rnd.uniform(-1, 1)) * math.cos(2 * math.pi * (i + 0.5 * k) / sides),
                      ring_r * (1 + 0.08 * rnd.uniform(-1, 1)) * math.sin(2 * math.pi * (i + 0.5 * k) / sides), z)
                     for i in range(sides)])
    bottom, top = (0.0, 0.0, 0.0), (0.0, 0.0, height)
    for i in range(sides):
        j = (i + 1) % sides
        section.triangle(bottom, rows[0][j], rows[0][i])
        section.triangle(top, rows[-1][i], rows[-1][j])
        for k in range(rings):
            a, b, c, d = rows[k][i], rows[k][j], rows[k + 1][j], rows[k + 1][i]
            section.quad(a, b, c, d)


def cone(section, radius, height, sides=8):
    ring = [(radius * math.cos(2 * math.pi * i / sides), radius * math.sin(2 * math.pi * i / sides), 0.0)
            for i in range(sides)]
    for i in range(sides):
        j = (i + 1) % sides
        section.triangle((0, 0, height), ring[i], ring[j])
        section.triangle((0, 0, 0), ring[j], ring[i])


def write_kit():
    # Roofs: 100 x 100 at the foot, 100 high, their foot on z = 0 (placed on the walls' top).
    gable_roof, gable_end = Section(mat("MI_Roof_Ziegel")), Section(mat("MI_Facade_Putz"))
    e = 8.0  # eaves
    a, b = (-50 - e, -50 - e, -5), (50 + e, -50 - e, -5)
    c, d = (50 + e, 50 + e, -5), (-50 - e, 50 + e, -5)
    r0, r1_ = (-50 - e, 0, 100), (50 + e, 0, 100)
    gable_roof.quad(a, b, r1_, r0)
    gable_roof.quad(c, d, r0, r1_)
    gable_roof.quad(a, d, c, b)
    gable_end.triangle((-50, -50, 0), (-50, 0, 100), (-50, 50, 0))
    gable_end.triangle((50, 50, 0), (50, 0, 100), (50, -50, 0))
    write_mesh(KIT, "SM_Kit_RoofGable", [gable_roof, gable_end])
    hip = Section(mat("MI_Roof_Ziegel"))
    ridge0, ridge1 = (-20, 0, 100), (20, 0, 100)
    hip.quad(a, b, ridge1, ridge0)
    hip.quad(c, d, ridge0, ridge1)
    hip.triangle(b, c, ridge1)
    hip.triangle(d, a, ridge0)
    hip.quad(a, d, c, b)
    write_mesh(KIT, "SM_Kit_RoofHip", [hip])
    # Crowns: about 100 across and 100 high, their foot at the origin.
    for name, shape, seed in (("SM_Kit_CrownA", "round", 1), ("SM_Kit_CrownB", "cone", 2),
                              ("SM_Kit_CrownC", "low", 3)):
        s = Section(mat("M_Conifer" if shape == "cone" else "M_Leaves"))
        if shape == "cone":
            cone(s, 50, 100)
        else:
            blob(s, 50, 100, squash=0.7 if shape == "low" else 1.0, seed=seed)
        write_mesh(KIT, name, [s])
    # Lamp arm: from the top of an 8 m pole out along +x, with its lamp.
    arm, head = Section(mat("M_Metal")), Section("/Game/City/MI_LampHead")
    arm.box((60, 0, 0), (130, 10, 10))
    arm.box((0, 0, -10), (16, 16, 30))
    head.box((120, 0, -8), (60, 26, 10))
    write_mesh(KIT, "SM_Kit_LampArm", [arm, head])
    # A concrete barrier piece 10 m long, 1 m high (the shore), and a guard rail piece of 10 m.
    barrier = Section(mat("M_Wall"))
    barrier.box((0, 0, 50), (1000, 50, 100))
    write_mesh(KIT, "SM_Kit_Barrier", [barrier], collide_complex=True)
    rail = Section(mat("M_Metal"))
    rail.box((0, 0, 65), (1000, 12, 30))
    for x in range(-450, 500, 150):
        rail.box((x, 0, 30), (10, 10, 60))
    write_mesh(KIT, "SM_Kit_Rail", [rail], collide_complex=True)
    # A breakwater block 10 m x 10 m x 10 m with its foot on the seabed, and a small boat.
    mole = Section(mat("MI_Concrete"))
    mole.box((0, 0, 500), (1000, 1000, 1000))
    write_mesh(KIT, "SM_Kit_Mole", [mole], collide_complex=True)
    hull, cabin = Section(mat("M_Hull")), Section(mat("M_Metal"))
    hull.box((0, 0, 40), (800, 260, 120))
    hull.quad((400, -130, -20), (400, 130, -20), (520, 0, 100), (520, 0, 100))
    cabin.box((-100, 0, 160), (300, 200, 120))
    write_mesh(KIT, "SM_Kit_Boat", [hull, cabin])


# ---------------------------------------------------------------- geometry helpers

def smooth(t):
    t = min(1.0, max(0.0, t))
    return t * t * (3 - 2 * t)


def seg_dist(p, a, b):
    """Distance in the plane from p to segment ab, and the fraction along it."""
    dx, dy = b[0] - a[0], b[1] - a[1]
    ll = dx * dx + dy * dy
    t = 0.0 if ll < 1e-9 else max(0.0, min(1.0, ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / ll))
    x, y = a[0] + t * dx, a[1] + t * dy
    return math.hypot(p[0] - x, p[1] - y), t


def polyline_length(points):
    return sum(math.hypot(points[i + 1][0] - points[i][0], points[i + 1][1] - points[i][1])
               for i in range(len(points) - 1))


def resample(points, step):
    """Points every `step` along a polyline (its end kept)."""
    out = [points[0]]
    carry = 0.0
    for i in range(len(points) - 1):
        a, b = points[i], points[i + 1]
        length = math.hypot(b[0] - a[0], b[1] - a[1])
        s = step - carry
        while s < length:
            t = s / length
            out.append(tuple(a[k] + t * (b[k] - a[k]) for k in range(len(a))))
            s += step
        carry = length - (s - step)
    if math.hypot(out[-1][0] - points[-1][0], out[-1][1] - points[-1][1]) > step * 0.3:
        out.append(points[-1])
    else:
        out[-1] = points[-1]
    return out


class Island:
    """An island of land at LAND whose coast lies at radius R(theta) around its centre."""

    def __init__(self, cx, cy, radius, wobble, phase, hill=None):
        self.cx, self.cy, self.radius, self.wobble, self.phase = cx, cy, radius, wobble, phase
        self.hill = hill  # (x, y, plateau radius, foot radius, height)

    def coast(self, theta):
        return self.radius * (1 + self.wobble * math.sin(3 * theta + self.phase) +
                              0.5 * self.wobble * math.sin(7 * theta + 2 * self.phase))

    def inland(self, x, y):
        """Distance inland from the coast (negative at sea), approximately."""
        dx, dy = x - self.cx, y - self.cy
        return self.coast(math.atan2(dy, dx)) - math.hypot(dx, dy)

    def coast_point(self, theta, inset=0.0):
        r = self.coast(theta) - inset
        return (self.cx + r * math.cos(theta), self.cy + r * math.sin(theta))

    def hill_height(self, x, y):
        if not self.hill:
            return 0.0
        hx, hy, plateau, foot, height = self.hill
        r = math.hypot(x - hx, y - hy)
        if r <= plateau:
            return height
        if r >= foot:
            return 0.0
        return height * (0.5 + 0.5 * math.cos(math.pi * (r - plateau) / (foot - plateau)))


class City:
    def __init__(self, name, display, islands):
        self.name, self.display, self.islands = name, display, islands
        self.roads = []  # dicts: points (x, y, z), width, lanes, speed, cls, bridge
        self.junctions = []
        self.buildings = []
        self.parts = []
        self.part_meshes = []
        self.props = []
        self.spawns = []
        self.pillars = []
        self.occupied = []  # (x, y, radius) kept clear of new buildings and trees
        self.rnd = random.Random(name)

    # -- terrain
    def natural(self, x, y):
        best = SEABED
        for island in self.islands:
            d = island.inland(x, y)
            if d >= 40 * 100:
                h = LAND
            elif d <= -60 * 100:
                h = SEABED
            else:
                h = SEABED + (LAND - SEABED) * smooth((d + 6000) / 10000)
            h += island.hill_height(x, y) * smooth(d / 8000)
            best = max(best, h)
        return best

    def ground(self, x, y):
        """The terrain with the road corridors cut down to just below the decks."""
        h = self.natural(x, y)
        if h <= SEABED + 1:
            return h
        for road in self.roads:
            if road.get("bridge"):
                continue
            pts = road["points"]
            reach = road["width"] / 2 + 2600
            for i in range(len(pts) - 1):
                a, b = pts[i], pts[i + 1]
                if (min(a[0], b[0]) - reach > x or max(a[0], b[0]) + reach < x or
                        min(a[1], b[1]) - reach > y or max(a[1], b[1]) + reach < y):
                    continue
                d, t = seg_dist((x, y), a, b)
                z = a[2] + t * (b[2] - a[2]) - 25
                if d < reach and z < h:
                    cut = z + (h - z) * smooth((d - road["width"] / 2 - 1800) / 800)
                    h = min(h, cut)
        return h

    def on_land(self, x, y, margin=0.0):
        return any(island.inland(x, y) > margin for island in self.islands)

    # -- roads
    def road(self, points, width=800, lanes=1, speed=50, cls=2, lift=None, bridge=False):
        pts = []
        for i, p in enumerate(points):
            z = p[2] if len(p) > 2 else (lift(i, len(points)) if lift else self.natural(p[0], p[1]))
            pts.append((r1(p[0]), r1(p[1]), r1(z)))
        self.roads.append({"points": pts, "width": width, "lanes": lanes, "speed": speed, "cls": cls,
                           "bridge": bridge})
        for p in pts[::2]:
            self.occupied.append((p[0], p[1], width / 2 + 300))
        return pts

    def junction(self, p, radius=1000):
        self.junctions.append({"pos": [r1(p[0]), r1(p[1]), r1(p[2] if len(p) > 2 else LAND)], "radius": radius})

    def clear(self, x, y, radius):
        for ox, oy, orad in self.occupied:
            if (x - ox) ** 2 + (y - oy) ** 2 < (radius + orad) ** 2:
                return False
        return True

    # -- placements
    def part(self, mesh, x, y, z, yaw=0.0, scale=(1, 1, 1), colour=None):
        index = [m["name"] for m in self.part_meshes].index(mesh)
        entry = [index, r1(x), r1(y), r1(z), r1(yaw), round(scale[0], 4), round(scale[1], 4), round(scale[2], 4)]
        if colour:
            entry += [round(c, 3) for c in colour]
        self.parts.append(entry)

    def building(self, x, y, sx, sy, sz, yaw, facade, tint, roof="", roof_mat="", roof_h=0, floors=3,
                 shop=False, shutters=False):
        radius = math.hypot(sx, sy) / 2
        if (not self.clear(x, y, radius) or not self.on_land(x, y, 3000) or
                self.on_road((x, y), None, min(sx, sy) / 2 + 100)):
            return False
        c, s = math.cos(math.radians(yaw)), math.sin(math.radians(yaw))
        corners = [(x + u * c - v * s, y + u * s + v * c) for u in (-sx / 2, sx / 2) for v in (-sy / 2, sy / 2)]
        base = min(self.ground(px, py) for px, py in corners + [(x, y)]) - 30
        entry = {"pos": [r1(x), r1(y), r1(base)], "size": [r1(sx), r1(sy), r1(sz + 30)], "yaw": r1(yaw),
                 "facade": facade, "tint": [round(t, 3) for t in tint], "floors": floors}
        if roof:
            entry.update({"roof": roof, "roofMat": roof_mat, "roofH": r1(roof_h)})
        if shop:
            entry["shop"] = True
        if shutters:
            entry["shutters"] = True
        self.buildings.append(entry)
        self.occupied.append((x, y, radius))
        return True

    def tree(self, x, y, scale=1.0, variant=0):
        if not self.clear(x, y, 250) or not self.on_land(x, y, 3500) or self.on_road((x, y), None, 400):
            return
        self.props.append({"pos": [r1(x), r1(y), r1(self.ground(x, y))], "kind": "tree",
                           "yaw": r1(self.rnd.uniform(0, 360)), "scale": round(scale, 2), "variant": variant})
        self.occupied.append((x, y, 200))

    def lamps_along(self, pts, width, spacing=4000):
        for p, q in self.samples(pts, spacing):
            dx, dy = q
            for side in (-1, 1):
                x, y = p[0] - dy * side * (width / 2 + 150), p[1] + dx * side * (width / 2 + 150)
                # The arm reaches out over the road.
                yaw = math.degrees(math.atan2(-dx * side, dy * side))
                # Not where another road joins: the pole would stand on its roadway.
                if self.on_land(x, y, 2500) and not self.on_roadway((x, y), p[2], 100):
                    self.props.append({"pos": [r1(x), r1(y), r1(p[2])], "kind": "lamp", "yaw": r1(yaw)})

    def samples(self, pts, spacing, start=None):
        """(point, unit direction) every `spacing` along a polyline."""
        out = []
        s = spacing / 2 if start is None else start
        walked = 0.0
        for i in range(len(pts) - 1):
            a, b = pts[i], pts[i + 1]
            length = math.hypot(b[0] - a[0], b[1] - a[1])
            if length < 1e-6:
                continue
            d = ((b[0] - a[0]) / length, (b[1] - a[1]) / length)
            while s <= walked + length:
                t = (s - walked) / length
                out.append(((a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])), d))
                s += spacing
            walked += length
        return out

    def row_houses(self, pts, width, facade, depth, height_range, roof, setback=300, gap=0, floors=(3, 4),
                   tints=((0.8, 0.7, 0.55),), spacing=(900, 1300), sides=(-1, 1), roof_mat="Ziegel", shop=False):
        for side in sides:
            s = 800.0
            total = polyline_length(pts)
            while s < total - 800:
                w = self.rnd.uniform(*spacing)
                found = self.samples(pts, 1e12, start=s + w / 2)
                if not found:
                    break
                p, d = found[0]
                off = width / 2 + setback + depth / 2
                x, y = p[0] - d[1] * side * off, p[1] + d[0] * side * off
                h = self.rnd.uniform(*height_range)
                yaw = math.degrees(math.atan2(d[1], d[0]))
                fl = self.rnd.randint(*floors)
                tint = self.rnd.choice(tints)
                tint = tuple(min(1.0, max(0.0, t + self.rnd.uniform(-0.06, 0.06))) for t in tint)
                self.building(x, y, w - gap, depth, h, yaw, facade, tint, roof, roof_mat,
                              self.rnd.uniform(250, 450) if roof else 0, fl, shop=shop and self.rnd.random() < 0.4,
                              shutters=self.rnd.random() < 0.3)
                s += w
        return

    # -- meshes
    def deck_mesh(self):
        asphalt, lines, walls = Section(mat("M_RoadAsphalt")), Section(mat("M_RoadLine")), Section(mat("M_Wall"))
        for road in self.roads:
            self.ribbon(road, asphalt, lines, walls)
        for j in self.junctions:
            x, y, z = j["pos"]
            r = j["radius"]
            n = 16
            ring = [(x + r * math.cos(2 * math.pi * i / n), y + r * math.sin(2 * math.pi * i / n), z + DECK - 0.5)
                    for i in range(n)]
            for i in range(n):
                asphalt.triangle((x, y, z + DECK - 0.5), ring[i], ring[(i + 1) % n])
        return [asphalt, lines, walls]

    def ribbon(self, road, asphalt, lines, walls):
        pts = road["points"]
        hw = road["width"] / 2
        n = len(pts)
        left, right = [], []
        for i in range(n):
            a = pts[max(0, i - 1)]
            b = pts[min(n - 1, i + 1)]
            dx, dy = b[0] - a[0], b[1] - a[1]
            ll = math.hypot(dx, dy) or 1.0
            nx, ny = -dy / ll, dx / ll
            z = pts[i][2] + DECK
            left.append((pts[i][0] + nx * hw, pts[i][1] + ny * hw, z))
            right.append((pts[i][0] - nx * hw, pts[i][1] - ny * hw, z))
        for i in range(n - 1):
            asphalt.quad(right[i], right[i + 1], left[i + 1], left[i])
            for edge in (left, right):
                a, b = edge[i], edge[i + 1]
                ga = self.skirt_bottom(road, a)
                gb = self.skirt_bottom(road, b)
                outward = edge is left
                quad = (a, b, (b[0], b[1], gb), (a[0], a[1], ga))
                if outward:
                    walls.quad(*quad)
                else:
                    walls.quad(quad[1], quad[0], quad[3], quad[2])
        self.markings(road, lines)

    def skirt_bottom(self, road, p):
        g = self.natural(p[0], p[1])
        if p[2] - g > 600:
            return p[2] - 150
        return max(SEABED, g - 60)

    def near_junction(self, p):
        for j in self.junctions:
            if math.hypot(p[0] - j["pos"][0], p[1] - j["pos"][1]) < j["radius"] + 200:
                return True
        return False

    def markings(self, road, lines):
        pts = road["points"]
        hw = road["width"] / 2
        dash, gap, lw = 300.0, 600.0, 12.0
        length = polyline_length(pts)
        offsets = [(0.0, True)] if road["cls"] != 0 else [(-30.0, False), (30.0, False)]
        offsets += [(hw - 40, False), (-(hw - 40), False)]
        if road["cls"] == 0:
            offsets += [(hw / 2, True), (-hw / 2, True)]
        step = 800.0
        for offset, dashed in offsets:
            s = 0.0
            while s < length - 1:
                e = min(length, s + (dash if dashed else step))
                pa = self.samples(pts, 1e12, start=s)
                pb = self.samples(pts, 1e12, start=e - 0.01)
                if pa and pb and not self.near_junction(pa[0][0]) and not self.near_junction(pb[0][0]):
                    (a, da), (b, db) = pa[0], pb[0]
                    quad = []
                    for p, d, o in ((a, da, offset - lw / 2), (b, db, offset - lw / 2), (b, db, offset + lw / 2),
                                    (a, da, offset + lw / 2)):
                        quad.append((p[0] - d[1] * o, p[1] + d[0] * o, p[2] + DECK + 1.5))
                    lines.quad(*quad)
                s = e + (gap if dashed else 0.0)

    def terrain_mesh(self, x0, y0, x1, y1, cell):
        grass, sand, rock = Section(mat("M_Terrain")), Section(mat("M_Sand")), Section(mat("M_Rock"))
        nx, ny = int((x1 - x0) / cell) + 1, int((y1 - y0) / cell) + 1
        heights = {}

        def h(i, j):
            key = (i, j)
            if key not in heights:
                heights[key] = self.ground(x0 + i * cell, y0 + j * cell)
            return heights[key]

        for i in range(nx - 1):
            for j in range(ny - 1):
                corners = [(i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1)]
                xs = [x0 + a * cell for a, _ in corners]
                ys = [y0 + b * cell for _, b in corners]
                zs = [h(a, b) for a, b in corners]
                if max(zs) <= SEABED + 1:
                    continue
                p = [(xs[k], ys[k], zs[k]) for k in range(4)]
                mx, my = (xs[0] + xs[2]) / 2, (ys[0] + ys[2]) / 2
                top = self.natural(mx, my)
                section = sand if top < LAND - 20 else (rock if top > LAND + 3800 else grass)
                section.triangle(p[0], p[1], p[2])
                section.triangle(p[0], p[2], p[3])
        return [grass, sand, rock]

    def shore_barrier(self, island, inset=2500, piece=1000):
        steps = int(2 * math.pi * island.radius / piece) + 1
        pts = [island.coast_point(2 * math.pi * k / steps, inset) for k in range(steps + 1)]
        for k in range(steps):
            a, b = pts[k], pts[k + 1]
            mx, my = (a[0] + b[0]) / 2, (a[1] + b[1]) / 2
            length = math.hypot(b[0] - a[0], b[1] - a[1])
            if self.on_road((mx, my), None, 600) or any(
                    self.on_roadway((a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])), None, 300)
                    for t in (0.0, 0.25, 0.75, 1.0)):
                continue
            self.part("SM_Kit_Barrier", mx, my, self.natural(mx, my) - 20,
                      math.degrees(math.atan2(b[1] - a[1], b[0] - a[0])), (length / 1000 + 0.02, 1, 1))

    def on_junction(self, p, z, clearance):
        for j in self.junctions:
            jx, jy, jz = j["pos"]
            if (z is None or abs(jz - z) < 300) and math.hypot(p[0] - jx, p[1] - jy) < j["radius"] + clearance:
                return True
        return False

    def on_roadway(self, p, z, clearance):
        """Whether the plane point p lies on a road's or junction's surface (widened by clearance) whose
        height there is within 3 m of z (any height when z is None), so rails on a bridge may pass
        over the road below."""
        return self.on_junction(p, z, clearance) or self.on_road(p, z, clearance)

    def on_road(self, p, z, clearance):
        for road in self.roads:
            pts = road["points"]
            reach = road["width"] / 2 + clearance
            for i in range(len(pts) - 1):
                a, b = pts[i], pts[i + 1]
                if (min(a[0], b[0]) - reach > p[0] or max(a[0], b[0]) + reach < p[0] or
                        min(a[1], b[1]) - reach > p[1] or max(a[1], b[1]) + reach < p[1]):
                    continue
                dist, t = seg_dist(p, a, b)
                if dist < reach and (z is None or abs(a[2] + t * (b[2] - a[2]) - z) < 300):
                    return True
        return False

    def rails_over_water(self, piece=1020, clearance=30):
        """Guard rails along every road edge that is not above land (bridges, piers, beach crossings).
        A piece is straight, so at a bend, a junction or where another road joins it could reach into
        a roadway: it moves outward a little on a bend and is left out where it would still stand on
        a road, so no rail ever crosses a drivable surface."""
        for road in self.roads:
            pts = road["points"]
            for p, d in self.samples(pts, 1000):
                for side in (-1, 1):
                    for hw in (road["width"] / 2 + 40, road["width"] / 2 + 90, road["width"] / 2 + 160):
                        x, y = p[0] - d[1] * side * hw, p[1] + d[0] * side * hw
                        if not (self.natural(x, y) < LAND - 40 or p[2] - self.natural(x, y) > 150):
                            break
                        ends = [(x + d[0] * piece * t, y + d[1] * piece * t) for t in (-0.5, -0.25, 0.0, 0.25, 0.5)]
                        if not any(self.on_roadway(q, p[2], clearance) for q in ends):
                            self.part("SM_Kit_Rail", x, y, p[2] + DECK, math.degrees(math.atan2(d[1], d[0])),
                                      (piece / 1000, 1, 1))
                            break

    def pillars_under_bridges(self):
        for road in self.roads:
            if not road.get("bridge"):
                continue
            for p, d in self.samples(road["points"], 5000):
                g = self.natural(p[0], p[1])
                if p[2] - g > 600:
                    self.pillars.append({"pos": [r1(p[0]), r1(p[1]), r1(g - 50)], "height": r1(p[2] - g + 40),
                                         "width": road["width"] * 0.8,
                                         "yaw": r1(math.degrees(math.atan2(d[1], d[0])))})

    def land_quads(self, step=5000):
        quads = []
        for island in self.islands:
            r = island.radius * (1 + 1.5 * island.wobble)
            y = island.cy - r
            while y < island.cy + r:
                xs = [island.cx + island.radius * 2 * (k / 200.0 - 0.5) * (1 + 1.5 * island.wobble)
                      for k in range(201)]
                inside = [x for x in xs if island.inland(x, y + step / 2) > 0]
                if inside:
                    quads.append([r1(min(inside)), r1(y), r1(max(inside)), r1(y + step)])
                y += step
        return quads

    def write(self, kit_meshes, bounds, cell):
        name = self.name
        write_mesh(KIT, "SM_%s_Terrain" % name, self.terrain_mesh(*bounds, cell), collide_complex=True)
        write_mesh(KIT, "SM_%s_Roads" % name, self.deck_mesh(), collide_complex=True)
        # The terrain and the road decks stand once each at the origin.
        self.part("SM_%s_Terrain" % name, 0, 0, 0)
        self.part("SM_%s_Roads" % name, 0, 0, 0)
        doc = {
            "name": self.display,
            "roads": [{"points": [list(p) for p in r["points"]], "width": r["width"], "lanes": r["lanes"],
                       "speed": r["speed"], "cls": r["cls"]} for r in self.roads],
            "junctions": self.junctions,
            "landQuads": self.land_quads(),
            "buildings": self.buildings,
            "partMeshes": self.part_meshes,
            "parts": self.parts,
            "pillars": self.pillars,
            "props": self.props,
            "spawns": self.spawns,
        }
        path = os.path.join(WORLD, "Cities", name + ".json")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write("{\n")
            items = list(doc.items())
            for k, (key, value) in enumerate(items):
                if isinstance(value, list):
                    f.write('  "%s": [\n' % key)
                    for i, v in enumerate(value):
                        f.write("    " + json.dumps(v, ensure_ascii=False) + ("," if i + 1 < len(value) else "") + "\n")
                    f.write("  ]")
                else:
                    f.write('  "%s": %s' % (key, json.dumps(value, ensure_ascii=False)))
                f.write(",\n" if k + 1 < len(items) else "\n")
            f.write("}\n")

    def declare_parts(self):
        name = self.name
        self.part_meshes = [
            {"name": "SM_%s_Terrain" % name, "collide": True, "shadow": False},
            {"name": "SM_%s_Roads" % name, "collide": True, "shadow": False},
            {"name": "SM_Kit_Barrier", "collide": True, "shadow": True, "cull": 60000},
            {"name": "SM_Kit_Rail", "collide": True, "shadow": True, "cull": 60000},
            {"name": "SM_Kit_Mole", "collide": True, "shadow": True},
            {"name": "SM_Kit_Boat", "collide": False, "shadow": True, "cull": 80000},
        ]

    def spawn(self, name, road_points, s, side=1, height=60):
        """A spawn on the right-hand lane of a road, `s` along it, facing its direction (side -1: the
        other lane, facing the other way)."""
        p, d = self.samples(road_points, 1e12, start=s)[0]
        if side < 0:
            d = (-d[0], -d[1])
        # Traffic keeps right: the right of a heading (dx, dy) is (-dy, dx) in these axes.
        x, y = p[0] - d[1] * 225, p[1] + d[0] * 225
        self.spawns.append({"name": name, "pos": [r1(x), r1(y), r1(p[2] + DECK + height)],
                            "yaw": r1(math.degrees(math.atan2(d[1], d[0])))})


def closed_ring(island, inset, count):
    pts = [island.coast_point(2 * math.pi * k / count, inset) for k in range(count)]
    return pts + [pts[0]]


def wiggle(a, b, amplitude, waves, count=16):
    dx, dy = b[0] - a[0], b[1] - a[1]
    ll = math.hypot(dx, dy)
    nx, ny = -dy / ll, dx / ll
    out = []
    for k in range(count + 1):
        t = k / count
        w = amplitude * math.sin(math.pi * waves * t)
        out.append((a[0] + t * dx + nx * w, a[1] + t * dy + ny * w))
    return out


def nearest_on(pts, p):
    best, best_d = None, 1e18
    for i in range(len(pts) - 1):
        d, t = seg_dist(p, pts[i], pts[i + 1])
        if d < best_d:
            a, b = pts[i], pts[i + 1]
            best_d, best = d, (a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]))
    return best


def first_crossing(pts, other):
    """(i, point) where the polyline pts first crosses the polyline other, on its segment i; None."""
    for i in range(len(pts) - 1):
        (ax, ay), (bx, by) = pts[i][:2], pts[i + 1][:2]
        for k in range(len(other) - 1):
            (cx, cy), (dx, dy) = other[k][:2], other[k + 1][:2]
            den = (bx - ax) * (dy - cy) - (by - ay) * (dx - cx)
            if abs(den) < 1e-9:
                continue
            t = ((cx - ax) * (dy - cy) - (cy - ay) * (dx - cx)) / den
            u = ((cx - ax) * (by - ay) - (cy - ay) * (bx - ax)) / den
            if 0 <= t <= 1 and 0 <= u <= 1:
                return i, (ax + t * (bx - ax), ay + t * (by - ay))
    return None


# ---------------------------------------------------------------- Harbor

def harbor():
    island = Island(0, 0, 100000, 0.06, 0.5, hill=(42000, 40000, 7000, 33000, 4500))
    city = City("Harbor", "Hafenstadt", [island])
    city.declare_parts()
    rnd = city.rnd

    # The coastal road round the island, 70 m inside the coast.
    coast = city.road(closed_ring(island, 7000, 96), width=900, lanes=1, speed=70, cls=3)
    south = nearest_on(coast, (0, -100000))
    north = nearest_on(coast, (0, 100000))
    west = nearest_on(coast, (-100000, 0))
    east = nearest_on(coast, (100000, 0))
    centre = (0.0, 0.0)

    # The main street north-south and the cross street, meeting at the market square.
    city.road([south, (0, -30000), centre], width=1200, lanes=1, speed=50, cls=1)
    city.road([centre, (0, 30000), north], width=1200, lanes=1, speed=50, cls=1)
    city.road([west, (-30000, 2000), centre], width=1000, lanes=1, speed=50, cls=1)
    east_end = (16000, 0)
    city.road([centre, east_end], width=1000, lanes=1, speed=50, cls=1)
    city.junction(centre, 1400)
    for p in (south, north, west):
        city.junction(p, 1000)

    # The harbour: a pier road from the coastal road out along the quay and back.
    sx = island.coast_point(-math.pi / 2)[1]
    quay_y = sx - 2500
    pier = [nearest_on(coast, (-16000, sx)), (-14000, quay_y), (14000, quay_y), nearest_on(coast, (16000, sx))]
    hafen = city.road(resample(pier, 2500), width=900, lanes=1, speed=30, cls=2, lift=lambda i, n: LAND)
    city.junction(pier[0], 1000)
    city.junction(pier[-1], 1000)
    for x in (-20000, 20000):
        for k in range(12):
            city.part("SM_Kit_Mole", x, quay_y - 1500 - k * 1000, SEABED, 0, (1.2, 1.0, (LAND - SEABED + 150) / 1000))
    for k, x in enumerate((-9000, -3000, 4000, 10000)):
        city.part("SM_Kit_Boat", x, quay_y - 3500 - 800 * (k % 2), -70, 180 if k % 2 else 0)

    # The old town: winding lanes between the harbour and the main street.
    old_lanes = []
    for k, (a, b) in enumerate([((-60000, -55000), (0, -45000)), ((-70000, -30000), (0, -20000)),
                                ((-45000, -70000), (-40000, -10000))]):
        pts = wiggle(a, b, 2500 + 800 * k, 2 + k)
        if k == 2:
            pts = [nearest_on(coast, (-47000, -90000))] + pts[1:] + [(-30500, 2000)]
        else:
            pts[0] = nearest_on(coast, a) if math.hypot(*a) > 80000 else pts[0]
        old_lanes.append(city.road(pts, width=650, lanes=1, speed=30, cls=2))
    # Lanes that start inside the town begin on the third lane, where they cross it: the points before
    # the crossing are dropped. (Moving only the first point onto the third lane left the lane running
    # out past it and turning back in a hairpin no car can take.)
    # The row houses keep their places along the lanes as first laid out (from the third lane's nearest
    # point), so the town's random draws, and everything placed after them, stay as they were.
    house_lines = []
    for pts in old_lanes[:2]:
        start = nearest_on(old_lanes[2], pts[0])
        house_lines.append([(r1(start[0]), r1(start[1]), LAND)] + pts[1:])
        hit = first_crossing(pts, old_lanes[2])
        if hit:
            i, start = hit
            pts[:i + 1] = [(r1(start[0]), r1(start[1]), LAND)]
        else:
            start = nearest_on(old_lanes[2], pts[0])
            pts[0] = (r1(start[0]), r1(start[1]), LAND)
    for pts in old_lanes:
        city.junction(pts[-1], 900)
    for pts in house_lines + old_lanes[2:]:
        city.row_houses(pts, 650, "Altbau", 1000, (900, 1400), "gable", setback=250, gap=20,
                        tints=((0.85, 0.72, 0.5), (0.78, 0.55, 0.45), (0.9, 0.85, 0.7), (0.6, 0.65, 0.75)),
                        spacing=(700, 1100), shop=True)

    # Residential streets in the north-west and their houses.
    streets = []
    for k, y in enumerate((25000, 45000, 65000)):
        a = (-nearest_x(island, y, 7000), y)
        pts = [nearest_on(coast, (-100000, y)), (-20000, y), (0, y)]
        streets.append(city.road(pts, width=800, lanes=1, speed=40, cls=2))
        city.junction((0, y), 900)
    for pts in streets:
        city.row_houses(pts, 800, "Putz", 1000, (600, 800), "hip", setback=600, gap=500, floors=(2, 2),
                        tints=((0.9, 0.88, 0.8), (0.85, 0.8, 0.65), (0.75, 0.8, 0.7)), spacing=(1400, 1900),
                        roof_mat="Schiefer")

    # The town centre around the square.
    for k in range(24):
        ang = 2 * math.pi * k / 24
        r = rnd.uniform(3500, 12000)
        x, y = r * math.cos(ang), r * math.sin(ang)
        city.building(x, y, rnd.uniform(1400, 2200), rnd.uniform(1400, 2000), rnd.uniform(1500, 2600),
                      math.degrees(ang), "Klinker", (0.7, 0.4, 0.32), "", "", 0, 6, shop=True)

    # The hill: the Bergstraße climbs round it to the villas on its top.
    hx, hy = 42000, 40000
    spiral = []
    turns = 1.6
    for k in range(97):
        t = k / 96
        ang = math.radians(200) + 2 * math.pi * turns * t
        r = 30000 - 23000 * t
        spiral.append((hx + r * math.cos(ang), hy + r * math.sin(ang)))
    spiral = [east_end] + spiral
    berg = city.road(spiral, width=800, lanes=1, speed=40, cls=2)
    city.junction(east_end, 1000)
    top = city.road(closed_ring(Island(hx, hy, 4500, 0.0, 0.0), 0, 24), width=700, lanes=1, speed=30, cls=2)
    for k in range(8):
        ang = 2 * math.pi * k / 8 + 0.3
        for r in (1800, 7500):
            city.building(hx + r * math.cos(ang), hy + r * math.sin(ang), rnd.uniform(1400, 1900),
                          rnd.uniform(1200, 1600), rnd.uniform(650, 800), math.degrees(ang), "Villa",
                          (0.95, 0.93, 0.88), "hip", "Ziegel", 350, 2)
    for p, d in city.samples(berg, 6000):
        side = 1 if rnd.random() < 0.5 else -1
        x, y = p[0] - d[1] * side * 2200, p[1] + d[0] * side * 2200
        city.building(x, y, 1500, 1300, 700, math.degrees(math.atan2(d[1], d[0])), "Villa", (0.92, 0.9, 0.82),
                      "hip", "Ziegel", 320, 2)

    # The beach in the west: open sand with a few palms (conifer crowns stand in), then trees all over.
    lamps = [(coast, 900), (city.roads[1]["points"], 1200), (city.roads[2]["points"], 1200)]
    for pts, w in lamps:
        city.lamps_along(pts, w, 5000)
    for k in range(900):
        x, y = rnd.uniform(-95000, 95000), rnd.uniform(-95000, 95000)
        if island.inland(x, y) > 9000:
            city.tree(x, y, rnd.uniform(0.8, 1.4), rnd.choice((0, 0, 1, 2)))
    for k in range(150):
        x, y = rnd.uniform(-95000, 95000), rnd.uniform(-95000, 95000)
        if island.inland(x, y) > 9000 and city.clear(x, y, 200):
            city.props.append({"pos": [r1(x), r1(y), r1(city.ground(x, y))], "kind": "bush",
                               "scale": round(rnd.uniform(0.6, 1.1), 2), "variant": rnd.choice((0, 2))})

    city.shore_barrier(island)
    city.rails_over_water()

    city.spawn("Hafen", hafen, 3500)
    city.spawn("Altstadt", old_lanes[1], 3000)
    city.spawn("Bergstraße", berg, 9000)
    city.spawn("Küstenstraße", coast, 20000)
    city.write(None, (-115000, -115000, 115000, 115000), 2000)
    return city


def nearest_x(island, y, inset):
    return island.coast(math.pi) - inset


def main():
    write_materials()
    write_kit()
    harbor()
    islands()


def islands():
    centre = Island(0, 0, 45000, 0.05, 0.3)
    west = Island(-150000, 20000, 40000, 0.07, 1.1)
    east = Island(150000, -10000, 42000, 0.05, 2.0)
    north = Island(20000, 150000, 38000, 0.04, 0.7, hill=(20000, 150000, 6000, 30000, 3500))
    south = Island(-20000, -140000, 30000, 0.08, 2.6)
    all_islands = [centre, west, east, north, south]
    city = City("Islands", "Inselstadt", all_islands)
    city.declare_parts()
    rnd = city.rnd

    rings = {}
    for key, island, width, cls in (("C", centre, 1200, 1), ("W", west, 850, 3), ("E", east, 850, 3),
                                    ("N", north, 850, 3), ("S", south, 800, 3)):
        rings[key] = city.road(closed_ring(island, 6000, 72), width=width, lanes=1, speed=50 if key == "C" else 60,
                               cls=cls)

    def towards(key, island, x, y):
        return nearest_on(rings[key], (island.cx + (x - island.cx) * 10, island.cy + (y - island.cy) * 10))

    # Long bridges from the centre to each island, arched over the water.
    bridges = {}
    for key, island in (("W", west), ("E", east), ("N", north), ("S", south)):
        a = towards("C", centre, island.cx, island.cy)
        b = towards(key, island, centre.cx, centre.cy)
        pts = resample([a, b], 2500)
        bridges[key] = city.road(pts, width=900, lanes=1, speed=70, cls=1, bridge=True,
                                 lift=lambda i, n: LAND + 1200 * math.sin(math.pi * i / (n - 1)))
        city.junction(a, 1100)
        city.junction(b, 1100)

    # The expressway over the sea south of the centre, from the old town to the east island.
    a = towards("W", west, -100000, -60000)
    b = towards("E", east, 100000, -70000)
    path = resample([a, (-95000, -62000), (-45000, -82000), (0, -86000), (45000, -82000), (95000, -62000), b], 2500)
    length = polyline_length(path)
    walked = [0.0]
    for i in range(1, len(path)):
        walked.append(walked[-1] + math.hypot(path[i][0] - path[i - 1][0], path[i][1] - path[i - 1][1]))
    express = city.road(path, width=2000, lanes=2, speed=100, cls=0, bridge=True,
                        lift=lambda i, n: LAND + 900 * smooth(min(walked[i], length - walked[i]) / 20000))
    city.junction(a, 1400)
    city.junction(b, 1400)
    # The median ends before the junctions at the ends: there it would stand across the roads that meet.
    for p, d in city.samples(express, 1000):
        if not any(city.on_junction((p[0] + d[0] * 510 * t, p[1] + d[1] * 510 * t), p[2], 100) for t in (-1, 1)):
            city.part("SM_Kit_Barrier", p[0], p[1], p[2] + DECK, math.degrees(math.atan2(d[1], d[0])),
                      (1.02, 0.6, 0.8))

    # The centre: four avenues meeting at the middle, towers between them.
    mid = (0.0, 0.0)
    avenues = []
    for x, y in ((0, -1), (0, 1), (-1, 0), (1, 0)):
        end = towards("C", centre, x * 1000, y * 1000)
        avenues.append(city.road([end, mid], width=1400, lanes=1, speed=50, cls=1))
        city.junction(end, 1100)
    city.junction(mid, 1500)
    for qx in (-1, 1):
        for qy in (-1, 1):
            for i in range(3):
                for j in range(3):
                    x = qx * (5500 + i * 6500) + rnd.uniform(-600, 600)
                    y = qy * (5500 + j * 6500) + rnd.uniform(-600, 600)
                    if math.hypot(x, y) > 33000:
                        continue
                    h = rnd.uniform(4000, 14000) * (1.3 - math.hypot(x, y) / 45000)
                    grey = rnd.uniform(0.35, 0.6)
                    city.building(x, y, rnd.uniform(2600, 3600), rnd.uniform(2600, 3600), h, 0, "Glas",
                                  (grey * 0.8, grey * 0.9, grey), "", "", 0, int(h / 350))

    # The old town on the west island: winding lanes, row houses, a harbour on its west shore.
    lanes = []
    for k, (y0, y1) in enumerate(((-15000, 5000), (10000, 30000), (40000, 45000))):
        a = nearest_on(rings["W"], (-250000, west.cy + y0 * 2))
        b = nearest_on(rings["W"], (-50000, west.cy + y1 * 2))
        pts = wiggle(a, b, 2000 + 700 * k, 2 + k, 18)
        lanes.append(city.road(pts, width=650, lanes=1, speed=30, cls=2))
        city.junction(a, 900)
        city.junction(b, 900)
    for pts in lanes:
        city.row_houses(pts, 650, "Altbau", 1000, (900, 1400), "gable", setback=250, gap=20,
                        tints=((0.85, 0.72, 0.5), (0.78, 0.55, 0.45), (0.9, 0.85, 0.7), (0.6, 0.65, 0.75)),
                        spacing=(700, 1100), shop=True)
    hx = west.coast_point(math.pi)[0]
    for y in (west.cy - 9000, west.cy + 9000):
        for k in range(10):
            city.part("SM_Kit_Mole", hx - 1500 - k * 1000, y, SEABED, 0, (1.0, 1.2, (LAND - SEABED + 150) / 1000))
    for k in range(4):
        city.part("SM_Kit_Boat", hx - 3000 - 1800 * k, west.cy - 3000 + 2400 * (k % 3), -70, 90 * (k % 2))

    # The residential island: streets across it and houses in gardens.
    streets = []
    for x in (-20000, 0, 20000):
        a = nearest_on(rings["E"], (east.cx + x, east.cy - 100000))
        b = nearest_on(rings["E"], (east.cx + x, east.cy + 100000))
        streets.append(city.road([a, (east.cx + x, east.cy), b], width=800, lanes=1, speed=40, cls=2))
        city.junction(a, 900)
        city.junction(b, 900)
    for pts in streets:
        city.row_houses(pts, 800, "Putz", 1000, (600, 800), "hip", setback=700, gap=600, floors=(2, 2),
                        tints=((0.9, 0.88, 0.8), (0.85, 0.8, 0.65), (0.75, 0.8, 0.7)), spacing=(1500, 2000),
                        roof_mat="Schiefer")

    # The villa hill: a road winds up to the villas round the top.
    hx, hy = north.cx, north.cy
    spiral = []
    for k in range(81):
        t = k / 80
        ang = math.radians(250) + 2 * math.pi * 1.4 * t
        r = 29000 - 24000 * t
        spiral.append((hx + r * math.cos(ang), hy + r * math.sin(ang)))
    start = nearest_on(rings["N"], spiral[0])
    berg = city.road([start] + spiral, width=750, lanes=1, speed=40, cls=2)
    city.junction(start, 900)
    city.road(closed_ring(Island(hx, hy, 4000, 0.0, 0.0), 0, 24), width=700, lanes=1, speed=30, cls=2)
    for k in range(7):
        ang = 2 * math.pi * k / 7 + 0.2
        city.building(hx + 7000 * math.cos(ang), hy + 7000 * math.sin(ang), rnd.uniform(1400, 1900),
                      rnd.uniform(1200, 1600), rnd.uniform(650, 800), math.degrees(ang), "Villa", (0.95, 0.93, 0.88),
                      "hip", "Ziegel", 350, 2)
    for p, d in city.samples(berg, 5500):
        side = 1 if rnd.random() < 0.5 else -1
        x, y = p[0] - d[1] * side * 2200, p[1] + d[0] * side * 2200
        city.building(x, y, 1500, 1300, 700, math.degrees(math.atan2(d[1], d[0])), "Villa", (0.92, 0.9, 0.82),
                      "hip", "Ziegel", 320, 2)

    for key in rings:
        city.lamps_along(rings[key], city.roads[list(rings).index(key)]["width"], 5000)
    for island in all_islands:
        for k in range(int(island.radius * island.radius / 4.0e6)):
            ang, r = rnd.uniform(0, 2 * math.pi), island.radius * math.sqrt(rnd.random())
            x, y = island.cx + r * math.cos(ang), island.cy + r * math.sin(ang)
            if island.inland(x, y) > 9000:
                city.tree(x, y, rnd.uniform(0.8, 1.4), rnd.choice((0, 0, 1, 2)))
        city.shore_barrier(island)
    city.rails_over_water()
    city.pillars_under_bridges()

    city.spawn("Zentrum", avenues[0], 1500)
    city.spawn("Altstadt", lanes[1], 3000)
    city.spawn("Ostinsel", rings["E"], 12000)
    city.spawn("Brücke", bridges["E"], polyline_length(bridges["E"]) / 2)
    city.write(None, (-200000, -180000, 200000, 200000), 2500)
    return city


if __name__ == "__main__":
    main()
