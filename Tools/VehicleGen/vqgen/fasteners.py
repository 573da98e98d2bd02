"""Beam values of the panels and fasteners that both built-in cars bolt their parts on with
(stiffness in N/m, damping in N s/m, forces in N)."""

PANEL = {"k": 1.6e6, "c": 70, "deform": 9000, "strength": 30000}
CLIP = {"k": 1.2e6, "c": 60, "deform": 1600, "strength": 2400, "breakStrain": 0.3}
# a bumper hangs on a few sturdy clips that take a scrape over a kerb and a parking knock
BUMPER_CLIP = {"k": 1.6e6, "c": 70, "deform": 4000, "strength": 6000, "breakStrain": 0.3}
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
