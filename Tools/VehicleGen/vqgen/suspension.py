"""Double-wishbone corners, springs, dampers, stops, steering and anti-roll bars.

Per wheel the knuckle is four nodes (hub H at the wheel centre, lower and upper ball joints,
tie-rod joint) braced into a rigid tetrahedron. The lower and upper wishbones are two normal
beams each from a ball joint to inner pivots on the body; the coilover runs from the lower ball
joint to the suspension tower node (a spring, a damper and a bounded beam for the bump and
droop stops on the same two nodes); the tie-rod runs from the tie-rod joint to the rack end, as
a steer beam on steered axles and as a plain toe link otherwise. Every inner pivot is a body
node of its own, mounted to the shell by "mount" beams that can tear in a heavy crash.

Rates come from the description's ride frequency and damping ratios, worked out for the static
corner load that the node masses produce; the spring preload carries that load, so the car sits
at its design ride height. Anti-roll bars act on the two spring beams of an axle.
"""

import math

from . import vec
from .parts import attach_targets, body_candidates, symmetric_targets

G = 9.81
KNUCKLE = ("H", "LBJ", "UBJ", "TR")
PIVOTS = ("lcaFront", "lcaRear", "ucaFront", "ucaRear", "tower", "rack")
PIVOT_TAGS = {"lcaFront": "lca_front", "lcaRear": "lca_rear", "ucaFront": "uca_front",
              "ucaRear": "uca_rear", "tower": "spring_top", "rack": "rack_end"}


def tyre_radius_cm(tyre):
    return (tyre["rim"] * 2.54 + 2.0 * tyre["width"] * tyre["aspect"] / 1000.0) / 2.0


def corner_names(axle):
    """(wheel name, side letter, sign of y) of an axle's two corners, left first."""
    pre = axle["prefix"]
    return [(pre + "l", "l", -1.0), (pre + "r", "r", 1.0)]


class Suspension:
    def __init__(self, model, desc, masses):
        self.m = model
        self.axles = desc["axles"]
        self.roll = desc["roll"]
        self.masses = masses
        self.wheel_z = {}

    # -- nodes -------------------------------------------------------------------------------
    def build_nodes(self):
        """Knuckle and pivot nodes. The wheel centre height (radius minus static tyre deflection)
        is not known before the masses are; the knuckle nodes are moved once it is (place_knuckles)."""
        for axle in self.axles:
            r = tyre_radius_cm(axle["tyre"])
            zc = r - axle.get("estimatedDeflection", 1.2)
            for wname, side, sign in corner_names(axle):
                yc = sign * axle["track"] / 2.0
                for key in KNUCKLE:
                    dx, dy, dz = axle["knuckle"][key]
                    pos = (axle["x"] + dx, yc - sign * dy, zc + dz)
                    self.m.add_node("knuckle_%s.%s" % (wname, key), pos, "knuckle_" + wname, "knuckle",
                                    tag=key.lower(), mass=axle["knuckleMass"][key],
                                    collide=(key == "LBJ"))
                for key in PIVOTS:
                    if key not in axle["pivots"]:
                        continue
                    dx, y, z = axle["pivots"][key]
                    tag = PIVOT_TAGS[key] if key != "rack" or axle["steered"] else "toe_link"
                    mass = self.masses["tower"] if key == "tower" else self.masses["pivot"]
                    self.m.add_node("susp_%s.%s" % (wname, key), (axle["x"] + dx, sign * y, z), "body",
                                    "pivot", tag=tag, mass=mass, zone=axle["name"])

    def place_knuckles(self, axle_loads):
        """Puts every knuckle at the height where its tyre carries the static corner load."""
        for axle in self.axles:
            r = tyre_radius_cm(axle["tyre"])
            load = axle_loads[axle["name"]] / 2.0
            deflection_cm = load / axle["tire"]["radialStiffness"] * 100.0
            zc = r - deflection_cm
            self.wheel_z[axle["name"]] = zc
            for wname, side, sign in corner_names(axle):
                for key in KNUCKLE:
                    node = self.m.node("knuckle_%s.%s" % (wname, key))
                    node.pos = (node.pos[0], node.pos[1], zc + axle["knuckle"][key][2])
            axle["_deflection"] = deflection_cm
            axle["_radius"] = r

    # -- beams -------------------------------------------------------------------------------
    def build_beams(self, axle_loads, total_mass, cg_height_cm):
        candidates = body_candidates(self.m)
        memo = {}
        spring_beams = {}
        for axle in self.axles:
            bp = axle["beams"]
            corner_load = axle_loads[axle["name"]] / 2.0
            unsprung = sum(axle["knuckleMass"].values())
            sprung = corner_load / G - unsprung
            k_tyre = axle["tire"]["radialStiffness"]
            omega = 2.0 * math.pi * axle["rideHz"]
            k_ride = omega * omega * sprung
            k_wheel = 1.0 / (1.0 / k_ride - 1.0 / k_tyre)
            info = {"cornerLoadN": corner_load, "sprungKg": sprung, "unsprungKg": unsprung,
                    "wheelRate": k_wheel, "rideHz": axle["rideHz"]}
            for wname, side, sign in corner_names(axle):
                kn = {key: "knuckle_%s.%s" % (wname, key) for key in KNUCKLE}
                pv = {key: "susp_%s.%s" % (wname, key) for key in PIVOTS if key in axle["pivots"]}
                grp_susp, grp_mount = "susp_" + wname, "mount_" + wname
                beams = {}

                # the knuckle itself
                for i, a in enumerate(KNUCKLE):
                    for b in KNUCKLE[i + 1:]:
                        self.m.add_beam(kn[a], kn[b], "knuckle", bp["knuckle"], group="knuckle_" + wname)

                # coilover: the motion ratio is the spring's shortening per unit of upward travel
                # of the lower ball joint, which swings about the lower wishbone's pivot axis
                lbj = self.m.pos(kn["LBJ"])
                axis = vec.unit(vec.sub(self.m.pos(pv["lcaFront"]), self.m.pos(pv["lcaRear"])))
                rel = vec.sub(lbj, self.m.pos(pv["lcaRear"]))
                radial = vec.sub(rel, vec.scale(axis, vec.dot(rel, axis)))
                travel = vec.unit(vec.cross(axis, radial))
                if travel[2] < 0:
                    travel = vec.scale(travel, -1.0)
                spring_dir = vec.unit(vec.sub(self.m.pos(pv["tower"]), lbj))
                ratio = vec.dot(spring_dir, travel) / travel[2]
                k_spring = k_wheel / (ratio * ratio)
                preload = (corner_load - unsprung * G) / ratio
                crit = 2.0 * math.sqrt(k_wheel * sprung)
                c_bump = axle["dampingBump"] * crit / (ratio * ratio)
                c_rebound = axle["dampingRebound"] * crit / (ratio * ratio)
                info.update({"motionRatio": ratio, "springRate": k_spring, "preload": preload,
                             "damperBump": c_bump, "damperRebound": c_rebound})

                sp = dict(bp["spring"])
                sp.update({"type": "spring", "k": k_spring, "preload": preload})
                beams["spring"] = self.m.add_beam(kn["LBJ"], pv["tower"], "spring", sp, unique=False,
                                                  group=grp_susp)
                dp = dict(bp["damper"])
                dp.update({"type": "damper", "c": c_bump, "cRebound": c_rebound})
                beams["damper"] = self.m.add_beam(kn["LBJ"], pv["tower"], "damper", dp, unique=False,
                                                  group=grp_susp)
                st = dict(bp["bumpstop"])
                st.update({"type": "bounded", "minLen": -axle["bumpTravel"] * ratio / 100.0,
                           "maxLen": axle["droopTravel"] * ratio / 100.0})
                beams["bumpstop"] = self.m.add_beam(kn["LBJ"], pv["tower"], "bumpstop", st, unique=False,
                                                    group=grp_susp)

                # steering tie-rod or toe link
                tr = dict(bp["tierod"])
                tr["type"] = "steer" if axle["steered"] else "normal"
                beams["tierod"] = self.m.add_beam(kn["TR"], pv["rack"], "tierod", tr, group=grp_susp)

                # wishbones
                beams["lowerFront"] = self.m.add_beam(kn["LBJ"], pv["lcaFront"], "arm", bp["arm"],
                                                      group=grp_susp)
                beams["lowerRear"] = self.m.add_beam(kn["LBJ"], pv["lcaRear"], "arm", bp["arm"],
                                                     group=grp_susp)
                beams["upperFront"] = self.m.add_beam(kn["UBJ"], pv["ucaFront"], "arm", bp["arm"],
                                                      group=grp_susp)
                beams["upperRear"] = self.m.add_beam(kn["UBJ"], pv["ucaRear"], "arm", bp["arm"],
                                                     group=grp_susp)

                # pivots to the shell, and the wishbone pivots braced to each other (subframe)
                for key, node in pv.items():
                    chosen = symmetric_targets(
                        self.m, node,
                        lambda: attach_targets(self.m, self.m.pos(node), candidates, axle["mountNodes"], 0.15),
                        memo)
                    for t in chosen:
                        self.m.add_beam(node, t, "mount", bp["mount"], group=grp_mount)
                for a, b in (("lcaFront", "lcaRear"), ("ucaFront", "ucaRear"), ("lcaFront", "ucaFront"),
                             ("lcaRear", "ucaRear"), ("ucaFront", "tower"), ("ucaRear", "tower")):
                    self.m.add_beam(pv[a], pv[b], "mount", bp["mount"], group=grp_mount)

                spring_beams[(axle["name"], side)] = beams["spring"]
                self.m.wheels.append({"name": wname, "axle": axle, "side": side, "sign": sign,
                                      "knuckle": kn, "beams": beams})

            if axle["steered"]:
                # the steering rack between the two tie-rod inner ends
                left, right = corner_names(axle)[0][0], corner_names(axle)[1][0]
                self.m.add_beam("susp_%s.rack" % left, "susp_%s.rack" % right, "mount", bp["mount"],
                                group="subframe_" + axle["prefix"])
            axle["_info"] = info

        self.build_anti_roll(spring_beams, total_mass, cg_height_cm)

    def build_anti_roll(self, spring_beams, total_mass, cg_height_cm):
        """Bar rates from the wanted roll gradient and its front/rear split. Roll stiffness of an
        axle: springs k_wheel t^2 / 2, bar k_bar t^2 MR^2 (both per radian of body roll)."""
        roll = self.roll
        unsprung_total = sum(2 * sum(a["knuckleMass"].values()) for a in self.axles)
        sprung = total_mass - unsprung_total
        arm = (cg_height_cm - roll["rollAxisHeight"]) / 100.0
        per_g_rad = math.radians(roll["gradientDegPerG"])
        k_total = sprung * G * arm / per_g_rad
        achieved = 0.0
        for axle in self.axles:
            info = axle["_info"]
            t = axle["track"] / 100.0
            share = roll["frontShare"] if axle["name"] == "front" else 1.0 - roll["frontShare"]
            k_springs = info["wheelRate"] * t * t / 2.0
            k_bar = max(0.0, (share * k_total - k_springs) / (t * t * info["motionRatio"] ** 2))
            info["antiRollRate"] = k_bar
            info["rollStiffness"] = k_springs + k_bar * t * t * info["motionRatio"] ** 2
            achieved += info["rollStiffness"]
            self.m.anti_roll.append({"left": spring_beams[(axle["name"], "l")],
                                     "right": spring_beams[(axle["name"], "r")], "k": k_bar})
        self.m.report["rollGradientDegPerG"] = math.degrees(sprung * G * arm / achieved)
