#!/usr/bin/env bash
# Renders docs/themes/<id>.png, one small picture of every theme, from a freshly
# seeded simulated Mac with pinned randomness, so the pictures only change when
# a theme's look (or the Calendar's date) does. Builds first unless
# VARNET_RENDER names the renderer.
set -euo pipefail

REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
RENDER="${VARNET_RENDER:-}"
if [ -z "$RENDER" ]; then
  cmake -S "$REPO" -B "$REPO/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$REPO/build" -j8 --target varnet-render >/dev/null
  RENDER="$REPO/build/bin/varnet-render"
fi

OUT="$REPO/docs/themes"
mkdir -p "$OUT"
ROOT="$(mktemp -d)"
trap 'rm -rf "$ROOT"' EXIT

IDS="${*:-glitter water rocks ascii aurora brutal y2k rpg fps liveFire popcorn dogs cats balloon clothesline lava fart glass}"
for id in $IDS; do
  "$RENDER" --root "$ROOT/mac" --theme "$id" --width 760 --scale 1 --seed 1 \
    --background '#d8dce4' --out "$OUT/$id.png" >/dev/null
  echo "docs/themes/$id.png"
done
