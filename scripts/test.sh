#!/bin/sh
# The README's test command: installs what is missing, builds, and runs every test inside a fresh network
# namespace (each test then gets a namespace of its own), then again built with ASan and UBSan, then runs each
# fuzz target for 20 s. Fails loudly when the network cannot be isolated.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
scripts/in-netns.sh ctest --test-dir build --parallel 2 --output-on-failure
scripts/sanitize-test.sh
scripts/fuzz.sh 20
