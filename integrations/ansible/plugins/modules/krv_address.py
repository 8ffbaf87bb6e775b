#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: Korvane. All rights reserved.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: krv_address
short_description: Give a KRV board a new IP address
version_added: "1.0.0"
description:
  - Gives the board found at I(board) the address I(address) with C(krvctl set-ip), after a scan on the
    managed host.
  - "A board takes a new address at its next power cycle, and answers at its old one until then. The module
    therefore decides from the scan and from a small record on the managed host (I(pending_file)):"
  - "C(ok), unchanged: a board answers at I(address) and none at I(board) (the board has its address; when
    I(serial) is given, the board at I(address) must have that serial)."
  - "C(ok), unchanged, C(pending) true: the board at I(board) was already given I(address) by this module
    and has not yet been power-cycled (same serial number, same old and new address)."
  - "C(changed): the board at I(board) is sent its new address; the module records it as pending."
  - "Failed: no board at either address; a different board (another serial) already answers at I(address),
    which would give two boards one address; the board at I(board) is not the one I(serial) names; or the
    board did not take the address."
  - A board outside its adapter's network (C(subnet) C(other) in the scan, e.g. a replacement board with its
    factory address) is readdressed with C(krvctl set-ip --adapter), a broadcast through that adapter alone,
    which krvctl refuses unless it is the only board found there.
  - In check mode only the scan is sent; the task reports whether the address would be sent.
options:
  board:
    description:
      - The board's address now.
    type: str
    required: true
  address:
    description:
      - The board's new address.
    type: str
    required: true
  serial:
    description:
      - The board's serial number (as C(krv_boards) reports it). When given, the module acts only on the board
        with this serial, at either address; without it, any board answering at I(address) while none answers
        at I(board) counts as done.
    type: str
  pending_file:
    description:
      - The file on the managed host that records the addresses given and not yet taken (by serial number).
        Entries go when their board is seen at its new address.
    type: path
    default: ~/.cache/korvane.krv/pending-addresses.json
extends_documentation_fragment:
  - korvane.krv.krvctl
author:
  - Korvane
"""

EXAMPLES = r"""
- name: The spindle controller moves to .40 (takes effect at its next power cycle)
  korvane.krv.krv_address:
    board: 192.168.10.20
    address: 192.168.10.40
    serial: "024B520A0014"   # quoted: a serial of digits alone would read as a number
  register: moved

- name: Tell the operator to power-cycle it
  ansible.builtin.debug:
    msg: "Power-cycle {{ moved.serial }} so that it answers at {{ moved.address }}"
  when: moved.pending
"""

RETURN = r"""
board:
  description: The old address.
  returned: always
  type: str
address:
  description: The new address.
  returned: always
  type: str
serial:
  description: The serial number of the board acted on.
  returned: when a board was found
  type: str
pending:
  description: Whether the board was given the address and answers at its old one until its next power cycle.
  returned: always
  type: bool
state:
  description: C(has-address), C(pending) (given earlier, not yet power-cycled) or C(given) (given now).
  returned: when the task succeeds
  type: str
result:
  description: krvctl's line for the board (C(board), C(model), C(operation), C(ok), C(outcome), C(message)).
  returned: when the address was sent
  type: dict
"""

import json
import os
import tempfile

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.korvane.krv.plugins.module_utils.krvctl import (
    KRVCTL_OPTION, Krvctl, KrvctlError, board_failure, check_addresses, fail_from, failure_text, tail)


class PendingAddresses(object):
    """The addresses this module gave and the boards have not yet taken, by serial number."""

    def __init__(self, module, path):
        self.module = module
        self.path = os.path.expanduser(path)
        self.entries = self._read()
        self.dirty = False

    def _read(self):
        try:
            with open(self.path) as handle:
                entries = json.load(handle)
        except (IOError, OSError):
            return {}
        except ValueError:
            self.module.warn("%s is not JSON; starting a new record of pending addresses" % self.path)
            return {}
        return entries if isinstance(entries, dict) else {}

    def given(self, serial, old, new):
        entry = self.entries.get(serial)
        return isinstance(entry, dict) and entry.get("from") == old and entry.get("to") == new

    def record(self, serial, old, new, model):
        self.entries[serial] = {"from": old, "to": new, "model": model}
        self.dirty = True

    def taken(self, serial):
        if self.entries.pop(serial, None) is not None:
            self.dirty = True

    def save(self):
        if not self.dirty or self.module.check_mode:
            return
        folder = os.path.dirname(self.path) or "."
        try:
            if not os.path.isdir(folder):
                os.makedirs(folder, 0o700)
            handle, temporary = tempfile.mkstemp(dir=folder, prefix=".pending-addresses.")
            with os.fdopen(handle, "w") as out:
                json.dump(self.entries, out, indent=2, sort_keys=True)
        except (IOError, OSError) as error:
            self.module.fail_json(msg="cannot record the pending address in %s: %s" % (self.path, error))
        self.module.atomic_move(temporary, self.path)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            board=dict(type="str", required=True),
            address=dict(type="str", required=True),
            serial=dict(type="str"),
            pending_file=dict(type="path", default="~/.cache/korvane.krv/pending-addresses.json"),
            krvctl=KRVCTL_OPTION,
        ),
        supports_check_mode=True,
    )
    old, new, serial = module.params["board"], module.params["address"], module.params["serial"]
    check_addresses(module, board=old, address=new)
    result = dict(board=old, address=new, pending=False)
    krvctl = Krvctl(module)
    try:
        boards = krvctl.scan()
    except KrvctlError as error:
        fail_from(module, error, **result)

    at_old = next((b for b in boards if b.get("ip") == old), None)
    at_new = next((b for b in boards if b.get("ip") == new), None)

    def fail(message):
        module.fail_json(msg="%s -> %s: %s" % (old, new, message), **result)

    def serial_of(found):
        return found.get("serial") or ""

    pending = PendingAddresses(module, module.params["pending_file"])

    if at_new is not None and (at_old is None or old == new):
        if serial and serial_of(at_new) != serial:
            fail("the board at %s has serial %s, not %s" % (new, serial_of(at_new), serial))
        pending.taken(serial_of(at_new))
        pending.save()
        result.update(serial=serial_of(at_new), state="has-address")
        module.exit_json(changed=False, **result)
    if at_old is None:
        fail("no board answers at either address")
    result["serial"] = serial_of(at_old)
    if serial and serial_of(at_old) != serial:
        fail("the board at %s has serial %s, not %s" % (old, serial_of(at_old), serial))
    if at_new is not None:
        fail("another board (serial %s) already answers at %s" % (serial_of(at_new), new))
    if pending.given(serial_of(at_old), old, new):
        result.update(pending=True, state="pending")
        module.exit_json(changed=False, **result)
    if module.check_mode:
        result.update(pending=True, state="given")
        module.exit_json(changed=True, **result)

    if at_old.get("subnet") == "other":
        # A board outside its adapter's network cannot be reached directly (a replacement with its factory
        # address): it is readdressed by a broadcast through that adapter alone, which krvctl refuses unless
        # it is the only board there.
        arguments = ["set-ip", "--adapter", at_old.get("adapter", ""), new, "--yes", "--json"]
    else:
        arguments = ["set-ip", old, new, "--yes", "--json"]
    try:
        rc, lines, err = krvctl.run(arguments)
    except KrvctlError as error:
        fail_from(module, error, **result)
    line = next((l for l in lines if l.get("board") == old), lines[0] if lines else None)
    if line is not None:
        result["result"] = line
    if line is None or not line.get("ok"):
        fail(board_failure(line) if line else failure_text("krvctl set-ip", rc, err))
    if rc != 0:
        fail(failure_text("krvctl set-ip", rc, err))
    pending.record(serial_of(at_old), old, new, at_old.get("model"))
    pending.save()
    result.update(pending=True, state="given", stderr=tail(err, 500))
    module.exit_json(changed=True, **result)


if __name__ == "__main__":
    main()
