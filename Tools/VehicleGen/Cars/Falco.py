"""Ventura Falco: mid-engine sports coupé, 4.0-litre flat-six, rear-wheel drive, 6-speed manual,
420 PS.

Coordinates are the vehicle file's design space in centimetres: x forward from the middle of
the wheelbase, y to the right, z up from the ground. In the point lists below y is the outboard
distance from the centre line; the generator mirrors every point to both sides (left y < 0).
Masses in kg, forces in N, stiffness in N/m, damping in N s/m.
"""

# ---------------------------------------------------------------------------------------------
# Shell beam roles. "deform" is the yield force at yield scale 1 (each station scales it);
# "strength" defaults to deform x strengthFactor. A steel body, a little heavier and stiffer
# in the floor than the Vortice's.
# ---------------------------------------------------------------------------------------------
ROLES = {
    "long_keel":  {"k": 8.5e6, "c": 230, "deform": 54000},
    "long_floor": {"k": 8.5e6, "c": 230, "deform": 54000},
    "long_sill":  {"k": 9.5e6, "c": 250, "deform": 66000},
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
    "lineWeights": {"keel": 1.3, "floor": 1.6, "sill": 1.8, "belt": 1.1, "roof": 0.9, "crown": 0.7,
                    "rail": 1.4},
    "zoneTags": {
        "cabin": {"keel": "floor", "floor": "floor", "sill": "sill"},
        "front": {"rail": "rail_f"},
        "rear": {"rail": "rail_r"},
    },
    "railTies": ["floor", "sill", "belt", "roof"],
    "skipLines": ["keel", "floor", "sill", "rail", "belt", "roof"],
    "stations": [
        {"id": "F0", "x": 212, "zone": "front", "yield": 0.22,
         "keel": 14, "floor": (48, 14), "sill": (68, 26), "belt": (72, 50), "roof": (46, 60), "crown": 62,
         "rail": (38, 34), "tags": {"rail": "beam_f"},
         "cross": ["sill", "belt", "roof", "rail"]},
        {"id": "F1", "x": 186, "zone": "front", "yield": 0.24,
         "keel": 13, "floor": (52, 13), "sill": (76, 25), "belt": (80, 60), "roof": (54, 67), "crown": 68,
         "rail": (38, 34), "tags": {"belt": "radsupport", "roof": "radsupport", "crown": "radsupport"},
         "cross": ["sill", "belt", "roof", "rail"], "xbrace": [("rail", "belt"), ("sill", "roof")]},
        {"id": "F2", "x": 162, "zone": "front", "yield": 0.32,
         "keel": 12, "floor": (54, 12), "sill": (62, 26), "belt": (82, 68), "roof": (56, 74),
         "rail": (38, 35), "cross": ["sill", "roof", "rail"]},
        {"id": "F3", "x": 124, "zone": "front", "yield": 0.60,
         "keel": 12, "floor": (48, 12), "sill": (52, 28), "belt": (78, 78), "roof": (58, 81),
         "rail": (36, 36), "cross": ["sill", "belt", "roof", "rail"]},
        {"id": "F4", "x": 87, "zone": "front", "yield": 1.00,
         "keel": 11, "floor": (54, 11), "sill": (76, 26), "belt": (84, 80), "roof": (62, 84), "crown": 86,
         "rail": (40, 30),
         "tags": {"keel": "firewall", "floor": "firewall", "rail": "firewall", "crown": "firewall"},
         "cross": ["sill", "belt", "roof", "rail"],
         "xbrace": [("rail", "belt"), ("sill", "roof"), ("floor", "belt")]},
        {"id": "C0", "x": 62, "zone": "cabin", "yield": 1.60,
         "keel": 10, "floor": (58, 10), "sill": (88, 22), "belt": (88, 86), "roof": (68, 89), "crown": 89,
         "cross": ["sill", "belt", "roof"], "xbrace": [("sill", "belt"), ("floor", "roof")]},
        {"id": "C1", "x": 26, "zone": "cabin", "yield": 1.60,
         "keel": 10, "floor": (58, 10), "sill": (89, 22), "cross": ["sill"]},
        {"id": "C2", "x": -14, "zone": "cabin", "yield": 1.60,
         "keel": 10, "floor": (58, 10), "sill": (89, 22), "roof": (62, 120.5), "crown": 126.9,
         "cross": ["sill", "roof"]},
        {"id": "C3", "x": -46, "zone": "cabin", "yield": 1.60,
         "keel": 10, "floor": (58, 10), "sill": (89, 22), "roof": (61, 121), "crown": 126.9,
         "cross": ["sill", "roof"]},
        {"id": "C4", "x": -78, "zone": "cabin", "yield": 1.60,
         "keel": 11, "floor": (58, 11), "sill": (89, 22), "belt": (90, 90), "roof": (60, 117), "crown": 122,
         "cross": ["sill", "belt", "roof"], "xbrace": [("sill", "belt"), ("floor", "roof")]},
        {"id": "R0", "x": -92, "zone": "rear", "yield": 1.00,
         "keel": 12, "floor": (54, 12), "sill": (58, 26), "belt": (91, 92), "roof": (58, 113),
         "rail": (46, 30), "cross": ["sill", "belt", "roof", "rail"], "xbrace": [("rail", "belt")]},
        {"id": "R1", "x": -124, "zone": "rear", "yield": 0.60,
         "keel": 13, "floor": (48, 13), "sill": (54, 28), "belt": (88, 84), "roof": (60, 104),
         "rail": (46, 34), "cross": ["sill", "belt", "roof", "rail"]},
        {"id": "R2", "x": -160, "zone": "rear", "yield": 0.45,
         "keel": 14, "floor": (52, 14), "sill": (72, 28), "belt": (91, 82), "roof": (62, 96),
         "rail": (46, 34), "cross": ["sill", "roof", "rail"]},
        {"id": "R3", "x": -186, "zone": "rear", "yield": 0.34,
         "keel": 15, "floor": (52, 15), "sill": (74, 30), "belt": (88, 78), "roof": (62, 92),
         "rail": (46, 36), "cross": ["sill", "roof", "rail"]},
        {"id": "R4", "x": -206, "zone": "rear", "yield": 0.26,
         "keel": 18, "floor": (50, 18), "sill": (74, 32), "belt": (82, 72), "roof": (60, 89), "crown": 90,
         "rail": (46, 38), "tags": {"rail": "beam_r"},
         "cross": ["sill", "belt", "roof", "rail"], "xbrace": [("rail", "belt"), ("sill", "roof")]},
    ],
    "extras": [
        {"name": "bumperbeam", "pos": (210, 0, 34), "tag": "beam_f", "weight": 1.2,
         "ties": ["F0.rail.l", "F0.rail.r", "F0.keel", "F0.crown", "F1.keel"]},
        {"name": "bumperbeam_end", "pos": (209, 62, 34), "tag": "beam_f", "weight": 1.0,
         "ties": ["F0.rail", "F0.sill", "F0.belt", "F0.floor", "F1.sill", "F1.rail"]},
        {"name": "firewall", "pos": (87, 30, 56), "tag": "firewall", "weight": 1.2, "cross": True,
         "ties": ["F4.floor", "F4.rail", "F4.belt", "F4.roof", "F4.crown", "F4.keel", "C0.belt", "C0.floor",
                  "F3.rail"]},
        {"name": "bulkhead", "pos": (-78, 32, 60), "tag": "bulkhead", "weight": 1.2, "cross": True,
         "ties": ["C4.floor", "C4.keel", "C4.sill", "C4.belt", "C4.roof", "C4.crown", "R0.rail", "R0.floor",
                  "R0.belt"]},
        # roof bows under the roof panel: without them the shallow roof could snap through
        {"name": "roofbow_front", "pos": (-30, 0, 113.5), "tag": "roof_bow", "weight": 0.5,
         "ties": ["C2.roof.l", "C2.roof.r", "C2.crown", "C3.roof.l", "C3.roof.r", "C3.crown"]},
        {"name": "roofbow_rear", "pos": (-62, 0, 112), "tag": "roof_bow", "weight": 0.5,
         "ties": ["C3.roof.l", "C3.roof.r", "C3.crown", "C4.roof.l", "C4.roof.r", "C4.crown"]},
        {"name": "reartower", "pos": (-121, 50, 78), "tag": "spring_tower", "weight": 1.0, "cross": True,
         "ties": ["R0.roof", "R0.belt", "R0.rail", "R1.roof", "R1.belt", "R1.rail", "R2.roof", "R2.rail"]},
        {"name": "rearbeam", "pos": (-208, 0, 38), "tag": "beam_r", "weight": 1.2,
         "ties": ["R4.rail.l", "R4.rail.r", "R4.keel", "R4.crown", "R3.keel"]},
        {"name": "rearbeam_end", "pos": (-206, 62, 40), "tag": "beam_r", "weight": 1.0,
         "ties": ["R4.rail", "R4.sill", "R4.belt", "R4.floor", "R3.sill", "R3.rail"]},
    ],
    "glass": [
        {"group": "glass_ws", "material": "Falco_Glass_WS", "mass": 13.0,
         "nodes": ["C0.roof.l", "C0.crown", "C0.roof.r", "C2.roof.l", "C2.crown", "C2.roof.r"]},
    ],
    "glassBeam": {"k": 1.2e6, "c": 60, "deform": 6500, "strength": 14000},
}

from vqgen.fasteners import BOLT, BONNET, BUMPER_COVER, CLIP, DOOR_HINGE, DOOR_LATCH, GLASS, HINGE, LATCH, PANEL, REST, soft_cover_fixings  # noqa: F401

PARTS = [
    # the front cover flexes over a parking knock and comes back out; absorbers to the crash-box
    # tips beside its clips soak the knock up, and in a harder hit its centre bottoms out on the
    # bumper beam instead of letting the beam through. Its face stands 10-12 cm proud of the body's
    # front ring and its lower corners wrap ahead of it, so a knock is spent in the cover before the
    # body reaches the wall; the upper corners sit 4 cm behind the ring (moved 2 cm either way,
    # a knock at 15 km/h or a 3 m/s one at full damage tears them off)
    {"name": "bumper_f", "symmetric": True, "springsBack": True, "mass": 7.5, "connectRadius": 62, "beam": BUMPER_COVER,
     "nodes": [("top", 223, 0, 52), ("mid", 224.5, 0, 32), ("low", 223, 0, 17),
               ("uppr", 222, 40, 50), ("midr", 224, 40, 30), ("lowr", 221, 46, 17),
               ("corner_t", 208, 74, 48), ("corner_b", 216, 76, 20)],
     **soft_cover_fixings()},
    {"name": "hood", "symmetric": True, "mass": 11.0, "connectRadius": 62, "beam": BONNET,
     "nodes": [("front", 205, 0, 65), ("front_o", 205, 44, 64), ("mid1", 170, 0, 75), ("mid1_o", 170, 44, 74),
               ("mid2", 133, 0, 82), ("mid2_o", 133, 44, 81), ("rear", 96, 0, 87), ("rear_o", 96, 44, 86),
               ("frame", 150, 0, 70)],
     "extraPairs": [("frame", "front_o"), ("frame", "rear_o")],
     "attachParams": {"hinge": HINGE, "latch": LATCH, "rest": REST},
     "attach": [{"node": "rear_o", "to": ["F4.roof", "C0.roof", "firewall", "F4.crown"], "kind": "hinge"},
                {"node": "front", "n": 3, "kind": "latch", "group": "latch"},
                {"node": "front_o", "n": 1, "kind": "rest"}, {"node": "mid1_o", "n": 1, "kind": "rest"},
                {"node": "mid2_o", "n": 1, "kind": "rest"}, {"node": "rear", "n": 1, "kind": "rest"}]},
    {"name": "fender_l", "mirror": {"part": "fender_r"}, "mass": 4.5, "connectRadius": 70, "beam": PANEL,
     "nodes": [("front_low", 194, 80, 30), ("front_top", 192, 78, 54), ("arch_front", 160, 87, 70),
               ("arch_top", 124, 89.5, 81), ("arch_rear", 92, 89, 82), ("rear_low", 92, 89, 32),
               ("inner", 144, 76, 82)],
     "extraPairs": [("front_low", "arch_front"), ("arch_rear", "rear_low"), ("inner", "front_top"),
                    ("inner", "arch_rear")],
     "attachParams": {"clip": CLIP, "bolt": BOLT, "rest": REST},
     "attach": [{"node": "front_top", "n": 2, "kind": "clip", "group": "front"},
                {"node": "front_low", "n": 2, "kind": "clip", "group": "front"},
                {"node": "arch_top", "n": 2, "kind": "bolt"}, {"node": "arch_rear", "n": 2, "kind": "bolt"},
                {"node": "rear_low", "n": 2, "kind": "bolt"}, {"node": "arch_front", "n": 1, "kind": "rest"}]},
    {"name": "door_fl", "mirror": {"part": "door_fr", "glass": "glass_r", "material": "Falco_Glass_R"},
     "mass": 24.0, "connectRadius": 75, "beam": PANEL,
     "nodes": [("front_bottom", 56, 89, 28), ("front_mid", 56, 91, 56), ("front_belt", 56, 87.5, 86),
               ("mid_bottom", 0, 89, 27), ("mid_mid", 0, 91, 56), ("mid_belt", 0, 87.5, 87),
               ("rear_bottom", -70, 89, 27), ("rear_mid", -70, 91, 56), ("rear_belt", -70, 87.5, 88),
               ("window_front", 26, 70, 101), ("window_mid", -14, 66, 115), ("window_rear", -66, 64, 113),
               ("inner_front", 32, 78, 52), ("inner_rear", -40, 78, 52)],
     "extraPairs": [("front_bottom", "rear_bottom"), ("front_belt", "rear_belt"), ("window_front", "window_rear"),
                    ("inner_front", "rear_mid"), ("inner_rear", "front_mid")],
     "glass": [{"group": "glass_l", "material": "Falco_Glass_L",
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
     "nodes": [("base", 48, 93.5, 91), ("top", 46, 101, 97), ("tip", 42, 104, 91), ("back", 38, 97, 94)],
     "attachParams": {"clip": {"k": 1.5e6, "c": 60, "deform": 1800, "strength": 2800, "breakStrain": 0.25}},
     "attach": [{"node": "base", "n": 3, "kind": "clip"}, {"node": "back", "n": 2, "kind": "clip"},
                {"node": "top", "n": 2, "kind": "clip"}, {"node": "tip", "n": 2, "kind": "clip"}]},
    # the rear hatch over the engine, with the rear window in it
    {"name": "tailgate", "symmetric": True, "mass": 16.0, "connectRadius": 62, "beam": PANEL,
     "nodes": [("front", -86, 0, 117), ("front_o", -86, 48, 115), ("mid1", -116, 0, 109), ("mid1_o", -116, 52, 107),
               ("mid2", -146, 0, 100), ("mid2_o", -146, 54, 98), ("rear", -200, 0, 93), ("rear_o", -200, 52, 92),
               ("frame", -160, 0, 88), ("frame_front", -108, 0, 100)],
     "extraPairs": [("frame", "mid1_o"), ("frame", "rear_o"), ("frame_front", "front_o")],
     "glass": [{"group": "glass_rear", "material": "Falco_Glass_Rear",
                "nodes": ["front", "front_o", "mid1", "mid1_o", "mid2", "mid2_o"]}],
     "glassBeam": GLASS,
     "attachParams": {"hinge": HINGE, "latch": LATCH, "rest": REST},
     "attach": [{"node": "front_o", "n": 3, "kind": "hinge"},
                {"node": "rear", "n": 3, "kind": "latch", "group": "latch"},
                {"node": "front", "n": 1, "kind": "rest"}, {"node": "mid1_o", "n": 1, "kind": "rest"},
                {"node": "mid2_o", "n": 1, "kind": "rest"}, {"node": "rear_o", "n": 1, "kind": "rest"}]},
    # fixed rear wing on two pylons through the hatch into the tail structure
    {"name": "wing", "symmetric": True, "mass": 6.0, "connectRadius": 80, "beam": PANEL,
     "nodes": [("lead", -196, 0, 112), ("lead_o", -196, 74, 112), ("trail", -212, 0, 115), ("trail_o", -212, 74, 115),
               ("pylon_front", -195, 34, 101), ("pylon_rear", -208, 34, 102)],
     "attachParams": {"clip": {"k": 2.0e6, "c": 80, "deform": 1800, "strength": 3000, "breakStrain": 0.25}},
     "attach": [{"node": "pylon_front", "n": 4, "kind": "clip"}, {"node": "pylon_rear", "n": 4, "kind": "clip"}]},
    {"name": "bumper_r", "symmetric": True, "mass": 8.0, "connectRadius": 62, "beam": PANEL,
     "nodes": [("top", -214, 0, 72), ("mid", -221.1, 0, 46), ("low", -214, 0, 16),
               ("uppr", -214, 46, 70), ("midr", -219, 46, 44), ("lowr", -212, 52, 16),
               ("corner_t", -206, 84, 62), ("corner_b", -204, 86, 28)],
     "attachParams": {"clip": CLIP, "bolt": BOLT, "rest": REST},
     "attach": [{"node": "mid", "n": 2, "kind": "bolt", "group": "mid"}, {"node": "midr", "n": 2, "kind": "clip", "group": "midr"},
                {"node": "corner_t", "n": 3, "kind": "bolt", "group": "corner_t"}, {"node": "corner_b", "n": 2, "kind": "clip", "group": "corner_b"},
                {"node": "top", "n": 1, "kind": "rest", "group": "mid"}, {"node": "lowr", "n": 1, "kind": "rest", "group": "midr"}]},
]

# 4.0-litre flat-six ahead of the rear axle, 6-speed manual transaxle behind it.
ENGINE = {
    "nodes": [("block_front_low", -84, 34, 24, 24.0, "engine"), ("block_front_top", -84, 36, 54, 24.0, "engine"),
              ("block_rear_low", -150, 34, 24, 30.0, "engine"), ("block_rear_top", -150, 36, 54, 30.0, "engine"),
              ("gearbox_low", -194, 22, 26, 10.0, "gearbox"), ("gearbox_top", -194, 22, 50, 10.0, "gearbox")],
    "beam": {"k": 2.0e7, "c": 600, "deform": 400000},
    "mountBeam": {"k": 4.0e6, "c": 400, "deform": 60000, "strength": 150000},
    "mounts": [{"node": "block_front_low", "n": 3}, {"node": "block_rear_low", "n": 3},
               {"node": "gearbox_low", "n": 3}, {"node": "gearbox_top", "n": 3}],
}

SUSP_BEAMS = {
    "knuckle": {"k": 3.0e7, "c": 600, "deform": 150000, "strength": 300000},
    "arm": {"k": 1.5e7, "c": 400, "deform": 45000, "strength": 90000},
    "mount": {"k": 1.0e7, "c": 300, "deform": 40000, "strength": 90000},
    "tierod": {"k": 2.0e7, "c": 300, "deform": 30000, "deformTension": 45000, "strength": 60000},
    "spring": {"c": 100, "breakStrain": 0.6},
    "damper": {"breakStrain": 0.6},
    "bumpstop": {"k": 1.5e5, "c": 200, "breakStrain": 0.6},
}

# Sports tyres of the current generation: with ABS they stop the car from 200 km/h in about 125 m.
TIRE_FRONT = {"mu": 1.30, "muLoadSensitivity": 0.12, "radialStiffness": 265000, "radialDamping": 500,
              "relaxLong": 0.10, "relaxLat": 0.34, "pacejkaLat": [13.5, 1.35, 1.0, -0.4],
              "pacejkaLong": [16.0, 1.55, 1.0, 0.1], "rollingResistance": 0.012}
TIRE_REAR = {"mu": 1.30, "muLoadSensitivity": 0.12, "radialStiffness": 300000, "radialDamping": 540,
             "relaxLong": 0.10, "relaxLat": 0.37, "pacejkaLat": [15.0, 1.35, 1.0, -0.4],
             "pacejkaLong": [16.0, 1.55, 1.0, 0.1], "rollingResistance": 0.012}

AXLES = [
    {"name": "front", "prefix": "f", "x": 124.2, "track": 154.0,
     "tyre": {"width": 245, "aspect": 35, "rim": 20}, "wheelMass": 23.0, "wheelInertia": 1.32,
     "steered": True, "driven": False,
     "knuckle": {"H": (0, 0, 0), "LBJ": (0, 7, -17), "UBJ": (-3, 11, 17), "TR": (-13, 13, 3)},
     "knuckleMass": {"H": 21.0, "LBJ": 10.0, "UBJ": 7.0, "TR": 6.0},
     "pivots": {"lcaFront": (18, 34, 18), "lcaRear": (-18, 34, 18), "ucaFront": (12, 42, 52),
                "ucaRear": (-14, 42, 52), "tower": (0, 54, 66), "rack": (-13, 32, 36)},
     "mountNodes": 4, "rideHz": 1.85, "dampingBump": 0.30, "dampingRebound": 0.50,
     "bumpTravel": 7.0, "droopTravel": 8.5, "beams": SUSP_BEAMS, "tire": TIRE_FRONT},
    {"name": "rear", "prefix": "r", "x": -124.2, "track": 152.0,
     "tyre": {"width": 295, "aspect": 30, "rim": 20}, "wheelMass": 25.0, "wheelInertia": 1.55,
     "steered": False, "driven": True,
     "knuckle": {"H": (0, 0, 0), "LBJ": (0, 7, -17), "UBJ": (2, 11, 17), "TR": (-12, 12, 2)},
     "knuckleMass": {"H": 23.0, "LBJ": 10.0, "UBJ": 7.0, "TR": 6.0},
     "pivots": {"lcaFront": (18, 36, 18), "lcaRear": (-18, 36, 18), "ucaFront": (14, 44, 52),
                "ucaRear": (-14, 44, 52), "tower": (0, 56, 66), "rack": (-12, 36, 34)},
     "mountNodes": 4, "rideHz": 2.00, "dampingBump": 0.30, "dampingRebound": 0.50,
     "bumpTravel": 7.0, "droopTravel": 8.5, "beams": SUSP_BEAMS, "tire": TIRE_REAR},
]

CAR = {
    "id": "Falco",
    # Below this height the underbody slides (friction 0.1): a scrape over a kerb or a landing on
    # the floor brakes the car as a plastic undertray would, not as bare steel.
    "underbodyHeight": 21, "underbodyFriction": 0.1,
    "name": "Ventura Falco",
    "description": "Sportcoupé · 4,0-l-Sechszylinder-Boxer-Mittelmotor · Hinterradantrieb · 6 Gänge · 420 PS",
    "credits": "Ventura Falco: Blechballett-Werksfahrzeug, Struktur aus Tools/VehicleGen",
    "target": {"powerPS": 420, "peakPowerRpm": 7600, "massRange": (1400, 1500), "length": 445.6,
               "width": 182.0, "height": 126.9, "wheelbase": 248.4, "topSpeedKmh": 300},
    "mass": {"total": 1450.0, "frontAxleShare": 0.43, "pivot": 2.0, "tower": 5.0},
    "roll": {"gradientDegPerG": 0.9, "frontShare": 0.55, "rollAxisHeight": 8.0},
    "shell": SHELL,
    "parts": PARTS,
    "engine": ENGINE,
    "axles": AXLES,
    "refNodes": ["C0.sill.l", "C0.sill.r", "C4.sill.l", "C4.sill.r"],
    "drivetrain": {
        "layout": "RWD",
        "engine": {
            "idleRpm": 900, "redlineRpm": 7800, "limiterRpm": 8000, "inertia": 0.18,
            "frictionTorque": 24, "brakingTorquePerKRpm": 8.5,
            # 420 PS (308.9 kW) at 7600 rpm; a full low end, since the launch is made near 2500 rpm
            # while the clutch slips. The simulation hands this torque to the wheels with no driveline
            # loss, so the flat 390 N m from 4000 rpm is what the gearbox and differential pass on of
            # the crank's 420 (about 7 %): 0-200 km/h in about 14 s, as road tests give
            "torqueCurve": [[1000, 300], [2000, 360], [3000, 385], [4000, 390], [4500, 390], [5000, 390],
                            [6000, 390], [6800, 390], [7200, 390], [7600, 388.1], [7800, 372], [8000, 352],
                            [8200, 325]],
        },
        "clutch": {"maxTorque": 720},
        # A long first gear, matched to what the rear tyres can put down and reaching 100 km/h (a
        # shorter one only spins the tyres and needs a shift before 100); sixth sets the top speed.
        "gearbox": {"type": "manual", "ratios": [2.15, 1.68, 1.36, 1.15, 0.99, 0.87],
                    "reverse": 3.00, "finalDrive": 3.96, "shiftTime": 0.28},
        "differential": {"type": "lsd", "preload": 60, "lockRatio": 0.30},
        "brakes": {"frontMaxTorque": 3100, "rearMaxTorque": 2100, "handbrakeTorque": 1800, "abs": True},
        "steering": {"maxWheelAngleDeg": 34, "steeringWheelLockDeg": 880},
        "aero": {"cd": 0.36, "area": 2.00, "liftFront": -0.04, "liftRear": -0.10},
    },
    "sound": {"cylinders": 6, "exhaustLength": 1.8, "bankSplit": 0.10, "muffler": 2800, "boom": 95,
              "rasp": 0.45, "intake": 0.9, "pops": 0.4},
    "visual": {"skeletalMesh": "SK_Falco", "wheelMesh": "SM_Falco_Wheel", "caliperMesh": "SM_Falco_Caliper",
               "steeringWheelMesh": "SM_Falco_SteeringWheel",
               "steeringWheelPos": [10, -37, 84], "driverEye": [-38, -37, 113], "hoodCam": [90, 0, 98],
               "steeringWheelTilt": 22},
}
