#!/usr/bin/env bash
# Fetches the Barlow and Barlow Condensed fonts (SIL Open Font License) from their npm packages into
# Content/Slate/Fonts under the names the style kit loads them by, with the licence beside them.
# Usage: Tools/Fonts/fetch_fonts.sh   (needs npm and network access to the npm registry)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
DEST="$ROOT/Content/Slate/Fonts"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

cd "$WORK"
npm pack --silent @expo-google-fonts/barlow @expo-google-fonts/barlow-condensed >/dev/null
mkdir barlow condensed
tar xzf expo-google-fonts-barlow-[0-9]*.tgz -C barlow
tar xzf expo-google-fonts-barlow-condensed-[0-9]*.tgz -C condensed

mkdir -p "$DEST"
copy() { install -m 0644 "$1" "$DEST/$2"; }
copy barlow/package/400Regular/Barlow_400Regular.ttf Barlow-Regular.ttf
copy barlow/package/500Medium/Barlow_500Medium.ttf Barlow-Medium.ttf
copy barlow/package/600SemiBold/Barlow_600SemiBold.ttf Barlow-SemiBold.ttf
copy condensed/package/500Medium/BarlowCondensed_500Medium.ttf BarlowCondensed-Medium.ttf
copy condensed/package/600SemiBold/BarlowCondensed_600SemiBold.ttf BarlowCondensed-SemiBold.ttf
copy condensed/package/700Bold/BarlowCondensed_700Bold.ttf BarlowCondensed-Bold.ttf
# Both packages carry the same font licence text.
copy barlow/package/LICENSE_FONT OFL.txt

echo "Fonts in $DEST:"
ls -1 "$DEST"
