# Sourced by the checks: stops at the first failing command, fails (never skips) when the peer
# tool is missing, and gives each check a temporary folder that goes away at the end.
set -euo pipefail
example=$1 input=$2

# require PROGRAM PACKAGE
require() {
    command -v "$1" >/dev/null || { echo "$1 is missing (scripts/setup.sh installs $2)"; exit 1; }
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
