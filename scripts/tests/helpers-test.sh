#!/usr/bin/env bash
# Builds the miniature project of helpers-project/ with cmake/Corvane.cmake
# and checks what the staged program folder must be: shared libraries and
# plug-ins with exactly their exports and RUNPATH $ORIGIN, the program and
# staged files in app/, tools in bin/, and a folder that still runs when moved.
set -euo pipefail

src=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$src/../.." && pwd)
build="$TMPDIR/build"
fail() { echo "FAIL: $*"; exit 1; }

cmake -S "$src/helpers-project" -B "$build" -G Ninja -DCORVANE_PRESET=release \
  -DCMAKE_BUILD_TYPE=Release -DCORVANE_CMAKE_DIR="$root/cmake" > "$TMPDIR/configure.log" \
  || { cat "$TMPDIR/configure.log"; fail "configure"; }
cmake --build "$build" > "$TMPDIR/build.log" || { cat "$TMPDIR/build.log"; fail "build"; }
ctest --test-dir "$build" --output-on-failure || fail "the export checks"

app="$build/app"
for f in libgreet.so Wizard_demo.so hello Lang/English.ini DataFile/demo/made.txt; do
  [ -e "$app/$f" ] || fail "app/$f is missing"
done
[ -x "$build/bin/tool" ] || fail "the tool is not in bin/"
[ ! -e "$app/tool" ] || fail "the tool was staged"
for f in libgreet.so Wizard_demo.so hello; do
  readelf -d "$app/$f" | grep -q 'RUNPATH.*\[\$ORIGIN\]' || fail "$f has no RUNPATH \$ORIGIN"
done

# The export check must notice an extra export.
if cmake -DLIBRARY="$app/libgreet.so" -DSYMBOLS=other -P "$root/cmake/CheckExports.cmake" \
     > /dev/null 2>&1; then
  fail "the export check accepted a wrong list"
fi

expected="greet 42 plugin 2"
[ "$("$app/hello")" = "$expected" ] || fail "hello in place printed $("$app/hello")"
mkdir -p "$TMPDIR/moved"
mv "$app" "$TMPDIR/moved/app folder"
out=$("$TMPDIR/moved/app folder/hello") || fail "the moved program did not run: $out"
[ "$out" = "$expected" ] || fail "the moved program printed $out"
echo "helpers: all checks pass"
