#!/usr/bin/env bash
# Fails when a C++ source differs from .clang-format; prints the files that do.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bad=$(git ls-files -z '*.cpp' '*.h' |
  xargs -0 -P "$(nproc 2>/dev/null || echo 4)" -n 16 sh -c \
    'for f; do clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || echo "$f"; done' _)
if [ -n "$bad" ]; then
  echo "Not formatted (run: clang-format -i FILE):"
  echo "$bad" | sed 's/^/  /'
  exit 1
fi
