#!/usr/bin/env python3
"""Reads an OpenMetrics text file with the parser of prometheus_client and prints its families as
JSON. Exits non-zero, with the parser's complaint on standard error, when it rejects the text or
the parser is missing."""

import json
import sys

from prometheus_client.openmetrics.parser import text_string_to_metric_families


def main():
    with open(sys.argv[1], encoding="utf-8") as file:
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
        for family in text_string_to_metric_families(text)
    ]
    json.dump(families, sys.stdout)


if __name__ == "__main__":
    main()
