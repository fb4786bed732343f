#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Non-zero on any failure.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ensure_packages
bash "$REPO/scripts/check-format.sh"
bash "$REPO/scripts/check-includes.sh"
build_all
cd "$BUILD"
export QT_QPA_PLATFORM=offscreen QT_FONT_DPI=96
ctest --output-on-failure -j "$(nproc 2>/dev/null || echo 4)" "$@"
