"""Beam values of the panels and fasteners that both built-in cars bolt their parts on with
(stiffness in N/m, damping in N s/m, forces in N)."""

PANEL = {"k": 1.6e6, "c": 70, "deform": 9000, "strength": 30000}
# a plastic bumper cover: half as stiff as a steel panel, so a knock folds it onto its clips and
# absorbers instead of passing straight through its skin to the body behind
BUMPER_COVER = dict(PANEL, k=0.8e6)
CLIP = {"k": 1.2e6, "c": 60, "deform": 1600, "strength": 2400, "breakStrain": 0.3}
# a bumper hangs on a few sturdy clips that take a scrape over a kerb and a parking knock
BUMPER_CLIP = {"k": 1.6e6, "c": 70, "deform": 4000, "strength": 6000, "breakStrain": 0.3}
# A cover that springs back hangs on soft clips: pushed, they flex with it (elastic up to far more
# than a parking knock gives) while the absorbers behind take the blow; pulled, they give way at
# 4 kN and tear at 6 kN or a 30 % stretch. Damped close to critical for a clip's share of a cover
# (8 kg on 14 clips), so the cover does not sway on them while the car drives.
BUMPER_SOFT_CLIP = {"k": 1.0e5, "c": 450, "deform": 30000, "deformTension": 4000, "strength": 6000,
                    "breakStrain": 0.3}
# The foam and plastic absorber between a bumper cover and its crash box: push only, stiff and well
# damped, so a knock at walking pace is soaked up instead of sprung back.
BUMPER_ABSORBER = {"type": "support", "k": 3.0e6, "c": 20000}
# Where a cover's centre lies far ahead of its bumper beam: the foam between them bottoms out once
# the cover is pushed in past the slack (more than a parking knock gives), so in a harder hit the
# cover stays between the beam and what it strikes.
BUMPER_STOP = {"type": "support", "k": 3.0e6, "c": 20000, "slack": 0.11}
def soft_cover_fixings():
    """How a front cover that springs back hangs on the body: soft clips at its centre, beside the
    crash boxes and at its corners; an absorber from beside each crash box to the box's tip; a stop
    between its centre and the bumper beam; rests at its top and lower sides. A fresh copy for
    each car's part description."""
    return {
        "attachParams": {"clip": BUMPER_CLIP, "softclip": BUMPER_SOFT_CLIP, "absorber": BUMPER_ABSORBER,
                         "stop": BUMPER_STOP, "rest": REST},
        "attach": [{"node": "mid", "n": 2, "kind": "softclip", "group": "mid"},
                   {"node": "midr", "n": 2, "kind": "softclip", "group": "midr"},
                   {"node": "midr", "to": ["F0.rail"], "kind": "absorber", "group": "midr", "beside": True},
                   {"node": "mid", "to": ["bumperbeam"], "kind": "stop", "group": "mid", "beside": True},
                   {"node": "corner_t", "n": 2, "kind": "softclip", "group": "corner_t"},
                   {"node": "corner_b", "n": 2, "kind": "softclip", "group": "corner_b"},
                   {"node": "top", "n": 1, "kind": "rest", "group": "mid"},
                   {"node": "lowr", "n": 1, "kind": "rest", "group": "midr"}],
    }


BOLT = {"k": 2.0e6, "c": 80, "deform": 3000, "strength": 4500, "breakStrain": 0.3}
REST = {"type": "support", "k": 8.0e5, "c": 60, "slack": 0.002}
HINGE = {"k": 2.5e6, "c": 90, "deform": 3500, "strength": 5500, "breakStrain": 0.3}
LATCH = {"k": 2.0e6, "c": 80, "deform": 4500, "strength": 9000, "breakStrain": 0.25}
# a door pushed in by a side hit bends its hinges and latch (they yield and harden) and stays on:
# the first push of a 50 km/h hit asks of these stiff fixings about twice their yield force for a
# sub-step, so they break only well above that, or once stretched by 40 %
DOOR_HINGE = {"k": 3.0e6, "c": 100, "deform": 9000, "strength": 40000, "breakStrain": 0.4}
DOOR_LATCH = {"k": 2.5e6, "c": 90, "deform": 6000, "strength": 30000, "breakStrain": 0.4}
GLASS = {"k": 1.0e6, "c": 50, "deform": 5000, "strength": 11000}
# the bonnet folds before its hinges give way
BONNET = {"k": 1.6e6, "c": 70, "deform": 3500, "strength": 30000}
