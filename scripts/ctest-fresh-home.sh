#!/usr/bin/env bash
# Runs ctest with HOME and the runtime folder pointing at a fresh, empty folder,
# and fails, listing them, when any file appears there: each test has a home of
# its own, so anything written here went outside it (and on a developer's
# machine would have landed in their own home).
#   scripts/ctest-fresh-home.sh <build folder> [ctest arguments...]
set -uo pipefail

build=$1
shift

watched=$(mktemp -d "${TMPDIR:-/tmp}/kestrane-ctest-home-XXXXXX")
mkdir -m 700 "$watched/home" "$watched/run"

# The XDG folders fall back to places under HOME; the runtime folder has no
# such fallback, so it gets a watched folder of its own.
env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME \
    HOME="$watched/home" XDG_RUNTIME_DIR="$watched/run" \
    ctest --test-dir "$build" "$@"
status=$?

mapfile -t strays < <(cd "$watched" && find home run -mindepth 1 \( -not -type d -o -empty \) | sort)
if [ ${#strays[@]} -gt 0 ]; then
    echo "Tests wrote outside their own home (into the HOME or XDG_RUNTIME_DIR ctest was started with):" >&2
    printf '  %s\n' "${strays[@]}" >&2
    [ $status -eq 0 ] && status=1
fi
rm -rf "$watched"
exit $status
