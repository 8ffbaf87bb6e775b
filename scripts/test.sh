#!/bin/sh
# The README's test command: installs what is missing, builds, and runs every test inside a fresh network
# namespace (each test then gets a namespace of its own), then the Ansible collection with a real ansible-playbook
# against simulated boards of two hosts, then every test again built with ASan and UBSan, runs each fuzz
# target for 20 s, builds and checks the Linux package, and builds and tests the Windows build under wine when
# a Qt for mingw is at hand. Fails loudly when the network cannot be isolated.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
scripts/in-netns.sh ctest --test-dir build --parallel 2 --output-on-failure
scripts/ansible-test.sh build
scripts/sanitize-test.sh
scripts/fuzz.sh 20
scripts/package-test.sh
scripts/windows-test.sh
