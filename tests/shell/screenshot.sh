#!/bin/bash
# Takes a screenshot of the real main window: runs the staged program under a
# virtual X server, waits for its window, captures the whole screen and ends
# the program with SIGTERM, which must give exit status 0.
#
#   tests/shell/screenshot.sh [build dir] [output PNG]
#
# Defaults: build/debug and <build dir>/screenshot.png. The program runs in a
# copy of <build dir>/app, with its own runtime, configuration and prompt
# files, so neither the build tree nor the user's settings change.
set -euo pipefail

src=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(realpath "${1:-$src/build/debug}")
out=$(realpath -m "${2:-$build/screenshot.png}")

if [[ -z "${CORVANE_SCREENSHOT_DISPLAY:-}" ]]; then
    for tool in xvfb-run xdotool import; do
        command -v "$tool" >/dev/null || { echo "screenshot: $tool is missing" >&2; exit 1; }
    done
    [[ -x "$build/app/Corvane" ]] || { echo "screenshot: no $build/app/Corvane" >&2; exit 1; }
    exec xvfb-run -a -s "-screen 0 1280x1024x24" \
        env CORVANE_SCREENSHOT_DISPLAY=1 "${BASH_SOURCE[0]}" "$build" "$out"
fi

work=$(mktemp -d)
pid=
cleanup() {
    if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

cp -a "$build/app" "$work/app"
mkdir -m 700 "$work/run"
mkdir "$work/config"
: > "$work/answers.txt"

# Leak checking belongs to the test suites; under X the system's D-Bus
# library keeps an allocation that a sanitizer build would report at exit.
env -u CORVANE_HOME QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/run" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    XDG_CONFIG_HOME="$work/config" CORVANE_PROMPT_SCRIPT="$work/answers.txt" \
    "$work/app/Corvane" >"$work/out.log" 2>&1 &
pid=$!

if ! timeout 60 xdotool search --sync --onlyvisible --name '^Corvane' >/dev/null; then
    echo "screenshot: the main window did not appear" >&2
    cat "$work/out.log" >&2
    exit 1
fi
# Let the window finish its first paint.
sleep 2
import -window root "$out"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
if [[ $status -ne 0 ]]; then
    echo "screenshot: the program ended with status $status after SIGTERM" >&2
    cat "$work/out.log" >&2
    exit 1
fi
if [[ -s "$work/answers.txt.record" ]]; then
    echo "screenshot: prompts were shown:" >&2
    cat "$work/answers.txt.record" >&2
fi
echo "$out"
