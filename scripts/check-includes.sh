#!/usr/bin/env bash
# Fails when a source under src/ includes a layer it may not use, when code
# above the platform layer includes an operating-system header, when a
# library above the platform layer links the simulated Mac, or when a test
# program bypasses the shared test main.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# folder -> the layers its sources may include (besides their own).
declare -A allowed=(
  [platform]="platform"
  [platform/sim]="platform platform/sim"
  [ui]="ui"
  [model]="model platform"
  [menus]="menus model ui platform"
  [dock]="dock menus model ui platform"
  [themes]="themes dock menus model ui platform"
  [simulations]="simulations dock menus model ui platform"
  [catalog]="catalog themes simulations dock menus model ui platform"
  [windows]="windows dock menus model ui platform"
  [app]="app windows catalog dock menus model ui platform"
  [main]="main app windows catalog themes simulations dock menus model ui platform platform/sim"
)
# Only the platform layer and the binary's composition may reach the system itself.
system_headers='^(X11|xcb|linux|sys)/|^(unistd|fcntl|poll|pwd|grp|dlfcn|spawn|signal)\.h$'

# The layer a project include names: the longest folder of `allowed` it starts with.
layer_of() {
  local path=$1 best=""
  for layer in "${!allowed[@]}"; do
    if [[ $path == "$layer"/* && ${#layer} -gt ${#best} ]]; then
      best=$layer
    fi
  done
  echo "$best"
}

status=0
while IFS= read -r file; do
  rel=${file#src/}
  folder=$(layer_of "$rel")
  [ -n "$folder" ] || continue
  while IFS= read -r line; do
    number=${line%%:*}
    text=${line#*:}
    if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
      target=${BASH_REMATCH[1]}
      layer=$(layer_of "$target")
      # A folder's own headers, reached without a layer prefix, are fine.
      [ -n "$layer" ] || continue
      if [[ " ${allowed[$folder]} " != *" $layer "* ]]; then
        echo "$file:$number: $folder may not include $target"
        status=1
      fi
    elif [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
      target=${BASH_REMATCH[1]}
      if [[ $folder != platform* && $folder != main && $target =~ $system_headers ]]; then
        echo "$file:$number: $folder may not include the system header <$target>"
        status=1
      fi
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done < <(git ls-files 'src/*.h' 'src/*.cpp')

# Only the simulated Mac itself and the binary link it.
while IFS= read -r cmake; do
  case $cmake in
    src/platform/sim/* | src/main/*) continue ;;
  esac
  if grep -q 'varnet_platform_sim' "$cmake"; then
    echo "$cmake: links varnet_platform_sim; only the binary may"
    status=1
  fi
done < <(git ls-files 'src/*CMakeLists.txt')

# Test programs start through the shared main, so they run the same by hand.
while IFS= read -r test; do
  echo "$test: uses QTest's own main; use VARNET_TEST_MAIN from tests/TestMain.h"
  status=1
done < <(git grep -l -E '^QTEST_(GUILESS_|APPLESS_)?MAIN\(' -- 'tests/*.cpp' || true)

if [ $status -ne 0 ]; then
  echo "Include rules broken (see scripts/check-includes.sh for the layers)."
fi
exit $status
