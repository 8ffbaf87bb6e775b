#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: Korvane. All rights reserved.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: krv_config
short_description: Set a KRV board's configuration
version_added: "1.0.0"
description:
  - Reads a board's configuration with C(krvctl config BOARD --json), compares it with the settings the task
    gives and writes only those that differ (C(krvctl config BOARD KEY=VALUE ...)), which krvctl saves on the
    board and reads back.
  - On a ZELTA board the settings are its five firmware pins and its model's options; on a MERIDIANIX
    gateway the network mask, the gateway address and the gateway mode.
  - Reports C(changed) only when something was written, with a before/after diff (C(--diff)). In check mode
    it reads the board, reports what would change and writes nothing.
  - Fails, naming the settings the board does not hold, when the read-back differs from what was written.
  - Settings the task does not name are left as the board has them.
options:
  board:
    description:
      - The board's address.
    type: str
    required: true
  pins:
    description:
      - ZELTA pins by name (C(IN_EStop1), C(IN_EStop2), C(IN_KeyLock), C(OUT_AuxCPULED),
        C(OUT_AuxErrorLED)). A value is a pin number 0 to 63, the same followed by C(L) for active low
        (C("12L")), C(-1) for no pin, or a dictionary with C(pin) and C(active_low).
      - Names are compared as krvctl compares them, without case, spaces, underscores or dashes.
    type: dict
  options:
    description:
      - ZELTA options by name (those of the board's model, as C(krvctl config BOARD) lists them), each true
        or false.
    type: dict
  mask:
    description:
      - A gateway's network mask.
    type: str
  gateway:
    description:
      - A gateway's gateway address.
    type: str
  gateway_mode:
    description:
      - A gateway's gateway mode.
    type: bool
extends_documentation_fragment:
  - korvane.krv.krvctl
author:
  - Korvane
"""

EXAMPLES = r"""
- name: E-stop on pin 12 (active low), no key lock, step/dir channels on
  korvane.krv.krv_config:
    board: 192.168.10.20
    pins:
      IN_EStop1: 12L
      IN_KeyLock: -1
    options:
      Enable J7 Step/Dir Channels: true

- name: The gateway's network
  korvane.krv.krv_config:
    board: 192.168.10.30
    mask: 255.255.255.0
    gateway: 192.168.10.1
    gateway_mode: true
"""

RETURN = r"""
before:
  description:
    - The board's configuration before the task. ZELTA boards C({pins, options}), pins in the form they are
      written (C("3"), C("12L"), C("-1")); gateways C({mask, gateway, gateway_mode}).
  returned: always
  type: dict
  sample:
    pins: {IN_EStop1: "3", IN_EStop2: "-1", IN_KeyLock: "12L", OUT_AuxCPULED: "-1", OUT_AuxErrorLED: "-1"}
    options: {"Enable J7 Step/Dir Channels": false}
after:
  description: The configuration the board holds after the task (in check mode, what it would hold).
  returned: always
  type: dict
written:
  description: The KEY=VALUE settings written (in check mode, those that would be).
  returned: always
  type: list
  elements: str
  sample: ["IN_EStop1=12L", "Enable J7 Step/Dir Channels=on"]
"""

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.six import integer_types, string_types
from ansible_collections.korvane.krv.plugins.module_utils.krvctl import (
    EXIT_OK, KRVCTL_OPTION, Krvctl, KrvctlError, check_addresses, fail_from, failure_text, normalized_key, tail)

PIN_COUNT = 64
GATEWAY_MODE = "Gateway Mode"


class SettingError(ValueError):
    pass


def pin_text(value):
    """A pin in krvctl's written form ("3", "3L", "-1") from any form a task or krvctl gives."""
    if isinstance(value, dict):
        if "pin" not in value:
            raise SettingError("a pin given as a dictionary needs 'pin'")
        number = pin_text(value["pin"])
        if number == "-1":
            return number
        return number + ("L" if value.get("active_low") else "")
    if isinstance(value, bool):
        raise SettingError("a pin is 0 to 63, with L for active low, or -1, not %r" % value)
    if isinstance(value, integer_types):
        text = str(value)
    elif isinstance(value, string_types):
        text = value.strip()
    else:
        raise SettingError("a pin is 0 to 63, with L for active low, or -1, not %r" % (value,))
    if text == "-1" or text.lower() == "none":
        return "-1"
    low = text[-1:] in ("L", "l")
    number = text[:-1] if low else text
    if not number.isdigit() or int(number) >= PIN_COUNT:
        raise SettingError("a pin is 0 to 63, with L for active low, or -1, not %r" % (value,))
    return str(int(number)) + ("L" if low else "")


def on_off(value):
    return "on" if value else "off"


def canonical(config):
    """The board's configuration as the module reports and compares it."""
    if "pins" in config:
        return dict(pins=dict((name, pin_text(value)) for name, value in config["pins"].items()),
                    options=dict((name, bool(value)) for name, value in config.get("options", {}).items()))
    if "mask" in config:
        mode = next((v for k, v in config.items() if normalized_key(k) == normalized_key(GATEWAY_MODE)), False)
        return dict(mask=config["mask"], gateway=config.get("gateway"), gateway_mode=bool(mode))
    raise SettingError("krvctl reported a configuration of no kind this module knows: %r" % sorted(config))


def board_name(names, wanted, what):
    by_key = dict((normalized_key(name), name) for name in names)
    name = by_key.get(normalized_key(wanted))
    if name is None:
        raise SettingError("the board has no %s %r (it has: %s)" % (what, wanted, ", ".join(sorted(names))))
    return name


def wanted_settings(params, current):
    """(after, assignments): the configuration the task asks for, and the KEY=VALUE writes that differ."""
    after = dict((k, dict(v) if isinstance(v, dict) else v) for k, v in current.items())
    assignments = []
    if "pins" in current:
        if any(params[k] is not None for k in ("mask", "gateway", "gateway_mode")):
            raise SettingError("mask, gateway and gateway_mode are a gateway's; this board has pins and options")
        for wanted, value in (params["pins"] or {}).items():
            name = board_name(current["pins"], wanted, "pin")
            text = pin_text(value)
            if current["pins"][name] != text:
                after["pins"][name] = text
                assignments.append("%s=%s" % (name, text))
        for wanted, value in (params["options"] or {}).items():
            name = board_name(current["options"], wanted, "option")
            flag = to_flag(value, name)
            if current["options"][name] != flag:
                after["options"][name] = flag
                assignments.append("%s=%s" % (name, on_off(flag)))
    else:
        if params["pins"] or params["options"]:
            raise SettingError("pins and options are a ZELTA board's; this board has mask, gateway and gateway_mode")
        for key, name in (("mask", "mask"), ("gateway", "gateway")):
            if params[key] is not None and params[key] != current[key]:
                after[key] = params[key]
                assignments.append("%s=%s" % (name, after[key]))
        if params["gateway_mode"] is not None and params["gateway_mode"] != current["gateway_mode"]:
            after["gateway_mode"] = params["gateway_mode"]
            assignments.append("%s=%s" % (GATEWAY_MODE, on_off(params["gateway_mode"])))
    return after, assignments


def to_flag(value, name):
    if isinstance(value, bool):
        return value
    text = str(value).strip().lower()
    if text in ("on", "1", "true", "yes"):
        return True
    if text in ("off", "0", "false", "no"):
        return False
    raise SettingError("%s: true or false, not %r" % (name, value))


def read_config(krvctl, board):
    rc, objects, err = krvctl.run(["config", board, "--json"])
    if rc != EXIT_OK or len(objects) != 1:
        raise KrvctlError(failure_text("krvctl could not read the configuration of %s" % board, rc, err),
                          rc=rc, stderr=tail(err))
    return canonical(objects[0])


def differences(wanted, held):
    """The settings of `wanted` that `held` does not hold, as readable words."""
    words = []
    for key in sorted(wanted):
        if isinstance(wanted[key], dict):
            for name in sorted(wanted[key]):
                if held.get(key, {}).get(name) != wanted[key][name]:
                    words.append("%s is %r, not %r" % (name, held.get(key, {}).get(name), wanted[key][name]))
        elif held.get(key) != wanted[key]:
            words.append("%s is %r, not %r" % (key, held.get(key), wanted[key]))
    return words


def main():
    module = AnsibleModule(
        argument_spec=dict(
            board=dict(type="str", required=True),
            pins=dict(type="dict"),
            options=dict(type="dict"),
            mask=dict(type="str"),
            gateway=dict(type="str"),
            gateway_mode=dict(type="bool"),
            krvctl=KRVCTL_OPTION,
        ),
        supports_check_mode=True,
    )
    board = module.params["board"]
    check_addresses(module, board=board, mask=module.params["mask"], gateway=module.params["gateway"])
    krvctl = Krvctl(module)
    try:
        before = read_config(krvctl, board)
        after, assignments = wanted_settings(module.params, before)
    except KrvctlError as error:
        fail_from(module, error)
    except SettingError as error:
        module.fail_json(msg="%s: %s" % (board, error))

    result = dict(before=before, after=after, written=assignments, diff=dict(before=before, after=after))
    if not assignments or module.check_mode:
        module.exit_json(changed=bool(assignments), **result)

    try:
        rc, objects, err = krvctl.run(["config", board] + assignments + ["--json"])
        held = canonical(objects[-1]) if objects else None
    except KrvctlError as error:
        fail_from(module, error, changed=True, before=before, written=assignments)
    except SettingError as error:
        module.fail_json(msg="%s: %s" % (board, error), changed=True, before=before, written=assignments)
    if held is not None:
        result.update(after=held, diff=dict(before=before, after=held))
    missing = differences(after, held) if held is not None else ["no configuration was read back"]
    if rc != EXIT_OK or missing:
        module.fail_json(msg="%s does not hold what was written: %s%s" % (
            board, "; ".join(missing) or "krvctl says so", (" (" + tail(err, 500) + ")") if err.strip() else ""),
            rc=rc, changed=True, **result)
    module.exit_json(changed=True, **result)


if __name__ == "__main__":
    main()
