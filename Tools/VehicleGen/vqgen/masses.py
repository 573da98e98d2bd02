"""Mass distribution.

Everything with a mass of its own comes first: engine and gearbox, knuckles (which carry the
wheel, tyre, brake and upright, since the simulation adds no separate wheel mass), suspension
pivots, bolt-on parts and the glass of the body. What remains of the kerb weight is the body
shell; it is spread over the shell nodes by their line weights and then tilted linearly along
the car, m_i = w_i s (1 + a (x_i - x_mean)), with the one tilt a that puts the centre of mass
where the wanted front/rear axle split needs it. The tilt keeps the shell total unchanged.
"""


def assign(model, car):
    mass = car["mass"]
    total = mass["total"]

    for part in car["parts"]:
        names = [part["name"]] + ([part["mirror"]["part"]] if "mirror" in part else [])
        for name in names:
            nodes = model.nodes_of_part(name)
            assert nodes, "part %s has no nodes" % name
            for n in nodes:
                n.mass = part["mass"] / len(nodes)

    glass_add = {}
    for pane in car["shell"].get("glass", []):
        for name in pane["nodes"]:
            glass_add[name] = glass_add.get(name, 0.0) + pane["mass"] / len(pane["nodes"])

    fixed = [n for n in model.nodes if n.mass is not None]
    shell = [n for n in model.nodes if n.mass is None]
    assert all(n.kind in ("shell", "extra") for n in shell), "a non-shell node has no mass"
    fixed_mass = sum(n.mass for n in fixed) + sum(glass_add.values())
    fixed_moment = sum(n.mass * n.pos[0] for n in fixed) + sum(
        m * model.pos(name)[0] for name, m in glass_add.items())
    budget = total - fixed_mass
    assert budget > 0.25 * total, "fixed masses leave too little for the body shell (%.1f kg)" % budget

    axles = {a["name"]: a["x"] for a in car["axles"]}
    xf, xr = axles["front"], axles["rear"]
    x_target = xr + mass["frontAxleShare"] * (xf - xr)

    wsum = sum(n.weight for n in shell)
    xmean = sum(n.weight * n.pos[0] for n in shell) / wsum
    s = budget / wsum
    spread = sum(n.weight * (n.pos[0] - xmean) ** 2 for n in shell)
    alpha = (total * x_target - fixed_moment - budget * xmean) / (s * spread)
    factors = [1.0 + alpha * (n.pos[0] - xmean) for n in shell]
    assert min(factors) > 0.3, "weight distribution needs too steep a mass tilt (%.2f)" % min(factors)
    for n, f in zip(shell, factors):
        n.mass = n.weight * s * f
    for name, m in glass_add.items():
        model.node(name).mass += m

    summary = {"shellKg": budget, "fixedKg": fixed_mass, "tilt": alpha,
               "tiltFactorRange": (min(factors), max(factors))}
    model.report["masses"] = summary
    return summary


def centre_of_mass(model):
    total = sum(n.mass for n in model.nodes)
    return total, tuple(sum(n.mass * n.pos[i] for n in model.nodes) / total for i in range(3))


def axle_loads(model, car):
    """Static axle loads in newtons from the centre of mass between the axles."""
    total, cg = centre_of_mass(model)
    axles = {a["name"]: a["x"] for a in car["axles"]}
    xf, xr = axles["front"], axles["rear"]
    front_share = (cg[0] - xr) / (xf - xr)
    weight = total * 9.81
    return {"front": weight * front_share, "rear": weight * (1.0 - front_share)}, front_share
