#!/usr/bin/env python3
"""The game's acceptance run: the headless game runs its own test scenarios for every car, and the
RESULT lines it writes are checked against physics (conservation, rest) and against figures stored
per car in expected.json (crash, pole, kerb and parts tests), so that a change to a car shows up as
a reviewed diff of that file.

    python3 Tests/Acceptance/acceptance.py --game build/release/bin/Blechballett
    python3 Tests/Acceptance/acceptance.py --game build/release/bin/Blechballett --write-expected

The first form is what ctest runs. The second rewrites Tests/Acceptance/expected.json from a fresh
run (review the diff before committing it). Each car's scenarios run in a few game processes side
by side, each with throwaway XDG folders, no window (-nullrhi), SDL's dummy audio and a fixed frame
time of 20 ms (40 sub-steps at the default 2000 Hz); a watchdog fails a process that does not write
"=== done ===" in time.
"""

import argparse
import json
import math
import os
import re
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
EXPECTED = os.path.join(HERE, "expected.json")
CARS = ["Vortice", "Falco"]
# The scenarios of one car, split over processes of similar length.
GROUPS = [
    ["drift", "drift_nobeams", "coast", "brake", "brakelock", "accel", "lanechange", "slalom60", "powerslide"],
    ["skidpad", "settle", "settledrop", "wheelinput"],
    ["crash", "overlap", "pole", "polewheel", "curb30", "parts"],
]
FRAME_SECONDS = "0.02"
# A sanitizer build runs the game many times slower: its test setup gives a longer watchdog.
WATCHDOG_SECONDS = int(os.environ.get("VQ_ACCEPTANCE_WATCHDOG", "240"))
GRAVITY = 9.81

# Stored figures and their tolerances: (name, regular expression on the result, relative, absolute).
NUMBER = r"(-?[0-9.]+)"
FIGURES = {
    "accel": [("seconds", r"0-100 km/h in " + NUMBER, 0.15, 0.2)],
    "crash": [("crush_cm", r"crush " + NUMBER + " cm", 0.2, 4), ("peak_g", r"peak decel " + NUMBER, 0.35, 5),
              ("plastic_kj", r"plastic work " + NUMBER, 0.2, 5), ("broken", r"broken " + NUMBER, 0.35, 8)],
    "curb30": [("bent", r"kerb 8 cm .*?: " + NUMBER + " beams bent", 0.3, 5),
               ("broken", r", " + NUMBER + " broken", 0.3, 3),
               ("plastic_kj", r"plastic work " + NUMBER, 0.3, 1.0)],
    "parts": [("torn", r"^" + NUMBER + " of", 0.0, 1)],
}
FIGURES["overlap"] = FIGURES["crash"]
FIGURES["pole"] = FIGURES["crash"] + [("intrusion_cm", r"intrusion at the driver " + NUMBER, 0.3, 3)]
FIGURES["polewheel"] = FIGURES["crash"]

# Cases that fail today because the simulation (not the test) is off, with the figure seen when they
# were marked. They are reported, not counted as failures; one that starts passing is reported too.
KNOWN_FAILURES = {
    # Braking from 100 km/h the tyres take out 2.1 % (Vortice) / 2.8 % (Falco) more momentum than
    # the car loses: aerodynamic drag and the constraint pass's forward impulse are not among the two
    # sums compared.
    ("Vortice", "brake momentum"), ("Falco", "brake momentum"),
    # The Falco spins in the 80 km/h sine steer (peak sideslip 36 deg).
    ("Falco", "lanechange stable"),
}


def read_results(path):
    with open(path, "rb") as f:
        data = f.read()
    text = data[2:].decode("utf-16-le") if data.startswith(b"\xff\xfe") else data.decode("ascii")
    if text.endswith("\r\n"):
        text = text[:-2]
    return text.split("\r\n")


def throwaway_env(home, extra=None):
    """The explicit environment of a game run with its HOME and XDG folders in home and SDL's dummy
    audio."""
    env = {
        "HOME": home,
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_CACHE_HOME": os.path.join(home, "cache"),
        "XDG_RUNTIME_DIR": home,
        "SDL_AUDIODRIVER": "dummy",
        "PATH": "/usr/bin:/bin",
        **(extra or {}),
    }
    # The beam pass a machine without AVX2 takes can be forced for a run, as for the unit tests; a
    # sanitizer build's game gets the suite's sanitizer options (suppressions of system libraries).
    for name in ("VQ_BEAM_PASS", "ASAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    return env


def run_group(game, car, tests, extra_args=(), prepare=None, inspect=None):
    """Runs one game process; returns (lines, error). prepare(home) runs before the game starts and
    inspect(home) after it ended, while the throwaway folders still exist; inspect returns an error
    text or None."""
    with tempfile.TemporaryDirectory(prefix="vqaccept-") as home:
        env = throwaway_env(home, {"SDL_VIDEODRIVER": "dummy"})
        args = [game, "-nullrhi", "-nosound", "-fixedframetime=" + FRAME_SECONDS, "VQCar=" + car,
                *extra_args, "VQTest=" + ",".join(tests), "VQTestExit"]
        if prepare:
            prepare(home)
        results = os.path.join(home, "data", "Blechballett", "VQTests", "results.txt")
        try:
            proc = subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  timeout=WATCHDOG_SECONDS, cwd=home)
        except subprocess.TimeoutExpired:
            lines = read_results(results) if os.path.exists(results) else []
            return lines, "no '=== done ===' within %d s (watchdog)" % WATCHDOG_SECONDS
        if not os.path.exists(results):
            return [], "no results file (exit %d): %s" % (proc.returncode, proc.stdout.decode()[-2000:])
        lines = read_results(results)
        if "=== done ===" not in lines:
            return lines, "the run ended without '=== done ===' (exit %d)" % proc.returncode
        if proc.returncode != 0:
            return lines, "the game exited with %d" % proc.returncode
        return lines, inspect(home) if inspect else None


def parse(lines):
    """{test: (result text, [diagnostic lines])} from the results file's lines."""
    tests = {}
    current, block = None, []
    for line in lines:
        m = re.match(r"^--- (.*) ---$", line)
        if m:
            current, block = m.group(1), []
            continue
        m = re.match(r"^RESULT ([^:]*): (.*)$", line)
        if m:
            tests[m.group(1)] = (m.group(2), block)
            current, block = None, []
            continue
        if current is not None:
            block.append(line)
    return tests


def vector(text, label):
    m = re.search(label + r" X=(-?[0-9.]+) Y=(-?[0-9.]+) Z=(-?[0-9.]+)", text)
    return [float(v) for v in m.groups()] if m else None


def figure(pattern, text):
    m = re.search(pattern, text)
    return float(m.group(1)) if m else None


def car_mass(results):
    """kg, from the drift test's momentum at 100 km/h."""
    start = vector(results["drift"][0], "start")
    return math.sqrt(sum(v * v for v in start)) / (100 / 3.6)


def tyre_mu(car):
    with open(os.path.join(ROOT, "Content", "Vehicles", car, car + ".vqbeam.json")) as f:
        wheels = json.load(f).get("wheels", [])
    return min(w.get("tire", {}).get("mu", 1.0) for w in wheels) if wheels else 1.0


# ---- The checks: each takes the car's results and returns (passed, detail) ----

def drift_check(test):
    def check(r, car):
        start, end = vector(r[test][0], "start"), vector(r[test][0], "end")
        change = math.sqrt(sum((a - b) ** 2 for a, b in zip(start, end)))
        rel = change / math.sqrt(sum(a * a for a in start))
        return rel < 1e-3, "relative momentum change %.2e" % rel
    return check


def coast_check(r, car):
    text = r["coast"][0]
    up = figure(r"momentum change fwd -?[0-9.]+ up " + NUMBER, text)
    tyre = figure(r"tire impulse fwd -?[0-9.]+ up " + NUMBER, text)
    gravity = figure(r"gravity " + NUMBER, text)
    contact = figure(r"contact " + NUMBER, text)
    residual = up - (gravity + tyre + contact)
    return abs(residual) < 0.02 * abs(gravity), "vertical residual %.0f N s of gravity %.0f" % (residual, gravity)


def brake_momentum_check(r, car):
    line = next(l for l in r["brake"][1] if "momentum change" in l)
    change, tyre, contact = [float(v) for v in re.findall(r"(-?[0-9.]+) Ns", line)]
    residual = change - (tyre + contact)
    return abs(residual) < 0.02 * abs(change), "residual %.0f N s = %.1f %% of %.0f" % (
        residual, 100 * abs(residual) / abs(change), change)


def settle_check(r, car):
    text = r["settle"][0]
    loads = [float(v) for v in re.findall(r"Fz=(-?[0-9.]+)N", text)]
    contacts = re.findall(r" ([c-]):Fz=", text)
    weight = car_mass(r) * GRAVITY
    speed = figure(r"max node speed " + NUMBER, text)
    broken = figure(r"broken " + NUMBER, text)
    ok = broken == 0 and contacts and all(c == "c" for c in contacts) and abs(sum(loads) - weight) < 0.02 * weight
    return ok, "broken %d, contacts %s, loads %.0f N of weight %.0f N" % (broken, "".join(contacts), sum(loads), weight)


def settle_rest_check(r, car):
    speed = figure(r"max node speed " + NUMBER, r["settle"][0])
    return speed < 0.01, "fastest node %.3f m/s" % speed


def settledrop_check(r, car):
    broken = figure(r"broken " + NUMBER, r["settledrop"][0])
    return broken == 0, "broken %d" % broken


def contains(test, text):
    def check(r, car):
        return text in r[test][0], r[test][0]
    return check


def skidpad_check(r, car):
    lateral = figure(r"max steady lateral accel " + NUMBER, r["skidpad"][0])
    mu = tyre_mu(car)
    # Steady cornering cannot hold more than the tyres' friction coefficient; a closed-loop driver
    # that raises the speed for 40 s comes within 70 % of it.
    return 0.7 * mu <= lateral <= mu, "%.2f g, band %.2f..%.2f g (tyre mu %.2f)" % (lateral, 0.7 * mu, mu, mu)


def structure_check(test):
    def check(r, car):
        text, block = r[test]
        if not re.match(r"^[0-9]+ km/h:", text):
            return False, text
        plastic = figure(r"plastic work " + NUMBER, text)
        kinetic = car_mass(r) * 0.0005 * (figure(r"^" + NUMBER, text) / 3.6) ** 2
        pulse = any(l.startswith("  pulse:") for l in block)
        needs_pulse = not test.startswith("pole")
        ok = plastic <= kinetic and (pulse or not needs_pulse)
        return ok, "plastic %.0f kJ of kinetic %.0f kJ%s" % (plastic, kinetic, ", pulse line" if pulse else "")
    return check


def finished(test, prefix):
    def check(r, car):
        return r[test][0].startswith(prefix), r[test][0]
    return check


CASES = [
    ("drift momentum", "drift", drift_check("drift")),
    ("drift_nobeams momentum", "drift_nobeams", drift_check("drift_nobeams")),
    ("coast vertical balance", "coast", coast_check),
    ("brake momentum", "brake", brake_momentum_check),
    ("settle", "settle", settle_check),
    ("settle at rest", "settle", settle_rest_check),
    ("settledrop breaks nothing", "settledrop", settledrop_check),
    ("accel reaches 100", "accel", finished("accel", "0-100 km/h in")),
    ("brake stops with ABS", "brake", contains("brake", "(ABS on)")),
    ("brakelock stops without ABS", "brakelock", contains("brakelock", "(ABS off)")),
    ("lanechange stable", "lanechange", contains("lanechange", "-> stable")),
    ("slalom60 clean", "slalom60", contains("slalom60", "-> clean")),
    ("powerslide caught", "powerslide", contains("powerslide", "caught by lifting")),
    ("skidpad grip band", "skidpad", skidpad_check),
    ("crash", "crash", structure_check("crash")),
    ("overlap", "overlap", structure_check("overlap")),
    ("pole", "pole", structure_check("pole")),
    ("polewheel", "polewheel", structure_check("polewheel")),
    ("curb30 finishes", "curb30", finished("curb30", "kerb 8 cm")),
    ("parts finishes", "parts", finished("parts", "")),
    ("wheelinput", "wheelinput", contains("wheelinput", "12 of 12 input checks passed")),
]


def measure(results):
    """The stored figures of one car's run."""
    out = {}
    for test, figures in FIGURES.items():
        if test not in results:
            continue
        text, block = results[test]
        whole = "\n".join(block + [text])
        values = {}
        for name, pattern, _, _ in figures:
            value = figure(pattern, text) if name != "intrusion_cm" else figure(pattern, whole)
            if value is not None:
                values[name] = value
        out[test] = values
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--game", required=True, help="the game executable")
    parser.add_argument("--write-expected", action="store_true", help="rewrite expected.json from this run")
    parser.add_argument("--jobs", type=int, default=4, help="game processes side by side")
    parser.add_argument("--criteria-only", action="store_true",
                        help="check the criteria but not the stored figures, which hold for the release build's "
                             "arithmetic (a sanitizer build rounds differently, and a crash amplifies that)")
    options = parser.parse_args()
    options.game = os.path.abspath(options.game)

    started = time.monotonic()
    work = [(car, group) for car in CARS for group in GROUPS]
    with ThreadPoolExecutor(max_workers=options.jobs) as pool:
        runs = list(pool.map(lambda item: (item, run_group(options.game, *item)), work))
    results = {car: {} for car in CARS}
    failures = []
    for (car, group), (lines, error) in runs:
        if error:
            failures.append("%s %s: %s" % (car, ",".join(group), error))
        results[car].update(parse(lines))

    measured = {car: measure(results[car]) for car in CARS}
    if options.write_expected:
        with open(EXPECTED, "w") as f:
            json.dump(measured, f, indent=2, sort_keys=True)
            f.write("\n")
        print("wrote", EXPECTED)

    with open(EXPECTED) as f:
        expected = json.load(f)
    for car in CARS:
        r = results[car]
        for name, test, check in CASES:
            known = (car, name) in KNOWN_FAILURES
            if test not in r or "drift" not in r:
                failures.append("%s %s: no result" % (car, name))
                continue
            try:
                ok, detail = check(r, car)
            except (TypeError, ValueError, StopIteration, ZeroDivisionError, AttributeError) as error:
                ok, detail = False, "result not as expected (%s): %s" % (error, r[test][0])
            status = "ok" if ok else ("known failure" if known else "FAILED")
            if ok and known:
                status = "ok (listed as a known failure: take it off the list)"
            print("%-8s %-28s %-12s %s" % (car, name, status, detail))
            if not ok and not known:
                failures.append("%s %s: %s" % (car, name, detail))
        for test, figures in (() if options.criteria_only else FIGURES.items()):
            for name, _, rel, absolute in figures:
                want = expected.get(car, {}).get(test, {}).get(name)
                got = measured[car].get(test, {}).get(name)
                if want is None or got is None:
                    failures.append("%s %s %s: figure missing (measured %s, expected %s)" % (car, test, name, got, want))
                    continue
                limit = max(rel * abs(want), absolute)
                ok = abs(got - want) <= limit
                print("%-8s %-28s %-12s %g (expected %g +- %g)" % (car, test + " " + name, "ok" if ok else "FAILED",
                                                                   got, want, limit))
                if not ok:
                    failures.append("%s %s %s: %g, expected %g +- %g" % (car, test, name, got, want, limit))
    print("acceptance run: %.0f s" % (time.monotonic() - started))
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
