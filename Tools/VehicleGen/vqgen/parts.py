"""Bolt-on parts (bumpers, bonnet, wings, doors, engine lid, rear wing, mirrors), the engine
block and the glass panes.

A bolt-on part is a small rigid cluster of its own nodes (every pair closer than the part's
"connectRadius" is joined) held to the body, or to another part, by attachment beams: hinges,
latches and clips are normal beams with a finite breaking force, rests are support beams that
only keep the panel from sinking into the body. All attachment beams of a part share one
break group named after the part, so once one of them fails the whole part comes off.

Node y values in the descriptions are outboard distances from the centre line. A symmetric part
(a bumper) gets a left (y < 0) and a right copy of every point with y > 0; a one-sided part
(a door) is described as the left-hand part and mirrored into its right-hand twin.
"""

import itertools

from . import vec

SIDES = (("l", -1.0), ("r", 1.0))


def attach_targets(model, origin, candidates, n, spread_min):
    """The n attachment nodes for a point: among the nearest candidates, the set that holds the
    point best in every direction (largest direction spread), nearer sets winning ties."""
    ranked = sorted(candidates, key=lambda c: (vec.dist(model.pos(c), origin), c))
    if n <= 2:
        return ranked[:n]
    pool = ranked[:max(n + 3, 6)]
    best = None
    for combo in itertools.combinations(pool, n):
        spread = vec.direction_spread(origin, [model.pos(c) for c in combo])
        total = sum(vec.dist(model.pos(c), origin) for c in combo)
        key = (round(spread, 3), -total)
        if best is None or key > best[0]:
            best = (key, combo)
    combo = list(best[1])
    spread = vec.direction_spread(origin, [model.pos(c) for c in combo])
    assert spread >= spread_min, "attachment of %s is too weak (spread %.3f)" % (origin, spread)
    return combo


def body_candidates(model):
    return [n.name for n in model.nodes if n.kind in ("shell", "extra")]


class PartBuilder:
    def __init__(self, model, shell):
        self.m = model
        self.shell = shell

    # -- bolt-on parts -----------------------------------------------------------------------
    def expand(self, desc):
        """The part description and, when it has one, its mirrored twin."""
        out = [(desc, 1.0, {})]
        if "mirror" in desc:
            out.append((desc, -1.0, desc["mirror"]))
        return out

    def part_nodes(self, desc, flip):
        """(local name, position) of every node of one copy of the part."""
        name = desc["name"] if flip > 0 else desc["mirror"]["part"]
        nodes = []
        for local, x, y, z in desc["nodes"]:
            if desc.get("symmetric"):
                if y == 0:
                    nodes.append((local, (x, 0.0, z)))
                else:
                    for side, sign in SIDES:
                        nodes.append((local + "." + side, (x, sign * y, z)))
            else:
                # the description is the left-hand part (y < 0); its twin is on the right
                nodes.append((local, (x, -y * flip, z)))
        return name, nodes

    def build_part_nodes(self, desc):
        for d, flip, _ in self.expand(desc):
            part, nodes = self.part_nodes(d, flip)
            for local, pos in nodes:
                full = part + "." + local
                self.m.add_node(full, pos, part, "part", tag=d.get("tag"),
                                bone=(part + "_" + local.replace(".", "_")).lower(), zone=d.get("zone"))

    def resolve_local(self, part, local, side_hint):
        """A local node name of a part, with the side suffix added for symmetric parts."""
        full = part + "." + local
        if self.m.has(full):
            return [full]
        names = [full + "." + s for s, _ in SIDES if self.m.has(full + "." + s)]
        assert names, "part %s has no node %s" % (part, local)
        if side_hint:
            names = [n for n in names if n.endswith("." + side_hint)] or names
        return names

    def build_part_beams(self, desc):
        for d, flip, twin in self.expand(desc):
            part = d["name"] if flip > 0 else twin["part"]
            names = [n.name for n in self.m.nodes if n.part == part]
            inner = d["beam"]
            radius = d["connectRadius"]
            for a, b in itertools.combinations(names, 2):
                if self.m.length_cm(a, b) <= radius:
                    self.m.add_beam(a, b, "panel", inner, group="panel_" + part)
            for la, lb in d.get("extraPairs", []):
                for a in self.resolve_local(part, la, None):
                    side = a.rsplit(".", 1)[-1] if a.count(".") > 1 else None
                    for b in self.resolve_local(part, lb, side):
                        self.m.add_beam(a, b, "panel", inner, group="panel_" + part)
            target_part = d.get("attachTo", "body")
            if flip < 0 and "attachTo" in twin:
                target_part = twin["attachTo"]
            if target_part == "body":
                candidates = body_candidates(self.m)
            else:
                candidates = [n.name for n in self.m.nodes if n.part == target_part]
            for att in d["attach"]:
                kind = att["kind"]
                params = dict(d["attachParams"][kind])
                group = ("support_" if params.get("type") == "support" else "attach_") + part
                # a part may hang on several break groups: a bonnet whose latch gives way stays
                # on its hinges, a door whose latch fails swings open before it comes off
                break_group = part + ("_" + att["group"] if "group" in att else "")
                for node in self.resolve_local(part, att["node"], None):
                    if "to" in att:
                        # named anchors, on the same side as the part's node
                        side = "l" if self.m.pos(node)[1] < 0 else "r"
                        targets = [self.shell.resolve(ref, side) for ref in att["to"]]
                        spread = vec.direction_spread(self.m.pos(node), [self.m.pos(t) for t in targets])
                        assert spread >= att.get("spreadMin", 0.0), "weak attachment of %s" % node
                    else:
                        targets = attach_targets(self.m, self.m.pos(node), candidates, att["n"],
                                                 att.get("spreadMin", 0.0))
                    for t in targets:
                        self.m.add_beam(node, t, "attach", params, group=group, breakGroup=break_group)
            for g in d.get("glass", []):
                group = g["group"] if flip > 0 else twin["glass"]
                nodes = []
                for local in g["nodes"]:
                    nodes.extend(self.resolve_local(part, local, None))
                self.add_glass(part, group, g["material"] if flip > 0 else twin["material"], nodes,
                               d["glassBeam"])

    # -- glass -------------------------------------------------------------------------------
    def add_glass(self, owner, group, material, nodes, params):
        """A pane is every pair of its frame nodes joined by a glass beam: it stiffens the frame
        like bonded glass does, and any permanent distortion of the frame shows in its beams."""
        assert len(nodes) >= 3
        for a, b in itertools.combinations(nodes, 2):
            self.m.add_beam(a, b, "glass", params, unique=False, group=group)
        self.m.glass.append((owner, group, material))

    # -- engine ------------------------------------------------------------------------------
    def build_engine(self, desc):
        names = []
        for local, x, y, z, mass, tag in desc["nodes"]:
            sides = [("", 0.0)] if y == 0 else [("." + s, sign) for s, sign in SIDES]
            for suffix, sign in sides:
                full = "engine." + local + suffix
                self.m.add_node(full, (x, sign * y, z), "engine", "engine", tag=tag, mass=mass)
                names.append(full)
        self._engine_nodes = names

    def build_engine_beams(self, desc):
        for a, b in itertools.combinations(self._engine_nodes, 2):
            self.m.add_beam(a, b, "engine", desc["beam"], group="engine")
        candidates = body_candidates(self.m)
        for att in desc["mounts"]:
            for node in [n for n in self._engine_nodes
                         if n == "engine." + att["node"] or n.startswith("engine." + att["node"] + ".")]:
                for t in attach_targets(self.m, self.m.pos(node), candidates, att["n"], 0.15):
                    self.m.add_beam(node, t, "mount", desc["mountBeam"], group="mount_engine")
