#!/usr/bin/env python3
"""The game's sound, city, traffic and cost scenarios, headless: "soundcheck" (its WAV must hold the
six one-shot sounds at about 1, 2, 3, 5, 6 and 7 s), "citytour" and "traffic" on the Harbor city
(cars drove, no traffic car crashed in the first 10 s, frame figures reported) and "perf" (reported,
never judged). The soundcheck changes the audio's unfocused volume in memory only: the run seeds
the player's config with its own value and proves both config files unchanged afterwards.

    python3 Tests/Acceptance/views.py --game build/release/bin/Blechballett
"""

import argparse
import array
import math
import os
import re
import sys
import time
import wave
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from acceptance import figure, parse, run_group  # noqa: E402

CAR = "Vortice"
# Seconds into the recording (it starts 0.5 s into the test) of the six sounds.
SOUND_EVENTS = [1.0, 2.0, 3.0, 5.0, 6.0, 7.0]
# Times with no sound of their own, as a check on the detector.
QUIET_TIMES = [0.6, 1.5, 2.5, 4.0, 4.5]
# A sound starts where the loudest 20 ms from about its time reach this multiple of the car's own
# background before it (the 90th percentile of the 350 ms before, so that a lone crackle of the car
# does not count as the background, but no less than IDLE_LEVEL). Measured on the Vortice: the six
# come out at 3.4..36 (the clip is the faintest), any time 0.3 s or more away from them at 1.9 at
# most, and the expected time of a sound moved by 0.5 s at 1.1.
ONSET_RATIO = 2.5
LOUDNESS_WINDOW = 0.02
IDLE_LEVEL = 0.005
# Cases found failing and reported rather than counted until mended (none at present).
KNOWN_FAILURES = set()
SEEDED_ENGINE = "[Audio]\nUnfocusedVolumeMultiplier=0.25\n"
# Held on the brake at a standstill, the automatic engages reverse: the car backs away at its rev
# limiter through the whole recording, and the limiter's cuts and pops are as loud as the clip sound.
# The player's engine volume is seeded to 0, so the recording holds the one-shot sounds (they go
# through the effects volume) over the car's road noise only.
SEEDED_USER = "[/Script/Blechballett.VQUserSettings]\nFieldOfView=90\nEngineVolume=0\n"


def loudness(path, window=0.01):
    """RMS per window of a 16-bit WAV, full scale 1."""
    with wave.open(path) as w:
        frames, rate, channels = w.getnframes(), w.getframerate(), w.getnchannels()
        samples = array.array("h", w.readframes(frames))
    step = int(rate * window) * channels
    return [math.sqrt(sum(x * x for x in samples[i:i + step]) / step) / 32768
            for i in range(0, len(samples) - step, step)], window


def onset_ratio(env, window, at):
    i, steps = int(round(at / window)), lambda seconds: int(round(seconds / window))
    before = sorted(env[max(0, i - steps(0.4)):max(1, i - steps(0.05))])
    base = before[int(0.9 * (len(before) - 1))] if before else 0.0
    return max(env[max(0, i - steps(0.05)):i + steps(0.15)] or [0.0]) / max(base, IDLE_LEVEL)


def config_dir(home):
    return os.path.join(home, "config", "Blechballett")


def seed_config(home):
    os.makedirs(config_dir(home), exist_ok=True)
    for name, text in (("Engine.ini", SEEDED_ENGINE), ("GameUserSettings.ini", SEEDED_USER)):
        with open(os.path.join(config_dir(home), name), "w") as f:
            f.write(text)


def inspect_sound(home):
    errors = []
    with open(os.path.join(config_dir(home), "Engine.ini")) as f:
        if f.read() != SEEDED_ENGINE:
            errors.append("Engine.ini changed by the run")
    with open(os.path.join(config_dir(home), "GameUserSettings.ini")) as f:
        text = f.read()
    if "UnfocusedVolume" in text or not all(re.search("^%s$" % re.escape(line), text, re.M)
                                             for line in SEEDED_USER.splitlines()[1:]):
        errors.append("GameUserSettings.ini lost the player's values:\n" + text)
    wav = os.path.join(home, "data", "Blechballett", "VQTests", "soundcheck.wav")
    if not os.path.exists(wav):
        return "; ".join(errors + ["no soundcheck.wav"])
    env, window = loudness(wav, LOUDNESS_WINDOW)
    for at in SOUND_EVENTS:
        ratio = onset_ratio(env, window, at)
        print("soundcheck onset at %.1f s: rise x%.1f %s" % (at, ratio, "ok" if ratio >= ONSET_RATIO else "FAILED"))
        if ratio < ONSET_RATIO:
            errors.append("no sound starts at %.1f s (rise x%.1f)" % (at, ratio))
    for at in QUIET_TIMES:
        ratio = onset_ratio(env, window, at)
        print("soundcheck quiet at %.1f s: rise x%.1f" % (at, ratio))
        if ratio >= ONSET_RATIO:
            errors.append("a sound starts at %.1f s, where none should (rise x%.1f)" % (at, ratio))
    return "; ".join(errors) or None


def check_city(results):
    errors = []
    text = results.get("citytour", ("",))[0]
    path, top = figure(r"path ([0-9.]+) m", text), figure(r"top ([0-9.]+) km/h", text)
    if path is None or path < 20 or top is None or top < 20:
        errors.append("citytour: the car did not drive: " + text)
    if figure(r"avg frame ([0-9.]+) ms", text) is None:
        errors.append("citytour: no frame figures: " + text)
    text, block = results.get("traffic", ("", []))
    driven = figure(r"driven ([0-9.]+) km", text)
    if driven is None or driven <= 0 or (figure(r"([0-9]+) AI cars active", text) or 0) <= 0:
        errors.append("traffic: no car drove: " + text)
    early = next((line for line in block if "at 10 s:" in line), "")
    crash_free = figure(r"([0-9]+) crashes", early) == 0
    case = "traffic: crashes in the first 10 s"
    if case in KNOWN_FAILURES:
        print("known failure: %s: %s" % (case, early.strip()) if not crash_free
              else "ok (listed as a known failure: take it off the list): " + case)
    elif not crash_free:
        errors.append("%s: %s" % (case, early or "(no line)"))
    if figure(r"avg frame ([0-9.]+) ms", text) is None or figure(r"physics ([0-9.]+) ms", text) is None:
        errors.append("traffic: no frame figures: " + text)
    text = results.get("look", ("",))[0]
    if not text.startswith("damage energy") or " broken 0," not in text:
        errors.append("look: " + (text or "no result"))
    if results.get("hud", ("",))[0] != "screenshots hud_drive, hud_help, hud_loading":
        errors.append("hud: " + results.get("hud", ("no result",))[0])
    return errors


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--game", required=True, help="the game executable")
    options = parser.parse_args()
    game = os.path.abspath(options.game)
    started = time.monotonic()
    runs = [
        (["soundcheck", "perf"], (), seed_config, inspect_sound),
        (["citytour", "traffic"], ("VQMap=Harbor",), None, None),
        (["look", "hud"], (), None, None),
    ]
    with ThreadPoolExecutor(max_workers=len(runs)) as pool:
        done = list(pool.map(lambda run: run_group(game, CAR, run[0], *run[1:]), runs))
    failures, results = [], {}
    for (tests, *_), (lines, error) in zip(runs, done):
        if error:
            failures.append("%s: %s" % (",".join(tests), error))
    results = {**parse(done[0][0]), **parse(done[1][0])}
    ground = parse(done[2][0])
    results.update({test: ground[test] for test in ("look", "hud") if test in ground})
    for test in ("soundcheck", "perf", "citytour", "traffic", "look", "hud"):
        text, block = results.get(test, ("(no result)", []))
        for line in block + [text]:
            print("%-10s %s" % (test, line.strip()))
    failures += check_city(results)
    print("view run: %.0f s" % (time.monotonic() - started))
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
