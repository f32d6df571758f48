#!/usr/bin/env python3
"""Reads a metrics page with a reference parser of prometheus_client, the OpenMetrics one or the
one of the Prometheus text format 0.0.4, and prints its families as JSON. Exits non-zero, with
the parser's complaint on standard error, when it rejects the text or the parser is missing.

usage: check_openmetrics.py openmetrics|text FILE"""

import json
import sys

from prometheus_client.openmetrics.parser import text_string_to_metric_families as openmetrics
from prometheus_client.parser import text_string_to_metric_families as prometheus_text

PARSERS = {"openmetrics": openmetrics, "text": prometheus_text}


def main():
    parse = PARSERS[sys.argv[1]]
    with open(sys.argv[2], encoding="utf-8") as file:
        text = file.read()
    families = [
        {
            "name": family.name,
            "type": family.type,
            "help": family.documentation,
            "samples": [
                {"name": s.name, "labels": s.labels, "value": repr(float(s.value))}
                for s in family.samples
            ],
        }
        for family in parse(text)
    ]
    json.dump(families, sys.stdout)


if __name__ == "__main__":
    main()
