#!/usr/bin/env python3
"""VehicleGen: builds the game's vehicle definition files from readable car descriptions.

Usage (from the repository root; Python 3, standard library only):

    python3 Tools/VehicleGen/generate.py            # regenerate every car in Tools/VehicleGen/Cars
    python3 Tools/VehicleGen/generate.py Vortice    # only the named car(s)
    python3 Tools/VehicleGen/generate.py --verify   # exit 1 if a committed file is out of date
    python3 Tools/VehicleGen/check.py               # figures and checks of the committed files
    build/release/bin/VehicleCheck Vortice drop --height 2   # the game's solver: settle, drop, crash, kerb, spin, side

Each car is a Python data module Tools/VehicleGen/Cars/<Id>.py holding one dictionary CAR:
dimensions and masses, the body shell as a loft of cross-sections, bolt-on parts, engine,
suspension corners with ride frequencies and damping ratios, tyres, drivetrain, aerodynamics,
sound and visual asset names. The output is Content/Vehicles/<Id>/<Id>.vqbeam.json, written
with a fixed key order and one node or beam per line, so a change to a description shows up
as a readable diff. The game reads only these committed files; it never runs the generator.

What the generator works out instead of taking it as given:
- node masses (the body shell gets what the engine, knuckles, parts and glass leave of the
  kerb weight, tilted along the car to give the wanted front/rear axle split),
- the static corner loads, the tyre deflection and hence the wheel centre height,
- spring rates, preloads, damper rates and stops from ride frequency, damping ratio and the
  suspension geometry, and anti-roll bar rates from the wanted roll gradient,
- the tyres' nominal load (their static load).

Before writing, every index in the file, coincident nodes, zero-length beams, the reference
frame and the connectivity (one structure; every bolt-on part a rigid piece held only by its
own break group) are checked; a failed check stops the run without writing anything.
"""

import argparse
import importlib.util
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)

from vqgen import build, checks, figures, jsonfmt  # noqa: E402


def load_car(path):
    found = importlib.util.spec_from_file_location("car_" + os.path.basename(path)[:-3], path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module.CAR


def car_paths(names):
    folder = os.path.join(HERE, "Cars")
    available = sorted(f[:-3] for f in os.listdir(folder) if f.endswith(".py") and not f.startswith("_"))
    chosen = names or available
    for name in chosen:
        if name not in available:
            raise SystemExit("no car description %s in %s" % (name, folder))
    return [(name, os.path.join(folder, name + ".py")) for name in chosen]


def output_path(car_id):
    return os.path.join(ROOT, "Content", "Vehicles", car_id, car_id + ".vqbeam.json")


def target_problems(car, doc):
    """The built car against the figures its description promises."""
    t = car["target"]
    out = []
    geo = figures.geometry(doc)
    for key in ("length", "width", "height", "wheelbase"):
        if abs(geo[key] - t[key]) > 1.0:
            out.append("%s is %.1f cm, the description asks for %.1f" % (key, geo[key], t[key]))
    (kw, rpm), _ = figures.peak_power(doc["drivetrain"]["engine"]["torqueCurve"])
    if abs(kw * figures.PS_PER_KW - t["powerPS"]) > 1.0 or rpm != t["peakPowerRpm"]:
        out.append("peak power %.1f PS at %.0f rpm instead of %d PS at %d rpm"
                   % (kw * figures.PS_PER_KW, rpm, t["powerPS"], t["peakPowerRpm"]))
    mass = figures.mass_figures(doc)
    lo, hi = t["massRange"]
    if not lo <= mass["total"] <= hi:
        out.append("mass %.1f kg outside %d..%d" % (mass["total"], lo, hi))
    if abs(mass["frontShare"] - car["mass"]["frontAxleShare"]) > 0.005:
        out.append("front axle share %.3f instead of %.3f" % (mass["frontShare"], car["mass"]["frontAxleShare"]))
    vmax, _ = figures.drag_limited_speed(doc, mass["total"])
    if abs(vmax - t["topSpeedKmh"]) > 5.0:
        out.append("top speed %.0f km/h instead of about %d" % (vmax, t["topSpeedKmh"]))
    return out


def generate(path):
    car = load_car(path)
    model, doc = build.build(car)
    problems = checks.run(doc) + target_problems(car, doc)
    if problems:
        raise SystemExit("%s: %d problem(s):\n  %s" % (car["id"], len(problems), "\n  ".join(problems[:40])))
    return car, model, jsonfmt.dumps(doc)


def main(argv=None):
    parser = argparse.ArgumentParser(description="Build the vehicle definition files.")
    parser.add_argument("cars", nargs="*", help="car ids (default: all descriptions in Cars/)")
    parser.add_argument("--verify", action="store_true", help="compare with the committed files, write nothing")
    args = parser.parse_args(argv)
    stale = []
    for name, path in car_paths(args.cars):
        car, model, text = generate(path)
        out = output_path(car["id"])
        if args.verify:
            current = open(out, encoding="utf-8").read() if os.path.exists(out) else None
            if current != text:
                stale.append(out)
            continue
        os.makedirs(os.path.dirname(out), exist_ok=True)
        tmp = out + ".tmp"
        with open(tmp, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
        os.replace(tmp, out)
        print("%s: %d nodes, %d beams -> %s" % (car["id"], len(model.nodes), len(model.beams),
                                               os.path.relpath(out, ROOT)))
    if stale:
        print("out of date: " + ", ".join(os.path.relpath(p, ROOT) for p in stale))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
