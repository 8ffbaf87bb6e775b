#!/usr/bin/python3
"""The korvane.krv collection run by a real ansible-playbook against the PCs of a plant: two machines' PCs
and a third whose only board is a replacement outside its adapter's network.

Each "PC" is an inventory host with ansible_connection=local whose boards are simulated in a network namespace
of its own (nested in the namespace this script must already run in: scripts/ansible-test.sh sees to that).
The host's krvctl is a wrapper that runs the real krvctl in that namespace, so each host finds only its own
boards. Each board simulator writes what its boards received (krv-board-sim --counts), and the checks read
that, the tasks' results and stats (the PLAY RECAP) as callback_plugins/plant_report.py reports them, never the screen.

  plant_test.py BUILD_DIR
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
COLLECTION = os.path.dirname(HERE)

# Commands that only read a board: discovery and presence, configuration reads, flash read-back.
READING_COMMANDS = {"9091", "90E7", "9117", "9121", "909C"}
FLASH_COMMANDS = {"9094", "9097", "9099"}

# The plant: two PCs, each with its boards on its own network. Every board kind the playbooks touch is on
# both; the spare A417 waits in its boot loader on one PC and runs its firmware (and so refuses) on the other.
PLANT = {
    "press-line": {
        "boards": ["zelta:127.0.0.11:A410:bl", "zelta:127.0.0.12:A410:fw", "zelta:127.0.0.13:A566:fw",
                   "gateway:127.0.0.14", "zelta:127.0.0.15:A417:bl"],
        "spindle": ("zelta:127.0.0.16:A411:fw", "127.0.0.16", "127.0.0.17"),
    },
    "paint-line": {
        "boards": ["zelta:127.0.0.21:A410:bl", "zelta:127.0.0.22:A410:bl", "zelta:127.0.0.23:A566:fw",
                   "gateway:127.0.0.24", "zelta:127.0.0.25:A417:fw"],
        "spindle": ("zelta:127.0.0.26:A411:fw", "127.0.0.26", "127.0.0.27"),
    },
}
# A third PC whose only board is a replacement with a factory address outside the adapter's network: the
# address sits on loopback, whose network (127.0.0.0/8) it is not on.
REPLACEMENT = {"host": "assembly-line", "board": "zelta:10.20.0.5:A410:fw", "old": "10.20.0.5", "new": "127.0.0.40"}
A410_BOARDS = {"press-line": ["127.0.0.11", "127.0.0.12"], "paint-line": ["127.0.0.21", "127.0.0.22"]}


class Failure(Exception):
    pass


def check(condition, what, details=None):
    if not condition:
        text = what if details is None else "%s\n%s" % (what, json.dumps(details, indent=2, sort_keys=True)[:6000])
        raise Failure(text)
    print("ok: %s" % what, flush=True)


def store_byte(b):
    """The byte as an image file stores it (the inverse of what the program does on loading)."""
    if b in (0x00, 0xFF):
        return 0xFF - b
    high, low = b >> 4, b & 0x0F
    return ((((high >> 1) | (high << 3)) & 0x0F) << 4) | (((low << 1) | (low >> 3)) & 0x0F)


def write_image(path, model, revision, size=40 * 1024):
    """A firmware image file for `model`, version `revision` ("0350"): a 160-byte header, then the stored
    payload with the model/revision and time-stamp tags the program identifies images by."""
    payload = bytearray(b"x" * (size - 160))
    for offset, text in ((0x40, b"PIC32++" + model + revision), (0x80, b"DCO_HP+A461" + b"Mar 5 2025")):
        payload[offset:offset + len(text) + 1] = text + b"\0"
    table = bytes(store_byte(b) for b in range(256))
    with open(path, "wb") as out:
        out.write(b"\xA5" * 160 + bytes(payload).translate(table))


class Host(object):
    """One PC: a network namespace with only loopback, its simulated boards, and a krvctl that runs there."""

    def __init__(self, name, work, build, loopback_addresses=()):
        self.name = name
        self.dir = os.path.join(work, name)
        os.makedirs(self.dir)
        self.build = build
        setup = "ip link set lo up" + "".join(" && ip addr add %s/32 dev lo" % a for a in loopback_addresses)
        self.holder = subprocess.Popen(["unshare", "-n", "sh", "-c", setup + " && exec sleep 100000"])
        self.sims = {}
        try:
            self._wait_for_namespace()
        except Failure:
            self.holder.kill()
            self.holder.wait()
            raise
        self.krvctl = os.path.join(self.dir, "krvctl")
        with open(self.krvctl, "w") as out:
            out.write("#!/bin/sh\nexec nsenter -t %d -n -- %s \"$@\"\n"
                      % (self.holder.pid, os.path.join(build, "cli", "krvctl")))
        os.chmod(self.krvctl, 0o755)

    def in_namespace(self, *command):
        return ["nsenter", "-t", str(self.holder.pid), "-n", "--"] + list(command)

    def _wait_for_namespace(self):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            links = subprocess.run(self.in_namespace("ip", "-o", "link", "show"), capture_output=True, text=True)
            names = [line.split(":")[1].strip() for line in links.stdout.splitlines() if ":" in line]
            if links.returncode == 0 and names == ["lo"] and " UP" in links.stdout.replace(",UP", " UP"):
                return
            if links.returncode == 0 and names and names != ["lo"]:
                raise Failure("%s: the namespace is not isolated: %s" % (self.name, names))
            time.sleep(0.05)
        raise Failure("%s: no isolated network namespace with loopback up" % self.name)

    def start_boards(self, key, boards):
        """Starts a simulator for `boards` under `key`; returns when every board is listening."""
        counts = os.path.join(self.dir, "%s.counts.json" % key)
        log = open(os.path.join(self.dir, "%s.sim.log" % key), "w")
        arguments = [os.path.join(self.build, "sim", "krv-board-sim"), "--counts", counts]
        for board in boards:
            arguments += ["--board", board]
        process = subprocess.Popen(self.in_namespace(*arguments), stdout=subprocess.PIPE, stderr=log, text=True)
        for _ in boards:
            if not process.stdout.readline():
                raise Failure("%s: krv-board-sim %s did not start (see %s)" % (self.name, key, log.name))
        self.sims[key] = (process, counts, log)

    def stop_boards(self, key):
        process, _, log = self.sims.pop(key)
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        process.stdout.close()
        log.close()

    def received(self, since_ms):
        """Every board's datagrams by command, from snapshots written after `since_ms` (wall clock)."""
        boards = {}
        for key, (_, counts, _) in self.sims.items():
            deadline = time.monotonic() + 10
            while True:
                try:
                    with open(counts) as handle:
                        snapshot = json.load(handle)
                except (IOError, ValueError):
                    snapshot = {"time_ms": 0}
                if snapshot["time_ms"] > since_ms:
                    break
                if time.monotonic() > deadline:
                    raise Failure("%s: no snapshot of the boards' datagrams after the run" % self.name)
                time.sleep(0.05)
            boards.update(snapshot["boards"])
        return boards

    def close(self):
        for key in list(self.sims):
            self.stop_boards(key)
        self.holder.kill()
        self.holder.wait()


def difference(after, before):
    """Datagrams received between two snapshots, by board and command (only those that grew)."""
    grown = {}
    for board, counts in after.items():
        for command, count in counts.items():
            more = count - before.get(board, {}).get(command, 0)
            if more:
                grown.setdefault(board, {})[command] = more
    return grown


def changing(grown):
    return dict((b, dict((c, n) for c, n in counts.items() if c not in READING_COMMANDS))
                for b, counts in grown.items() if set(counts) - READING_COMMANDS)


class Plant(object):
    def __init__(self, build, work):
        self.build = build
        self.work = work
        self.hosts = {}
        collections = os.path.join(work, "collections", "ansible_collections", "korvane")
        os.makedirs(collections)
        os.symlink(COLLECTION, os.path.join(collections, "krv"))
        self.zelta_image = os.path.join(work, "zelta-a410-3.50.bin")
        self.spare_image = os.path.join(work, "zelta-a417-3.50.bin")
        write_image(self.zelta_image, b"A410", b"0350")
        write_image(self.spare_image, b"A417", b"0350")

    def start(self):
        inventory = {"plant": {"hosts": {}}}
        for name, setup in PLANT.items():
            host = Host(name, self.work, self.build)
            self.hosts[name] = host
            host.start_boards("machine", setup["boards"])
            # The spindle controller has a simulator of its own, so that its power cycle leaves the others be.
            host.start_boards("spindle", [setup["spindle"][0]])
            axis = setup["boards"][2].split(":")[1]
            gateway = setup["boards"][3].split(":")[1]
            inventory["plant"]["hosts"][name] = {
                "ansible_connection": "local",
                "ansible_python_interpreter": sys.executable,
                "krvctl_path": host.krvctl,
                "zelta_image": self.zelta_image,
                "spare_image": self.spare_image,
                "spindle": {"old": setup["spindle"][1], "new": setup["spindle"][2]},
                "pending_file": os.path.join(host.dir, "pending-addresses.json"),
                "axis_board": axis,
                "gateway_board": gateway,
            }
        name = REPLACEMENT["host"]
        host = Host(name, self.work, self.build, loopback_addresses=[REPLACEMENT["old"]])
        self.hosts[name] = host
        host.start_boards("machine", [REPLACEMENT["board"]])
        inventory["replacements"] = {"hosts": {name: {
            "ansible_connection": "local",
            "ansible_python_interpreter": sys.executable,
            "krvctl_path": host.krvctl,
            "replacement": {"old": REPLACEMENT["old"], "new": REPLACEMENT["new"]},
            "pending_file": os.path.join(host.dir, "pending-addresses.json"),
        }}}
        self.inventory = os.path.join(self.work, "inventory.json")
        with open(self.inventory, "w") as out:
            json.dump(inventory, out, indent=2)

    def power_cycle_spindle(self, name):
        """The spindle board comes back at the address it was given (the simulator's boards cannot move)."""
        setup = PLANT[name]["spindle"]
        self.hosts[name].stop_boards("spindle")
        kind, _, model, mode = setup[0].split(":")
        self.hosts[name].start_boards("spindle", ["%s:%s:%s:%s" % (kind, setup[2], model, mode)])

    def snapshot(self):
        now = int(time.time() * 1000)
        return dict((name, host.received(now)) for name, host in self.hosts.items())

    def playbook(self, playbook, *options):
        environment = dict(os.environ)
        environment.update({
            "ANSIBLE_COLLECTIONS_PATH": os.path.join(self.work, "collections"),
            "ANSIBLE_STDOUT_CALLBACK": "plant_report",
            "ANSIBLE_CALLBACK_PLUGINS": os.path.join(HERE, "callback_plugins"),
            "ANSIBLE_LOCAL_TEMP": os.path.join(self.work, "ansible-local"),
            "ANSIBLE_REMOTE_TEMP": os.path.join(self.work, "ansible-remote"),
            "ANSIBLE_HOME": os.path.join(self.work, "ansible-home"),
            "ANSIBLE_NOCOLOR": "1",
            "ANSIBLE_RETRY_FILES_ENABLED": "0",
            "ANSIBLE_FORKS": "2",
        })
        command = ["ansible-playbook", "-i", self.inventory, os.path.join(HERE, playbook)] + list(options)
        before = self.snapshot()
        run = subprocess.run(command, capture_output=True, text=True, env=environment, timeout=600)
        grown = dict((name, difference(after, before[name])) for name, after in self.snapshot().items())
        try:
            report = json.loads(run.stdout)
        except ValueError:
            raise Failure("ansible-playbook %s printed no JSON (exit %d)\n%s\n%s"
                          % (playbook, run.returncode, run.stdout[-3000:], run.stderr[-3000:]))
        return Run(run.returncode, report, grown, run.stderr)

    def close(self):
        for host in self.hosts.values():
            host.close()


class Run(object):
    def __init__(self, exit_code, report, grown, stderr):
        self.exit_code = exit_code
        self.report = report
        self.grown = grown  # host -> board -> command -> datagrams received during the run
        self.stderr = stderr

    def stats(self, host):
        return self.report["stats"][host]

    def task(self, name, host):
        for play in self.report["plays"]:
            for task in play["tasks"]:
                if task["task"]["name"] == name and host in task["hosts"]:
                    return task["hosts"][host]
        raise Failure("no result of task %r on %s" % (name, host))


FIND = "Find the boards on this PC's networks"
FIRMWARE = "ZELTA A410 firmware 3.50, into the boot loader first and rebooted into the new firmware"
ADDRESS = "The spindle controller's new address"
AXIS = "The axis controller's pins and options"
GATEWAY = "The EtherCAT gateway's network"
SPARE = "A417 firmware 3.50 without switching"
AFTER_SPARE = "A task after it, which only the hosts that did not fail reach"


def check_isolation(run):
    for name in PLANT:
        found = sorted(board["ip"] for board in run.task(FIND, name)["boards"])
        own = sorted([b.split(":")[1] for b in PLANT[name]["boards"]] + [PLANT[name]["spindle"][1]])
        check(found == own, "%s finds exactly its own boards" % name, {"found": found, "own": own})
        facts = run.task(FIND, name)["ansible_facts"]["krv_boards"]
        keys = {"ip", "family", "model", "mode", "firmware", "serial", "subnet", "adapter"}
        check(all(keys <= set(board) and board["subnet"] == "same" for board in facts) and len(facts) == len(own),
              "%s's krv_boards facts carry family, model, mode, firmware and subnet mark" % name, facts)
        gateway = next(board for board in facts if board["ip"] == PLANT[name]["boards"][3].split(":")[1])
        check(gateway["family"] == "meridianix" and gateway["model"] == "F932" and gateway["mode"] == "FW",
              "%s's gateway is reported as a MERIDIANIX F932 running its firmware" % name, gateway)


def check_mode(plant):
    run = plant.playbook("plant.yml", "--check", "--diff")
    check(run.exit_code == 0, "check mode: the playbook succeeds", run.report.get("stats"))
    check_isolation(run)
    for name in PLANT:
        check(run.stats(name)["failures"] == 0 and run.stats(name)["changed"] == 4,
              "check mode: %s reports the four changes it would make" % name, run.stats(name))
        firmware = run.task(FIRMWARE, name)
        check(sorted(firmware["programmed"]) == A410_BOARDS[name]
              and all(b.get("dry_run") for b in firmware["boards"]),
              "check mode: %s would program its A410 boards" % name, firmware)
        axis = run.task(AXIS, name)
        check(axis["after"]["pins"]["IN_EStop1"] == "12L" and axis["before"]["pins"]["IN_EStop1"] == "-1"
              and sorted(axis["written"]) == sorted(["IN_EStop1=12L", "Enable J7 Step/Dir Channels=on"]),
              "check mode: %s shows the axis board's diff (IN_KeyLock already unassigned)" % name, axis)
        check(run.task(ADDRESS, name)["state"] == "given", "check mode: %s would give the address" % name)
        check(not changing(run.grown[name]), "check mode: no board of %s received a changing datagram" % name,
              run.grown[name])
        check(not os.path.exists(os.path.join(plant.hosts[name].dir, "pending-addresses.json")),
              "check mode: %s recorded no pending address" % name)


def first_run(plant):
    run = plant.playbook("plant.yml", "--diff")
    check(run.exit_code == 0, "first run: the playbook succeeds", run.report.get("stats"))
    for name in PLANT:
        check(run.stats(name)["failures"] == 0 and run.stats(name)["changed"] == 4,
              "first run: %s changed firmware, address and both configurations" % name, run.stats(name))
        firmware = run.task(FIRMWARE, name)
        check(sorted(firmware["programmed"]) == A410_BOARDS[name]
              and all(b["outcome"] == "done" for b in firmware["boards"]),
              "first run: %s programmed its A410 boards" % name, firmware)
        for board in A410_BOARDS[name]:
            check(run.grown[name].get(board, {}).get("9097", 0) == 40 * 1024 // 512,
                  "first run: %s %s received every flash block" % (name, board), run.grown[name].get(board))
        address = run.task(ADDRESS, name)
        check(address["state"] == "given" and address["pending"] and address["result"]["outcome"] == "done",
              "first run: %s gave the spindle board its address" % name, address)
        spindle = PLANT[name]["spindle"][1]
        check(run.grown[name].get(spindle, {}).get("90CC") == 1,
              "first run: %s's spindle board received one address datagram" % name, run.grown[name].get(spindle))
        gateway = run.task(GATEWAY, name)
        check(gateway["after"] == {"mask": "255.255.0.0", "gateway": "10.1.2.254", "gateway_mode": True},
              "first run: %s's gateway holds its new network" % name, gateway)
    # What the boards hold, read past ansible: the paint line's axis board.
    held = subprocess.run([plant.hosts["paint-line"].krvctl, "config", "127.0.0.23", "--json"],
                          capture_output=True, text=True)
    try:
        pin = json.loads(held.stdout)["pins"]["IN_EStop1"]
    except (ValueError, KeyError, TypeError):
        pin = None
    check(held.returncode == 0 and pin in ({"pin": 12, "active_low": True}, "12L"),
          "first run: the paint line's axis board holds IN_EStop1 12L", held.stdout)


def second_run(plant):
    # The press line's spindle board has been power-cycled and answers at its new address; the paint line's
    # has not and still answers at its old one.
    plant.power_cycle_spindle("press-line")
    run = plant.playbook("plant.yml", "--diff")
    check(run.exit_code == 0, "second run: the playbook succeeds", run.report.get("stats"))
    for name in PLANT:
        check(run.stats(name)["changed"] == 0 and run.stats(name)["failures"] == 0,
              "second run: %s reports changed=0" % name, run.stats(name))
        firmware = run.task(FIRMWARE, name)
        check(sorted(firmware["unchanged"]) == A410_BOARDS[name] and not firmware["programmed"],
              "second run: %s's A410 boards are left alone" % name, firmware)
        flashing = dict((b, c) for b, c in run.grown[name].items() if set(c) & FLASH_COMMANDS)
        check(not flashing, "second run: no board of %s received a flash datagram" % name, flashing)
        check(not changing(run.grown[name]), "second run: no board of %s received a changing datagram" % name,
              run.grown[name])
    check(run.task(ADDRESS, "press-line")["state"] == "has-address",
          "second run: the power-cycled spindle board has its address", run.task(ADDRESS, "press-line"))
    check(run.task(ADDRESS, "paint-line")["state"] == "pending",
          "second run: the other spindle board's address is pending", run.task(ADDRESS, "paint-line"))


def refusing_board(plant):
    check_run = plant.playbook("spare-boards.yml", "--check")
    check(check_run.stats("paint-line")["failures"] == 1 and check_run.stats("press-line")["failures"] == 0,
          "spare boards, check mode: only the paint line's task would fail", check_run.report["stats"])
    check(not any(changing(g) for g in check_run.grown.values()),
          "spare boards, check mode: no changing datagram", check_run.grown)

    run = plant.playbook("spare-boards.yml")
    check(run.exit_code != 0, "spare boards: ansible-playbook reports the failure")
    check(run.stats("press-line")["failures"] == 0 and run.stats("press-line")["changed"] == 1,
          "spare boards: the press line programmed its spare board", run.stats("press-line"))
    check(run.stats("paint-line")["failures"] == 1 and run.stats("paint-line")["changed"] == 0,
          "spare boards: only the paint line's task failed", run.stats("paint-line"))
    failed = run.task(SPARE, "paint-line")
    check(failed["failed_boards"] == ["127.0.0.25"] and [b["outcome"] for b in failed["boards"]] == ["refused"],
          "spare boards: the failure names the refusing board and its outcome", failed)
    check("127.0.0.25" in failed["msg"] and "refused" in failed["msg"],
          "spare boards: the message says the board refused", failed)
    check(run.task(AFTER_SPARE, "press-line").get("msg") == "spare boards done",
          "spare boards: the press line went on with its play")
    check(run.grown["paint-line"].get("127.0.0.25", {}).get("9097", 0) == 0,
          "spare boards: the refusing board received no flash block", run.grown["paint-line"])


# Each task of refusals.yml and words its failure must contain.
REFUSALS = {
    "A pin the board does not have": "has no pin 'IN_EStop9'",
    "A pin number out of range": "a pin is 0 to 63",
    "A gateway's settings for a ZELTA board": "are a gateway's",
    "An option the board does not have": "are a ZELTA board's",
    "An address another board answers at": "another board (serial",
    "A board that is not the one the serial names": "not 000000000000",
    "No board at either address": "no board answers at either address",
    "An image that is not there": "is not a file",
    "A model no board has": "no board matches the targets",
    "A gateway address with a leading zero, which would never compare equal to the board's":
        "without leading zeros",
    "A board address that is not one": "'127.0.0.1.5' is not an IPv4 address",
}


def refusals(plant):
    run = plant.playbook("refusals.yml")
    for name in PLANT:
        check(run.stats(name)["failures"] == 0 and run.stats(name)["ignored"] == len(REFUSALS)
              and run.stats(name)["changed"] == 0,
              "refusals: every task on %s failed and changed nothing" % name, run.stats(name))
        for task, words in REFUSALS.items():
            result = run.task(task, name)
            check(result.get("failed") and words in result.get("msg", ""),
                  "refusals: %s on %s: %s" % (task, name, words), result)
        check(not changing(run.grown[name]), "refusals: no board of %s received a changing datagram" % name,
              run.grown[name])


def replacement_board(plant):
    name, board = REPLACEMENT["host"], REPLACEMENT["old"]
    task = "The replacement board's address"
    check_run = plant.playbook("replacement.yml", "--check")
    found = check_run.task(task, name)
    check(check_run.stats(name)["changed"] == 1 and found["state"] == "given",
          "replacement, check mode: the address would be given", found)
    check(not changing(check_run.grown[name]), "replacement, check mode: nothing changing sent", check_run.grown)

    run = plant.playbook("replacement.yml")
    given = run.task(task, name)
    check(run.stats(name)["changed"] == 1 and run.stats(name)["failures"] == 0 and given["state"] == "given"
          and given["result"]["ok"], "replacement: the board outside the adapter's network is given its address",
          given)
    check(run.grown[name].get(board, {}).get("90CC") == 1,
          "replacement: the board received exactly one address datagram", run.grown[name])

    again = plant.playbook("replacement.yml")
    check(again.stats(name)["changed"] == 0 and again.task(task, name)["state"] == "pending",
          "replacement: a second run reports changed=0, the address pending", again.task(task, name))
    check(not changing(again.grown[name]), "replacement: the second run sends nothing changing", again.grown)
    # The plant's own hosts never saw the replacement board: their boards are on networks of their own.
    for other in PLANT:
        check(not run.grown[other], "replacement: nothing reached %s's boards" % other, run.grown[other])


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="krv-ansible-")
    plant = Plant(build, work)
    passed = False
    try:
        plant.start()
        check_mode(plant)
        first_run(plant)
        second_run(plant)
        refusing_board(plant)
        refusals(plant)
        replacement_board(plant)
        passed = True
    except Failure as failure:
        print("FAIL: %s" % failure, file=sys.stderr)
    finally:
        # Whatever happened, no simulator or namespace outlives the test.
        plant.close()
    if not passed:
        print("(kept %s)" % work, file=sys.stderr)
        return 1
    shutil.rmtree(work)
    print("ansible: every check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
