#!/bin/sh
# The Ansible collection in integrations/ansible checked with a real ansible-playbook: every module's
# documentation renders with ansible-doc, then integrations/ansible/tests/plant_test.py runs the plant's
# playbooks against two inventory hosts whose boards are simulated in network namespaces of their own, all
# inside a fresh namespace made here (nothing leaves this machine).
#   scripts/ansible-test.sh [BUILD_DIR]      (default build/, with krvctl and krv-board-sim built)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}

for tool in ansible-playbook ansible-doc nsenter unshare python3; do
    if ! command -v "$tool" >/dev/null; then
        echo "ansible-test: $tool is missing (scripts/install-deps.sh installs it)" >&2
        exit 1
    fi
done
if [ ! -x "$build/cli/krvctl" ] || [ ! -x "$build/sim/krv-board-sim" ]; then
    echo "ansible-test: build krvctl and krv-board-sim into $build first (scripts/build.sh)" >&2
    exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/ansible_collections/korvane"
ln -s "$(pwd)/integrations/ansible" "$scratch/ansible_collections/korvane/krv"
for module in krv_boards krv_firmware krv_address krv_config; do
    if ! ANSIBLE_COLLECTIONS_PATH="$scratch" ANSIBLE_HOME="$scratch/home" \
        ansible-doc "korvane.krv.$module" >"$scratch/$module.txt" 2>&1 \
        || ! grep -q "EXAMPLES:" "$scratch/$module.txt" || ! grep -q "RETURN VALUES:" "$scratch/$module.txt"; then
        cat "$scratch/$module.txt" >&2
        echo "ansible-test: ansible-doc does not render korvane.krv.$module" >&2
        exit 1
    fi
done
echo "ansible-test: ansible-doc renders every module"

scripts/in-netns.sh python3 integrations/ansible/tests/plant_test.py "$build"
