"""Plays the mod beside `wexhollow_app --game` and times one spoken exchange:
from the end of the player's speech (the file microphone's last sample) to the
NPC's first audio, with and without Henry's echo of the said line. Then runs
the stages no log line shows and the peers, and prints one table.

The engine runs pinned to cores 0 and 1, as do the peers; the harness itself
should run elsewhere (bench/game_pipeline/run puts it on cores 2-5).

usage: harness.py CONFIG.json   (written by bench/game_pipeline/run)"""
import datetime
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import wave

GOAL = 0.8
CLIP = "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0880.wav"
SAID = "he was not an ill disposed young man"
BEGIN = "BRIDGE begin npc=sw_dorota hour=10.5 rain=0 in=false rch=0.5"
SOUL = "sw_dorota"
STAMP = re.compile(r"^(\d\d):(\d\d):(\d\d)\.(\d\d\d) (.*)$")
PREFILL = re.compile(r"\[prefill (\d+) tok in ([0-9.]+)s, (\d+) tok out in ([0-9.]+)s(?:, stood aside ([0-9.]+)s)?")
CACHED = re.compile(r"\[(\d+) of those (\d+) tokens were already cached")


def stamp_seconds(text, reference):
    """A log stamp "HH:MM:SS.mmm" (local time of day) as seconds since 1970:
    the day is the one, of the reference's and its neighbours, that puts the
    stamp nearest to the reference (seconds since 1970)."""
    m = STAMP.match(text)
    if not m:
        return None
    hour, minute, second, milli = (int(g) for g in m.groups()[:4])
    day = datetime.datetime.fromtimestamp(reference).date()
    best = None
    for shift in (-1, 0, 1):
        d = day + datetime.timedelta(days=shift)
        at = datetime.datetime(d.year, d.month, d.day, hour, minute, second, milli * 1000).timestamp()
        if best is None or abs(at - reference) < abs(best - reference):
            best = at
    return best


def log_lines(path, reference):
    """[(seconds, text)] of the stamped log; lines written in pieces carry
    the stamp of their start."""
    out = []
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            for raw in f:
                line = raw.rstrip("\n")
                m = STAMP.match(line)
                if m:
                    out.append((stamp_seconds(line, reference), m.group(5)))
                elif out:
                    out.append((out[-1][0], line))
    except FileNotFoundError:
        pass
    return out


def audio_events(path):
    """[(seconds, event, file)] of the audio devices' timing record."""
    out = []
    try:
        with open(path, encoding="utf-8") as f:
            for line in f:
                parts = line.rstrip("\n").split("\t")
                if len(parts) == 3 and parts[0].isdigit():
                    out.append((int(parts[0]) / 1e6, parts[1], parts[2]))
    except FileNotFoundError:
        pass
    return out


def wav_seconds(path):
    try:
        with wave.open(path) as w:
            return w.getnframes() / w.getframerate()
    except (FileNotFoundError, wave.Error, EOFError):
        return None


class Missing(Exception):
    pass


def quit_engine(proc):
    """/quit on the engine's keyboard; killed when it does not end."""
    try:
        proc.stdin.write(b"/quit\n")
        proc.stdin.flush()
        proc.wait(timeout=60)
    except (subprocess.TimeoutExpired, BrokenPipeError):
        proc.kill()
        proc.wait(timeout=30)


class Game:
    """The fake game tree, the engine's process and the mod's side of the bridge."""

    def __init__(self, cfg, work):
        self.cfg = cfg
        self.work = work
        self.game = os.path.join(work, "game")
        self.user = os.path.join(work, "user")
        self.log = os.path.join(work, "l.txt")
        self.times = os.path.join(work, "times.tsv")
        self.out = os.path.join(work, "out")
        for d in (self.game, self.user, os.path.join(work, "home"), self.out):
            os.makedirs(d, exist_ok=True)
        open(os.path.join(self.game, "kcd.log"), "w").close()
        voices = os.path.join(work, "data", "kcd2", "voices")
        os.makedirs(voices)
        shutil.copy(os.path.join(cfg["fixtures"], "lexicon.tsv"), voices)
        with open(os.path.join(voices, "facials.txt"), "w") as f:
            f.write("m talk_a 2.0\nm talk_b 1.5\nf talk_c 2.0\nf talk_d 1.5\n")
        self.kavrel = self._kavrel()
        self.stt = os.path.join(work, "small-streaming-en")
        shutil.copytree(os.path.join(cfg["fixtures"], "stt-streaming"), self.stt)
        self.proc = None

    def _kavrel(self):
        # The fixture's voices under three names and the backbone whose end
        # score crosses at once, so that lines are short.
        src = os.path.join(self.cfg["fixtures"], "kavrel-root", "kavrel")
        to = os.path.join(self.work, "kavrel")
        os.makedirs(os.path.join(to, "voices"))
        for name in os.listdir(src):
            if os.path.isfile(os.path.join(src, name)):
                shutil.copy(os.path.join(src, name), to)
        shutil.copy(os.path.join(src, "variants", "backbone_eos_1.ort"), os.path.join(to, "backbone.ort"))
        for v in ("benlow", "kessa", "orwick"):
            shutil.copy(os.path.join(src, "voices", "kessa.safetensors"), os.path.join(to, "voices", v + ".safetensors"))
        return to

    def environment(self):
        env = dict(os.environ)
        env.update({"HOME": os.path.join(self.work, "home"), "KAVREL_MODEL_DIR": self.kavrel,
                    "WEXHOLLOW_AUDIO_IN": "file:" + CLIP, "WEXHOLLOW_AUDIO_OUT": "file:" + self.out,
                    "WEXHOLLOW_AUDIO_TIMES": self.times})
        return env

    def command(self):
        return ["taskset", "-c", "0,1", self.cfg["app"], "--game", "--gguf", self.cfg["model"], "--no-knowledge",
                "--stt-model", self.stt] + self.game_arguments()

    def game_arguments(self):
        """The fake game tree's folders and the files of the run."""
        return ["--root", self.game, "--user", self.user, "--world", self.cfg["world"], "--personas",
                self.cfg["personas"], "--log", self.log, "--status", os.path.join(self.work, "s.json")]

    def start(self):
        self.stdout = open(os.path.join(self.work, "stdout.txt"), "w")
        self.stderr = open(os.path.join(self.work, "stderr.txt"), "w")
        self.proc = subprocess.Popen(self.command(), cwd=self.work, env=self.environment(), stdin=subprocess.PIPE,
                                     stdout=self.stdout, stderr=self.stderr)

    def stop(self):
        if self.proc is None:
            return
        quit_engine(self.proc)
        self.stdout.close()
        self.stderr.close()

    def send(self, line):
        with open(os.path.join(self.game, "kcd.log"), "a") as f:
            f.write(line + "\n")

    def lines(self):
        return log_lines(self.log, time.time())

    def wait(self, what, ready, limit):
        """ready() once it gives something other than None, polled every 20 ms;
        Missing after limit seconds or when the engine has ended."""
        end = time.monotonic() + limit
        while True:
            got = ready()
            if got is not None:
                return got
            if self.proc.poll() is not None:
                raise Missing(f"{what}: the engine ended (exit {self.proc.returncode})")
            if time.monotonic() > end:
                raise Missing(f"{what}: not within {limit:.0f} s")
            time.sleep(0.02)

    def log_after(self, since, pattern):
        for at, text in self.lines():
            if at >= since and re.search(pattern, text):
                return at, text
        return None

    def turn_files(self):
        folder = os.path.join(self.user, "wexhollow")
        try:
            return {int(m.group(1)): os.path.join(folder, n) for n in os.listdir(folder)
                    if (m := re.fullmatch(r"turn_(\d+)\.txt", n))}
        except FileNotFoundError:
            return {}


def play_round(g, first_round):
    """One conversation: opening, spoken line, reply. Gives the round's marks."""
    marks = {}
    started = time.time() - 0.01
    g.send(BEGIN)
    # The opening: the mod shows the turn file and has it voiced.
    turn = g.wait("the opening's turn file", lambda: min(g.turn_files().items(), default=None), 300)
    number, path = turn
    with open(path, encoding="utf-8") as f:
        opening = f.read().strip()
    g.send(f"BRIDGE played turn={number}")
    g.send(f"BRIDGE voice npc soul={SOUL} {opening}")
    opened = len([e for e in audio_events(g.times) if e[1] == "open" and e[2].startswith(g.out)])

    def spoken():
        ev = [e for e in audio_events(g.times) if e[2].startswith(g.out)]
        opens = [e for e in ev if e[1] == "open"]
        closes = [e for e in ev if e[1] == "close"]
        return True if len(opens) > opened and len(closes) >= len(opens) else None
    g.wait("the opening spoken", spoken, 120)
    # The sheet in the model's cache (later rounds find it warm), then 2 s of quiet.
    try:
        g.wait("the sheet read in", lambda: g.log_after(started, r"'s sheet is read in"), 900 if first_round else 60)
    except Missing:
        if first_round:
            raise

    def quiet():
        lines = g.lines()
        return True if lines and time.time() - lines[-1][0] >= 2.0 else None
    g.wait("a quiet log", quiet, 900)

    asked = time.time() - 0.01
    g.send("BRIDGE say start")
    marks["heard_done"] = g.wait("the heard (done) hook", lambda: g.log_after(asked, r"heard \(done\): "), 90)[0]
    g.send("BRIDGE say stop")
    g.send("BRIDGE said " + SAID)
    ends = [e for e in audio_events(g.times) if e[1] == "end" and e[0] >= asked]
    if not ends:
        raise Missing("the file microphone's end")
    t0 = ends[0][0]
    marks["t0"] = t0

    def two_firsts():
        f = [e for e in audio_events(g.times) if e[1] == "first" and e[0] > t0 and e[2].startswith(g.out)]
        return f[:2] if len(f) >= 2 else None
    try:
        firsts = g.wait("the NPC's first audio", two_firsts, 600)
        (marks["echo"], _, echo_file), (marks["npc"], _, _) = firsts
    except Missing as e:
        marks["missing"] = str(e)
        firsts = [e for e in audio_events(g.times) if e[1] == "first" and e[0] > t0 and e[2].startswith(g.out)]
        if firsts:
            marks["echo"], _, echo_file = firsts[0]
    said = g.log_after(asked, r"^-- the player typed: ")
    if said:
        marks["said"] = said[0]
        judged = g.log_after(said[0], r"^-- judged ")
        if judged:
            marks["judged"] = judged[0]
    timing = None
    try:
        timing = g.wait("the reply's timing line", lambda: g.log_after(asked, r"\[prefill \d+ tok"), 1200)
    except Missing as e:
        marks.setdefault("missing", str(e))
    if timing:
        m = PREFILL.search(timing[1])
        marks["prompt_tokens"], marks["prefill_seconds"] = int(m.group(1)), float(m.group(2))
        marks["reply_tokens"], marks["reply_seconds"] = int(m.group(3)), float(m.group(4))
        marks["held"] = float(m.group(5) or 0)
        cached = g.log_after(timing[0], CACHED.pattern)
        marks["cached"] = int(CACHED.search(cached[1]).group(1)) if cached else 0
    talking = g.log_after(started, r"^-- talking to .* \(" + SOUL + r"\)")
    if said and talking:
        name = re.match(r"-- talking to (.*?) \(", talking[1]).group(1)
        first = g.log_after(said[0], "^" + re.escape(name) + "> ")
        if first:
            marks["first_line"], marks["first_sentence"] = first[0], first[1][len(name) + 2:]
    g.send("BRIDGE left")
    # The echo's WAV is whole once its output has closed.
    if "echo" in marks:
        try:
            marks["echo_seconds"] = g.wait("the echo's WAV", lambda: wav_seconds(echo_file), 60)
        except Missing:
            pass
    # The reply goes on being spoken; the next round starts once it has been hushed.
    time.sleep(1.0)
    for f in g.turn_files().values():
        try:
            os.remove(f)
        except FileNotFoundError:
            pass
    return marks


def run_quiet(cmd, limit):
    try:
        return subprocess.run(cmd, capture_output=True, text=True, timeout=limit)
    except subprocess.TimeoutExpired:
        return None


def name_values(text):
    out = {}
    for line in text.splitlines():
        parts = line.split(" ", 1)
        if len(parts) == 2:
            out[parts[0]] = parts[1]
    return out


def llama_bench(cfg, prompt, depth, generated):
    """Seconds of llama-bench's prefill of prompt tokens after depth cached
    ones and of its generation of generated tokens, one thread, cores 0-1."""
    cmd = ["taskset", "-c", "0,1", cfg["llama_bench"], "-m", cfg["model"], "-p", str(prompt), "-d", str(depth),
           "-n", str(generated), "-t", "1", "-r", "3", "-o", "json"]
    r = run_quiet(cmd, 1800)
    if r is None or r.returncode != 0:
        return None
    pp = tg = None
    for test in json.loads(r.stdout):
        rate = test["avg_ts"]
        if test["n_prompt"] > 0 and test["n_gen"] == 0:
            pp = test["n_prompt"] / rate
        elif test["n_gen"] > 0 and test["n_prompt"] == 0:
            tg = test["n_gen"] / rate
    return pp, tg


def med(rounds, key):
    values = [r[key] for r in rounds if key in r]
    return statistics.median(values) if values else None


def main():
    with open(sys.argv[1]) as f:
        cfg = json.load(f)
    work = tempfile.mkdtemp(prefix="wexhollow-game-bench-")
    g = Game(cfg, work)
    rounds = []
    problems = []
    try:
        g.start()
        g.wait("the engine's set-up", lambda: g.log_after(0, r"^following the log\.") , 1800)
        for n in range(cfg.get("rounds", 5)):
            try:
                rounds.append(play_round(g, n == 0))
            except Missing as e:
                problems.append(f"round {n + 1}: {e}")
                break
            print(f"round {n + 1}: done", flush=True)
    except Missing as e:
        problems.append(str(e))
    finally:
        g.stop()

    report(cfg, g, rounds, problems)
    if not cfg.get("keep"):
        shutil.rmtree(work, ignore_errors=True)
    else:
        print(f"work folder kept: {work}")


def report(cfg, g, rounds, problems):
    rel = []
    for r in rounds:
        t0 = r["t0"]
        d = {k: r[k] - t0 for k in ("heard_done", "said", "judged", "echo", "first_line", "npc") if k in r}
        for k in ("prefill_seconds", "prompt_tokens", "cached", "reply_tokens", "reply_seconds", "held",
                  "echo_seconds"):
            if k in r:
                d[k] = r[k]
        if "judged" in r and "said" in r:
            d["judge"] = r["judged"] - r["said"]
        if "first_line" in r and "judged" in r:
            d["llm_to_first_sentence"] = r["first_line"] - r["judged"]
        rel.append(d)
    sentence = next((r["first_sentence"] for r in rounds if "first_sentence" in r), "")

    speech = engine = {}
    peer_piper = llama = None
    if sentence:
        ids_dir = os.path.join(g.work, "piper-ids")
        r = run_quiet(["taskset", "-c", "0,1", cfg["engine_stages"], g.stt, g.kavrel, "kessa", CLIP, sentence,
                       cfg["model"]], 900)
        engine = name_values(r.stdout) if r else {}
        env_cmd = ["taskset", "-c", "0,1", "env", "WEXHOLLOW_ORT_SINGLE_THREAD=1", cfg["speech_stages"], CLIP,
                   sentence, ids_dir]
        r = run_quiet(env_cmd, 900)
        speech = name_values(r.stdout) if r else {}
        if "piper_single_model" in speech:
            r = run_quiet(["taskset", "-c", "0,1", cfg["python"], cfg["ort_peer"], speech["piper_single_model"],
                           ids_dir], 900)
            if r and r.returncode == 0 and r.stdout.split():
                peer_piper = float(r.stdout.split()[0]) / 6
        prompt = med(rel, "prompt_tokens")
        cached = med(rel, "cached")
        tokens = int(engine.get("sentence_tokens", "0"))
        if prompt and tokens > 0:
            llama = llama_bench(cfg, int(prompt - (cached or 0)), int(cached or 0), tokens)

    def num(d, k):
        v = d.get(k)
        return float(v) if v is not None and float(v) >= 0 else None

    quiet = num(speech, "quiet_after_voice")
    kavrel = num(engine, "kavrel_first_chunk")
    piper = num(speech, "piper_first_chunk")
    rows = [
        ("VAD end detection (audio after the clip's last sample)", num(engine, "vad_end_delay"), "component"),
        ("final transcript (the completing update)", num(engine, "final_transcript"), "component"),
        ("'heard (done)' hook note", med(rel, "heard_done"), "from t0"),
        ("the said line's note", med(rel, "said"), "from t0"),
        ("the judge's note on the said line", med(rel, "judged"), "from t0"),
        ("Henry's echo, first audio", med(rel, "echo"), "from t0"),
        ("echo's playing time (its WAV)", med(rel, "echo_seconds"), "length"),
        ("the judge (said line's note to the judge's note)", med(rel, "judge"), "seconds"),
        ("prefill (timing line)", med(rel, "prefill_seconds"), "seconds"),
        ("judge's note to the first sentence (prefill + its tokens)", med(rel, "llm_to_first_sentence"), "seconds"),
        ("model stood aside for the voice, whole reply", med(rel, "held"), "timing line"),
        ("first sentence shown ('<name>> ' line)", med(rel, "first_line"), "from t0"),
        ("NPC's first audio", med(rel, "npc"), "from t0"),
        ("Kavrel fixture, first chunk (KavrelEngine::stream)", kavrel, "component"),
        ("Piper joe, first chunk (streaming C interface)", piper, "component"),
    ]
    print()
    print(f"game pipeline: {os.path.basename(cfg['model'])}, {len(rounds)} round(s), medians; engine on cores 0-1, "
          "harness on 2-5")
    print(f"{'stage':58} {'seconds':>9}  kind")
    for name, value, kind in rows:
        shown = f"{value:9.3f}" if value is not None else "  missing"
        print(f"{name:58} {shown}  {kind}")
    for k, label in (("prompt_tokens", "prompt tokens"), ("cached", "of them cached"), ("reply_tokens", "reply tokens")):
        v = med(rel, k)
        print(f"{label:58} {v if v is not None else 'missing':>9}")
    print(f"{'first sentence tokens':58} {engine.get('sentence_tokens', 'missing'):>9}  \"{sentence}\"")
    print(f"{'clip quiet after its last voiced 32 ms block':58} "
          f"{quiet if quiet is not None else 'missing':>9}")
    print()
    echo_total = med(rel, "echo")
    npc_total = med(rel, "npc")
    echo_len = med(rel, "echo_seconds")

    def ratio_line(label, value):
        if value is None:
            print(f"{label:58}   missing")
        else:
            print(f"{label:58} {value:9.3f}  ratio to {GOAL} s: {value / GOAL:.3f}")
    ratio_line("total, t0 to Henry's echo", echo_total)
    ratio_line("total, t0 to the NPC's first audio (with the echo)", npc_total)
    goal = None
    if npc_total is not None and quiet is not None and echo_len is not None:
        goal = npc_total + quiet - echo_len
    ratio_line("goal figure (NPC total + clip's quiet - echo's length)", goal)
    piper_goal = goal - kavrel + piper if goal is not None and kavrel is not None and piper is not None else None
    ratio_line("goal figure with Piper's first chunk for Kavrel's", piper_goal)
    print()
    if llama:
        pp, tg = llama
        ours_pp = med(rel, "prefill_seconds")
        ours_first = med(rel, "llm_to_first_sentence")
        print(f"peer llama-bench -p {int(med(rel, 'prompt_tokens') - (med(rel, 'cached') or 0))} "
              f"-d {int(med(rel, 'cached') or 0)} -n {engine.get('sentence_tokens')} -t 1: "
              f"prefill {pp:.3f} s, generation {tg:.3f} s")
        if ours_pp:
            print(f"  prefill ratio (peer / ours): {pp / ours_pp:.3f}")
        if ours_first:
            print(f"  prefill + first sentence ratio (peer / ours): {(pp + tg) / ours_first:.3f}")
    else:
        print("peer llama-bench: did not run")
    if peer_piper is not None and num(speech, "piper_model_run"):
        ours_run = num(speech, "piper_model_run")
        print(f"peer onnxruntime Python, Piper graph on the same {speech.get('piper_ids')} ids, 1 thread: "
              f"{peer_piper:.4f} s; ours {ours_run:.4f} s; ratio (peer / ours) {peer_piper / ours_run:.3f}")
        if piper:
            print(f"  against our streamed first chunk: ratio (peer whole sentence / our first chunk) "
                  f"{peer_piper / piper:.3f}")
    else:
        print("peer onnxruntime Python: did not run")
    for p in problems:
        print("missing: " + p)
    for n, r in enumerate(rounds):
        if "missing" in r:
            print(f"missing in round {n + 1}: {r['missing']}")


if __name__ == "__main__":
    main()
