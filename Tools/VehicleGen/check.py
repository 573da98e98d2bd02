#!/usr/bin/env python3
"""Self-check of the committed vehicle files: reads Content/Vehicles/<Id>/<Id>.vqbeam.json
(not the descriptions) and prints per car its node and beam counts, total mass and axle split,
peak power, gearing, dimensions and suspension figures, then runs the file checks of the
generator on it. Exits 1 when a check fails.

    python3 Tools/VehicleGen/check.py            # every car that has a description in Cars/
    python3 Tools/VehicleGen/check.py Falco      # one car
    python3 Tools/VehicleGen/check.py --weak     # also list nodes their beams hold poorly
"""

import argparse
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)

from vqgen import checks, figures  # noqa: E402


def report(car_id, doc, show_weak):
    nodes, beams = doc["nodes"], doc["beams"]
    types = {}
    for b in beams:
        types[checks.beam_type(b)] = types.get(checks.beam_type(b), 0) + 1
    mass = figures.mass_figures(doc)
    geo = figures.geometry(doc)
    dt = doc["drivetrain"]
    curve = dt["engine"]["torqueCurve"]
    (kw, rpm), (kw_cont, rpm_cont) = figures.peak_power(curve)
    tq, tq_rpm = figures.peak_torque(curve)
    print("== %s (%s)" % (doc["name"], car_id))
    print("  nodes %d, beams %d (%s), wheels %d, break groups %d, glass panes %d"
          % (len(nodes), len(beams), ", ".join("%s %d" % kv for kv in sorted(types.items())), len(doc["wheels"]),
             len({b["breakGroup"] for b in beams if b.get("breakGroup")}),
             sum(len(p.get("glass", [])) for p in doc.get("parts", {}).values())))
    print("  mass %.1f kg, front/rear %.1f/%.1f %%, centre of mass x %.1f z %.1f cm"
          % (mass["total"], 100 * mass["frontShare"], 100 * (1 - mass["frontShare"]), mass["cg"][0], mass["cg"][2]))
    print("  length %.1f, width %.1f (%.1f over mirrors), height %.1f cm; wheelbase %.1f, track %.1f / %.1f cm"
          % (geo["length"], geo["width"], geo["widthMirrors"], geo["height"], geo["wheelbase"], geo["trackFront"],
             geo["trackRear"]))
    tyres = []
    for w in doc["wheels"][::2]:
        tyres.append("%s r %.1f cm w %.1f cm" % (w["name"][0], w["radius"], w["width"]))
    print("  tyres: %s" % "; ".join(tyres))
    print("  peak power %.1f kW = %.0f PS at %.0f rpm (interpolated curve: %.1f kW at %.0f rpm); "
          "peak torque %.0f N m at %.0f rpm"
          % (kw, kw * figures.PS_PER_KW, rpm, kw_cont, rpm_cont, tq, tq_rpm))
    gb = dt["gearbox"]
    speeds = figures.gear_speeds(doc)
    print("  %s, %s %d-speed, final drive %.2f, limiter %d rpm" % (dt["layout"], gb.get("type", "automatic"),
                                                                  len(gb["ratios"]), gb["finalDrive"],
                                                                  dt["engine"]["limiterRpm"]))
    print("  speed at the limiter: " + ", ".join("%d: %.0f" % (i + 1, v) for i, v in enumerate(speeds)) + " km/h")
    vmax, gear = figures.drag_limited_speed(doc, mass["total"])
    print("  top speed %.0f km/h in gear %d (power against drag %.2f x %.2f m^2 and rolling resistance)"
          % (vmax, gear, dt["aero"]["cd"], dt["aero"]["area"]))
    susp = figures.suspension(doc, mass)
    for axle, a in susp.items():
        print("  %s: corner %.0f N (sprung %.0f kg, unsprung %.0f kg), spring %.0f N/m x MR %.2f -> wheel %.0f N/m, "
              "ride %.2f Hz (soft style %.2f Hz), damping %.2f/%.2f, bar %.0f N/m, tyre deflection %.1f cm"
              % (axle, a["cornerLoad"], a["sprung"], a["unsprung"], a["springRate"], a["motionRatio"], a["wheelRate"],
                 a["rideHz"], a["rideHzSoft"], a["zetaBump"], a["zetaRebound"], a["barRate"], a["staticDeflection"]))
    print("  roll gradient %.2f deg/g (standard suspension, without tyre compliance)"
          % figures.roll_gradient(doc, mass, susp))
    br = dt["brakes"]
    st = dt["steering"]
    print("  brakes %d/%d N m, handbrake %d N m; steering %.0f deg at the wheels, %.0f deg lock to lock"
          % (br["frontMaxTorque"], br["rearMaxTorque"], br["handbrakeTorque"], st["maxWheelAngleDeg"],
             st["steeringWheelLockDeg"]))
    groups, _ = checks.bolt_on_parts(doc)
    print("  bolt-on parts (kg, attachment rigidity): " + ", ".join(
        "%s %.1f %.2f" % (part, sum(n.get("mass", 1.0) for n in nodes if n.get("part") == part),
                          checks.attachment_hold(doc, part, js)) for part, js in groups.items()))
    problems = checks.run(doc)
    for p in problems:
        print("  PROBLEM: " + p)
    if show_weak:
        for i, spread in checks.weakly_held_nodes(doc):
            print("  weakly held: %s spread %.3f" % (checks.label(doc, i), spread))
    if not problems:
        print("  checks passed")
    return not problems


def main(argv=None):
    parser = argparse.ArgumentParser(description="Figures and checks of the vehicle files.")
    parser.add_argument("cars", nargs="*")
    parser.add_argument("--weak", action="store_true")
    args = parser.parse_args(argv)
    names = args.cars or sorted(f[:-3] for f in os.listdir(os.path.join(HERE, "Cars")) if f.endswith(".py"))
    ok = True
    for name in names:
        path = os.path.join(ROOT, "Content", "Vehicles", name, name + ".vqbeam.json")
        if not os.path.exists(path):
            print("== %s: no file %s" % (name, os.path.relpath(path, ROOT)))
            ok = False
            continue
        with open(path, encoding="utf-8") as f:
            doc = json.load(f)
        ok = report(name, doc, args.weak) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
