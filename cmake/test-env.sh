#!/bin/sh
# Runs one test in its own, freshly emptied home:
#   test-env.sh <test home> <command> [args...]
# CTest has already set TMPDIR, HOME and XDG_CONFIG_HOME below <test home>.
# When CORVANE_COMMA_LOCALE names a locale (the comma-locale run), it becomes
# the process locale for programs that adopt the environment's locale.
set -e
home=$1
shift
rm -rf "$home"
mkdir -p "$home/tmp" "$home/home" "$home/config"
if [ -n "${CORVANE_COMMA_LOCALE:-}" ]; then
  LC_ALL=$CORVANE_COMMA_LOCALE
  export LC_ALL
fi
exec "$@"
