"""The body shell: a loft of cross-sections ("stations") along the car.

Every station lists points on named longitudinal lines. The ring lines run around the section
from the floor centre to the roof centre, left half first and mirrored to the right:

    keel (centre) - floor - sill - belt - roof - crown (centre)

A line that a station leaves out is open there (the door aperture has no belt, the bonnet and
engine-lid openings have no crown). Inner lines (the crash rails) sit inside the section and are
tied to the ring lines named in "railTies". From these the shell is triangulated:

- ring edges between neighbouring ring points of a station, and "ring skip" beams from a point
  to the next-but-one, so that every section keeps its shape;
- cross ties from a left point to its right mirror (sills, roof bows, strut braces) and
  x-braces between two lines on opposite sides, as each station asks;
- longitudinals along every line between consecutive stations, x-diagonals across every ring
  edge that two consecutive stations share (the shear panels), and skip-station longitudinals
  for bending stiffness;
- across a door or window opening (a line left out at the stations in between) the line is
  carried on to the next station that has it, with shear diagonals and corner gussets, so
  the cabin holds its shape without the doors; the keel and crown are braced up and down
  to the ring so the flat floor and roof do not drum.

Yield forces scale with each station's "yield" factor: low at the crumple zones in the nose and
tail, high around the cabin. A zone's "zoneStiffnessFactor" makes its beams stiffer at the same
yield force (a crumple zone of sheet steel yields at a small strain).
"""

RING = ("keel", "floor", "sill", "belt", "roof", "crown")
CENTRE = ("keel", "crown")
INNER = ("rail",)
SIDES = (("l", -1.0), ("r", 1.0))


def side_name(base, side):
    return base + "." + side


class Shell:
    def __init__(self, model, desc):
        self.m = model
        self.d = desc
        self.stations = desc["stations"]
        self.roles = desc["roles"]
        self.strength_factor = desc["strengthFactor"]
        # a zone may hold its beams to a higher breaking force over their yield: a crumple zone
        # that folds up instead of tearing apart keeps taking the crash as bending work
        self.zone_strength = desc.get("zoneStrengthFactor", {})
        # a crumple zone of real sheet steel is stiff up to its small yield strain: the elastic energy
        # it holds at its crush load (F^2 / 2k) is then small, and as it unloads the solver can only
        # lose what was stored, never what became bending work
        self.zone_stiffness = desc.get("zoneStiffnessFactor", {})
        self.by_id = {st["id"]: st for st in self.stations}
        xs = [st["x"] for st in self.stations]
        assert xs == sorted(xs, reverse=True), "stations must run from the nose to the tail"

    # -- naming ------------------------------------------------------------------------------
    @staticmethod
    def point_name(st_id, line, side):
        if line in CENTRE:
            return "%s.%s" % (st_id, line)
        return "%s.%s.%s" % (st_id, line, side)

    def resolve(self, ref, side):
        """'F4.floor' -> 'F4.floor.l' for a left-hand user; centre points and names that already
        carry a side stay as they are."""
        if self.m.has(ref):
            return ref
        name = side_name(ref, side)
        assert self.m.has(name), "unknown node reference %s" % ref
        return name

    # -- nodes -------------------------------------------------------------------------------
    def build_nodes(self):
        weights = self.d["lineWeights"]
        for st in self.stations:
            tags = dict(self.d["zoneTags"].get(st["zone"], {}))
            tags.update(st.get("tags", {}))
            for line in RING + INNER:
                if line not in st:
                    continue
                value = st[line]
                if line in CENTRE:
                    pos = (st["x"], 0.0, value)
                    self._add_shell_node(st, line, None, pos, tags.get(line), weights[line])
                else:
                    y, z = value
                    for side, sign in SIDES:
                        self._add_shell_node(st, line, side, (st["x"], sign * y, z), tags.get(line),
                                             weights[line])
        for ex in self.d.get("extras", []):
            x, y, z = ex["pos"]
            if y == 0:
                self._add_extra(ex, ex["name"], (x, 0.0, z), None)
            else:
                for side, sign in SIDES:
                    self._add_extra(ex, side_name(ex["name"], side), (x, sign * y, z), side)

    def _add_shell_node(self, st, line, side, pos, tag, weight):
        name = self.point_name(st["id"], line, side)
        bone = "body_%s_%s" % (st["id"], line) + ("_" + side if side else "")
        self.m.add_node(name, pos, "body", "shell", tag=tag, bone=bone.lower(), weight=weight,
                        zone=st["zone"], line=line, station=st["id"], side=side)

    def _add_extra(self, ex, name, pos, side):
        st = self.nearest_station(pos[0])
        bone = "body_" + name.replace(".", "_")
        self.m.add_node(name, pos, "body", "extra", tag=ex.get("tag"), bone=bone.lower(),
                        weight=ex.get("weight", 1.0), zone=st["zone"], line="extra", station=st["id"],
                        side=side)

    def nearest_station(self, x):
        return min(self.stations, key=lambda st: (abs(st["x"] - x), -st["x"]))

    # -- beams -------------------------------------------------------------------------------
    def params(self, role, yield_scale, zone=None):
        r = self.roles[role]
        deform = r["deform"] * yield_scale
        # Stiffness rises with the yield force above the reference station (yield scale 1), so that
        # a strong section such as the cabin stays stiff while it holds and stays bent once it
        # yields, instead of flexing far and springing back.
        stiff = max(1.0, yield_scale) ** self.d.get("stiffnessExponent", 0.0)
        # A beam breaks on the force it would take to close its stretch within one sub-step, and that
        # grows with its stiffness: a stiffer zone's breaking force rises with it, so that the zone
        # breaks at the same stretch as before.
        zone_stiff = self.zone_stiffness.get(zone, 1.0)
        strength = r.get("strength", deform * self.zone_strength.get(zone, self.strength_factor))
        p = {"k": r["k"] * stiff * zone_stiff, "c": r["c"], "deform": deform, "strength": strength * zone_stiff}
        if "tensionFactor" in r:
            p["deformTension"] = deform * r["tensionFactor"]
        return p

    def group_for(self, a, b):
        na, nb = self.m.node(a), self.m.node(b)
        zone = self.beam_zone(a, b)
        lines = {na.line, nb.line}
        if lines == {"rail"}:
            return "rail_f" if zone == "front" else "rail_r"
        if zone == "cabin" and lines <= {"roof", "crown"}:
            return "body_roof"
        if zone == "cabin" and lines <= {"keel", "floor", "sill"}:
            return "body_floor"
        return "body_" + zone

    def beam_zone(self, a, b):
        na, nb = self.m.node(a), self.m.node(b)
        return self.nearest_station(0.5 * (na.pos[0] + nb.pos[0]))["zone"]

    def beam(self, a, b, role, yield_scale):
        self.m.add_beam(a, b, role, self.params(role, yield_scale, self.beam_zone(a, b)),
                        group=self.group_for(a, b))

    def ring_points(self, st, side):
        return [self.point_name(st["id"], line, side) if line in st else None for line in RING]

    def ring_edges(self, st, side):
        pts = self.ring_points(st, side)
        return [(RING[i], RING[i + 1]) for i in range(len(RING) - 1) if pts[i] and pts[i + 1]]

    def build_beams(self):
        rail_ties = self.d["railTies"]
        for st in self.stations:
            y = st["yield"]
            sid = st["id"]
            for side, _ in SIDES:
                pts = self.ring_points(st, side)
                for i in range(len(RING) - 1):
                    if pts[i] and pts[i + 1]:
                        self.beam(pts[i], pts[i + 1], "ring", y)
                for i in range(len(RING) - 2):
                    if pts[i] and pts[i + 1] and pts[i + 2]:
                        self.beam(pts[i], pts[i + 2], "ringskip", y)
                # the floor and the roof are nearly flat across the car, so their centre lines
                # would drum up and down on the ring edges alone: brace the keel to the belt (or
                # the roof where a door opening leaves the belt out) and the crown to the sill
                for centre, far in (("keel", ("belt", "roof")), ("crown", ("sill",))):
                    if centre not in st:
                        continue
                    other = next((line for line in far if line in st), None)
                    if other is not None:
                        self.beam(self.point_name(sid, centre, side), self.point_name(sid, other, side),
                                  "ringskip", y)
                if "rail" in st:
                    rail = self.point_name(sid, "rail", side)
                    for t in rail_ties:
                        if t in st:
                            self.beam(rail, self.point_name(sid, t, side), "tie", y)
            for line in st.get("cross", []):
                assert line in st and line not in CENTRE, "%s: cross tie on missing line %s" % (sid, line)
                self.beam(self.point_name(sid, line, "l"), self.point_name(sid, line, "r"), "cross", y)
            for la, lb in st.get("xbrace", []):
                assert la in st and lb in st, "%s: x-brace on missing line" % sid
                self.beam(self.point_name(sid, la, "l"), self.point_name(sid, lb, "r"), "xbrace", y)
                self.beam(self.point_name(sid, la, "r"), self.point_name(sid, lb, "l"), "xbrace", y)

        for s0, s1 in zip(self.stations, self.stations[1:]):
            y = 0.5 * (s0["yield"] + s1["yield"])
            for side, _ in SIDES:
                for line in RING + INNER:
                    if line in s0 and line in s1:
                        if line in CENTRE and side == "r":
                            continue
                        self.beam(self.point_name(s0["id"], line, side),
                                  self.point_name(s1["id"], line, side), "long_" + line, y)
                e0 = set(self.ring_edges(s0, side))
                for p, q in self.ring_edges(s1, side):
                    if (p, q) in e0:
                        self.beam(self.point_name(s0["id"], p, side), self.point_name(s1["id"], q, side),
                                  "diag", y)
                        self.beam(self.point_name(s0["id"], q, side), self.point_name(s1["id"], p, side),
                                  "diag", y)
                if "rail" in s0 and "rail" in s1:
                    for t in rail_ties:
                        if t in s0 and t in s1:
                            self.beam(self.point_name(s0["id"], "rail", side),
                                      self.point_name(s1["id"], t, side), "diag", y)
                            self.beam(self.point_name(s0["id"], t, side),
                                      self.point_name(s1["id"], "rail", side), "diag", y)

        self.build_aperture_frames()

        for s0, s1, s2 in zip(self.stations, self.stations[1:], self.stations[2:]):
            y = (s0["yield"] + s1["yield"] + s2["yield"]) / 3.0
            for line in self.d["skipLines"]:
                if line in s0 and line in s1 and line in s2:
                    for side, _ in SIDES:
                        if line in CENTRE and side == "r":
                            continue
                        self.beam(self.point_name(s0["id"], line, side),
                                  self.point_name(s2["id"], line, side), "skip", y)

        for ex in self.d.get("extras", []):
            st = self.nearest_station(ex["pos"][0])
            y = ex.get("yield", st["yield"])
            role = ex.get("role", "tie")
            sides = [(None, None)] if ex["pos"][1] == 0 else SIDES
            for side, _ in sides:
                name = ex["name"] if side is None else side_name(ex["name"], side)
                for ref in ex["ties"]:
                    target = ref if side is None else self.resolve(ref, side)
                    self.beam(name, target, role, y)
            if ex.get("cross") and ex["pos"][1] != 0:
                self.beam(side_name(ex["name"], "l"), side_name(ex["name"], "r"), "cross", y)

        for a, b, role in self.d.get("extraBeams", []):
            for side, _ in SIDES:
                na, nb = self.resolve(a, side), self.resolve(b, side)
                if na != nb:
                    y = 0.5 * (self.station_yield(na) + self.station_yield(nb))
                    self.beam(na, nb, role, y)

    def next_with(self, i, line):
        """The first station after the i-th that has the line, or None."""
        for st in self.stations[i + 1:]:
            if line in st:
                return st
        return None

    def build_aperture_frames(self):
        """Door and window openings leave lines out at the stations in between, so the frame round
        an opening would otherwise hang on the door and the glass alone. A line that pauses is
        carried on to the next station that has it (the roof rail over the door, the crown over
        the windscreen), the bridged ring edges get their shear diagonals like any other panel,
        and every corner where an opening begins or ends gets a gusset from the pillar top to the
        next rail point across the corner, so the cabin keeps its own shape without the doors."""
        for i, s0 in enumerate(self.stations):
            s1 = self.stations[i + 1] if i + 1 < len(self.stations) else None
            if s1 is None:
                break
            for side, _ in SIDES:
                bridged = {}
                for line in RING:
                    if line not in s0 or line in s1:
                        continue
                    sn = self.next_with(i, line)
                    if sn is None:
                        continue
                    bridged[line] = sn
                    # a centre line is one beam for both sides, but it bridges the right side's
                    # diagonals as much as the left's
                    if line in CENTRE and side == "r":
                        continue
                    y = 0.5 * (s0["yield"] + sn["yield"])
                    self.beam(self.point_name(s0["id"], line, side), self.point_name(sn["id"], line, side),
                              "long_" + line, y)
                for p, q in self.ring_edges(s0, side):
                    if p in bridged and q in bridged and bridged[p] is bridged[q] and \
                            (p, q) in self.ring_edges(bridged[p], side):
                        sn = bridged[p]
                        y = 0.5 * (s0["yield"] + sn["yield"])
                        self.beam(self.point_name(s0["id"], p, side), self.point_name(sn["id"], q, side),
                                  "diag", y)
                        self.beam(self.point_name(s0["id"], q, side), self.point_name(sn["id"], p, side),
                                  "diag", y)
            # gussets at the corners of a side opening, at both of its ends
            for a, b, step in ((s0, s1, 1), (s1, s0, -1)):
                if "belt" not in a or "belt" in b or a["zone"] != "cabin" and b["zone"] != "cabin":
                    continue
                j = self.stations.index(a)
                y = a["yield"]
                found = {}
                for line in ("sill", "roof"):
                    target = None
                    for st in self.stations[j + step::step]:
                        if line in st:
                            target = st
                            break
                        if "belt" in st:
                            break
                    if target is None or target is a:
                        continue
                    found[line] = target
                    for side, _ in SIDES:
                        self.beam(self.point_name(a["id"], "belt", side),
                                  self.point_name(target["id"], line, side), "diag", y)
                # and from the pillar's ends across the opening, so that the roof cannot slide
                # along the floor while the door is open or gone
                for own, other in (("sill", "roof"), ("roof", "sill")):
                    if own in a and other in found:
                        for side, _ in SIDES:
                            self.beam(self.point_name(a["id"], own, side),
                                      self.point_name(found[other]["id"], other, side), "diag", y)

    def station_yield(self, name):
        return self.by_id[self.m.node(name).station]["yield"]
