"""Small 3-D vector helpers on plain tuples (the generator needs nothing heavier)."""

import math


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


def length(a):
    return math.sqrt(dot(a, a))


def dist(a, b):
    return length(sub(a, b))


def unit(a):
    l = length(a)
    return (a[0] / l, a[1] / l, a[2] / l) if l > 1e-12 else (0.0, 0.0, 0.0)


def sym3_min_eigenvalue(m):
    """Smallest eigenvalue of a symmetric 3x3 matrix given as rows (closed form)."""
    a, b, c = m[0][0], m[1][1], m[2][2]
    d, e, f = m[0][1], m[1][2], m[0][2]
    p1 = d * d + e * e + f * f
    if p1 < 1e-18:
        return min(a, b, c)
    q = (a + b + c) / 3.0
    p2 = (a - q) ** 2 + (b - q) ** 2 + (c - q) ** 2 + 2.0 * p1
    p = math.sqrt(p2 / 6.0)
    bm = [[(m[i][j] - (q if i == j else 0.0)) / p for j in range(3)] for i in range(3)]
    det = (bm[0][0] * (bm[1][1] * bm[2][2] - bm[1][2] * bm[2][1])
           - bm[0][1] * (bm[1][0] * bm[2][2] - bm[1][2] * bm[2][0])
           + bm[0][2] * (bm[1][0] * bm[2][1] - bm[1][1] * bm[2][0]))
    r = max(-1.0, min(1.0, det / 2.0))
    phi = math.acos(r) / 3.0
    return q + 2.0 * p * math.cos(phi + 2.0 * math.pi / 3.0)


def direction_spread(origin, targets):
    """How well a node is held in every direction by beams to the targets: the smallest
    eigenvalue of the sum of the beam directions' outer products (0 = free in some direction,
    n/3 = perfectly isotropic for n beams)."""
    m = [[0.0] * 3 for _ in range(3)]
    for t in targets:
        u = unit(sub(t, origin))
        for i in range(3):
            for j in range(3):
                m[i][j] += u[i] * u[j]
    return sym3_min_eigenvalue(m)


def sym_min_eigenvalue(a, sweeps=60):
    """Smallest eigenvalue of a small symmetric matrix (cyclic Jacobi rotations)."""
    n = len(a)
    a = [row[:] for row in a]
    for _ in range(sweeps):
        off = sum(a[i][j] ** 2 for i in range(n) for j in range(n) if i != j)
        if off < 1e-22:
            break
        for p in range(n):
            for q in range(p + 1, n):
                if abs(a[p][q]) < 1e-30:
                    continue
                theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q])
                t = (1.0 if theta >= 0 else -1.0) / (abs(theta) + math.sqrt(theta * theta + 1.0))
                c = 1.0 / math.sqrt(t * t + 1.0)
                s = t * c
                for k in range(n):
                    akp, akq = a[k][p], a[k][q]
                    a[k][p] = c * akp - s * akq
                    a[k][q] = s * akp + c * akq
                for k in range(n):
                    apk, aqk = a[p][k], a[q][k]
                    a[p][k] = c * apk - s * aqk
                    a[q][k] = s * apk + c * aqk
    return min(a[i][i] for i in range(n))


def rigid_hold(points_dirs):
    """How well beams hold a rigid body: the smallest eigenvalue of the 6x6 Gram matrix of
    the beams' line coordinates (direction u, moment p x u, p measured from the body's
    centre). Zero means some motion of the body stretches none of the beams."""
    g = [[0.0] * 6 for _ in range(6)]
    for p, u in points_dirs:
        row = list(u) + list(cross(p, u))
        for i in range(6):
            for j in range(6):
                g[i][j] += row[i] * row[j]
    return sym_min_eigenvalue(g)
