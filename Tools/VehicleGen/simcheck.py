#!/usr/bin/env python3
"""Rough physical check of a vehicle file with a small re-implementation of the game's sub-step
in plain Python: gravity, the position-based beam pass with plastic yield, hardening and
breaking, support and steering beams, springs, dampers and stops, anti-roll bars, a tyre that
carries the wheel load on its knuckle, node contacts with the ground and a barrier, knuckle
shape matching, break groups and glass. It leaves out what these two scenarios do not need
(drivetrain, tyre slip dynamics, car-to-car contact) and is slow: about a minute per simulated
second.

    python3 Tools/VehicleGen/simcheck.py Vortice settle         # 2 s at rest on flat ground
    python3 Tools/VehicleGen/simcheck.py Vortice drop           # dropped from 1 m
    python3 Tools/VehicleGen/simcheck.py Falco crash --speed 56  # into a rigid barrier
    python3 Tools/VehicleGen/simcheck.py Falco pull --part hood  # tear one bolt-on part off

Options: --damage full|robust (default robust, the game's default), --susp standard|soft
(default soft, the game's default), --time seconds.
"""

import argparse
import json
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))

H = 0.0005
NORMAL, SUPPORT, SPRING, DAMPER, BOUNDED, STEER = range(6)
TYPES = {"normal": NORMAL, "support": SUPPORT, "spring": SPRING, "damper": DAMPER, "bounded": BOUNDED,
         "steer": STEER}


def qmul(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return (aw * bx + ax * bw + ay * bz - az * by, aw * by - ax * bz + ay * bw + az * bx,
            aw * bz + ax * by - ay * bx + az * bw, aw * bw - ax * bx - ay * by - az * bz)


def qnorm(q):
    l2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]
    if l2 < 1e-8:
        return (0.0, 0.0, 0.0, 1.0)
    l = math.sqrt(l2)
    return (q[0] / l, q[1] / l, q[2] / l, q[3] / l)


def qmat(q):
    x, y, z, w = q
    return ((1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)),
            (2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)),
            (2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)))


def extract_rotation(a_cols, q, iterations=6):
    for _ in range(iterations):
        r = qmat(q)
        cols = [(r[0][i], r[1][i], r[2][i]) for i in range(3)]
        wx = wy = wz = 0.0
        d = 0.0
        for c, a in zip(cols, a_cols):
            wx += c[1] * a[2] - c[2] * a[1]
            wy += c[2] * a[0] - c[0] * a[2]
            wz += c[0] * a[1] - c[1] * a[0]
            d += c[0] * a[0] + c[1] * a[1] + c[2] * a[2]
        s = 1.0 / (abs(d) + 1e-9)
        wx, wy, wz = wx * s, wy * s, wz * s
        w = math.sqrt(wx * wx + wy * wy + wz * wz)
        if w < 1e-7:
            break
        sh = math.sin(0.5 * w) / w
        q = qnorm(qmul((wx * sh, wy * sh, wz * sh, math.cos(0.5 * w)), q))
    return q


def inv3(m):
    a, b, c = m[0]
    d, e, f = m[1]
    g, h, i = m[2]
    det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g)
    if abs(det) < 1e-12:
        return None
    s = 1.0 / det
    return ((( e * i - f * h) * s, (c * h - b * i) * s, (b * f - c * e) * s),
            ((f * g - d * i) * s, (a * i - c * g) * s, (c * d - a * f) * s),
            ((d * h - e * g) * s, (b * g - a * h) * s, (a * e - b * d) * s))


class Body:
    def __init__(self, doc, full_damage, soft):
        self.doc = doc
        nodes, beams = doc["nodes"], doc["beams"]
        self.n = n = len(nodes)
        self.rest = [[c * 0.01 for c in nd["pos"]] for nd in nodes]
        self.px = [p[0] for p in self.rest]
        self.py = [p[1] for p in self.rest]
        self.pz = [p[2] for p in self.rest]
        self.vx = [0.0] * n
        self.vy = [0.0] * n
        self.vz = [0.0] * n
        self.m = [max(nd.get("mass", 1.0), 0.05) for nd in nodes]
        self.w = [1.0 / x for x in self.m]
        self.fric = [nd.get("friction", 0.6) for nd in nodes]
        self.collide = [i for i, nd in enumerate(nodes) if nd.get("collide", True)]
        self.part = [nd.get("part", "") for nd in nodes]
        self.mass_total = sum(self.m)
        self.deform_scale, self.strength_scale, self.tough = (1.0, 1.0, 1.0) if full_damage else (1.35, 1.5, 3.0)
        self.full = full_damage
        self.mark = [0.0] * n

        m = len(beams)
        self.ba = [b["a"] for b in beams]
        self.bb = [b["b"] for b in beams]
        self.bt = [TYPES.get(str(b.get("type", "normal")).lower(), NORMAL) for b in beams]
        self.k = [b.get("k", 1e6) for b in beams]
        self.c = [b.get("c", 50.0) for b in beams]
        self.cr = [b.get("cRebound", 0) if b.get("cRebound", 0) > 0 else b.get("c", 50.0) for b in beams]
        self.deform0 = [b.get("deform", 1e9) for b in beams]
        self.tension0 = [b.get("deformTension", 0) if b.get("deformTension", 0) > 0 else b.get("deform", 1e9)
                         for b in beams]
        self.deform = list(self.deform0)
        self.tension = list(self.tension0)
        self.strength = [b.get("strength", 1e12) for b in beams]
        self.bstrain = [b.get("breakStrain", 0.0) for b in beams]
        self.preload = [b.get("preload", 0.0) for b in beams]
        self.minlen = [-(b.get("slack", 0.0)) if self.bt[j] == SUPPORT else b.get("minLen", 0.0)
                       for j, b in enumerate(beams)]
        self.maxlen = [b.get("maxLen", 0.0) for b in beams]
        self.L0 = [self.dist_rest(self.ba[j], self.bb[j]) for j in range(m)]
        self.restlen = list(self.L0)
        self.broken = [False] * m
        self.group = [b.get("group", "") for b in beams]
        self.bgroup = {}
        for j, b in enumerate(beams):
            if b.get("breakGroup"):
                self.bgroup.setdefault(b["breakGroup"], []).append(j)
        self.beam_bgroup = [b.get("breakGroup") for b in beams]
        self.glass = {}
        for j, g in enumerate(self.group):
            if g.lower().startswith("glass"):
                self.glass.setdefault(g, []).append(j)
        self.shattered = set()
        self.broken_frame = []
        self.plastic = 0.0
        self.yields = 0
        self.arb = [(bar["left"], bar["right"], bar["k"]) for bar in doc.get("antiRollBars", [])]
        self.arb_scale = 1.0

        if soft:
            for j in range(m):
                if self.bt[j] == SPRING:
                    self.k[j] *= 0.65
                    self.c[j] *= 0.72
                    self.cr[j] *= 0.72
                elif self.bt[j] == DAMPER:
                    self.c[j] *= 0.72
                    self.cr[j] *= 0.72
            self.arb_scale = 0.4
        self.clamp_explicit()
        self.rebuild()
        self.setup_wheels()
        self.neigh = None
        self.steer_offset = [0.0] * m

    def dist_rest(self, a, b):
        ra, rb = self.rest[a], self.rest[b]
        return math.sqrt(sum((ra[i] - rb[i]) ** 2 for i in range(3)))

    def clamp_explicit(self):
        sk = [0.0] * self.n
        sc = [0.0] * self.n
        ex = [j for j in range(len(self.bt)) if self.bt[j] in (SPRING, DAMPER, BOUNDED)]
        for j in ex:
            for i in (self.ba[j], self.bb[j]):
                sk[i] += self.k[j]
                sc[i] += max(self.c[j], self.cr[j])
        fk = [min(1.0, 2.2 * self.m[i] / H ** 2 / sk[i]) if sk[i] > 0 else 1.0 for i in range(self.n)]
        fc = [min(1.0, 0.9 * self.m[i] / H / sc[i]) if sc[i] > 0 else 1.0 for i in range(self.n)]
        self.clamped = 0
        for j in ex:
            a, b = self.ba[j], self.bb[j]
            s1, s2 = min(fk[a], fk[b]), min(fc[a], fc[b])
            if s1 < 1 or s2 < 1:
                self.clamped += 1
            if s1 < 1:
                self.k[j] *= s1
            self.c[j] *= s2
            self.cr[j] *= s2

    def rebuild(self):
        cons = []
        self.support = []
        self.explicit = []
        hh = H * H
        for j in range(len(self.bt)):
            if self.broken[j]:
                continue
            t = self.bt[j]
            if t in (SUPPORT, STEER):
                self.support.append(j)
            elif t in (SPRING, DAMPER, BOUNDED):
                self.explicit.append(j)
            else:
                a, b = self.ba[j], self.bb[j]
                k = self.k[j]
                gamma = self.c[j] / (k * H)
                factor = 1.0 / ((self.w[a] + self.w[b]) * (gamma + 1.0) + 1.0 / (hh * k))
                cons.append([a, b, k, gamma, factor, self.restlen[j],
                             -(self.deform_scale * self.tension[j] * hh), self.deform_scale * self.deform[j] * hh, j])
        self.cons = cons

    def setup_wheels(self):
        self.wheels = []
        P = self.rest
        for w in self.doc["wheels"]:
            k = w["knuckle"]
            ids = [k["H"], k["LBJ"], k["UBJ"], k["TR"]]
            lbj, ubj, tr = P[k["LBJ"]], P[k["UBJ"]], P[k["TR"]]
            e1 = unit(sub(ubj, lbj))
            d = sub(tr, lbj)
            e2 = unit(sub(d, scale(e1, dot(d, e1))))
            e3 = cross(e1, e2)
            c = [x * 0.01 for x in w["center"]]
            r = sub(c, lbj)
            hcl = (dot(r, e1), dot(r, e2), dot(r, e3))
            axl = (e1[1], e2[1], e3[1])
            ms = [self.m[i] for i in ids]
            M = sum(ms)
            g = tuple(sum(ms[j] * P[ids[j]][i] for j in range(4)) / M for i in range(3))
            krest = [sub(P[i], g) for i in ids]
            kbeams = [j for j in range(len(self.bt)) if self.ba[j] in ids and self.bb[j] in ids]
            sb = w["beams"].get("spring", -1)
            self.wheels.append({"ids": ids, "hcl": hcl, "axl": axl, "radius": w["radius"] * 0.01,
                                "tire": w["tire"], "krest": krest, "kbeams": kbeams, "q": (0.0, 0.0, 0.0, 1.0),
                                "spring": sb, "springRest": self.L0[sb] if sb >= 0 else 0.0, "load": 0.0,
                                "name": w["name"], "lat": 0.0})

    # -- helpers -----------------------------------------------------------------------------
    def p(self, i):
        return (self.px[i], self.py[i], self.pz[i])

    def v(self, i):
        return (self.vx[i], self.vy[i], self.vz[i])

    def com_velocity(self):
        M = 0.0
        s = [0.0, 0.0, 0.0]
        for i in range(self.n):
            mi = self.m[i]
            M += mi
            s[0] += mi * self.vx[i]
            s[1] += mi * self.vy[i]
            s[2] += mi * self.vz[i]
        return [x / M for x in s]

    def frame(self):
        r = [self.p(i) for i in self.doc["refNodes"][:4]]
        f = unit(sub(add(r[0], r[1]), add(r[2], r[3])))
        g = unit(sub(add(r[1], r[3]), add(r[0], r[2])))
        u = unit(cross(f, g))
        s = cross(u, f)
        c = scale(add(add(r[0], r[1]), add(r[2], r[3])), 0.25)
        return f, s, u, c

    def rest_frame_centre(self):
        r = [self.rest[i] for i in self.doc["refNodes"][:4]]
        return scale(add(add(r[0], r[1]), add(r[2], r[3])), 0.25)

    def local(self, i, fr=None):
        f, s, u, c = fr or self.frame()
        c0 = self.rest_frame_centre()
        d = sub(self.p(i), c)
        return (dot(d, f) + c0[0], dot(d, s) + c0[1], dot(d, u) + c0[2])

    # -- one sub-step ------------------------------------------------------------------------
    def substep(self, wall_x=None):
        n = self.n
        px, py, pz, vx, vy, vz, w = self.px, self.py, self.pz, self.vx, self.vy, self.vz, self.w
        fx = [0.0] * n
        fy = [0.0] * n
        fz = [-9.81 * mi for mi in self.m]
        self.explicit_forces(fx, fy, fz)
        self.anti_roll(fx, fy, fz)
        self.tyres(fx, fy, fz)
        prevx, prevy, prevz = px[:], py[:], pz[:]
        for i in range(n):
            wi = w[i] * H
            vx[i] += wi * fx[i]
            vy[i] += wi * fy[i]
            vz[i] += wi * fz[i]
            px[i] += H * vx[i]
            py[i] += H * vy[i]
            pz[i] += H * vz[i]
        self.constraints(prevx, prevy, prevz)
        self.support_pass(prevx, prevy, prevz)
        contacts = self.contacts(prevx, prevy, prevz, wall_x)
        self.knuckles()
        for i in range(n):
            vx[i] = (px[i] - prevx[i]) / H
            vy[i] = (py[i] - prevy[i]) / H
            vz[i] = (pz[i] - prevz[i]) / H
        self.friction(contacts)
        for i in range(n):
            if self.mark[i] > 0:
                self.mark[i] = max(0.0, self.mark[i] - H)

    def beam_axis(self, j):
        """Nodes, length and unit direction (a to b) of an unbroken beam; None when it is broken or
        too short to have a direction."""
        if self.broken[j]:
            return None
        a, b = self.ba[j], self.bb[j]
        dx, dy, dz = self.px[b] - self.px[a], self.py[b] - self.py[a], self.pz[b] - self.pz[a]
        l2 = dx * dx + dy * dy + dz * dz
        if l2 < 1e-12:
            return None
        L = math.sqrt(l2)
        return a, b, L, dx / L, dy / L, dz / L

    def explicit_forces(self, fx, fy, fz):
        px, py, pz, vx, vy, vz = self.px, self.py, self.pz, self.vx, self.vy, self.vz
        for j in self.explicit:
            axis = self.beam_axis(j)
            if axis is None:
                continue
            a, b, L, nx, ny, nz = axis
            if self.bstrain[j] > 0 and abs(L / self.L0[j] - 1) > self.bstrain[j]:
                self.break_beam(j)
                continue
            vr = (vx[b] - vx[a]) * nx + (vy[b] - vy[a]) * ny + (vz[b] - vz[a]) * nz
            t = self.bt[j]
            rest = self.restlen[j]
            if t == SPRING:
                f = (L - rest) * self.k[j] - self.preload[j] + self.c[j] * vr
            elif t == DAMPER:
                f = vr * (self.cr[j] if vr >= 0 else self.c[j])
            else:
                lo, hi = rest + self.minlen[j], rest + self.maxlen[j]
                if lo <= L <= hi:
                    continue
                if L > hi:
                    f = max((L - hi) * self.k[j] + self.c[j] * vr, 0.0)
                else:
                    f = min((8.0 / max(rest, 0.01) * (lo - L) + 1.0) * (L - lo) * self.k[j] + self.c[j] * vr, 0.0)
            fx[a] += f * nx
            fy[a] += f * ny
            fz[a] += f * nz
            fx[b] -= f * nx
            fy[b] -= f * ny
            fz[b] -= f * nz

    def anti_roll(self, fx, fy, fz):
        for left, right, k in self.arb:
            if self.broken[left] or self.broken[right]:
                continue
            cs = []
            for j in (left, right):
                a, b = self.ba[j], self.bb[j]
                d = (self.px[b] - self.px[a], self.py[b] - self.py[a], self.pz[b] - self.pz[a])
                L = math.sqrt(dot(d, d))
                cs.append((self.restlen[j] - L, scale(d, 1.0 / max(L, 1e-4)), a, b))
            e = (cs[0][0] - cs[1][0]) * self.arb_scale * k
            for (comp, nv, a, b), sgn in zip(cs, (1.0, -1.0)):
                fx[a] -= sgn * e * nv[0]
                fy[a] -= sgn * e * nv[1]
                fz[a] -= sgn * e * nv[2]
                fx[b] += sgn * e * nv[0]
                fy[b] += sgn * e * nv[1]
                fz[b] += sgn * e * nv[2]

    def knuckle_frame(self, wh):
        ids = wh["ids"]
        lbj, ubj, tr = self.p(ids[1]), self.p(ids[2]), self.p(ids[3])
        x = unit(sub(ubj, lbj))
        d = sub(tr, lbj)
        y = unit(sub(d, scale(x, dot(d, x))))
        z = cross(x, y)
        h = wh["hcl"]
        c = add(lbj, add(add(scale(x, h[0]), scale(y, h[1])), scale(z, h[2])))
        a = wh["axl"]
        axle = unit(add(add(scale(x, a[0]), scale(y, a[1])), scale(z, a[2])))
        return c, axle

    def tyres(self, fx, fy, fz):
        for wh in self.wheels:
            c, axle = self.knuckle_frame(wh)
            wh["load"] = 0.0
            down = sub((0.0, 0.0, -1.0), scale(axle, -axle[2]))
            dl = math.sqrt(dot(down, down))
            if dl < 1e-6:
                continue
            down = scale(down, 1.0 / dl)
            low = add(c, scale(down, wh["radius"]))
            depth = -low[2]
            if depth <= 0:
                continue
            ids = wh["ids"]
            mh, ml = self.m[ids[0]], self.m[ids[1]]
            v = scale(add(scale(self.v(ids[0]), mh), scale(self.v(ids[1]), ml)), 1.0 / (mh + ml))
            t = wh["tire"]
            fzl = min(max(depth * t["radialStiffness"] - v[2] * t["radialDamping"], 0.0), 8 * t["nominalLoad"])
            wh["load"] = fzl
            l = unit(cross(axle, (0.0, 0.0, 1.0)))
            lat = cross((0.0, 0.0, 1.0), l)
            vl, vt = dot(v, l), dot(v, lat)
            mu = t["mu"] * max(0.5, min(1.3, 1 - (fzl / t["nominalLoad"] - 1) * t["muLoadSensitivity"]))
            fmax = fzl * mu
            # rolling wheel: no longitudinal slip; lateral force from the relaxed slip angle
            # plus the low-speed hold that stops creeping
            wh["lat"] -= (abs(vl) * wh["lat"] / t["relaxLat"] + vt) * H
            wh["lat"] = max(-1.5 * t["relaxLat"], min(1.5 * t["relaxLat"], wh["lat"]))
            tau = wh["lat"] / t["relaxLat"]
            B, C, D, E = t["pacejkaLat"]
            s = abs(tau)
            fyl = 0.0
            if s / 0.15 > 1e-6:
                x = B * s
                fyl = D * math.sin(C * math.atan(x - E * (x - math.atan(x)))) * (tau / s) * fmax
            fxl = 0.0
            wgt = max(0.0, min(1.0, 1 - 0.4 * abs(vl)))
            if wgt > 0:
                K = min(4 * (mh + ml) / H, 2.54842 * fzl) * wgt
                fyl = max(-fmax, min(fmax, fyl - K * vt))
                if self.braking:
                    fxl = max(-fmax, min(fmax, -0.5 * K * vl))
            if self.braking and wgt <= 0:
                fxl = -math.copysign(fmax * 0.9, vl)
            fxl -= fzl * t["rollingResistance"] * math.tanh(2 * vl)
            F = add(add(scale(l, fxl), scale(lat, fyl)), (0.0, 0.0, fzl))
            arm = sub(low, c)
            Mo = cross(arm, F)
            Mo = sub(Mo, scale(axle, dot(Mo, axle)))
            self.hub_force(wh, F, c, Mo, fx, fy, fz)

    def hub_force(self, wh, F, P, T, fx, fy, fz):
        ids = wh["ids"]
        ms = [self.m[i] for i in ids]
        M = sum(ms)
        ps = [self.p(i) for i in ids]
        g = scale(add(add(scale(ps[0], ms[0]), scale(ps[1], ms[1])), add(scale(ps[2], ms[2]), scale(ps[3], ms[3]))),
                  1.0 / M)
        rs = [sub(p, g) for p in ps]
        tau = add(cross(sub(P, g), F), T)
        I = [[0.0] * 3 for _ in range(3)]
        for mi, r in zip(ms, rs):
            rr = dot(r, r)
            for a in range(3):
                for b in range(3):
                    I[a][b] += mi * ((rr if a == b else 0.0) - r[a] * r[b])
        alpha = (0.0, 0.0, 0.0)
        if max(abs(x) for x in tau) > 1e-4:
            inv = inv3(I)
            if inv:
                alpha = tuple(sum(inv[a][b] * tau[b] for b in range(3)) for a in range(3))
        for i, mi, r in zip(ids, ms, rs):
            f = add(scale(cross(alpha, r), mi), scale(F, mi / M))
            fx[i] += f[0]
            fy[i] += f[1]
            fz[i] += f[2]

    def constraints(self, prevx, prevy, prevz):
        px, py, pz, w = self.px, self.py, self.pz, self.w
        mark = self.mark
        cons = self.cons
        hh = H * H
        i = 0
        while i < len(cons):
            r = cons[i]
            a, b = r[0], r[1]
            dx, dy, dz = px[b] - px[a], py[b] - py[a], pz[b] - pz[a]
            l2 = max(dx * dx + dy * dy + dz * dz, 1e-12)
            L = math.sqrt(l2)
            nx, ny, nz = dx / L, dy / L, dz / L
            delta = ((px[a] - prevx[a]) - (px[b] - prevx[b])) * nx + ((py[a] - prevy[a]) - (py[b] - prevy[b])) * ny \
                + ((pz[a] - prevz[a]) - (pz[b] - prevz[b])) * nz
            lam = (delta * r[3] + (r[5] - L)) * r[4]
            s = 1.0 if (mark[a] > 0 or mark[b] > 0) else self.tough
            if lam < s * r[6] or lam > s * r[7]:
                self.yields += 1
                lam, broke = self.deform_constraint(r, lam, L, w[a] + w[b], hh, s)
                if broke:
                    cons[i] = cons[-1]
                    cons.pop()
                    continue
            wa, wb = lam * w[a], lam * w[b]
            px[a] -= wa * nx
            py[a] -= wa * ny
            pz[a] -= wa * nz
            px[b] += wb * nx
            py[b] += wb * ny
            pz[b] += wb * nz
            i += 1

    def deform_constraint(self, r, lam, L, W, hh, s):
        lam0 = lam
        j = r[8]
        L0 = self.L0[j]
        if lam >= s * r[6]:
            lam = s * r[7]
            F = s * self.deform_scale * self.deform[j]
            d = max(0.0, r[5] - (lam * W + L + F / r[2]))
            r[5] -= d
            self.plastic += d * F
            self.deform[j] = min((2.5 * d / L0 + 1) * self.deform[j], 3 * self.deform0[j] + 1)
            r[7] = self.deform[j] * self.deform_scale * hh
        else:
            lam = s * r[6]
            F = s * self.deform_scale * self.tension[j]
            d = max(0.0, lam * W + L - F / r[2] - r[5])
            r[5] += d
            self.plastic += d * F
            self.tension[j] = min((2.5 * d / L0 + 1) * self.tension[j], 3 * self.tension0[j] + 1)
            r[6] = -(self.tension[j] * self.deform_scale * hh)
        self.restlen[j] = r[5]
        broke = self.strength[j] * self.strength_scale * s < abs(lam0 / hh) or (
            self.bstrain[j] > 0 and abs(r[5] / L0 - 1) > self.bstrain[j])
        if broke:
            self.break_beam(j)
        return lam, broke

    def support_pass(self, prevx, prevy, prevz):
        px, py, pz, w = self.px, self.py, self.pz, self.w
        hh = H * H
        for j in self.support:
            axis = self.beam_axis(j)
            if axis is None:
                continue
            a, b, L, nx, ny, nz = axis
            t = self.bt[j]
            if t == SUPPORT:
                C = L - (self.restlen[j] + self.minlen[j])
                if C >= 0:
                    continue
            else:
                C = L - (self.restlen[j] + self.steer_offset[j])
            k = self.k[j]
            g = self.c[j] / (H * k)
            delta = ((px[b] - prevx[b]) - (px[a] - prevx[a])) * nx + ((py[b] - prevy[b]) - (py[a] - prevy[a])) * ny \
                + ((pz[b] - prevz[b]) - (pz[a] - prevz[a])) * nz
            lam = -(delta * g + C) / (1.0 / (k * hh) + (g + 1) * (w[a] + w[b]))
            if t == SUPPORT:
                lam = max(lam, 0.0)
            wa, wb = lam * w[a], lam * w[b]
            px[a] -= wa * nx
            py[a] -= wa * ny
            pz[a] -= wa * nz
            px[b] += wb * nx
            py[b] += wb * ny
            pz[b] += wb * nz

    def contacts(self, prevx, prevy, prevz, wall_x):
        out = []
        px, py, pz = self.px, self.py, self.pz
        r = 0.035
        for i in self.collide:
            if pz[i] < r:
                depth = r - pz[i]
                a = max(0.0, min(depth, -(pz[i] - prevz[i])))
                dd = min(a + max(2.5 * H, 0.001), depth)
                pz[i] += dd
                out.append((i, 2, 1.0, dd, 0.7))
            if wall_x is not None and px[i] > wall_x - r:
                depth = px[i] - (wall_x - r)
                a = max(0.0, min(depth, px[i] - prevx[i]))
                dd = min(a + max(2.5 * H, 0.001), depth)
                px[i] -= dd
                out.append((i, 0, -1.0, dd, 0.7))
        return out

    def friction(self, contacts):
        v = [self.vx, self.vy, self.vz]
        for i, axis, sign, d, mu_s in contacts:
            vv = [self.vx[i], self.vy[i], self.vz[i]]
            vn = vv[axis] * sign
            if vn < 0:
                vv[axis] -= vn * sign
            else:
                vv[axis] -= min(d / H, vn) * sign
            b = max(-vn, 0.0) + min(d / H, 30.0)
            tvec = list(vv)
            tvec[axis] = 0.0
            s = math.sqrt(tvec[0] ** 2 + tvec[1] ** 2 + tvec[2] ** 2)
            mu = min(self.fric[i], mu_s)
            if s > 1e-6:
                f = (mu * b / s) if s > mu * b else 1.0
                for k in range(3):
                    if k != axis:
                        vv[k] -= tvec[k] * f
            if not self.full and d / H - vn > 2.5:
                self.mark_impact(i, d / H - vn)
            for k in range(3):
                v[k][i] = vv[k]

    def mark_impact(self, i, speed):
        if self.neigh is None:
            self.neigh = []
            for a in range(self.n):
                lst = []
                for b in range(self.n):
                    if a != b:
                        d = self.dist_rest(a, b)
                        if d < 1.6:
                            lst.append((d, b))
                lst.sort()
                self.neigh.append(lst[:96])
        value = 0.25 + 0.012 * speed
        if value - 0.01 >= self.mark[i]:
            self.mark[i] = value
        radius = max(0.4, min(1.6, 0.3 + 0.05 * speed))
        for d, b in self.neigh[i]:
            if d > radius:
                break
            if value > self.mark[b]:
                self.mark[b] = value

    def knuckles(self):
        for wh in self.wheels:
            if any(self.broken[j] for j in wh["kbeams"]) or not wh["kbeams"]:
                continue
            ids = wh["ids"]
            ms = [self.m[i] for i in ids]
            M = sum(ms)
            ps = [self.p(i) for i in ids]
            c = tuple(sum(ms[j] * ps[j][k] for j in range(4)) / M for k in range(3))
            cols = []
            for col in range(3):
                cols.append(tuple(sum(ms[j] * (ps[j][row] - c[row]) * wh["krest"][j][col] for j in range(4))
                                  for row in range(3)))
            wh["q"] = extract_rotation(cols, wh["q"])
            R = qmat(wh["q"])
            for j, i in enumerate(ids):
                rr = wh["krest"][j]
                target = tuple(c[k] + R[k][0] * rr[0] + R[k][1] * rr[1] + R[k][2] * rr[2] for k in range(3))
                self.px[i] += 0.9 * (target[0] - self.px[i])
                self.py[i] += 0.9 * (target[1] - self.py[i])
                self.pz[i] += 0.9 * (target[2] - self.pz[i])

    def break_beam(self, j):
        if not self.broken[j]:
            self.broken[j] = True
            self.broken_frame.append(j)

    def post_frame(self):
        rebuild = False
        i = 0
        while i < len(self.broken_frame):
            j = self.broken_frame[i]
            g = self.beam_bgroup[j]
            if g:
                for k in self.bgroup[g]:
                    if not self.broken[k]:
                        self.broken[k] = True
                        self.broken_frame.append(k)
                        if self.bt[k] == NORMAL:
                            rebuild = True
            i += 1
        if self.broken_frame:
            rebuild = True
        self.broken_frame = []
        if rebuild:
            self.rebuild()
        for g, js in self.glass.items():
            if g not in self.shattered and any(self.broken[j] or abs(self.restlen[j] / self.L0[j] - 1) > 0.006
                                               for j in js):
                self.shattered.add(g)

    def pieces(self):
        parent = list(range(self.n))

        def find(i):
            while parent[i] != i:
                parent[i] = parent[parent[i]]
                i = parent[i]
            return i
        for j in range(len(self.bt)):
            if not self.broken[j] and self.bt[j] in (NORMAL, SPRING, STEER):
                ra, rb = find(self.ba[j]), find(self.bb[j])
                if ra != rb:
                    parent[ra] = rb
        return [find(i) for i in range(self.n)]


def add(a, b):
    return (a[0] + b[0], a[1] + b[1], a[2] + b[2])


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def scale(a, s):
    return (a[0] * s, a[1] * s, a[2] * s)


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def unit(a):
    l = math.sqrt(dot(a, a))
    return scale(a, 1.0 / l) if l > 1e-12 else (0.0, 0.0, 0.0)


FRAME_STEPS = 33  # sub-steps per frame at 60 frames per second


def run(body, seconds, wall_x=None, on_frame=None):
    steps = int(round(seconds / H))
    for s in range(steps):
        body.substep(wall_x)
        if (s + 1) % FRAME_STEPS == 0:
            body.post_frame()
            if on_frame:
                on_frame(body, (s + 1) * H)
    body.post_frame()


def deformed(body, tol=0.002):
    return sum(1 for j in range(len(body.bt)) if abs(body.restlen[j] - body.L0[j]) > tol)


def settle(body, seconds, height):
    body.braking = True
    for i in range(body.n):
        body.pz[i] += height
    run(body, seconds)
    fr = body.frame()
    tags = [nd.get("tag", "") for nd in body.doc["nodes"]]
    floor = [i for i in range(body.n) if tags[i] == "floor"]
    floor_dz = sum(body.local(i, fr)[2] - body.rest[i][2] for i in floor) / max(len(floor), 1) * 100
    speed = max(math.sqrt(body.vx[i] ** 2 + body.vy[i] ** 2 + body.vz[i] ** 2) for i in range(body.n))
    worst = sorted(((abs(body.local(i, fr)[2] - body.rest[i][2]) * 100, i) for i in range(body.n)), reverse=True)[:5]
    print("settle %.1f s after a drop of %.2f m: yield events %d, deformed beams %d, broken %d, plastic %.1f J, explicit beams clamped %d"
          % (seconds, height, body.yields, deformed(body), sum(body.broken), body.plastic, body.clamped))
    print("  ref-frame height change %.2f cm, mean floor dz %.2f cm, fastest node %.3f m/s"
          % ((fr[3][2] - body.rest_frame_centre()[2]) * 100, floor_dz, speed))
    print("  largest dz against the body frame: " + ", ".join(
        "%s %.2f cm" % (label(body, i), d) for d, i in worst))
    for wh in body.wheels:
        j = wh["spring"]
        L = math.sqrt(sum((body.p(body.bb[j])[k] - body.p(body.ba[j])[k]) ** 2 for k in range(3)))
        print("  wheel %s load %.0f N, spring compression %.1f mm" % (wh["name"], wh["load"],
                                                                      (wh["springRest"] - L) * 1000))


def label(body, i):
    nd = body.doc["nodes"][i]
    return nd.get("bone") or "%s/%s" % (nd.get("part"), nd.get("tag", i))


def crash(body, speed_kmh, seconds):
    body.braking = False
    run(body, 0.4)
    body.yields = 0
    v = speed_kmh / 3.6
    for i in range(body.n):
        body.vx[i] = v
    front = max(body.px)
    wall = front + 0.02
    x_body = [i for i in range(body.n) if body.part[i] == "body"]
    length0 = max(body.px[i] for i in x_body) - min(body.px[i] for i in x_body)
    extent0 = max(body.px) - min(body.px)
    state = {"prev": v, "peak": 0.0, "min_len": extent0, "t_stop": None}

    def frame(b, t):
        vel = b.com_velocity()[0]
        dec = (state["prev"] - vel) / (FRAME_STEPS * H) / 9.81
        state["peak"] = max(state["peak"], dec)
        state["prev"] = vel
        ext = max(b.px) - min(b.px)
        state["min_len"] = min(state["min_len"], ext)
        if state["t_stop"] is None and vel <= 0:
            state["t_stop"] = t

    run(body, seconds, wall, frame)
    pieces = body.pieces()
    ref = pieces[body.doc["refNodes"][0]]
    x_main = [i for i in x_body if pieces[i] == ref]
    length1 = max(body.px[i] for i in x_main) - min(body.px[i] for i in x_main)
    parts = {}
    for i in range(body.n):
        parts.setdefault(body.part[i], []).append(i)
    torn = [p for p, ids in parts.items() if p != "body" and
            sum(1 for i in ids if pieces[i] != ref) >= math.ceil(0.8 * len(ids))]
    groups = {}
    for j in range(len(body.bt)):
        if body.bt[j] == NORMAL and (body.broken[j] or abs(body.restlen[j] - body.L0[j]) > 0.03 * body.L0[j]):
            g = body.group[j]
            groups[g] = groups.get(g, 0) + 1
    crush = extent0 - state["min_len"]
    ke = 0.5 * body.mass_total * v * v
    print("crash %.0f km/h: body length %.2f -> %.2f m, dynamic crush %.0f cm, peak decel %.0f g, "
          "mean decel %.1f g, standstill after %s ms"
          % (speed_kmh, length0, length1, crush * 100, state["peak"], v * v / 2 / max(crush, 0.01) / 9.81,
             "%.0f" % (state["t_stop"] * 1000) if state["t_stop"] else "-"))
    print("  plastic work %.0f kJ of %.0f kJ, deformed beams %d, broken %d, glass broken %d (%s)"
          % (body.plastic / 1000, ke / 1000, deformed(body), sum(body.broken), len(body.shattered),
             ", ".join(sorted(body.shattered))))
    print("  torn off: %s" % (", ".join(torn) or "nothing"))
    print("  strained or broken by group: " + ", ".join("%s %d" % kv for kv in sorted(groups.items(),
                                                                                      key=lambda kv: -kv[1])))
    fr = body.frame()
    tags = [nd.get("tag", "") for nd in body.doc["nodes"]]
    for tag in ("beam_f", "rail_f", "radsupport", "firewall"):
        ids = [i for i in range(body.n) if tags[i] == tag]
        if ids:
            moved = sum(body.rest[i][0] - body.local(i, fr)[0] for i in ids) / len(ids) * 100
            print("  %-10s moved back %.0f cm" % (tag, moved))


PULL_DIRECTIONS = {"bumper_f": (1, 0, 0.15), "bumper_r": (-1, 0, 0.15), "hood": (0.25, 0, 1),
                   "tailgate": (-0.7, 0, 0.7)}


def pull(body, part, seconds):
    """Pulls one bolt-on part away with an acceleration growing by 120 m/s^2 every second, the
    body taking the reaction, until 80 % of the part's nodes have left the body."""
    body.braking = True
    run(body, 0.4)
    ids = [i for i in range(body.n) if body.part[i] == part]
    if not ids:
        print("%s: no such part" % part)
        return
    base = [i for i in range(body.n) if body.part[i] == "body"]
    m_part = sum(body.m[i] for i in ids)
    m_body = sum(body.m[i] for i in base)
    d = PULL_DIRECTIONS.get(part)
    if d is None:
        side = 1.0 if sum(body.py[i] for i in ids) > 0 else -1.0
        d = (0.0, side, 0.1)
    d = unit(d)
    t = 0.0
    torn = None
    while t < seconds and torn is None:
        a = 120.0 * t
        for i in ids:
            body.vx[i] += d[0] * a * FRAME_STEPS * H
            body.vy[i] += d[1] * a * FRAME_STEPS * H
            body.vz[i] += d[2] * a * FRAME_STEPS * H
        r = m_part / max(m_body, 1.0)
        for i in base:
            body.vx[i] -= d[0] * a * FRAME_STEPS * H * r
            body.vy[i] -= d[1] * a * FRAME_STEPS * H * r
            body.vz[i] -= d[2] * a * FRAME_STEPS * H * r
        for _ in range(FRAME_STEPS):
            body.substep()
        body.post_frame()
        t += FRAME_STEPS * H
        pieces = body.pieces()
        ref = pieces[body.doc["refNodes"][0]]
        if sum(1 for i in ids if pieces[i] != ref) >= math.ceil(0.8 * len(ids)):
            torn = t
    force = 120.0 * t * m_part / 1000.0
    if torn is None:
        print("  %-10s held up to %.1f kN pull (%.1f kg part)" % (part, force, m_part))
    else:
        print("  %-10s torn off after %.2f s at %.1f kN pull (%.1f kg part), %d beams broke"
              % (part, t, force, m_part, sum(body.broken)))


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("car")
    ap.add_argument("scenario", choices=("settle", "drop", "crash", "pull"))
    ap.add_argument("--part", default="hood")
    ap.add_argument("--speed", type=float, default=50.0)
    ap.add_argument("--time", type=float, default=None)
    ap.add_argument("--damage", choices=("full", "robust"), default="robust")
    ap.add_argument("--susp", choices=("standard", "soft"), default="soft")
    a = ap.parse_args(argv)
    path = os.path.join(ROOT, "Content", "Vehicles", a.car, a.car + ".vqbeam.json")
    with open(path, encoding="utf-8") as f:
        doc = json.load(f)
    body = Body(doc, a.damage == "full", a.susp == "soft")
    if a.scenario == "settle":
        settle(body, a.time or 2.0, 0.04)
    elif a.scenario == "drop":
        settle(body, a.time or 2.5, 1.0)
    elif a.scenario == "pull":
        pull(body, a.part, a.time or 8.0)
    else:
        crash(body, a.speed, a.time or 0.25)


if __name__ == "__main__":
    main()
