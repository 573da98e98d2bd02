"""The node-and-beam model the builder fills: named nodes, beams between names, and the
bookkeeping the later stages need (which nodes are shell, parts, knuckles, ...).

Units inside the model are those of the vehicle file: centimetres for positions, kilograms,
newtons, metres for beam length offsets."""

from . import vec

# Beam types as the vehicle file spells them; "normal" is written as no "type" key.
BEAM_TYPES = ("normal", "support", "spring", "damper", "bounded", "steer")

# Beam keys in the order of the file format.
BEAM_KEYS = ("type", "k", "c", "cRebound", "deform", "deformTension", "strength", "breakStrain",
             "preload", "minLen", "maxLen", "slack", "group", "breakGroup")


class Node:
    __slots__ = ("name", "pos", "part", "tag", "bone", "collide", "kind", "weight", "mass", "zone",
                 "line", "station", "side", "friction")

    def __init__(self, name, pos, part, kind, tag=None, bone=None, collide=True, weight=0.0,
                 mass=None, zone=None, line=None, station=None, side=None, friction=None):
        self.name = name
        self.pos = (float(pos[0]), float(pos[1]), float(pos[2]))
        self.part = part
        self.kind = kind          # shell, extra, pivot, knuckle, engine, part
        self.tag = tag
        self.bone = bone
        self.collide = collide
        self.weight = weight      # share of the body mass budget (shell and extra nodes)
        self.mass = mass          # fixed mass in kg, or None while it is still to be assigned
        self.zone = zone
        self.line = line
        self.station = station
        self.side = side
        self.friction = friction


class Beam:
    __slots__ = ("a", "b", "fields", "role")

    def __init__(self, a, b, role, fields):
        self.a = a
        self.b = b
        self.role = role
        self.fields = fields


class Model:
    def __init__(self):
        self.nodes = []
        self.index = {}
        self.beams = []
        self._pairs = {}
        self.glass = []        # (owner part, group, material)
        self.wheels = []       # dicts, filled by the suspension stage
        self.anti_roll = []    # dicts with beam indices
        self.ref_nodes = []    # node names
        self.report = {}       # figures the builder computed, for the summary

    # -- nodes -------------------------------------------------------------------------------
    def add_node(self, name, pos, part, kind, **kw):
        assert name not in self.index, "duplicate node name %s" % name
        node = Node(name, pos, part, kind, **kw)
        self.index[name] = len(self.nodes)
        self.nodes.append(node)
        return node

    def node(self, name):
        assert name in self.index, "unknown node %s" % name
        return self.nodes[self.index[name]]

    def has(self, name):
        return name in self.index

    def pos(self, name):
        return self.node(name).pos

    def mirror_of(self, name):
        """The node at the mirror position of a node (y -> -y), or None."""
        x, y, z = self.pos(name)
        key = (round(x, 3), round(-y, 3), round(z, 3))
        for n in self.nodes:
            if (round(n.pos[0], 3), round(n.pos[1], 3), round(n.pos[2], 3)) == key:
                return n.name
        return None

    def length_cm(self, a, b):
        return vec.dist(self.pos(a), self.pos(b))

    # -- beams -------------------------------------------------------------------------------
    def add_beam(self, a, b, role, params, unique=True, **extra):
        """Adds a beam between two named nodes. With unique set, a second beam on the same
        node pair is dropped (the first one keeps its role); intended parallel beams (spring,
        damper and stop of one coilover, glass over a pillar) pass unique=False."""
        assert a != b, "beam from %s to itself" % a
        assert a in self.index and b in self.index, "beam %s-%s names an unknown node" % (a, b)
        key = (min(a, b), max(a, b))
        if unique and key in self._pairs:
            return self._pairs[key]
        fields = {}
        merged = dict(params)
        merged.update(extra)
        for k in BEAM_KEYS:
            if k in merged and merged[k] is not None:
                fields[k] = merged[k]
        unknown = set(merged) - set(BEAM_KEYS)
        assert not unknown, "unknown beam keys %s" % sorted(unknown)
        if fields.get("type") == "normal":
            del fields["type"]
        assert fields.get("type", "normal") in BEAM_TYPES
        idx = len(self.beams)
        self.beams.append(Beam(a, b, role, fields))
        if unique:
            self._pairs[key] = idx
        return idx

    def beam_type(self, i):
        return self.beams[i].fields.get("type", "normal")

    def nodes_of_part(self, part):
        return [n for n in self.nodes if n.part == part]
