#!/usr/bin/env python3
"""The game walks its own menus under a virtual X display: "VQMenuShot" (four page shots, then exit),
"VQMenuFlow" (the 28 timed steps with their shots, the join of the dedicated server this script
starts on 127.0.0.1, four in-game shots, then exit) and "VQMenuFlowHost" (the host page, a local
server of its own on the loopback address, one in-game shot, then exit), and "VQMenuFlow" told a
server that does not answer (three failed join attempts, then exit), side by side.

    python3 Tests/Acceptance/menuflow.py --game build/release/bin/Blechballett \\
        --server build/release/bin/BlechballettServer [--keep DIR]

Nothing leaves this machine: the game gets "VQNoUpdate", an empty master-server address and no LAN
query (the walk sends none), and joins only the server named by "VQMenuFlowJoin=". Each run has
throwaway HOME/XDG folders and a watchdog; its settings are seeded with the player's own bindings and
must hold the same values afterwards. flow.txt is checked line by line, and every shot must be a PNG
of the window's size that is not one flat colour.
"""

import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from acceptance import throwaway_env  # noqa: E402

WIDTH, HEIGHT = 1280, 720
# A sanitizer build runs the game many times slower: its test setup gives a longer watchdog.
WATCHDOG_SECONDS = max(150, int(os.environ.get("VQ_ACCEPTANCE_WATCHDOG", "150")))

SECTION = "[/Script/Blechballett.VQUserSettings]"
PLAYER_SETTINGS = [
    ("FieldOfView", "90"),
    ("PlayerName", '"Testfahrer"'),
    ("AxisBindings", '(Action=Steering,DeviceGuid="{PLAYER-WHEEL}",DeviceName="Eigenes Rad",Axis=0,'
                     'bInvert=False,DeadzoneLow=0.05,DeadzoneHigh=0.02,Gamma=1)'),
    ("ButtonBindings", '(Action="Reset",DeviceGuid="{PLAYER-WHEEL}",DeviceName="Eigenes Rad",Button=2)'),
    ("ForceFeedbackDevice", '"{PLAYER-WHEEL}"'),
    ("MasterServerUrl", '""'),
]

SHOTS = {
    "VQMenuShot": ["menu_home", "menu_play", "menu_online", "menu_settings"],
    "VQMenuFlow": ["flow_1_start", "flow_2_play", "flow_3_online", "flow_4_host", "flow_5_wheel",
                   "flow_5b_wheel_assigned", "flow_5c_graphics", "flow_5d_camera", "flow_5e_gameplay",
                   "flow_5f_confirm"],
    "VQMenuFlowHost": [],
}
IN_GAME_SHOTS = {
    "VQMenuShot": [],
    "VQMenuFlow": ["flow_6_ingame", "flow_6b_cockpit", "flow_6c_help", "flow_6d_pause"],
    "VQMenuFlowHost": ["flow_7_hosted"],
}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def settings_path(home):
    return os.path.join(home, "config", "Blechballett", "GameUserSettings.ini")


def read_settings(path):
    """{key: [values]} of the settings section, values with quotes and float spellings evened out."""
    values, section = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if line.startswith("["):
                section = line
            elif section == SECTION and "=" in line:
                key, value = line.split("=", 1)
                values.setdefault(key.lstrip("!+"), []).append(normal(value))
    return values


def normal(value):
    def one(v):
        v = v.strip().strip('"')
        try:
            return repr(float(v))
        except ValueError:
            return v
    if value.startswith("(") and value.endswith(")"):
        return tuple(sorted((k, one(v)) for k, v in (p.split("=", 1) for p in value[1:-1].split(","))))
    return one(value)


def seed_settings(home, host_port):
    os.makedirs(os.path.dirname(settings_path(home)), exist_ok=True)
    lines = [SECTION] + ["%s=%s" % kv for kv in PLAYER_SETTINGS] + ["HostPort=%d" % host_port]
    with open(settings_path(home), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    return read_settings(settings_path(home))


def check_settings(home, seeded):
    after = read_settings(settings_path(home))
    errors = ["settings: %s was %s, is %s" % (key, seeded[key], after.get(key))
              for key in seeded if after.get(key) != seeded[key]]
    with open(settings_path(home), encoding="utf-8") as f:
        if "VQ-FLOW-WHEEL" in f.read():
            errors.append("settings: the simulated wheel was saved")
    return errors


def check_shot(path):
    if not os.path.exists(path):
        return "missing"
    with open(path, "rb") as f:
        if f.read(8) != b"\x89PNG\r\n\x1a\n":
            return "not a PNG file"
    # ImageMagick reads the picture: format, size and the number of distinct colours.
    proc = subprocess.run(["identify", "-format", "%m %w %h %k", path], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, env={"PATH": "/usr/bin:/bin"})
    fields = proc.stdout.decode().split()
    if proc.returncode != 0 or len(fields) != 4 or fields[0] != "PNG":
        return "unreadable: " + proc.stdout.decode()
    width, height, colours = (int(v) for v in fields[1:])
    if (width, height) != (WIDTH, HEIGHT):
        return "%d x %d, not %d x %d" % (width, height, WIDTH, HEIGHT)
    if colours <= 1:
        return "one flat colour"
    return None


WHEEL_LINE = r"wheel assigned:( \S+=axis \d( \(inv\))?)+( \S+=button \d+)*, force feedback device: (yes|no)"


def expected_flow(switch, join, joinable):
    """The flow lines as regular expressions, in order."""
    if switch != "VQMenuFlow":
        return []
    if joinable:
        return ["start screen", "servers listed: 1", WHEEL_LINE, "join target: " + re.escape(join),
                re.escape("join first listed server: yes (servers 1, attempt 1)")]
    return (["start screen", r"servers listed: \d+", WHEEL_LINE, "join target: " + re.escape(join)] +
            [r"join first listed server: no \(servers \d+, attempt %d\)" % n for n in (1, 2, 3)] +
            ["no joinable server after 3 attempts: quitting"])


def run_walk(game, name, switch, join, joinable, host_port, keep):
    """Runs one walk; returns (seconds, [errors], flow lines)."""
    with tempfile.TemporaryDirectory(prefix="vqmenuflow-") as home:
        env = throwaway_env(home)
        # The address-sanitizer build's leak check would count what the X and GL libraries of a window
        # keep at exit: its test setup turns it off for these runs through ASAN_OPTIONS, which
        # throwaway_env passes on.
        seeded = seed_settings(home, host_port)
        # A bare X server has no window manager: a borderless window would be cut off.
        args = ["xvfb-run", "-a", "-s", "-screen 0 %dx%dx24" % (WIDTH, HEIGHT), game, "-windowed",
                "-ResX=%d" % WIDTH, "-ResY=%d" % HEIGHT, "VQNoUpdate", switch, "VQMenuFlowJoin=" + join]
        started = time.monotonic()
        errors = []
        try:
            proc = subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  timeout=WATCHDOG_SECONDS, cwd=home)
            if proc.returncode != 0:
                errors.append("the game exited with %d: %s" % (proc.returncode, proc.stdout.decode()[-2000:]))
        except subprocess.TimeoutExpired:
            errors.append("no exit within %d s (watchdog)" % WATCHDOG_SECONDS)
        seconds = time.monotonic() - started
        out = os.path.join(home, "data", "Blechballett", "VQTests")
        flow_path = os.path.join(out, "flow.txt")
        flow = open(flow_path, encoding="utf-8").read().split("\n") if os.path.exists(flow_path) else []
        if flow and flow[-1] == "":
            flow.pop()
        expected = expected_flow(switch, join, joinable)
        for i, pattern in enumerate(expected):
            line = flow[i] if i < len(flow) else "(none)"
            if not re.fullmatch(pattern, line):
                errors.append("flow line %d: %r, expected %r" % (i + 1, line, pattern))
                break
        if len(flow) > len(expected):
            errors.append("flow: unexpected lines %r" % flow[len(expected):])
        shots = SHOTS[switch] + (IN_GAME_SHOTS[switch] if joinable else [])
        for shot in shots:
            problem = check_shot(os.path.join(out, shot + ".png"))
            if problem:
                errors.append("%s.png: %s" % (shot, problem))
        made = sorted(f[:-4] for f in os.listdir(out) if f.endswith(".png")) if os.path.isdir(out) else []
        if sorted(shots) != made:
            errors.append("shots made: %s, expected %s" % (made, sorted(shots)))
        errors += check_settings(home, seeded)
        if keep and os.path.isdir(out):
            shutil.copytree(out, os.path.join(keep, name), dirs_exist_ok=True)
        return seconds, errors, flow


def start_server(server, folder):
    port_file = os.path.join(folder, "port")
    proc = subprocess.Popen([server, "--name", "Walk-through", "--port", "0", "--bind", "127.0.0.1", "--no-lan",
                             "--map", "CrashTest", "--port-file", port_file],
                            env={"PATH": "/usr/bin:/bin", "HOME": folder}, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, cwd=folder)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and proc.poll() is None:
        if os.path.exists(port_file) and open(port_file).read().strip():
            return proc, int(open(port_file).read())
        time.sleep(0.05)
    proc.kill()
    raise RuntimeError("the dedicated server did not start: " + proc.stderr.read().decode())


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--game", required=True, help="the game executable")
    parser.add_argument("--server", required=True, help="the dedicated server executable")
    parser.add_argument("--keep", help="copy each walk's shots and flow.txt to KEEP/<walk>/")
    options = parser.parse_args()
    game, server = os.path.abspath(options.game), os.path.abspath(options.server)
    started = time.monotonic()
    failures = []
    with tempfile.TemporaryDirectory(prefix="vqmenuflow-server-") as folder:
        proc, port = start_server(server, folder)
        join = "127.0.0.1:%d" % port
        try:
            # A port nobody listens on: the walk finds nothing to join and must still end.
            nobody = "127.0.0.1:%d" % free_port()
            walks = [("VQMenuShot", "VQMenuShot", join, True), ("VQMenuFlow", "VQMenuFlow", join, True),
                     ("VQMenuFlowHost", "VQMenuFlowHost", join, True),
                     ("VQMenuFlow-noserver", "VQMenuFlow", nobody, False)]
            host_port = free_port()
            with ThreadPoolExecutor(max_workers=len(walks)) as pool:
                done = list(pool.map(lambda walk: run_walk(game, *walk, host_port, options.keep), walks))
        finally:
            proc.terminate()
            proc.wait(10)
    for (name, *_), (seconds, errors, flow) in zip(walks, done):
        print("%-20s %.0f s" % (name, seconds))
        for line in flow:
            print("  flow: " + line)
        failures += ["%s: %s" % (name, e) for e in errors]
    # The hosted server ends with the game.
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", host_port))
        except OSError:
            failures.append("VQMenuFlowHost: port %d still taken after the game ended" % host_port)
    print("menu walk-through: %.0f s" % (time.monotonic() - started))
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
