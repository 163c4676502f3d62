"""Writes the built-in reference clips of the ZipVoice voices: 15 clips of
exactly 96000 signed 16-bit samples at 24000 Hz, one per row of the table in
core/wexhollow-tts/src/wexhollow-tts/tts_voice_listing.cpp, in its order.

These are stand-ins, not recordings of the named speakers: Debian's espeak-ng
speaks each row's transcript in the nearest accent it has (a female variant
for the female rows). Deterministic for one espeak-ng build.

    voice_prompts.py <output.bin>"""
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np

RATE = 24000
SAMPLES = 96000

# id, espeak-ng voice, transcript (the table's, exactly)
ROWS = [
    ("american_female", "en-us+f3", "Six spoons of fresh snow peas"),
    ("american_male", "en-us", "Six spoons of fresh snow peas."),
    ("australian_male", "en-gb-x-gbclan", "Six spoons of fresh snow peas, five."),
    ("canadian_female", "en-us+f2", "Six spoons of fresh snow peas, five"),
    ("canadian_male", "en-us-nyc", "Six spoons of fresh, no peas, five thick slabs of blue cheese."),
    ("english_female", "en-gb-x-rp+f3", "Six spoons of fresh snow peas."),
    ("english_male", "en-gb-x-rp", "We also need a small plastic snake and a big toy frog."),
    ("indian_female", "en-gb+f4", "We also need a small plastic snake."),
    ("indian_male", "en-gb", "Six spoons of fresh snow speed."),
    ("irish_female", "en-gb-x-gbcwmd+f3", "Six spoons of fresh snow peas."),
    ("irish_male", "en-gb-x-gbcwmd", "We also need a small plastic snake."),
    ("new_zealand_female", "en-gb-x-gbclan+f2", "We also need a small plastic snake."),
    ("northern_irish_female", "en-gb-scotland+f3", "We also need a small plastic snake and a"),
    ("south_african_female", "en-029+f3", "6 spoons of fresh snow peas, 5 thick slab."),
    ("south_african_male", "en-029", "Six spoons of fresh snow peas. Five tick."),
]


def render(voice: str, text: str) -> np.ndarray:
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "clip.wav")
        subprocess.run(["espeak-ng", "-v", voice, "-s", "150", "-w", path, text], check=True)
        with wave.open(path, "rb") as w:
            rate = w.getframerate()
            pcm = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64)
    # Linear resampling to 24 kHz, then exactly four seconds (cut or padded with silence).
    positions = np.arange(int(round(len(pcm) * RATE / rate))) * (rate / RATE)
    out = np.interp(positions, np.arange(len(pcm)), pcm)
    clip = np.zeros(SAMPLES)
    clip[: min(SAMPLES, len(out))] = out[:SAMPLES]
    return np.clip(np.round(clip), -32768, 32767).astype("<i2")


def main() -> None:
    target = sys.argv[1]
    os.makedirs(os.path.dirname(os.path.abspath(target)), exist_ok=True)
    data = b"".join(render(voice, text).tobytes() for _, voice, text in ROWS)
    assert len(data) == len(ROWS) * SAMPLES * 2
    with open(target + ".part", "wb") as f:
        f.write(data)
    os.replace(target + ".part", target)


if __name__ == "__main__":
    main()
