#!/bin/sh
# Compiles de_DE.UTF-8 (decimal comma) into <dir>, for use through LOCPATH.
set -e
dir=$1
if [ -f "$dir/de_DE.UTF-8/LC_NUMERIC" ]; then
  exit 0
fi
mkdir -p "$dir"
localedef -i de_DE -f UTF-8 "$dir/de_DE.UTF-8"
