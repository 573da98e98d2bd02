"""Ventura Vortice: mid-engine V10 supercar, all-wheel drive, 7-speed dual-clutch, 610 PS.

Coordinates are the vehicle file's design space in centimetres: x forward from the middle of
the wheelbase, y to the right, z up from the ground. In the point lists below y is the outboard
distance from the centre line; the generator mirrors every point to both sides (left y < 0).
Masses in kg, forces in N, stiffness in N/m, damping in N s/m.
"""

# ---------------------------------------------------------------------------------------------
# Shell beam roles. "deform" is the yield force at yield scale 1 (each station scales it);
# "strength" defaults to deform x strengthFactor.
# ---------------------------------------------------------------------------------------------
ROLES = {
    "long_keel":  {"k": 8.0e6, "c": 220, "deform": 52000},
    "long_floor": {"k": 8.0e6, "c": 220, "deform": 52000},
    "long_sill":  {"k": 9.0e6, "c": 240, "deform": 64000},
    "long_belt":  {"k": 6.0e6, "c": 180, "deform": 38000},
    "long_roof":  {"k": 6.5e6, "c": 180, "deform": 40000},
    "long_crown": {"k": 5.0e6, "c": 160, "deform": 30000},
    "long_rail":  {"k": 9.5e6, "c": 260, "deform": 72000},
    "ring":       {"k": 6.0e6, "c": 180, "deform": 36000},
    "ringskip":   {"k": 4.0e6, "c": 140, "deform": 26000},
    "cross":      {"k": 5.0e6, "c": 160, "deform": 30000},
    "xbrace":     {"k": 3.0e6, "c": 120, "deform": 20000},
    "diag":       {"k": 3.5e6, "c": 130, "deform": 22000},
    "tie":        {"k": 5.0e6, "c": 160, "deform": 34000},
    "skip":       {"k": 3.0e6, "c": 120, "deform": 24000},
}

SHELL = {
    "roles": ROLES,
    "strengthFactor": 3.5,
    # the nose folds up in a frontal hit rather than tearing apart
    "zoneStrengthFactor": {"front": 6.0},
    # the nose is stiff until it yields at its small strain, as sheet steel is: it stores little
    # spring energy at its crush load, and the crush takes the car's energy as bending work
    "zoneStiffnessFactor": {"front": 3.5},
    # stiffness x (yield scale)^this above yield scale 1: the cabin stiff until it yields
    "stiffnessExponent": 4.0,
    # share of the body mass budget per node, by line
    "lineWeights": {"keel": 1.3, "floor": 1.6, "sill": 1.8, "belt": 1.1, "roof": 0.9, "crown": 0.7,
                    "rail": 1.4},
    "zoneTags": {
        "cabin": {"keel": "floor", "floor": "floor", "sill": "sill"},
        "front": {"rail": "rail_f"},
        "rear": {"rail": "rail_r"},
    },
    "railTies": ["floor", "sill", "belt", "roof"],
    "skipLines": ["keel", "floor", "sill", "rail", "belt", "roof"],
    # x, zone, yield scale, then the points: keel/crown as z, the others as (y, z)
    "stations": [
        {"id": "F0", "x": 216, "zone": "front", "yield": 0.24,
         "keel": 14, "floor": (52, 14), "sill": (74, 26), "belt": (76, 50), "roof": (48, 58), "crown": 60,
         "rail": (42, 34), "tags": {"rail": "beam_f"},
         "cross": ["sill", "belt", "roof", "rail"]},
        {"id": "F1", "x": 188, "zone": "front", "yield": 0.32,
         "keel": 13, "floor": (56, 13), "sill": (80, 25), "belt": (84, 58), "roof": (56, 64), "crown": 62,
         "rail": (42, 34), "tags": {"belt": "radsupport", "roof": "radsupport", "crown": "radsupport"},
         "cross": ["sill", "belt", "roof", "rail"], "xbrace": [("rail", "belt"), ("sill", "roof")]},
        {"id": "F2", "x": 168, "zone": "front", "yield": 0.42,
         "keel": 12, "floor": (58, 12), "sill": (66, 26), "belt": (86, 66), "roof": (58, 70),
         "rail": (42, 34), "cross": ["sill", "roof", "rail"]},
        {"id": "F3", "x": 131, "zone": "front", "yield": 0.60,
         "keel": 12, "floor": (50, 12), "sill": (56, 28), "belt": (80, 78), "roof": (60, 80),
         "rail": (40, 36), "cross": ["sill", "belt", "roof", "rail"]},
        {"id": "F4", "x": 94, "zone": "front", "yield": 1.00,
         "keel": 11, "floor": (56, 11), "sill": (78, 26), "belt": (86, 80), "roof": (64, 83), "crown": 84,
         "rail": (42, 30),
         "tags": {"keel": "firewall", "floor": "firewall", "rail": "firewall", "crown": "firewall"},
         "cross": ["sill", "belt", "roof", "rail"],
         "xbrace": [("rail", "belt"), ("sill", "roof"), ("floor", "belt")]},
        {"id": "C0", "x": 78, "zone": "cabin", "yield": 1.80,
         "keel": 10, "floor": (58, 10), "sill": (94, 22), "belt": (92, 85), "roof": (70, 88), "crown": 88,
         "cross": ["sill", "belt", "roof"], "xbrace": [("sill", "belt"), ("floor", "roof")]},
        {"id": "C1", "x": 42, "zone": "cabin", "yield": 1.80,
         "keel": 10, "floor": (58, 10), "sill": (95, 22), "cross": ["sill"]},
        {"id": "C2", "x": 8, "zone": "cabin", "yield": 1.80,
         "keel": 10, "floor": (58, 10), "sill": (95, 22), "roof": (61, 110), "crown": 116.5,
         "cross": ["sill", "roof"]},
        {"id": "C3", "x": -24, "zone": "cabin", "yield": 1.80,
         "keel": 10, "floor": (58, 10), "sill": (95, 22), "roof": (62, 110.5), "crown": 116.5,
         "cross": ["sill", "roof"]},
        {"id": "C4", "x": -52, "zone": "cabin", "yield": 1.80,
         "keel": 11, "floor": (58, 11), "sill": (95, 22), "belt": (93, 86), "roof": (62, 107), "crown": 112,
         "cross": ["sill", "belt", "roof"], "xbrace": [("sill", "belt"), ("floor", "roof")]},
        {"id": "R0", "x": -80, "zone": "rear", "yield": 1.00,
         "keel": 12, "floor": (56, 12), "sill": (92, 24), "belt": (96, 90), "roof": (56, 98), "crown": 99,
         "rail": (48, 30), "cross": ["sill", "belt", "roof", "rail"], "xbrace": [("rail", "belt")]},
        {"id": "R1", "x": -96, "zone": "rear", "yield": 0.55,
         "keel": 12, "floor": (54, 12), "sill": (70, 26), "belt": (96, 86), "roof": (58, 96),
         "rail": (48, 32), "cross": ["sill", "roof", "rail"]},
        {"id": "R2", "x": -131, "zone": "rear", "yield": 0.50,
         "keel": 13, "floor": (50, 13), "sill": (56, 28), "belt": (95, 80), "roof": (58, 93),
         "rail": (48, 34), "cross": ["sill", "belt", "roof", "rail"]},
        {"id": "R3", "x": -170, "zone": "rear", "yield": 0.35,
         "keel": 14, "floor": (54, 14), "sill": (74, 28), "belt": (92, 74), "roof": (56, 89),
         "rail": (48, 34), "cross": ["sill", "roof", "rail"]},
        {"id": "R4", "x": -198, "zone": "rear", "yield": 0.26,
         "keel": 16, "floor": (52, 16), "sill": (76, 30), "belt": (84, 66), "roof": (60, 85), "crown": 86,
         "rail": (48, 36), "tags": {"rail": "beam_r"},
         "cross": ["sill", "belt", "roof", "rail"], "xbrace": [("rail", "belt"), ("sill", "roof")]},
    ],
    # irregular body nodes: bumper beams, bulkheads, roof bows, the rear suspension towers
    "extras": [
        {"name": "bumperbeam", "pos": (214, 0, 34), "tag": "beam_f", "weight": 1.2,
         "ties": ["F0.rail.l", "F0.rail.r", "F0.keel", "F0.crown", "F1.keel"]},
        {"name": "bumperbeam_end", "pos": (213, 64, 34), "tag": "beam_f", "weight": 1.0,
         "ties": ["F0.rail", "F0.sill", "F0.belt", "F0.floor", "F1.sill", "F1.rail"]},
        {"name": "firewall", "pos": (94, 30, 56), "tag": "firewall", "weight": 1.2, "cross": True,
         "ties": ["F4.floor", "F4.rail", "F4.belt", "F4.roof", "F4.crown", "F4.keel", "C0.belt", "C0.floor",
                  "F3.rail"]},
        {"name": "bulkhead", "pos": (-52, 32, 58), "tag": "bulkhead", "weight": 1.2, "cross": True,
         "ties": ["C4.floor", "C4.keel", "C4.sill", "C4.belt", "C4.roof", "C4.crown", "R0.rail", "R0.floor",
                  "R0.belt"]},
        # roof bows under the roof panel: without them the shallow roof could snap through
        {"name": "roofbow_front", "pos": (-8, 0, 103.5), "tag": "roof_bow", "weight": 0.5,
         "ties": ["C2.roof.l", "C2.roof.r", "C2.crown", "C3.roof.l", "C3.roof.r", "C3.crown"]},
        {"name": "roofbow_rear", "pos": (-38, 0, 101.5), "tag": "roof_bow", "weight": 0.5,
         "ties": ["C3.roof.l", "C3.roof.r", "C3.crown", "C4.roof.l", "C4.roof.r", "C4.crown"]},
        {"name": "reartower", "pos": (-128, 52, 76), "tag": "spring_tower", "weight": 1.0, "cross": True,
         "ties": ["R1.roof", "R1.belt", "R1.rail", "R2.roof", "R2.belt", "R2.rail", "R3.roof", "R3.rail"]},
        {"name": "rearbeam", "pos": (-200, 0, 36), "tag": "beam_r", "weight": 1.2,
         "ties": ["R4.rail.l", "R4.rail.r", "R4.keel", "R4.crown", "R3.keel"]},
        {"name": "rearbeam_end", "pos": (-198, 64, 38), "tag": "beam_r", "weight": 1.0,
         "ties": ["R4.rail", "R4.sill", "R4.belt", "R4.floor", "R3.sill", "R3.rail"]},
    ],
    # glass owned by the body: every pair of the frame nodes gets a glass beam
    "glass": [
        {"group": "glass_ws", "material": "Vortice_Glass_WS", "mass": 12.0,
         "nodes": ["C0.roof.l", "C0.crown", "C0.roof.r", "C2.roof.l", "C2.crown", "C2.roof.r"]},
        {"group": "glass_rear", "material": "Vortice_Glass_Rear", "mass": 5.0,
         "nodes": ["C4.roof.l", "C4.crown", "C4.roof.r", "R0.roof.l", "R0.crown", "R0.roof.r"]},
    ],
    "glassBeam": {"k": 1.2e6, "c": 60, "deform": 6500, "strength": 14000},
}

# ---------------------------------------------------------------------------------------------
# Bolt-on parts: (name, x, y, z); y outboard. "symmetric" parts get both sides of every point
# with y > 0; the others describe the left-hand part and a mirrored twin.
# ---------------------------------------------------------------------------------------------
from vqgen.fasteners import BOLT, BONNET, BUMPER_ABSORBER, BUMPER_CLIP, BUMPER_COVER, BUMPER_SOFT_CLIP, BUMPER_STOP, CLIP, DOOR_HINGE, DOOR_LATCH, GLASS, HINGE, LATCH, PANEL, REST, soft_cover_fixings  # noqa: F401

PARTS = [
    # the front cover flexes over a parking knock and comes back out; absorbers to the crash-box
    # tips beside its clips soak the knock up, and in a harder hit its centre bottoms out on the
    # bumper beam instead of letting the beam through
    {"name": "bumper_f", "symmetric": True, "springsBack": True, "mass": 8.0, "connectRadius": 62, "beam": BUMPER_COVER,
     "nodes": [("top", 228, 0, 50), ("mid", 233, 0, 30), ("low", 227, 0, 16),
               ("uppr", 226, 40, 48), ("midr", 230, 40, 29), ("lowr", 225, 46, 16),
               ("corner_t", 212, 78, 46), ("corner_b", 216, 80, 18)],
     **soft_cover_fixings()},
    {"name": "hood", "symmetric": True, "mass": 10.0, "connectRadius": 62, "beam": BONNET,
     "nodes": [("front", 208, 0, 62), ("front_o", 208, 44, 61), ("mid1", 170, 0, 73), ("mid1_o", 170, 44, 72),
               ("mid2", 133, 0, 80), ("mid2_o", 133, 44, 79), ("rear", 102, 0, 86), ("rear_o", 102, 44, 85),
               ("frame", 152, 0, 66)],
     "extraPairs": [("frame", "front_o"), ("frame", "rear_o")],
     "attachParams": {"hinge": HINGE, "latch": LATCH, "rest": REST},
     "attach": [{"node": "rear_o", "to": ["F4.roof", "C0.roof", "firewall", "F4.crown"], "kind": "hinge"}, {"node": "front", "n": 3, "kind": "latch", "group": "latch"},
                {"node": "front_o", "n": 1, "kind": "rest"}, {"node": "mid1", "n": 1, "kind": "rest"},
                {"node": "mid1_o", "n": 1, "kind": "rest"}, {"node": "mid2_o", "n": 1, "kind": "rest"},
                {"node": "rear", "n": 1, "kind": "rest"}]},
    {"name": "fender_l", "mirror": {"part": "fender_r"}, "mass": 4.5, "connectRadius": 70, "beam": PANEL,
     "nodes": [("front_low", 198, 86, 30), ("front_top", 196, 84, 54), ("arch_front", 167, 94, 68),
               ("arch_top", 131, 96.5, 81), ("arch_rear", 99, 96, 81), ("rear_low", 100, 96, 32),
               ("inner", 150, 82, 81)],
     "extraPairs": [("front_low", "arch_front"), ("arch_rear", "rear_low"), ("inner", "front_top"),
                    ("inner", "arch_rear")],
     "attachParams": {"clip": CLIP, "bolt": BOLT, "rest": REST},
     "attach": [{"node": "front_top", "n": 2, "kind": "clip", "group": "front"},
                {"node": "front_low", "n": 2, "kind": "clip", "group": "front"},
                {"node": "arch_top", "n": 2, "kind": "bolt"}, {"node": "arch_rear", "n": 2, "kind": "bolt"},
                {"node": "rear_low", "n": 2, "kind": "bolt"}, {"node": "arch_front", "n": 1, "kind": "rest"}]},
    {"name": "door_fl", "mirror": {"part": "door_fr", "glass": "glass_r", "material": "Vortice_Glass_R"},
     "mass": 21.0, "connectRadius": 75, "beam": PANEL,
     "nodes": [("front_bottom", 72, 96, 28), ("front_mid", 72, 96.5, 56), ("front_belt", 72, 94, 83),
               ("mid_bottom", 16, 96, 26), ("mid_mid", 16, 96.5, 56), ("mid_belt", 16, 94, 84),
               ("rear_bottom", -44, 96, 27), ("rear_mid", -44, 96.5, 56), ("rear_belt", -44, 94, 85),
               ("window_front", 42, 74, 98), ("window_mid", 4, 68, 106), ("window_rear", -42, 67, 103),
               ("inner_front", 48, 84, 52), ("inner_rear", -22, 84, 52)],
     "extraPairs": [("front_bottom", "rear_bottom"), ("front_belt", "rear_belt"), ("window_front", "window_rear"),
                    ("inner_front", "rear_mid"), ("inner_rear", "front_mid")],
     "glass": [{"group": "glass_l", "material": "Vortice_Glass_L",
                "nodes": ["front_belt", "mid_belt", "rear_belt", "window_front", "window_mid", "window_rear"]}],
     "glassBeam": GLASS,
     "attachParams": {"hinge": DOOR_HINGE, "latch": DOOR_LATCH, "rest": REST},
     "attach": [{"node": "front_bottom", "n": 3, "kind": "hinge", "spreadMin": 0.05},
                {"node": "front_mid", "n": 3, "kind": "hinge", "spreadMin": 0.05},
                {"node": "rear_mid", "n": 3, "kind": "latch", "group": "latch"},
                {"node": "mid_bottom", "n": 1, "kind": "rest"}, {"node": "rear_bottom", "n": 1, "kind": "rest"},
                {"node": "window_mid", "n": 1, "kind": "rest"}, {"node": "window_rear", "n": 1, "kind": "rest"},
                {"node": "front_belt", "n": 1, "kind": "rest"}]},
    {"name": "mirror_l", "mirror": {"part": "mirror_r", "attachTo": "door_fr"}, "attachTo": "door_fl",
     "mass": 1.6, "connectRadius": 40, "beam": PANEL,
     "nodes": [("base", 64, 100, 88), ("top", 62, 108, 95), ("tip", 58, 111, 89), ("back", 54, 104, 92)],
     "attachParams": {"clip": {"k": 1.5e6, "c": 60, "deform": 1800, "strength": 2800, "breakStrain": 0.25}},
     "attach": [{"node": "base", "n": 3, "kind": "clip"}, {"node": "back", "n": 2, "kind": "clip"},
                {"node": "top", "n": 2, "kind": "clip"}, {"node": "tip", "n": 2, "kind": "clip"}]},
    {"name": "tailgate", "symmetric": True, "mass": 12.0, "connectRadius": 60, "beam": PANEL,
     "nodes": [("front", -88, 0, 98), ("front_o", -88, 42, 98), ("mid1", -126, 0, 96), ("mid1_o", -126, 42, 96),
               ("mid2", -164, 0, 93), ("mid2_o", -164, 42, 92), ("rear", -192, 0, 89), ("rear_o", -192, 42, 89),
               ("frame", -140, 0, 84)],
     "extraPairs": [("frame", "front_o"), ("frame", "rear_o")],
     "attachParams": {"hinge": HINGE, "latch": LATCH, "rest": REST},
     "attach": [{"node": "front_o", "n": 3, "kind": "hinge"}, {"node": "rear", "n": 3, "kind": "latch", "group": "latch"},
                {"node": "mid1_o", "n": 1, "kind": "rest"}, {"node": "mid2_o", "n": 1, "kind": "rest"},
                {"node": "rear_o", "n": 1, "kind": "rest"}]},
    {"name": "wing", "symmetric": True, "mass": 5.0, "connectRadius": 75, "beam": PANEL,
     "nodes": [("lead", -190, 0, 101), ("lead_o", -190, 62, 101), ("trail", -203, 0, 103), ("trail_o", -203, 62, 103),
               ("pylon_front", -189, 30, 93), ("pylon_rear", -201, 30, 94)],
     "attachParams": {"clip": {"k": 2.0e6, "c": 80, "deform": 1800, "strength": 3000, "breakStrain": 0.25}},
     "attach": [{"node": "pylon_front", "n": 3, "kind": "clip"}, {"node": "pylon_rear", "n": 3, "kind": "clip"}]},
    {"name": "bumper_r", "symmetric": True, "mass": 7.5, "connectRadius": 62, "beam": PANEL,
     "nodes": [("top", -207, 0, 70), ("mid", -213, 0, 42), ("low", -206, 0, 17),
               ("uppr", -207, 44, 66), ("midr", -211, 44, 40), ("lowr", -205, 50, 17),
               ("corner_t", -200, 88, 56), ("corner_b", -198, 90, 26)],
     "attachParams": {"clip": CLIP, "bolt": BOLT, "rest": REST},
     "attach": [{"node": "mid", "n": 2, "kind": "bolt", "group": "mid"}, {"node": "midr", "n": 2, "kind": "clip", "group": "midr"},
                {"node": "corner_t", "n": 3, "kind": "bolt", "group": "corner_t"}, {"node": "corner_b", "n": 2, "kind": "clip", "group": "corner_b"},
                {"node": "top", "n": 1, "kind": "rest", "group": "mid"}, {"node": "lowr", "n": 1, "kind": "rest", "group": "midr"}]},
]

# ---------------------------------------------------------------------------------------------
# Engine and gearbox: 5.2-litre V10 behind the cabin, 7-speed dual-clutch behind it.
# (name, x, y, z, mass per node, tag); y > 0 gives both sides.
# ---------------------------------------------------------------------------------------------
ENGINE = {
    "nodes": [("block_front_low", -58, 30, 22, 27.0, "engine"), ("block_front_top", -58, 34, 62, 27.0, "engine"),
              ("block_rear_low", -124, 30, 22, 36.0, "engine"), ("block_rear_top", -124, 34, 62, 36.0, "engine"),
              ("gearbox_low", -176, 22, 24, 12.0, "gearbox"), ("gearbox_top", -176, 22, 50, 12.0, "gearbox")],
    "beam": {"k": 2.0e7, "c": 600, "deform": 400000},
    "mountBeam": {"k": 4.0e6, "c": 400, "deform": 60000, "strength": 150000},
    "mounts": [{"node": "block_front_low", "n": 3}, {"node": "block_rear_low", "n": 3},
               {"node": "gearbox_low", "n": 3}, {"node": "gearbox_top", "n": 3}],
}

# ---------------------------------------------------------------------------------------------
# Suspension: double wishbones all round. Knuckle points (dx, dy inboard, dz) from the wheel
# centre; pivots (dx from the axle, y outboard, z from the ground).
# ---------------------------------------------------------------------------------------------
SUSP_BEAMS = {
    "knuckle": {"k": 3.0e7, "c": 600, "deform": 150000, "strength": 300000},
    "arm": {"k": 1.5e7, "c": 400, "deform": 45000, "strength": 90000},
    "mount": {"k": 1.0e7, "c": 300, "deform": 40000, "strength": 90000},
    "tierod": {"k": 2.0e7, "c": 300, "deform": 30000, "deformTension": 45000, "strength": 60000},
    "spring": {"c": 100, "breakStrain": 0.6},
    "damper": {"breakStrain": 0.6},
    "bumpstop": {"k": 1.5e5, "c": 200, "breakStrain": 0.6},
}

# Ultra-high-performance road tyres: with ABS they stop the car from 200 km/h in about 128 m.
TIRE_FRONT = {"mu": 1.28, "muLoadSensitivity": 0.12, "radialStiffness": 270000, "radialDamping": 500,
              "relaxLong": 0.10, "relaxLat": 0.34, "pacejkaLat": [13.5, 1.35, 1.0, -0.4],
              "pacejkaLong": [16.0, 1.55, 1.0, 0.1], "rollingResistance": 0.012}
TIRE_REAR = {"mu": 1.28, "muLoadSensitivity": 0.12, "radialStiffness": 310000, "radialDamping": 560,
             "relaxLong": 0.10, "relaxLat": 0.38, "pacejkaLat": [15.0, 1.35, 1.0, -0.4],
             "pacejkaLong": [16.0, 1.55, 1.0, 0.1], "rollingResistance": 0.012}

AXLES = [
    {"name": "front", "prefix": "f", "x": 131, "track": 166.8,
     "tyre": {"width": 245, "aspect": 35, "rim": 20}, "wheelMass": 23.0, "wheelInertia": 1.35,
     "steered": True, "driven": True,
     "knuckle": {"H": (0, 0, 0), "LBJ": (0, 7, -17), "UBJ": (-3, 11, 17), "TR": (-13, 13, 3)},
     # wheel, tyre, carbon-ceramic brake and upright
     "knuckleMass": {"H": 22.0, "LBJ": 10.0, "UBJ": 7.0, "TR": 6.0},
     "pivots": {"lcaFront": (18, 38, 18), "lcaRear": (-18, 38, 18), "ucaFront": (12, 46, 52),
                "ucaRear": (-14, 46, 52), "tower": (0, 58, 66), "rack": (-13, 36, 36)},
     "mountNodes": 4, "rideHz": 1.95, "dampingBump": 0.30, "dampingRebound": 0.50,
     "bumpTravel": 7.0, "droopTravel": 8.5, "beams": SUSP_BEAMS, "tire": TIRE_FRONT},
    {"name": "rear", "prefix": "r", "x": -131, "track": 162.0,
     "tyre": {"width": 305, "aspect": 30, "rim": 20}, "wheelMass": 26.0, "wheelInertia": 1.65,
     "steered": False, "driven": True,
     "knuckle": {"H": (0, 0, 0), "LBJ": (0, 7, -17), "UBJ": (2, 11, 17), "TR": (-12, 12, 2)},
     "knuckleMass": {"H": 25.0, "LBJ": 11.0, "UBJ": 7.0, "TR": 6.0},
     "pivots": {"lcaFront": (18, 40, 18), "lcaRear": (-18, 40, 18), "ucaFront": (14, 48, 52),
                "ucaRear": (-14, 48, 52), "tower": (0, 60, 66), "rack": (-12, 40, 34)},
     "mountNodes": 4, "rideHz": 2.10, "dampingBump": 0.30, "dampingRebound": 0.50,
     "bumpTravel": 7.0, "droopTravel": 8.5, "beams": SUSP_BEAMS, "tire": TIRE_REAR},
]

CAR = {
    "id": "Vortice",
    # Below this height the underbody slides (friction 0.1): a scrape over a kerb or a landing on
    # the floor brakes the car as a plastic undertray would, not as bare steel.
    "underbodyHeight": 21, "underbodyFriction": 0.1,
    "name": "Ventura Vortice",
    "description": "Supersportwagen · V10-Mittelmotor · Allradantrieb · 7-Gang-Doppelkupplung · 610 PS",
    "credits": "Ventura Vortice: Blechballett-Werksfahrzeug, Struktur aus Tools/VehicleGen",
    "target": {"powerPS": 610, "peakPowerRpm": 8250, "massRange": (1450, 1550), "length": 446,
               "width": 193.3, "height": 116.5, "wheelbase": 262, "topSpeedKmh": 325},
    "mass": {"total": 1520.0, "frontAxleShare": 0.42, "pivot": 2.0, "tower": 5.0},
    "roll": {"gradientDegPerG": 0.8, "frontShare": 0.56, "rollAxisHeight": 8.0},
    "shell": SHELL,
    "parts": PARTS,
    "engine": ENGINE,
    "axles": AXLES,
    # front-left, front-right, rear-left, rear-right corners of the cabin floor
    "refNodes": ["C0.sill.l", "C0.sill.r", "C4.sill.l", "C4.sill.r"],
    "drivetrain": {
        "layout": "AWD",
        "engine": {
            "idleRpm": 1000, "redlineRpm": 8500, "limiterRpm": 8700, "inertia": 0.21,
            "frictionTorque": 30, "brakingTorquePerKRpm": 9.5,
            # 610 PS (448.7 kW) at 8250 rpm, torque still rising to 519 N m there. The simulation hands
            # this torque to the wheels with no driveline loss, so the curve is what an all-wheel-drive
            # driveline passes on below the peak (about 12 % less than the crank gives in the band the
            # box keeps it in, 6600-8700 rpm): 0-200 km/h in about 9.5 s, as road tests give
            "torqueCurve": [[1000, 280], [2000, 330], [3000, 375], [4000, 410], [5000, 440], [6000, 460],
                            [6500, 470], [7000, 484], [7500, 500], [8000, 514], [8250, 519.3], [8500, 490],
                            [8700, 455], [9000, 400]],
        },
        "clutch": {"maxTorque": 950},
        "gearbox": {"type": "automatic", "ratios": [3.15, 2.35, 1.80, 1.43, 1.17, 0.97, 0.81],
                    "reverse": 2.90, "finalDrive": 4.27, "shiftTime": 0.10},
        "differential": {"type": "lsd", "preload": 40, "lockRatio": 0.22, "frontShare": 0.30,
                         "centerPreload": 60, "centerLockRatio": 0.35},
        "brakes": {"frontMaxTorque": 3400, "rearMaxTorque": 2300, "handbrakeTorque": 1900, "abs": True},
        "steering": {"maxWheelAngleDeg": 33, "steeringWheelLockDeg": 720},
        "aero": {"cd": 0.35, "area": 1.96, "liftFront": -0.05, "liftRear": -0.12},
    },
    "sound": {"cylinders": 10, "exhaustLength": 1.6, "bankSplit": 0.06, "muffler": 3200, "boom": 110,
              "rasp": 0.55, "intake": 0.8, "pops": 0.6},
    "visual": {"skeletalMesh": "SK_Vortice", "wheelMesh": "SM_Vortice_Wheel", "caliperMesh": "SM_Vortice_Caliper",
               "steeringWheelMesh": "SM_Vortice_SteeringWheel",
               "steeringWheelPos": [30, -37, 79], "driverEye": [-12, -37, 103], "hoodCam": [95, 0, 95],
               "steeringWheelTilt": 24},
}
