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
import math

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


def symmetric_targets(model, node, choose, memo, purpose=""):
    """Attachment targets that are the same on both sides of the car: a right-hand node takes
    the mirror image of its left-hand twin's targets, and a node on the centre line is held by
    the mirror pairs of whatever it picked, so no attachment pulls the car to one side."""
    y = model.pos(node)[1]
    twin = model.mirror_of(node) if y > 0 else None
    if twin is not None and (purpose, twin) in memo:
        mirrored = [model.mirror_of(t) for t in memo[(purpose, twin)]]
        if all(mirrored):
            memo[(purpose, node)] = mirrored
            return mirrored
    targets = list(choose())
    if y == 0:
        for t in list(targets):
            m = model.mirror_of(t)
            if m is not None and m not in targets:
                targets.append(m)
    memo[(purpose, node)] = targets
    return targets


# Natural frequency and damping ratio of a panel node on its stay: well above the body's own
# modes, damped enough that a panel comes to rest within a few of its periods.
STAY_HZ = 40.0
STAY_DAMPING = 0.7
# A stay gives way plastically after this much travel (m): a panel pushed in further stays dented,
# where a stay that held elastically up to its fixing's strength would spring the panel back out by
# a decimetre or more once the push is gone.
STAY_ELASTIC_TRAVEL = 0.015


def stay_params(node_kg, fixing, springs_back=False):
    """A stay's beam values. A part that springs back (a plastic bumper cover, which flexes over a
    parking knock and comes back out) keeps its stays elastic up to its fixing's hold, and they do
    not tear on a stretch of their own: they let go only with the fixing's break group."""
    k = node_kg * (2.0 * math.pi * STAY_HZ) ** 2
    c = 2.0 * STAY_DAMPING * math.sqrt(k * node_kg)
    hold = 0.8 * fixing.get("strength", fixing.get("deform", 2000.0))
    deform = hold if springs_back else min(hold, k * STAY_ELASTIC_TRAVEL)
    out = {"k": round(k, -2), "c": round(c), "deform": round(deform), "strength": round(2.0 * hold)}
    if "breakStrain" in fixing and not springs_back:
        out["breakStrain"] = fixing["breakStrain"]
    return out


def plane_normal(points):
    """The direction in which a set of points spreads least (the normal of a panel)."""
    n = float(len(points))
    mean = [sum(p[i] for p in points) / n for i in range(3)]
    cov = [[sum((p[i] - mean[i]) * (p[j] - mean[j]) for p in points) / n for j in range(3)] for i in range(3)]
    shift = cov[0][0] + cov[1][1] + cov[2][2]
    inv = [[(shift if i == j else 0.0) - cov[i][j] for j in range(3)] for i in range(3)]
    v = (0.3, 0.5, 0.8)
    for _ in range(200):
        v = vec.unit(tuple(sum(inv[i][j] * v[j] for j in range(3)) for i in range(3)))
    return v


def stay_target(model, origin, normal, candidates):
    """The body node that holds a point best across its panel: near, and as close to the panel
    normal as possible."""
    def score(c):
        d = vec.sub(model.pos(c), origin)
        length = vec.length(d)
        cos = abs(vec.dot(d, normal)) / max(length, 1e-9)
        return (-(cos * cos) / (length + 10.0), c)
    return min(candidates, key=score)


def body_candidates(model):
    return [n.name for n in model.nodes if n.kind in ("shell", "extra")]


class PartBuilder:
    def __init__(self, model, shell):
        self.m = model
        self.shell = shell
        self._memo = {}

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
            held = {}  # part node -> (break group, params) of its first load-carrying attachment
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
                        # one or two anchors cannot hold a node in every direction: only a set is rated
                        assert len(targets) < 3 or spread >= att.get("spreadMin", 0.0), "weak attachment of %s" % node
                    else:
                        targets = symmetric_targets(
                            self.m, node, lambda: attach_targets(self.m, self.m.pos(node), candidates,
                                                                 att["n"], att.get("spreadMin", 0.0)),
                            self._memo, kind + str(att["n"]))
                    # an absorber works beside the clip on the same node pair
                    beside = bool(att.get("beside"))
                    for t in targets:
                        self.m.add_beam(node, t, "attach", params, unique=not beside, group=group,
                                        breakGroup=break_group)
                    if params.get("type") != "support":
                        held.setdefault(node, (break_group, params))
            if target_part == "body":
                self.build_stays(part, d, candidates, held)
            for g in d.get("glass", []):
                group = g["group"] if flip > 0 else twin["glass"]
                nodes = []
                for local in g["nodes"]:
                    nodes.extend(self.resolve_local(part, local, None))
                self.add_glass(part, group, g["material"] if flip > 0 else twin["material"], nodes,
                               d["glassBeam"])

    # -- stays -------------------------------------------------------------------------------
    def build_stays(self, part, desc, candidates, held):
        """A panel is one sheet of nodes: its own beams hold it in its plane only, and rests only
        push, and clips and bolts are stiff but barely damped. Every node of the panel gets a soft,
        well damped stay to the body node that lies most nearly across the sheet, so the panel
        cannot flap or ring after a landing. A stay belongs to the break group of the nearest
        held node of its part (its own, for a held node): it lets go together with the fixing
        that carries that corner."""
        nodes = [n for n in self.m.nodes if n.part == part]
        if not held or len(nodes) < 3:
            return
        normal = plane_normal([n.pos for n in nodes])
        for n in nodes:
            anchor = min(held, key=lambda h: (vec.dist(self.m.pos(h), n.pos), h))
            break_group, params = held[anchor]
            targets = symmetric_targets(self.m, n.name,
                                        lambda: [stay_target(self.m, n.pos, normal, candidates)],
                                        self._memo, "stay")
            for t in targets:
                self.m.add_beam(n.name, t, "stay", stay_params(n.mass, params, desc.get("springsBack", False)),
                                group="attach_" + part, breakGroup=break_group)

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
                chosen = symmetric_targets(
                    self.m, node, lambda: attach_targets(self.m, self.m.pos(node), candidates, att["n"], 0.15),
                    self._memo)
                for t in chosen:
                    self.m.add_beam(node, t, "mount", desc["mountBeam"], group="mount_engine")
