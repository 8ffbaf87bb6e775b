#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: Korvane. All rights reserved.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: krv_firmware
short_description: Program a firmware image into KRV boards
version_added: "1.0.0"
description:
  - Programs a firmware image file that is on the managed host into the boards on that host's networks with
    C(krvctl flash), every board at once.
  - Idempotent. Unless I(force) is set, a board whose running firmware already is the image's version for
    its model is left alone (C(krvctl flash --if-different)), and the task reports C(changed) only when at least
    one board was programmed.
  - In check mode nothing but the scan is sent (C(krvctl flash --dry-run)); the task reports which boards
    would be programmed, and fails when a board would be refused.
  - The task fails when any board fails, with each failed board's message; the boards that were programmed
    or left alone are still reported in C(boards).
options:
  image:
    description:
      - The firmware image file on the managed host.
    type: path
    required: true
  boards:
    description:
      - The addresses of the boards to program.
      - Without it, every board the scan finds is a target, narrowed by I(model) and I(mode).
    type: list
    elements: str
  all:
    description:
      - Program every board the scan finds (narrowed by I(model) and I(mode)). Needed when neither I(boards)
        nor I(model) nor I(mode) is given, so that no task programs a whole network by omission.
    type: bool
    default: false
  model:
    description:
      - Only boards of this hardware model (four hex digits, e.g. C(A410)).
    type: str
  mode:
    description:
      - Only boards running their firmware (C(FW)) or their boot loader (C(BL)).
    type: str
    choices: [FW, BL]
  switch:
    description:
      - Switch a board that runs its firmware into its boot loader first. Without it such a board is refused
        and the task fails.
    type: bool
    default: false
  reboot:
    description:
      - Reboot each board after programming it, so that it starts the new firmware.
    type: bool
    default: false
  jobs:
    description:
      - At most this many boards at once (default all).
    type: int
  force:
    description:
      - Program every target, also those that already run the image's version.
    type: bool
    default: false
notes:
  - Every question krvctl would ask (the power warning) is answered yes; the reboot offer only with
    I(reboot).
  - All targets must be of one board family.
extends_documentation_fragment:
  - korvane.krv.krvctl
author:
  - Korvane
"""

EXAMPLES = r"""
- name: Bring every A410 to 3.50, rebooting them into it
  korvane.krv.krv_firmware:
    image: /opt/plant/firmware/zelta-3.50.bin
    model: A410
    switch: true
    reboot: true

- name: Two boards by address, two at a time, even if they already run it
  korvane.krv.krv_firmware:
    image: /opt/plant/firmware/zelta-3.50.bin
    boards: [192.168.10.20, 192.168.10.21]
    jobs: 2
    force: true
  register: flashed

- name: Every board that waits in its boot loader
  korvane.krv.krv_firmware:
    image: /opt/plant/firmware/zelta-3.50.bin
    mode: BL
"""

RETURN = r"""
boards:
  description:
    - One entry per target board, as krvctl reports it. In check mode each entry has C(dry_run) and
      C(action) (C(program), C(switch-and-program), C(skip) or C(refuse)) instead of C(ok) and C(outcome).
  returned: always
  type: list
  elements: dict
  sample:
    - board: 192.168.10.20
      model: A410
      operation: flash
      ok: true
      outcome: done
      message: "SUCCESS: Firmware Programming Complete. Version: 350 dcode: 64"
      elapsed_ms: 1620
    - board: 192.168.10.21
      model: A410
      operation: flash
      ok: true
      outcome: unchanged
      message: the board already runs 3.50
      elapsed_ms: 0
programmed:
  description: The boards programmed (in check mode, those that would be).
  returned: always
  type: list
  elements: str
  sample: [192.168.10.20]
unchanged:
  description: The boards left alone because they already run the image's version.
  returned: always
  type: list
  elements: str
failed_boards:
  description: The boards that failed (in check mode, those that would be refused).
  returned: always
  type: list
  elements: str
command:
  description: The krvctl command line that was run.
  returned: always
  type: list
  elements: str
"""

import os

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.korvane.krv.plugins.module_utils.krvctl import (
    CHANGING_OUTCOMES, EXIT_FAILED, EXIT_OK, KRVCTL_OPTION, Krvctl, KrvctlError, board_failure, check_addresses,
    fail_from, failure_text, tail)

# What a dry run says it would do to a board.
PROGRAMMING_ACTIONS = ("program", "switch-and-program")
REFUSING_ACTIONS = ("refuse",)


def flash_arguments(params, check_mode):
    arguments = ["flash", params["image"]]
    for board in params["boards"] or []:
        arguments += ["--board", board]
    if not params["boards"]:
        arguments.append("--all")
    if params["model"]:
        arguments += ["--model", params["model"]]
    if params["mode"]:
        arguments += ["--mode", params["mode"]]
    arguments.append("--yes")  # the power warning; the reboot offer is answered by --reboot alone
    if not params["force"]:
        arguments.append("--if-different")
    if params["switch"]:
        arguments.append("--switch")
    if params["reboot"]:
        arguments.append("--reboot")
    if params["jobs"]:
        arguments += ["--jobs", params["jobs"]]
    if check_mode:
        arguments.append("--dry-run")
    arguments.append("--json")
    return arguments


def summarize_run(results):
    programmed = [r.get("board") for r in results if r.get("outcome") in CHANGING_OUTCOMES]
    unchanged = [r.get("board") for r in results if r.get("outcome") == "unchanged"]
    failed = [r for r in results if not r.get("ok")]
    return programmed, unchanged, failed


def summarize_dry_run(results):
    programmed = [r.get("board") for r in results if r.get("action") in PROGRAMMING_ACTIONS]
    unchanged = [r.get("board") for r in results if r.get("action") == "skip"]
    failed = [r for r in results if r.get("action") in REFUSING_ACTIONS]
    return programmed, unchanged, failed


def main():
    module = AnsibleModule(
        argument_spec=dict(
            image=dict(type="path", required=True),
            boards=dict(type="list", elements="str"),
            all=dict(type="bool", default=False),
            model=dict(type="str"),
            mode=dict(type="str", choices=["FW", "BL"]),
            switch=dict(type="bool", default=False),
            reboot=dict(type="bool", default=False),
            jobs=dict(type="int"),
            force=dict(type="bool", default=False),
            krvctl=KRVCTL_OPTION,
        ),
        mutually_exclusive=[("boards", "all")],
        required_one_of=[("boards", "all", "model", "mode")],
        supports_check_mode=True,
    )
    params = module.params
    if params["boards"] is not None and not params["boards"]:
        module.fail_json(msg="boards: give at least one address, or all: true")
    check_addresses(module, boards=params["boards"])
    if params["jobs"] is not None and params["jobs"] < 1:
        module.fail_json(msg="jobs: at least 1")
    if not os.path.isfile(params["image"]):
        module.fail_json(msg="image: %s is not a file on %s" % (params["image"], "the managed host"))

    krvctl = Krvctl(module)
    arguments = flash_arguments(params, module.check_mode)
    try:
        rc, results, err = krvctl.run(arguments)
    except KrvctlError as error:
        fail_from(module, error, command=krvctl.commands[-1])

    summarize = summarize_dry_run if module.check_mode else summarize_run
    programmed, unchanged, failed = summarize(results)
    returned = dict(boards=results, programmed=programmed, unchanged=unchanged,
                    failed_boards=[r.get("board") for r in failed], command=krvctl.commands[-1])
    if rc not in (EXIT_OK, EXIT_FAILED):
        # A usage error, an unusable image or no matching board: nothing was programmed.
        module.fail_json(msg=failure_text("krvctl flash sent nothing", rc, err), rc=rc, stderr=tail(err),
                         changed=False, **returned)
    if failed or rc == EXIT_FAILED:
        what = "would be refused" if module.check_mode else "failed"
        words = "; ".join(board_failure(r) for r in failed) or failure_text("krvctl flash", rc, err)
        module.fail_json(msg="%d board(s) %s: %s" % (len(failed), what, words), rc=rc, stderr=tail(err),
                         changed=bool(programmed) and not module.check_mode, **returned)
    module.exit_json(changed=bool(programmed), **returned)


if __name__ == "__main__":
    main()
