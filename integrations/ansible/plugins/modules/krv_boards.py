#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: Korvane. All rights reserved.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: krv_boards
short_description: Find the KRV boards on the managed host's networks
version_added: "1.0.0"
description:
  - Runs C(krvctl scan --json) on the managed host and returns every board that answered, on every adapter of
    that host, as facts (C(krv_boards)) and as the module's return value.
  - Changes nothing on any board; the discovery broadcast is all it sends. Runs in check mode as well.
options:
  adapter:
    description:
      - Keep only the boards found through the adapter with this IPv4 address.
    type: str
  rounds:
    description:
      - Broadcast this many times and merge the answers (krvctl's default is one round).
    type: int
notes:
  - krvctl broadcasts on every adapter of the managed host; run it only where the boards' networks are meant
    to be reached.
extends_documentation_fragment:
  - korvane.krv.krvctl
author:
  - Korvane
"""

EXAMPLES = r"""
- name: Find the boards of this PC
  korvane.krv.krv_boards:

- name: Only the boards behind the machine network's adapter
  korvane.krv.krv_boards:
    adapter: 192.168.10.1
  register: found

- name: Show the ZELTA boards still in their boot loader
  ansible.builtin.debug:
    msg: "{{ krv_boards | selectattr('family', 'equalto', 'zelta') | selectattr('mode', 'equalto', 'BL')
             | map(attribute='ip') | list }}"
"""

RETURN = r"""
boards:
  description: Every board found, as krvctl scan --json reports it (also set as the fact C(krv_boards)).
  returned: always
  type: list
  elements: dict
  sample:
    - ip: 192.168.10.20
      family: zelta
      model: A410
      firmware: "3.50"
      serial: 024B52000014
      fpga: "0123"
      bootloader: "1.05"
      adapter: 192.168.10.1
      mode: FW
      subnet: same
  contains:
    ip:
      description: The board's address.
      type: str
    family:
      description: The board family, C(zelta), C(meridianix) or C(generic) (another board of the maker).
      type: str
    model:
      description: The hardware model, four hex digits.
      type: str
    firmware:
      description: The firmware version the board reports.
      type: str
    serial:
      description: The board's serial number.
      type: str
    mode:
      description: C(FW) while the firmware runs, C(BL) while the boot loader runs.
      type: str
    subnet:
      description: C(same) for a board on its adapter's subnet, C(other) for one outside it.
      type: str
    adapter:
      description: The managed host's adapter through which the board answered.
      type: str
count:
  description: How many boards were found.
  returned: always
  type: int
  sample: 3
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.korvane.krv.plugins.module_utils.krvctl import (
    KRVCTL_OPTION, Krvctl, KrvctlError, fail_from)


def main():
    module = AnsibleModule(
        argument_spec=dict(adapter=dict(type="str"), rounds=dict(type="int"), krvctl=KRVCTL_OPTION),
        supports_check_mode=True,
    )
    krvctl = Krvctl(module)
    try:
        if module.params["rounds"] is not None and module.params["rounds"] < 1:
            module.fail_json(msg="rounds: at least 1")
        boards = krvctl.scan(adapter=module.params["adapter"], rounds=module.params["rounds"])
    except KrvctlError as error:
        fail_from(module, error)
    module.exit_json(changed=False, boards=boards, count=len(boards), ansible_facts=dict(krv_boards=boards))


if __name__ == "__main__":
    main()
