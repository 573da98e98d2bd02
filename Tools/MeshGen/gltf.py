"""A small glTF 2.0 writer for the car meshes: flat-shaded triangle lists per material, optionally
skinned, written as <name>.gltf with its buffer in <name>.bin.

Geometry is given in engine axes (X forward, Y right, Z up) and centimetres, with triangles whose
(B - A) x (C - A) points out of the solid. glTF is right-handed, +Y up, in metres, so a point is
written as (-Y, Z, X) / 100 and every triangle's winding is reversed to stay outward there (the
engine's loaders undo both).
"""

import json
import math
import struct


def to_gltf(p):
    x, y, z = p
    return (-y * 0.01, z * 0.01, x * 0.01)


def to_gltf_dir(n):
    x, y, z = n
    return (-y, z, x)


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def norm(a):
    length = math.sqrt(dot(a, a))
    return (a[0] / length, a[1] / length, a[2] / length) if length > 1e-12 else (0.0, 0.0, 1.0)


def r6(v):
    """Rounds to 6 decimals so that the output does not depend on the last bits of the arithmetic."""
    out = round(v, 6)
    return 0.0 if out == 0 else out


class Section:
    """The triangles of one material slot, each vertex with up to four bone weights."""

    def __init__(self, material):
        self.material = material
        self.positions = []
        self.normals = []
        self.joints = []
        self.weights = []

    def triangle(self, a, b, c, outward=None, skin=None):
        """Adds A, B, C (cm, engine axes); with an outward hint the winding is chosen to face it. Skin
        maps a point to ([4 joints], [4 weights])."""
        n = cross(sub(b, a), sub(c, a))
        if dot(n, n) < 1e-12:
            return
        if outward is not None and dot(n, outward) < 0.0:
            b, c = c, b
            n = (-n[0], -n[1], -n[2])
        n = norm(n)
        # Reversed for the right-handed file.
        for p in (a, c, b):
            self.positions.append(tuple(r6(v) for v in to_gltf(p)))
            self.normals.append(tuple(r6(v) for v in to_gltf_dir(n)))
            if skin is not None:
                joints, weights = skin(p)
                self.joints.append(tuple(joints))
                self.weights.append(tuple(weights))

    def quad(self, a, b, c, d, outward=None, skin=None):
        self.triangle(a, b, c, outward, skin)
        self.triangle(a, c, d, outward, skin)

    def empty(self):
        return not self.positions


class Builder:
    def __init__(self, generator):
        self.generator = generator
        self.blob = bytearray()
        self.buffer_views = []
        self.accessors = []
        self.meshes = []
        self.nodes = []
        self.skins = []
        self.materials = []
        self.material_index = {}
        self.scene_nodes = []

    def _view(self, data, target=None):
        while len(self.blob) % 4:
            self.blob.append(0)
        view = {"buffer": 0, "byteOffset": len(self.blob), "byteLength": len(data)}
        if target is not None:
            view["target"] = target
        self.buffer_views.append(view)
        self.blob.extend(data)
        return len(self.buffer_views) - 1

    def _accessor(self, data, component, count, kind, target=None, lo=None, hi=None):
        accessor = {"bufferView": self._view(data, target), "componentType": component, "count": count, "type": kind}
        if lo is not None:
            accessor["min"] = lo
            accessor["max"] = hi
        self.accessors.append(accessor)
        return len(self.accessors) - 1

    def material(self, name):
        if name not in self.material_index:
            self.material_index[name] = len(self.materials)
            self.materials.append({"name": name})
        return self.material_index[name]

    def add_mesh(self, name, sections, skin=None, parent=None):
        """One mesh node with a primitive per non-empty section; returns the node index."""
        primitives = []
        for section in sections:
            if section.empty():
                continue
            count = len(section.positions)
            pos = b"".join(struct.pack("<3f", *p) for p in section.positions)
            nor = b"".join(struct.pack("<3f", *n) for n in section.normals)
            lo = [min(p[i] for p in section.positions) for i in range(3)]
            hi = [max(p[i] for p in section.positions) for i in range(3)]
            attributes = {
                "POSITION": self._accessor(pos, 5126, count, "VEC3", 34962, lo, hi),
                "NORMAL": self._accessor(nor, 5126, count, "VEC3", 34962),
            }
            if section.joints:
                joints = b"".join(struct.pack("<4H", *j) for j in section.joints)
                weights = b"".join(struct.pack("<4f", *w) for w in section.weights)
                attributes["JOINTS_0"] = self._accessor(joints, 5123, count, "VEC4", 34962)
                attributes["WEIGHTS_0"] = self._accessor(weights, 5126, count, "VEC4", 34962)
            idx = b"".join(struct.pack("<I", i) for i in range(count))
            primitives.append({"attributes": attributes,
                               "indices": self._accessor(idx, 5125, count, "SCALAR", 34963),
                               "material": self.material(section.material), "mode": 4})
        self.meshes.append({"name": name, "primitives": primitives})
        node = {"name": name, "mesh": len(self.meshes) - 1}
        if skin is not None:
            node["skin"] = skin
        self.nodes.append(node)
        index = len(self.nodes) - 1
        if parent is None:
            self.scene_nodes.append(index)
        return index

    def add_skeleton(self, root_name, bones):
        """Bone 0 (the root, at the origin) and every bone as its direct child at its location (cm,
        engine axes). Returns the skin index."""
        root = len(self.nodes)
        self.nodes.append({"name": root_name})
        self.scene_nodes.append(root)
        children = []
        matrices = [struct.pack("<16f", 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)]
        for name, location in bones:
            t = tuple(r6(v) for v in to_gltf(location))
            self.nodes.append({"name": name, "translation": list(t)})
            children.append(len(self.nodes) - 1)
            matrices.append(struct.pack("<16f", 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -t[0], -t[1], -t[2], 1))
        if children:
            self.nodes[root]["children"] = children
        inverse = self._accessor(b"".join(matrices), 5126, len(matrices), "MAT4")
        self.skins.append({"name": root_name, "joints": [root] + children, "skeleton": root,
                           "inverseBindMatrices": inverse})
        return len(self.skins) - 1

    def files(self, base_name):
        """The .gltf text and the .bin bytes."""
        document = {
            "asset": {"version": "2.0", "generator": self.generator},
            "scene": 0,
            "scenes": [{"nodes": self.scene_nodes}],
            "nodes": self.nodes,
            "meshes": self.meshes,
            "materials": self.materials,
            "accessors": self.accessors,
            "bufferViews": self.buffer_views,
            "buffers": [{"byteLength": len(self.blob), "uri": base_name + ".bin"}],
        }
        if self.skins:
            document["skins"] = self.skins
        return json.dumps(document, indent=1) + "\n", bytes(self.blob)
