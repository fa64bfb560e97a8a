"""The contract of the result files: JSON Schemas (draft 2020-12) in
schemas/, one for a run's JSON (apiduel -json FILE) and one for the
summary.json of the comparison suite and of the ramp suite, and the check of
a document against them, said in one line that names the field (as a JSON
pointer) and what is wrong with it.

    run.schema.json      schema_version 2 as apiduel writes it; files of
                         schema_version 1 held to what the scripts read
    summary.schema.json  "kind": "suite summary" or "ramp summary"
"""
import functools
import json
import os

import jsonschema

RUN = "run"
SUMMARY = "summary"
SCHEMA_FILES = {RUN: "run.schema.json", SUMMARY: "summary.schema.json"}
SCHEMA_DIRECTORY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "schemas")
# A value quoted in a message is cut to this many characters.
QUOTE_LIMIT = 60
JSON_TYPES = {"object": "an object", "array": "an array", "string": "a text", "number": "a number",
              "integer": "a whole number", "boolean": "true or false", "null": "null"}


def schema_path(kind):
    return os.path.join(SCHEMA_DIRECTORY, SCHEMA_FILES[kind])


@functools.lru_cache(maxsize=None)
def validator(kind):
    with open(schema_path(kind), encoding="utf-8") as file:
        schema = json.load(file)
    return jsonschema.Draft202012Validator(schema)


def kind_of(path):
    """Which schema a result file answers to, by its name: summary.json is a suite's summary, any other a run's."""
    return SUMMARY if os.path.basename(path) == "summary.json" else RUN


def pointer(parts):
    """The JSON pointer of a place in the document ("/runs/0/outcome"); "/" for the document itself."""
    return "/" + "/".join(str(part).replace("~", "~0").replace("/", "~1") for part in parts)


def _quote(value):
    text = json.dumps(value, ensure_ascii=False)
    return text if len(text) <= QUOTE_LIMIT else text[:QUOTE_LIMIT - 1] + "…"


def _child(parts, name):
    return pointer(list(parts) + [name])


def describe(error):
    """One line for a schema violation: where, and what is wrong there."""
    parts, instance, value = list(error.absolute_path), error.instance, error.validator_value
    if error.validator == "required":
        missing = next(name for name in value if name not in instance)
        return "%s: missing" % _child(parts, missing)
    if error.validator in ("additionalProperties", "unevaluatedProperties"):
        known = error.schema.get("properties", {}) if error.validator == "additionalProperties" else {}
        unknown = [name for name in instance if name not in known]
        if error.validator == "unevaluatedProperties":
            # Which ones the applied schemas left unevaluated is in the message only.
            unknown = [name for name in unknown if repr(name) in error.message] or unknown
        return "%s: unknown field" % _child(parts, unknown[0])
    if error.validator == "type":
        types = value if isinstance(value, list) else [value]
        return "%s: %s is not %s" % (pointer(parts), _quote(instance), " or ".join(JSON_TYPES[t] for t in types))
    if error.validator == "enum":
        return "%s: %s is not one of %s" % (pointer(parts), _quote(instance), ", ".join(_quote(v) for v in value))
    if error.validator == "const":
        return "%s: %s is not %s" % (pointer(parts), _quote(instance), _quote(value))
    if error.validator == "pattern":
        return "%s: %s is not of the form %s" % (pointer(parts), _quote(instance), value)
    if error.validator in ("minimum", "exclusiveMinimum", "maximum", "exclusiveMaximum"):
        words = {"minimum": "below", "exclusiveMinimum": "not above", "maximum": "above",
                 "exclusiveMaximum": "not below"}[error.validator]
        return "%s: %s is %s %s" % (pointer(parts), _quote(instance), words, value)
    return "%s: %s" % (pointer(parts), error.message[:2 * QUOTE_LIMIT])


def problem(document, kind):
    """What is wrong with the document as a result file of this kind, in
    one line (the first problem, and how many more there are); None when it
    conforms."""
    errors = list(validator(kind).iter_errors(document))
    if not errors:
        return None
    # A field that breaks its own schema counts as unevaluated too: what is wrong with it comes first.
    telling = [error for error in errors if error.validator != "unevaluatedProperties"] or errors
    text = describe(jsonschema.exceptions.best_match(telling))
    return text + (" (and %d more)" % (len(errors) - 1) if len(errors) > 1 else "")
