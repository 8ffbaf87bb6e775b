# -*- coding: utf-8 -*-
# Copyright: Korvane. All rights reserved.
"""What the korvane.krv modules share: finding krvctl, running it on the managed host and reading its JSON.

krvctl's contract (see man krvctl): results only on standard output, one JSON object per line with --json;
banners, warnings and progress on standard error. Exit status 0 when every target succeeded (or there was
nothing to do), 1 when at least one board failed or was declined, 2 for a usage error, an unusable file or no
matching board, 130 after SIGINT and 143 after SIGTERM.
"""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json
import os

EXIT_OK = 0
EXIT_FAILED = 1
EXIT_USAGE = 2
EXIT_INTERRUPTED = (130, 143)

# Outcomes krvctl counts as success; "unchanged" is the one that changed nothing.
OK_OUTCOMES = ("done", "unchanged", "unconfirmed")
CHANGING_OUTCOMES = ("done", "unconfirmed")

# How much of krvctl's standard error a failure message carries: enough for its last words, never a flood.
STDERR_TAIL = 2000

KRVCTL_OPTION = dict(type="str", default="krvctl")


def ipv4_problem(text):
    """Why `text` is not an address as krvctl takes and prints it (four decimal numbers 0 to 255, no leading
    zeros), or None. Checked before anything is sent, and so that a task's address compares equal to the
    board's: "192.168.010.20" would never match the scan's "192.168.10.20" and be written on every run."""
    parts = str(text).split(".")
    if len(parts) != 4 or not all(p and len(p) <= 3 and all(c in "0123456789" for c in p) for p in parts):
        return "%r is not an IPv4 address (four decimal numbers 0 to 255)" % (text,)
    if any(int(p) > 255 or (len(p) > 1 and p[0] == "0") for p in parts):
        return "%r is not an IPv4 address (numbers 0 to 255, without leading zeros)" % (text,)
    return None


def check_addresses(module, **addresses):
    """Fails the task when any of the named addresses (lists too) is not one krvctl takes."""
    for name, value in addresses.items():
        for text in value if isinstance(value, list) else [value]:
            if text is None:
                continue
            problem = ipv4_problem(text)
            if problem:
                module.fail_json(msg="%s: %s" % (name, problem))


def normalized_key(name):
    """The form in which krvctl compares configuration keys: no case, spaces, underscores or dashes."""
    return "".join(c for c in str(name).lower() if c not in " _-")


class KrvctlError(Exception):
    def __init__(self, message, **details):
        super(KrvctlError, self).__init__(message)
        self.details = details


class Krvctl(object):
    """krvctl on the managed host, run through the module so that its arguments are never given to a shell."""

    def __init__(self, module):
        self.module = module
        self.path = self._resolve(module.params["krvctl"])
        self.commands = []  # every command line run, for the return value

    def _resolve(self, name):
        name = os.path.expanduser(name)
        if os.sep in name:
            if not (os.path.isfile(name) and os.access(name, os.X_OK)):
                self.module.fail_json(msg="krvctl: %s is not an executable file" % name)
            return name
        return self.module.get_bin_path(name, required=True)

    def run(self, arguments):
        """Runs krvctl with `arguments`; returns (exit status, JSON objects from stdout, stderr)."""
        command = [self.path] + [str(a) for a in arguments]
        self.commands.append(command)
        rc, out, err = self.module.run_command(command)
        if rc in EXIT_INTERRUPTED:
            raise KrvctlError("krvctl was interrupted (exit %d)" % rc, rc=rc, stderr=tail(err))
        return rc, json_lines(out, rc, err), err

    def scan(self, adapter=None, rounds=None):
        arguments = ["scan", "--json"]
        if adapter:
            arguments += ["--adapter", adapter]
        if rounds:
            arguments += ["--rounds", rounds]
        rc, boards, err = self.run(arguments)
        if rc != EXIT_OK:
            raise KrvctlError(failure_text("krvctl scan failed", rc, err), rc=rc, stderr=tail(err))
        return boards


def tail(text, limit=STDERR_TAIL):
    text = (text or "").strip()
    return text if len(text) <= limit else "..." + text[-limit:]


def failure_text(what, rc, err):
    last = tail(err)
    return "%s (exit %d)%s" % (what, rc, (": " + last) if last else "")


def json_lines(out, rc=None, err=""):
    """Every non-empty line of `out` as a JSON object; anything else is krvctl breaking its contract."""
    objects = []
    for number, line in enumerate((out or "").splitlines(), 1):
        line = line.strip()
        if not line:
            continue
        try:
            value = json.loads(line)
        except ValueError:
            value = None
        if not isinstance(value, dict):
            raise KrvctlError(
                "krvctl printed a line that is not a JSON object (line %d: %r)" % (number, line[:200]),
                rc=rc, stderr=tail(err))
        objects.append(value)
    return objects


def board_failure(result):
    """One failed board in the words of a task's message."""
    words = "%s" % result.get("board", "?")
    if result.get("model"):
        words += " (%s)" % result["model"]
    words += ": %s" % result.get("outcome", "failed")
    if result.get("message"):
        words += ": %s" % " ".join(str(result["message"]).split())
    return words


def fail_from(module, error, **extra):
    details = dict(error.details)
    details.update(extra)
    module.fail_json(msg=str(error), **details)
