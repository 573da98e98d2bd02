"""Consistency checks on a finished vehicle document (the dictionary that is written as
.vqbeam.json). The generator refuses to write a file that fails one of them; check.py runs
the same checks on the committed files.

The simulation trusts these indices and shapes without checking them at load time, so a file
that breaks one of these rules is not a valid car."""

import math

from . import vec

HOLDING = ("normal", "spring", "steer")   # beam types that keep pieces together
EXPLICIT = ("spring", "damper", "bounded")  # force-based beams, integrated explicitly
MIN_NODE_GAP_CM = 2.0
MIN_BEAM_CM = 1.0
MECHANISM_SPREAD = 0.005                   # below this a node is free to swing in some direction
RIGID_HOLD_MIN = 0.02                      # below this a bolt-on part can turn on its attachments
SUBSTEP = 0.0005                           # the sub-step the build clamps explicit beams for


class _Sets:
    def __init__(self, n):
        self.parent = list(range(n))

    def find(self, i):
        while self.parent[i] != i:
            self.parent[i] = self.parent[self.parent[i]]
            i = self.parent[i]
        return i

    def union(self, a, b):
        ra, rb = self.find(a), self.find(b)
        if ra != rb:
            self.parent[ra] = rb


def beam_type(beam):
    return str(beam.get("type", "normal")).lower()


def label(doc, i):
    n = doc["nodes"][i]
    return "#%d %s/%s" % (i, n.get("part", ""), n.get("bone") or n.get("tag", ""))


def run(doc):
    """Returns a list of problems (empty when the car is sound)."""
    problems = []
    nodes, beams, wheels = doc["nodes"], doc["beams"], doc["wheels"]
    n, m = len(nodes), len(beams)
    pos = [tuple(p) for p in (node["pos"] for node in nodes)]

    def node_ok(i, what):
        if not isinstance(i, int) or i < 0 or i >= n:
            problems.append("%s: node index %r out of range" % (what, i))
            return False
        return True

    def beam_ok(i, what):
        if not isinstance(i, int) or i < 0 or i >= m:
            problems.append("%s: beam index %r out of range" % (what, i))
            return False
        return True

    for j, b in enumerate(beams):
        if node_ok(b["a"], "beam %d a" % j) and node_ok(b["b"], "beam %d b" % j):
            if b["a"] == b["b"]:
                problems.append("beam %d joins node %d to itself" % (j, b["a"]))
            elif vec.dist(pos[b["a"]], pos[b["b"]]) < MIN_BEAM_CM:
                problems.append("beam %d between %s and %s has (almost) zero length"
                                % (j, label(doc, b["a"]), label(doc, b["b"])))
        if beam_type(b) == "bounded" and not (b.get("minLen", 0) < 0 < b.get("maxLen", 0)):
            problems.append("bounded beam %d does not rest between its stops" % j)
    if problems:
        return problems

    # coincident nodes, on a coarse grid
    cell = {}
    for i, p in enumerate(pos):
        cell.setdefault(tuple(int(math.floor(c / 10.0)) for c in p), []).append(i)
    for i, p in enumerate(pos):
        key = tuple(int(math.floor(c / 10.0)) for c in p)
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                for dz in (-1, 0, 1):
                    for j in cell.get((key[0] + dx, key[1] + dy, key[2] + dz), []):
                        if j > i and vec.dist(p, pos[j]) < MIN_NODE_GAP_CM:
                            problems.append("nodes %s and %s are only %.2f cm apart"
                                            % (label(doc, i), label(doc, j), vec.dist(p, pos[j])))

    # wheels: knuckles, their beams and the wheel's own beam list
    for w in wheels:
        k = w["knuckle"]
        ids = [k["H"], k["LBJ"], k["UBJ"], k["TR"]]
        if not all(node_ok(i, "wheel %s knuckle" % w["name"]) for i in ids):
            continue
        if len(set(ids)) != 4:
            problems.append("wheel %s: knuckle nodes are not four distinct nodes" % w["name"])
        e1 = vec.unit(vec.sub(pos[k["UBJ"]], pos[k["LBJ"]]))
        d = vec.sub(pos[k["TR"]], pos[k["LBJ"]])
        e2 = vec.sub(d, vec.scale(e1, vec.dot(d, e1)))
        if vec.length(e2) < 2.0 or e1[2] < 0.8:
            problems.append("wheel %s: degenerate knuckle frame" % w["name"])
        for key, idx in w["beams"].items():
            if not beam_ok(idx, "wheel %s beam %s" % (w["name"], key)):
                continue
            b = beams[idx]
            if key == "spring":
                if beam_type(b) != "spring" or k["LBJ"] not in (b["a"], b["b"]):
                    problems.append("wheel %s: spring beam must be a spring on the lower ball joint" % w["name"])
            if key == "damper" and beam_type(b) != "damper":
                problems.append("wheel %s: damper beam is not a damper" % w["name"])
            if key == "tierod":
                if k["TR"] not in (b["a"], b["b"]):
                    problems.append("wheel %s: tie-rod beam does not end at TR" % w["name"])
                if w.get("steered") and beam_type(b) != "steer":
                    problems.append("wheel %s: steered wheel without a steer tie-rod" % w["name"])
        if vec.dist(tuple(w["center"]), pos[k["H"]]) > 15.0:
            problems.append("wheel %s: hub node far from the wheel centre" % w["name"])

    for bar in doc.get("antiRollBars", []):
        for side in ("left", "right"):
            if beam_ok(bar[side], "anti-roll bar " + side) and beam_type(beams[bar[side]]) not in ("spring",):
                problems.append("anti-roll bar %s beam %d is not a suspension spring" % (side, bar[side]))

    refs = doc["refNodes"]
    if len(refs) < 4:
        problems.append("fewer than four reference nodes")
    elif all(node_ok(i, "refNodes") for i in refs):
        r0, r1, r2, r3 = (pos[i] for i in refs[:4])
        f = vec.unit(vec.sub(vec.add(r0, r1), vec.add(r2, r3)))
        g = vec.unit(vec.sub(vec.add(r1, r3), vec.add(r0, r2)))
        u = vec.unit(vec.cross(f, g))
        if f[0] < 0.99 or g[1] < 0.99 or u[2] < 0.99:
            problems.append("reference nodes do not span the car's axes (F %s, G %s, U %s)" % (f, g, u))

    # connectivity: every bolt-on part must be one rigid piece that only its break groups hold
    break_groups = {}
    for j, b in enumerate(beams):
        if b.get("breakGroup"):
            break_groups.setdefault(b["breakGroup"], []).append(j)
    everything = _Sets(n)
    fixed = _Sets(n)
    for j, b in enumerate(beams):
        if beam_type(b) in HOLDING:
            everything.union(b["a"], b["b"])
            if not b.get("breakGroup"):
                fixed.union(b["a"], b["b"])
    roots = {everything.find(i) for i in range(n)}
    if len(roots) != 1:
        problems.append("the structure falls apart into %d pieces" % len(roots))
    if refs:
        main = fixed.find(refs[0])
        bolt_on, orphans = bolt_on_parts(doc)
        for group in orphans:
            problems.append("break group %s belongs to no part" % group)
        for i, node in enumerate(nodes):
            in_main = fixed.find(i) == main
            part = node.get("part", "")
            if part in bolt_on and in_main:
                problems.append("node %s of bolt-on part %s is held without its break groups" % (label(doc, i), part))
            if part not in bolt_on and not in_main:
                problems.append("node %s is not part of the main structure" % label(doc, i))
        for part, group in bolt_on.items():
            members = [i for i, node in enumerate(nodes) if node.get("part") == part]
            if len({fixed.find(i) for i in members}) != 1:
                problems.append("bolt-on part %s is not one rigid piece" % part)
            for j in group:
                b = beams[j]
                ends = [nodes[b["a"]].get("part"), nodes[b["b"]].get("part")]
                if ends.count(part) != 1:
                    problems.append("break-group beam %d of %s does not attach the part" % (j, part))
        for group, js in break_groups.items():
            if not any(beam_type(beams[j]) == "normal" and beams[j].get("strength", 1e12) < 1e9 for j in js):
                problems.append("break group %s has no beam that can break" % group)
        for part, group in bolt_on.items():
            hold = attachment_hold(doc, part, group)
            if hold < RIGID_HOLD_MIN:
                problems.append("bolt-on part %s is not held rigidly by its attachments (%.4f)" % (part, hold))

    # the build scales down force-based beams whose stiffness or damping at a node exceeds what
    # an explicit step of 0.5 ms can carry; a car whose suspension depends on that is mistuned
    sum_k = [0.0] * n
    sum_c = [0.0] * n
    for b in beams:
        if beam_type(b) in EXPLICIT:
            k = b.get("k", 1e6)
            c = max(b.get("c", 50.0), b.get("cRebound", b.get("c", 50.0)))
            for i in (b["a"], b["b"]):
                sum_k[i] += k
                sum_c[i] += c
    for i, node in enumerate(nodes):
        mass = max(node.get("mass", 1.0), 0.05)
        if sum_k[i] > 2.2 * mass / SUBSTEP ** 2 or sum_c[i] > 0.9 * mass / SUBSTEP:
            problems.append("suspension beams at %s exceed the explicit stability limit" % label(doc, i))

    for i, spread in weakly_held_nodes(doc, MECHANISM_SPREAD):
        problems.append("node %s can swing freely (its beams all lie in one plane or line)" % label(doc, i))

    glass_groups = {b["group"] for b in beams if str(b.get("group", "")).lower().startswith("glass")}
    declared = set()
    for part, entry in doc.get("parts", {}).items():
        for g in entry.get("glass", []):
            declared.add(g["group"])
            if g["group"] not in glass_groups:
                problems.append("glass entry %s of part %s has no beams" % (g["group"], part))
    for g in glass_groups - declared:
        problems.append("glass group %s is not declared in parts" % g)
    return problems


def weakly_held_nodes(doc, threshold=0.05):
    """Nodes whose holding beams leave them nearly free in some direction (knuckle nodes are
    also held by the knuckle's shape matching and are not listed)."""
    nodes, beams = doc["nodes"], doc["beams"]
    pos = [tuple(p["pos"]) for p in nodes]
    knuckle = set()
    for w in doc["wheels"]:
        knuckle.update(w["knuckle"].values())
    around = [[] for _ in nodes]
    for b in beams:
        if beam_type(b) in ("normal", "steer"):
            around[b["a"]].append(pos[b["b"]])
            around[b["b"]].append(pos[b["a"]])
    weak = []
    for i, targets in enumerate(around):
        if i in knuckle:
            continue
        spread = vec.direction_spread(pos[i], targets) if len(targets) >= 3 else 0.0
        if spread < threshold:
            weak.append((i, spread))
    return weak


def attachment_hold(doc, part, group):
    """Rigidity of a bolt-on part's attachment (see vec.rigid_hold, with the moment arms measured
    in the part's radius of gyration); rests (support beams) push only and do not count."""
    nodes, beams = doc["nodes"], doc["beams"]
    ids = [i for i, node in enumerate(nodes) if node.get("part") == part]
    centre = [sum(nodes[i]["pos"][k] for i in ids) / len(ids) for k in range(3)]
    # moment arms in units of the part's own size, so that small and large parts compare
    size = math.sqrt(sum(vec.dist(nodes[i]["pos"], centre) ** 2 for i in ids) / len(ids))
    rows = []
    for j in group:
        b = beams[j]
        if beam_type(b) != "normal":
            continue
        inner, outer = (b["a"], b["b"]) if nodes[b["a"]].get("part") == part else (b["b"], b["a"])
        p = tuple((nodes[inner]["pos"][k] - centre[k]) / size for k in range(3))
        rows.append((p, vec.unit(vec.sub(nodes[outer]["pos"], nodes[inner]["pos"]))))
    return vec.rigid_hold(rows) if rows else 0.0


def bolt_on_parts(doc):
    """{part: beams of its break groups} and the break groups that belong to no part. A break
    group belongs to the part whose name it is or begins with ("door_fl_latch": "door_fl")."""
    part_names = {node.get("part", "") for node in doc["nodes"]}
    parts, orphans = {}, []
    for j, b in enumerate(doc["beams"]):
        group = b.get("breakGroup")
        if not group:
            continue
        candidates = [p for p in part_names if group == p or group.startswith(p + "_")]
        if not candidates:
            if group not in orphans:
                orphans.append(group)
            continue
        parts.setdefault(max(candidates, key=len), []).append(j)
    return parts, orphans
