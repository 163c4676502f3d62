#!/usr/bin/env python3
"""Converts an ONNX model to the ORT format the speech library loads.

    convert-models-to-ort.py <model.onnx> [<output.ort>] [--split]

Without an output name the ORT file is written beside the input with the
extension ".ort". With --split it also writes the pair <stem>.model.ort and
<stem>.weights.ort (the float32 initializers as the weights graph's outputs),
which the engines load as one split model. Run it with the Python environment
of scripts/bootstrap (numpy, onnx, onnxruntime)."""
import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import onnx  # noqa: E402
import ort_convert  # noqa: E402


def main(argv):
    args = [a for a in argv if a != "--split"]
    if not 1 <= len(args) <= 2 or not args[0].endswith(".onnx"):
        sys.exit(__doc__)
    source = args[0]
    target = args[1] if len(args) == 2 else source[: -len(".onnx")] + ".ort"
    out_dir = os.path.dirname(os.path.abspath(target))
    stem = os.path.basename(target)[: -len(".ort")] if target.endswith(".ort") else os.path.basename(target)
    model = onnx.load(source)
    work = os.path.join(out_dir, "." + stem + ".convert")
    os.makedirs(work, exist_ok=True)
    try:
        written = ort_convert.convert(model, work, stem)
        os.replace(written, os.path.join(out_dir, stem + ".ort"))
        if "--split" in argv:
            for path in ort_convert.convert_split(model, work, stem):
                os.replace(path, os.path.join(out_dir, os.path.basename(path)))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv[1:])
