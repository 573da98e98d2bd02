"""Key figures of a vehicle document, computed from the file's own contents the way the game
reads them (positions in cm, everything else SI)."""

import math

from . import vec

G = 9.81
PS_PER_KW = 1.0 / 0.73549875


def torque_at(curve, rpm):
    """The game's torque curve lookup: linear between points in file order, flat outside."""
    if not curve:
        return 0.0
    if rpm <= curve[0][0]:
        return curve[0][1]
    for (r0, t0), (r1, t1) in zip(curve, curve[1:]):
        if rpm <= r1:
            return t0 + (rpm - r0) / max(r1 - r0, 1.0) * (t1 - t0)
    return curve[-1][1]


def peak_power(curve):
    """(kW, rpm) of the largest sampled point, as the car card shows it, and the largest value
    on the interpolated curve (10 rpm steps)."""
    sampled = max(curve, key=lambda p: p[0] * p[1])
    kw_sampled = sampled[0] * sampled[1] * 2 * math.pi / 60000.0
    best = (0.0, 0.0)
    rpm = curve[0][0]
    while rpm <= curve[-1][0]:
        kw = rpm * torque_at(curve, rpm) * 2 * math.pi / 60000.0
        if kw > best[0]:
            best = (kw, rpm)
        rpm += 10.0
    return (kw_sampled, sampled[0]), best


def peak_torque(curve):
    p = max(curve, key=lambda q: q[1])
    return p[1], p[0]


def mass_figures(doc):
    nodes = doc["nodes"]
    total = sum(n.get("mass", 1.0) for n in nodes)
    cg = [sum(n.get("mass", 1.0) * n["pos"][i] for n in nodes) / total for i in range(3)]
    xs = sorted({w["center"][0] for w in doc["wheels"]})
    xr, xf = xs[0], xs[-1]
    front = (cg[0] - xr) / (xf - xr)
    return {"total": total, "cg": cg, "frontShare": front}


def geometry(doc):
    wheels = doc["wheels"]
    front = [w for w in wheels if w["center"][0] > 0]
    rear = [w for w in wheels if w["center"][0] <= 0]
    wb = front[0]["center"][0] - rear[0]["center"][0]
    track_f = abs(front[0]["center"][1] - front[1]["center"][1])
    track_r = abs(rear[0]["center"][1] - rear[1]["center"][1])
    pos = [n["pos"] for n in doc["nodes"]]
    body = [n["pos"] for n in doc["nodes"] if not str(n.get("part", "")).startswith("mirror")]
    ext = [(min(p[i] for p in pos), max(p[i] for p in pos)) for i in range(3)]
    width = max(abs(p[1]) for p in body) * 2
    for w in wheels:
        width = max(width, 2 * (abs(w["center"][1]) + w["width"] / 2))
    return {"wheelbase": wb, "trackFront": track_f, "trackRear": track_r,
            "length": ext[0][1] - ext[0][0], "width": width, "height": ext[2][1],
            "widthMirrors": ext[1][1] - ext[1][0]}


def driven_inverse_radius(doc):
    driven = [w for w in doc["wheels"] if w.get("driven")]
    return sum(100.0 / w["radius"] for w in driven) / len(driven)


def gear_speeds(doc):
    """Road speed in km/h at the rev limiter in every forward gear. The engine follows the mean
    spin of the driven wheels, so wheels of different size share one mean inverse radius."""
    dt = doc["drivetrain"]
    inv_r = driven_inverse_radius(doc)
    w_lim = dt["engine"]["limiterRpm"] * 2 * math.pi / 60.0
    fd = dt["gearbox"]["finalDrive"]
    return [w_lim / (ratio * fd) / inv_r * 3.6 for ratio in dt["gearbox"]["ratios"]]


def drag_limited_speed(doc, total_mass):
    """Top speed where engine power at full throttle meets drag and rolling resistance, in the
    simulation's model (no driveline losses, the drag of the pre-step, the tyres' rolling
    resistance), searched in every gear up to the limiter; km/h and gear."""
    dt = doc["drivetrain"]
    curve = dt["engine"]["torqueCurve"]
    inv_r = driven_inverse_radius(doc)
    k_drag = dt["aero"]["cd"] * 0.6125 * dt["aero"]["area"]
    rr = sum(w["tire"]["rollingResistance"] for w in doc["wheels"]) / len(doc["wheels"])
    best = (0.0, 0)
    for gear, ratio in enumerate(dt["gearbox"]["ratios"], 1):
        r_total = ratio * dt["gearbox"]["finalDrive"]
        v = 1.0
        while True:
            rpm = v * inv_r * r_total * 60.0 / (2 * math.pi)
            if rpm > dt["engine"]["limiterRpm"]:
                break
            power = torque_at(curve, rpm) * rpm * 2 * math.pi / 60.0
            need = k_drag * v ** 3 + rr * total_mass * G * v
            if power < need:
                break
            if v > best[0]:
                best = (v, gear)
            v += 0.05
    return best[0] * 3.6, best[1]


def suspension(doc, masses):
    """Per axle: static corner load, spring rate at the wheel, ride frequency (standard and the
    game's soft suspension style), damping ratios and bar rate."""
    nodes, beams = doc["nodes"], doc["beams"]
    pos = [n["pos"] for n in nodes]
    mass = [n.get("mass", 1.0) for n in nodes]
    weight = masses["total"] * G
    out = {}
    bars = {}
    for bar in doc.get("antiRollBars", []):
        bars[bar["left"]] = bar["k"]
    for w in doc["wheels"]:
        if w["center"][1] > 0:
            continue  # left wheels speak for their axle
        axle = "front" if w["center"][0] > 0 else "rear"
        share = masses["frontShare"] if axle == "front" else 1.0 - masses["frontShare"]
        load = weight * share / 2.0
        k = w["knuckle"]
        unsprung = sum(mass[k[key]] for key in ("H", "LBJ", "UBJ", "TR"))
        sprung = load / G - unsprung
        sp = beams[w["beams"]["spring"]]
        dp = beams[w["beams"]["damper"]]
        lbj = pos[k["LBJ"]]
        tower = pos[sp["b"] if sp["a"] == k["LBJ"] else sp["a"]]
        lf = beams[w["beams"]["lowerFront"]]
        lr = beams[w["beams"]["lowerRear"]]
        pf = pos[lf["b"] if lf["a"] == k["LBJ"] else lf["a"]]
        pr = pos[lr["b"] if lr["a"] == k["LBJ"] else lr["a"]]
        axis = vec.unit(vec.sub(pf, pr))
        rel = vec.sub(lbj, pr)
        radial = vec.sub(rel, vec.scale(axis, vec.dot(rel, axis)))
        travel = vec.unit(vec.cross(axis, radial))
        if travel[2] < 0:
            travel = vec.scale(travel, -1)
        ratio = vec.dot(vec.unit(vec.sub(tower, lbj)), travel) / travel[2]
        k_tyre = w["tire"]["radialStiffness"]
        track = abs(w["center"][1]) * 2 / 100.0

        def ride(scale):
            k_wheel = sp["k"] * scale * ratio * ratio
            k_ride = 1.0 / (1.0 / k_wheel + 1.0 / k_tyre)
            return math.sqrt(k_ride / sprung) / (2 * math.pi), k_wheel

        hz, k_wheel = ride(1.0)
        hz_soft, _ = ride(0.65)
        crit = 2 * math.sqrt(k_wheel * sprung)
        bar = bars.get(w["beams"]["spring"], 0.0)
        out[axle] = {"cornerLoad": load, "sprung": sprung, "unsprung": unsprung, "motionRatio": ratio,
                     "springRate": sp["k"], "wheelRate": k_wheel, "rideHz": hz, "rideHzSoft": hz_soft,
                     "zetaBump": dp["c"] * ratio * ratio / crit,
                     "zetaRebound": dp.get("cRebound", dp["c"]) * ratio * ratio / crit,
                     "preload": sp.get("preload", 0.0), "barRate": bar,
                     "rollStiffness": k_wheel * track * track / 2 + bar * track * track * ratio * ratio,
                     "staticDeflection": load / k_tyre * 100.0}
    return out


def roll_gradient(doc, masses, susp, roll_axis_cm=8.0):
    sprung = masses["total"] - sum(2 * a["unsprung"] for a in susp.values())
    arm = (masses["cg"][2] - roll_axis_cm) / 100.0
    k = sum(a["rollStiffness"] for a in susp.values())
    return math.degrees(sprung * G * arm / k)
