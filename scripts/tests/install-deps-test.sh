#!/usr/bin/env bash
# scripts/install-deps against stubs of dpkg-query, apt-get and sudo placed
# first on PATH: the stubs record their calls, and dpkg-query reports the
# packages named in STUB_MISSING as not installed.
set -euo pipefail

script="$1"
stubs="$TMPDIR/stubs"
calls="$TMPDIR/calls"
mkdir -p "$stubs"
: > "$calls"

cat > "$stubs/dpkg-query" <<'STUB'
#!/bin/sh
pkg=$(eval echo \${$#})
for m in $STUB_MISSING; do
  if [ "$m" = "$pkg" ]; then printf 'not-installed'; exit 0; fi
done
printf 'installed'
STUB
cat > "$stubs/apt-get" <<'STUB'
#!/bin/sh
echo "apt-get $*" >> "$STUB_CALLS"
STUB
cat > "$stubs/sudo" <<'STUB'
#!/bin/sh
echo "sudo $*" >> "$STUB_CALLS"
exec env "$@"
STUB
chmod +x "$stubs"/*
export PATH="$stubs:$PATH" STUB_CALLS="$calls"

fail() { echo "FAIL: $*"; echo "--- calls:"; cat "$calls"; exit 1; }

# Everything present, twice: no apt-get call, and it says so.
for run in 1 2; do
  out=$(STUB_MISSING="" "$script")
  grep -q "all [0-9]* packages are present" <<<"$out" || fail "run $run did not say all present: $out"
done
[ ! -s "$calls" ] || fail "apt-get was called although nothing was missing"

# One package missing: one update, one install naming exactly it.
STUB_MISSING="socat" "$script" > "$TMPDIR/out" || fail "install-deps failed"
[ "$(grep -c '^apt-get update' "$calls")" -eq 1 ] || fail "expected one apt-get update"
[ "$(grep -c '^apt-get install' "$calls")" -eq 1 ] || fail "expected one apt-get install"
grep -q '^apt-get install -y --no-install-recommends socat$' "$calls" || fail "install does not name socat alone"

# A failing apt-get exits non-zero and names the packages.
cat > "$stubs/apt-get" <<'STUB'
#!/bin/sh
exit 100
STUB
if STUB_MISSING="socat xvfb" "$script" > "$TMPDIR/out" 2>&1; then
  fail "install-deps succeeded although apt-get failed"
fi
grep -q "socat xvfb" "$TMPDIR/out" || fail "the failure does not name the packages: $(cat "$TMPDIR/out")"
echo "install-deps: all cases pass"
