# The option every module of the collection takes: where krvctl is on the managed host.
from __future__ import annotations


class ModuleDocFragment(object):
    DOCUMENTATION = r"""
options:
  krvctl:
    description:
      - The krvctl program on the managed host, a path or a name looked up on PATH.
    type: str
    default: krvctl
"""
