#!/usr/bin/env bash
# A source tree with one area folder removed, or with one link target misspelt, must fail to
# configure: a missing part is an error, never a smaller build that stays green.
# Usage: configure_fails.sh SOURCE_DIR SCRATCH_DIR
set -uo pipefail
src=$1
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch"
fail=0

copy_tree() {
  local dst=$1
  mkdir -p "$dst"
  (cd "$src" && tar --exclude='./build*' --exclude='./.git' -cf - .) | (cd "$dst" && tar -xf -)
}

expect_failure() {
  local name=$1 tree=$2
  if cmake -S "$tree" -B "$tree/_build" -G Ninja >"$tree.log" 2>&1; then
    echo "FAIL: $name: configure succeeded"
    fail=1
  else
    echo "ok: $name: configure failed as it must ($(grep -m1 'CMake Error' "$tree.log"))"
  fi
}

for area in analysis widgets device; do
  tree="$scratch/without-$area"
  copy_tree "$tree"
  rm -rf "${tree:?}/$area"
  expect_failure "without $area" "$tree"
done

tree="$scratch/misspelt"
copy_tree "$tree"
sed -i 's/\bkvz_frame\b/kvz_frmae/' "$tree/widgets/CMakeLists.txt"
expect_failure "misspelt target in widgets" "$tree"

# The unmodified tree configures, so the failures above are the edits' doing.
tree="$scratch/intact"
copy_tree "$tree"
if cmake -S "$tree" -B "$tree/_build" -G Ninja >"$tree.log" 2>&1; then
  echo "ok: intact tree configures"
else
  echo "FAIL: intact tree does not configure:"; tail -n 20 "$tree.log"
  fail=1
fi
rm -rf "$scratch"
exit $fail
