# The test's view of a playbook run: every task's result on every host and the per-host stats (the PLAY
# RECAP's figures), printed as one JSON document when the run ends. ansible-core ships no JSON stdout
# callback of its own; this one keeps the test to ansible-core alone.
from __future__ import annotations

import json

from ansible.parsing.ajson import AnsibleJSONEncoder
from ansible.plugins.callback import CallbackBase

DOCUMENTATION = """
name: plant_report
type: stdout
short_description: every task's result per host and the stats, as one JSON document
description:
  - Used by the korvane.krv collection's test.
"""


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = "stdout"
    CALLBACK_NAME = "plant_report"

    def __init__(self):
        super().__init__()
        self.plays = []

    def v2_playbook_on_play_start(self, play):
        self.plays.append({"play": {"name": play.get_name()}, "tasks": []})

    def v2_playbook_on_task_start(self, task, is_conditional):
        self.plays[-1]["tasks"].append({"task": {"name": task.get_name()}, "hosts": {}})

    v2_playbook_on_handler_task_start = v2_playbook_on_task_start

    def _record(self, result, **marks):
        outcome = dict(result._result)
        outcome.update(marks)
        self.plays[-1]["tasks"][-1]["hosts"][result._host.get_name()] = outcome

    def v2_runner_on_ok(self, result, **kwargs):
        self._record(result)

    def v2_runner_on_failed(self, result, ignore_errors=False):
        self._record(result, failed=True)

    def v2_runner_on_skipped(self, result):
        self._record(result, skipped=True)

    def v2_runner_on_unreachable(self, result):
        self._record(result, unreachable=True)

    def v2_playbook_on_stats(self, stats):
        report = {
            "plays": self.plays,
            "stats": dict((host, stats.summarize(host)) for host in sorted(stats.processed.keys())),
        }
        self._display.display(json.dumps(report, cls=AnsibleJSONEncoder, indent=2, sort_keys=True))
