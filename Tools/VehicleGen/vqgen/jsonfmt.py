"""Deterministic, diff-friendly JSON: one node, beam or list entry per line, fixed key order.

Dictionaries keep their insertion order (the builder inserts keys in the order of the file
format); floats are rounded per key so that regenerating never produces noise diffs."""

import json

# Decimal places per key; anything not listed gets DEFAULT_PLACES.
PLACES = {"pos": 2, "center": 2, "mass": 3, "radius": 3, "width": 2, "k": 0, "c": 1, "cRebound": 1,
          "deform": 0, "deformTension": 0, "strength": 0, "preload": 1, "minLen": 4, "maxLen": 4,
          "slack": 4, "breakStrain": 3, "steeringWheelPos": 2, "driverEye": 2, "hoodCam": 2,
          "torqueCurve": 1}
DEFAULT_PLACES = 4
INLINE_LIMIT = 150


def _number(x, places):
    if isinstance(x, bool):
        return "true" if x else "false"
    if isinstance(x, int):
        return str(x)
    r = round(float(x), places)
    if r == 0:
        r = 0.0
    if r == int(r) and abs(r) < 1e15:
        return str(int(r))
    text = ("%." + str(places) + "f") % r
    return text.rstrip("0").rstrip(".")


def _scalar(v, places):
    if isinstance(v, (bool, int, float)):
        return _number(v, places)
    if v is None:
        return "null"
    return json.dumps(v, ensure_ascii=False)


def _is_flat(v):
    """A value that fits on one line: a scalar, a list of scalars or of such lists, or a dict of those."""
    if isinstance(v, dict):
        return all(_is_flat(x) and not isinstance(x, dict) for x in v.values())
    if isinstance(v, list):
        return all(not isinstance(x, dict) and _is_flat(x) for x in v)
    return True


def _inline(v, places):
    if isinstance(v, dict):
        parts = [json.dumps(k) + ": " + _inline(x, PLACES.get(k, places)) for k, x in v.items()]
        return "{" + ", ".join(parts) + "}"
    if isinstance(v, list):
        return "[" + ", ".join(_inline(x, places) for x in v) + "]"
    return _scalar(v, places)


def _dump(v, indent, places):
    pad = "  " * indent
    inner = "  " * (indent + 1)
    if isinstance(v, dict):
        if not v:
            return "{}"
        if _is_flat(v) and len(_inline(v, places)) <= INLINE_LIMIT:
            return _inline(v, places)
        lines = []
        for k, x in v.items():
            lines.append(inner + json.dumps(k) + ": " + _dump(x, indent + 1, PLACES.get(k, places)))
        return "{\n" + ",\n".join(lines) + "\n" + pad + "}"
    if isinstance(v, list):
        if not v:
            return "[]"
        if all(not isinstance(x, (dict, list)) for x in v):
            text = _inline(v, places)
            if len(text) <= INLINE_LIMIT:
                return text
        lines = [inner + _dump(x, indent + 1, places) for x in v]
        return "[\n" + ",\n".join(lines) + "\n" + pad + "]"
    return _scalar(v, places)


def dumps(document):
    return _dump(document, 0, DEFAULT_PLACES) + "\n"
