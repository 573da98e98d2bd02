"""Indexed low-polygon glTF meshes for the city kit: sections (one material each) of triangles with
shared vertices, written as <name>.gltf with its buffer in <name>.bin.

Geometry is given in engine axes (X forward, Y right, Z up) and centimetres, triangles wound so that
(B - A) x (C - A) points out of the solid. glTF is right-handed, +Y up, in metres: a point is written as
(-Y, Z, X) / 100 and every triangle's winding is reversed to stay outward there.
"""

import json
import math
import os
import struct


def _r(v):
    out = round(v, 5)
    return 0.0 if out == 0 else out


def normalize(n):
    length = math.sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2])
    return (n[0] / length, n[1] / length, n[2] / length) if length > 1e-12 else (0.0, 0.0, 1.0)


def face_normal(a, b, c):
    ab = (b[0] - a[0], b[1] - a[1], b[2] - a[2])
    ac = (c[0] - a[0], c[1] - a[1], c[2] - a[2])
    return (ab[1] * ac[2] - ab[2] * ac[1], ab[2] * ac[0] - ab[0] * ac[2], ab[0] * ac[1] - ab[1] * ac[0])


class Section:
    """The triangles of one material: vertices are shared when position and normal agree."""

    def __init__(self, material):
        self.material = material
        self.vertices = []
        self.index_of = {}
        self.indices = []

    def vertex(self, p, n):
        key = (_r(p[0]), _r(p[1]), _r(p[2]), round(n[0], 3), round(n[1], 3), round(n[2], 3))
        index = self.index_of.get(key)
        if index is None:
            index = len(self.vertices)
            self.index_of[key] = index
            self.vertices.append(key)
        return index

    def triangle(self, a, b, c, normals=None):
        n = face_normal(a, b, c)
        if n[0] * n[0] + n[1] * n[1] + n[2] * n[2] < 1e-10:
            return
        n = normalize(n)
        na, nb, nc = normals if normals else (n, n, n)
        # Reversed for the right-handed file.
        self.indices += [self.vertex(a, na), self.vertex(c, nc), self.vertex(b, nb)]

    def quad(self, a, b, c, d):
        self.triangle(a, b, c)
        self.triangle(a, c, d)

    def box(self, centre, size, yaw_deg=0.0):
        """A box centred at centre, size along its own axes, turned by yaw about Z."""
        cx, cy, cz = centre
        hx, hy, hz = size[0] / 2, size[1] / 2, size[2] / 2
        c, s = math.cos(math.radians(yaw_deg)), math.sin(math.radians(yaw_deg))

        def p(x, y, z):
            return (cx + x * c - y * s, cy + x * s + y * c, cz + z)

        v = [p(x, y, z) for z in (-hz, hz) for y in (-hy, hy) for x in (-hx, hx)]
        for a, b, cc, d in ((0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)):
            self.quad(v[a], v[b], v[cc], v[d])

    def empty(self):
        return not self.indices


def write_mesh(folder, name, sections, collide_complex=False):
    """Writes folder/name.gltf and folder/name.bin; sections name their material by content path."""
    blob = bytearray()
    views, accessors, primitives, materials = [], [], [], []

    def view(data, target):
        while len(blob) % 4:
            blob.append(0)
        views.append({"buffer": 0, "byteOffset": len(blob), "byteLength": len(data), "target": target})
        blob.extend(data)
        return len(views) - 1

    for section in sections:
        if section.empty():
            continue
        positions = [(-v[1] * 0.01, v[2] * 0.01, v[0] * 0.01) for v in section.vertices]
        normals = [(-v[4], v[5], v[3]) for v in section.vertices]
        pos = b"".join(struct.pack("<3f", *p) for p in positions)
        nor = b"".join(struct.pack("<3f", *normalize(n)) for n in normals)
        idx = b"".join(struct.pack("<I", i) for i in section.indices)
        lo = [min(p[i] for p in positions) for i in range(3)]
        hi = [max(p[i] for p in positions) for i in range(3)]
        accessors.append({"bufferView": view(pos, 34962), "componentType": 5126, "count": len(positions),
                          "type": "VEC3", "min": lo, "max": hi})
        accessors.append({"bufferView": view(nor, 34962), "componentType": 5126, "count": len(normals),
                          "type": "VEC3"})
        accessors.append({"bufferView": view(idx, 34963), "componentType": 5125, "count": len(section.indices),
                          "type": "SCALAR"})
        first = len(accessors) - 3
        materials.append({"name": os.path.basename(section.material), "extras": {"Material": section.material}})
        primitives.append({"attributes": {"POSITION": first, "NORMAL": first + 1}, "indices": first + 2,
                           "material": len(materials) - 1, "mode": 4})
    scene = {"nodes": [0]}
    if collide_complex:
        scene["extras"] = {"CollisionTraceFlag": "CTF_UseComplexAsSimple"}
    document = {
        "asset": {"version": "2.0", "generator": "Tools/CityGen/make_cities.py"},
        "scene": 0,
        "scenes": [scene],
        "nodes": [{"name": name, "mesh": 0}],
        "meshes": [{"name": name, "primitives": primitives}],
        "materials": materials,
        "accessors": accessors,
        "bufferViews": views,
        "buffers": [{"byteLength": len(blob), "uri": name + ".bin"}],
    }
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name + ".gltf"), "w") as f:
        json.dump(document, f, indent=1)
        f.write("\n")
    with open(os.path.join(folder, name + ".bin"), "wb") as f:
        f.write(blob)
