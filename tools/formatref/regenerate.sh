#!/bin/sh
# Rewrites tests/engine/core/FormatReference.inc from cases.txt with Mono's formatting.
# Needs Mono's compiler and runtime (Debian: apt-get install mono-mcs mono-runtime); CI does not.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mcs -nologo -out:"$tmp/FormatRef.exe" "$here/FormatRef.cs"
mono "$tmp/FormatRef.exe" "$here/cases.txt" > "$tmp/FormatReference.inc"
mv "$tmp/FormatReference.inc" "$root/tests/engine/core/FormatReference.inc"
