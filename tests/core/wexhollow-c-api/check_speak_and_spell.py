"""Runs the example caller on the build's asset root into a fresh folder and
checks what it made: exit 0, two well-formed WAV files of speech between
0.5 and 6 s, and three phoneme lines that differ from their sentences.

check_speak_and_spell.py EXAMPLE ASSET_ROOT OUT_DIR
"""
import math
import shutil
import subprocess
import sys
import wave
from array import array
from pathlib import Path


def speech_problem(path):
    """What is wrong with the WAV file, or None."""
    try:
        with wave.open(str(path), "rb") as wav:
            if wav.getnchannels() != 1 or wav.getsampwidth() != 2 or wav.getcomptype() != "NONE":
                return "not mono 16-bit PCM"
            rate = wav.getframerate()
            frames = wav.readframes(wav.getnframes())
    except (OSError, EOFError, wave.Error) as error:
        return f"unreadable: {error}"
    samples = array("h", frames)
    if sys.byteorder == "big":
        samples.byteswap()
    seconds = len(samples) / rate
    if not 0.5 <= seconds <= 6.0:
        return f"lasts {seconds:.2f} s"
    # The energy rule of the Kokoro test: 30 % of 50 ms windows above 0.02 RMS.
    window = rate // 20
    starts = range(0, len(samples) - window + 1, window)
    loud = sum(
        1 for s in starts if math.sqrt(sum((v / 32768.0) ** 2 for v in samples[s:s + window]) / window) > 0.02)
    if loud * 10 < len(starts) * 3:
        return f"only {loud} of {len(starts)} windows carry speech"
    return None


def main():
    example, root, out = sys.argv[1], sys.argv[2], Path(sys.argv[3])
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    run = subprocess.run([example, root, str(out)], capture_output=True, text=True, timeout=600)
    problems = [] if run.returncode == 0 else [f"exit {run.returncode}"]
    for name in ("kokoro.wav", "piper.wav"):
        problem = speech_problem(out / name)
        if problem:
            problems.append(f"{name}: {problem}")
    lines = run.stdout.splitlines()
    if [line.split("\t")[0] for line in lines] != ["en_us", "de", "es-es"]:
        problems.append(f"phoneme lines are not en_us, de, es-es: {lines!r}")
    for line in lines:
        fields = line.split("\t")
        if len(fields) != 3 or not fields[2].strip() or fields[2] == fields[1]:
            problems.append(f"no phonemes of its own: {line!r}")
    if problems:
        sys.stderr.write(run.stderr[-4000:])
        print("\n".join(problems))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
