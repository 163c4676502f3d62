"""What a player meets, typing to NPCs in a game run beside a fake game tree
(the mod's part played here: BRIDGE lines into kcd.log, turn files out), and
optionally in the terminal conversation, taken in turn by two engines that
run side by side: ours with the in-process model, and the peer, the same
engine asking llama.cpp's llama-server on the same GGUF, threads and sampling
through a recording proxy (so that the server gets exactly the messages the
engine sends and its own timings are read from its stream). Each step goes
to ours, then to the peer: the machine's load changes within minutes, and
each pair of figures is taken within one.

The game run's course, on one working folder per side:
- the engine's start-up, the first time (process start to "following the
  log."; the peer: llama-server started, its world prefix computed and its
  slot saved, then the engine started on it);
- an NPC met for the first time: begin, the written greeting, line 1 typed
  1.8 s after it (nothing waited for in between), then lines 2 to N; then
  the same conversation again, as many rounds as pairs are asked for (each
  round's line 2 is one pair; from round 2 on the sheet was read before in
  this run);
- the engine's start-up the second time, on the same folder (the peer:
  llama-server started again and its saved slot restored: the world only,
  as it keeps no sheet's head);
- the same NPC met before: the save's dump of her soul record with a
  remembered exchange, begin, the greeting, line 1 after 1.8 s as above;
- the NPC with a written greeting, line 1 with and without a look 4 s
  before the begin, typed 1.8 s after the greeting either way, each on a
  start from the state the first start left (the world only, so the sheet
  is computed afresh), pairs of the two taken in turn (guessing and the
  menu on, as by default);
- an NPC with no written greeting, looked at and begun some seconds later
  (guessing and the menu on), on a later start from the state the second
  start left, with the turn files it wrote in order.

Per line and side: the judge (the line's arrival to the engine's "judged"
note), the first words (the first turn file with text), the first sentence
(the engine's first whole sentence of the reply, as its log shows it), the
whole reply, the prefill (ours: the engine's own prompt seconds; the peer:
the server's prompt time), the judge's fresh tokens (the prompt less what
the cache held: the engine's note for ours, the server's count for the
peer) and the generation rate; every time from the line's arrival. The
ratios are medians of each line's peer/ours (ours/peer for the rate).
The rate is tokens a second of decoding: ours counts the tokens it
decoded over the reply's seconds; the server's own counts its decode steps,
which leave out the end-of-text token its completion count includes (the
peer's rate as the engine sees it, over the stream, counts that token too,
and so reads one token in N higher on a reply of N tokens).

usage: conversation.py CONFIG.json   (written by bench/npc_conversation/run)"""
import http.client
import http.server
import json
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "game_pipeline"))
import harness  # noqa: E402  (the game pipeline's fake game tree and log reading)

SOUL = harness.SOUL
SCENE = "hour=10.5 rain=0 in=false rch=0.5"
UNWRITTEN = "sw_havel"  # an NPC with no written greeting
LINES = [
    "Good morning. Who are you, and what brings you to this street?",
    "How do you get by from one day to the next?",
    "Have you any family left in town?",
    "Where would a stranger find a warm meal and a bed for the night?",
    "Is it safe to walk the road to the mines after dark?",
    "Who keeps order around here, and are they fair?",
    "What do people here say about the miners?",
    "If you could have one thing tomorrow, what would it be?",
]
# The save's dump of a soul met once before: one remembered exchange.
MET_BEFORE = [
    f"BRIDGE state npc={SOUL} met=1 rev=1 entries=2",
    f"BRIDGE memory npc={SOUL} 1/2 k=p t=100 s=Good morning. Who are you, and what brings you to this street?",
    f"BRIDGE memory npc={SOUL} 2/2 k=n t=101 s=I wash the town's linen by the river, and I am looking for someone "
    "who can write a letter for me.",
    f"BRIDGE memory npc={SOUL} end",
]
GREETING_PAUSE = 1.8  # seconds between the greeting and the first typed line
LOOK_LEAD = 4  # seconds between the look at the NPC with a written greeting and the begin
JUDGE_CACHED = re.compile(r"(\d+) of (\d+) tokens cached")
JUDGE_QUESTION = "(Answer this one question with a single word, YES or NO"
SENTENCE_END = re.compile(r"[.!?]+[\"')\]]*(\s|$)")
# The terminal's figures line, before and after it names the first sentence
# where there is no voice; each field is read on its own.
TERMINAL_FIGURES = re.compile(r"^    \[first (?:audio|sentence) ")
TERMINAL_FIELDS = {"whole_reply": re.compile(r"whole reply ([0-9.]+)s"),
                   "prefill": re.compile(r"prefill (\d+) tok in ([0-9.]+)s"),
                   "cached": re.compile(r"(\d+) of them cached"),
                   "out": re.compile(r"(\d+) tok out at ([0-9.]+) tok/s")}
SPOKEN = re.compile(r"^[^\s\[-][^>]*> ")
API_TIMING = re.compile(r"\[api: first word after ([0-9.]+)s, (\d+) tok in(?:, (\d+) of them cached by the server)?, "
                        r"(\d+) tok out in ([0-9.]+)s")


def peak_rss_reset(pid):
    try:
        with open(f"/proc/{pid}/clear_refs", "w") as f:
            f.write("5")
    except OSError:
        pass


def peak_rss_mb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return None


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def http_json(port, method, path, body=None, timeout=600):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    c.request(method, path, body=json.dumps(body) if body is not None else None,
              headers={"Content-Type": "application/json"})
    r = c.getresponse()
    data = r.read()
    if r.status != 200:
        raise harness.Missing(f"llama-server answered {method} {path} with {r.status}: {data[:200]!r}")
    return json.loads(data) if data else {}


class Proxy:
    """Forwards every request to the server and keeps, of each chat request,
    its messages and when its first token, its first sentence's end and its
    end came, with the server's own counts from its last chunk. The server
    behind it may change between requests (a restart)."""

    def __init__(self, upstream_port):
        self.records = []
        self.upstream = upstream_port
        proxy = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                self.forward(None)

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                self.forward(self.rfile.read(length))

            def forward(self, body):
                try:
                    self.relay(body)
                except (BrokenPipeError, ConnectionResetError):
                    # The engine hung up (a begin or a quit cut its call).
                    self.close_connection = True

            def relay(self, body):
                record = None
                if body is not None and self.path.endswith("/chat/completions"):
                    record = {"asked": time.time(), "messages": json.loads(body).get("messages", []), "text": ""}
                    proxy.records.append(record)
                up = http.client.HTTPConnection("127.0.0.1", proxy.upstream, timeout=600)
                headers = {k: v for k, v in self.headers.items() if k.lower() not in ("host", "content-length")}
                up.request(self.command, self.path, body=body, headers=headers)
                answer = up.getresponse()
                self.send_response(answer.status)
                for k, v in answer.getheaders():
                    if k.lower() not in ("transfer-encoding", "content-length", "connection"):
                        self.send_header(k, v)
                self.send_header("Transfer-Encoding", "chunked")
                self.send_header("Connection", "close")
                self.end_headers()
                pending = b""
                while True:
                    block = answer.read1(65536)
                    if not block:
                        break
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(block), block))
                    self.wfile.flush()
                    if record is not None:
                        pending += block
                        *events, pending = pending.split(b"\n")
                        for e in events:
                            proxy.take_event(record, e)
                self.wfile.write(b"0\r\n\r\n")
                self.wfile.flush()
                if record is not None:
                    record["done"] = time.time()
                up.close()
                self.close_connection = True

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    @staticmethod
    def take_event(record, raw):
        line = raw.decode("utf-8", "replace").strip()
        if not line.startswith("data:") or line == "data: [DONE]":
            return
        try:
            chunk = json.loads(line[5:])
        except ValueError:
            return
        for choice in chunk.get("choices") or []:
            piece = (choice.get("delta") or {}).get("content") or ""
            if piece:
                now = time.time()
                record.setdefault("first_token", now)
                record["text"] += piece
                if "first_sentence" not in record and SENTENCE_END.search(record["text"]):
                    record["first_sentence"] = now
        if chunk.get("timings"):
            record["timings"] = chunk["timings"]
        elif chunk.get("usage") and "timings" not in record:
            u = chunk["usage"]
            cached = (u.get("prompt_tokens_details") or {}).get("cached_tokens", 0)
            record["timings"] = {"predicted_n": u.get("completion_tokens", 0),
                                 "prompt_n": u.get("prompt_tokens", 0) - cached, "cache_n": cached}

    def stop(self):
        self.server.shutdown()


class PeerServer:
    """llama-server on the same GGUF and threads. Its start-up does the work
    ours does at its own: the model loaded and the world prefix computed,
    saved to its slot folder the first time and restored from it later."""

    def __init__(self, cfg, threads, world_prompt):
        self.cfg, self.threads, self.world_prompt = cfg, threads, world_prompt
        self.slots = os.path.join(cfg["work"], "llama-slots")
        os.makedirs(self.slots, exist_ok=True)
        self.proc = None
        self.port = None
        self.starts = 0

    def start(self):
        """Seconds from the launch to the world prefix in its cache."""
        self.starts += 1
        self.port = free_port()
        log = open(os.path.join(self.cfg["work"], f"llama-server-{self.starts}.txt"), "w")
        cmd = ["taskset", "-c", self.cfg["cores"], self.cfg["llama_server"], "-m", self.cfg["model"], "--host",
               "127.0.0.1", "--port", str(self.port), "-t", str(self.threads), "-tb", str(self.threads), "-c",
               str(self.cfg["context"]), "-np", "1", "--no-webui", "--no-repack", "--slot-save-path", self.slots]
        t0 = time.time()
        self.proc = subprocess.Popen(cmd, stdout=log, stderr=subprocess.STDOUT)
        end = time.monotonic() + 600
        while True:
            if self.proc.poll() is not None or time.monotonic() > end:
                self.stop()
                raise harness.Missing(f"llama-server did not start (see llama-server-{self.starts}.txt)")
            try:
                c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=5)
                c.request("GET", "/health")
                if c.getresponse().status == 200:
                    break
            except OSError:
                pass
            time.sleep(0.1)
        saved = os.path.exists(os.path.join(self.slots, "world.bin"))
        if saved:
            http_json(self.port, "POST", "/slots/0?action=restore", {"filename": "world.bin"})
        else:
            http_json(self.port, "POST", "/completion", {"prompt": self.world_prompt, "n_predict": 1,
                                                         "temperature": 0, "cache_prompt": True})
            http_json(self.port, "POST", "/slots/0?action=save", {"filename": "world.bin"})
        return {"seconds": time.time() - t0, "restored": saved}

    def stop(self):
        if self.proc is not None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=60)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(timeout=30)
            self.proc = None


def api_args(proxy):
    # The server's sampling as ours: top_k goes in the extra fields.
    return ["--api-url", f"http://127.0.0.1:{proxy.port}/v1", "--api-model", "local", "--api-extra",
            json.dumps({"top_k": 20})]


def cache_option(cfg):
    """The engine's option for its state-cache folder, where it has one."""
    out = subprocess.run([cfg["app"], "--help"], capture_output=True, text=True, timeout=60)
    for line in (out.stdout + out.stderr).splitlines():
        m = re.match(r"^\s+(--[a-z-]*cache[a-z-]*)[ =](DIR|FOLDER|PATH|DIRECTORY)\b", line)
        if m and "phrase" not in m.group(1):
            return m.group(1)
    return None


def sheet(cfg, soul):
    out = subprocess.run([cfg["app"], "--soul", soul, "--json", "--personas", cfg["personas"], "--world",
                          cfg["world"]], capture_output=True, check=True, timeout=120)
    return json.loads(out.stdout)


def world_prompt(cfg):
    """The chat template's start of every NPC's prompt: the system turn's
    text that two sheets share."""
    a, b = sheet(cfg, SOUL)["system"], sheet(cfg, UNWRITTEN)["system"]
    n = 0
    while n < min(len(a), len(b)) and a[n] == b[n]:
        n += 1
    return "<|im_start|>system\n" + a[:n]


def turn_text(body):
    """A turn file's words, without its leading tags; the tags that carry a
    text give its length before a colon ("@said 12:Good morning")."""
    rest = body.strip()
    while rest.startswith("@"):
        tag, _, after = rest.partition(" ")
        if tag in ("@said", "@lip", "@memory"):
            m = re.match(r"(?:\S+ )*?(\d+):", after)
            if not m:
                break
            rest = after[m.end() + int(m.group(1)):].lstrip()
        else:
            rest = after.lstrip()
    return rest


class Terminal:
    """The terminal conversation on stdin and stdout."""

    def __init__(self, cfg, backend, name, folder):
        self.cfg, self.backend, self.name, self.folder = cfg, backend, name, folder
        self.proc = None

    def start(self):
        """Seconds from the process start to its prompt."""
        self.lines = []
        self.cond = threading.Condition()
        cmd = ["taskset", "-c", self.cfg["cores"], self.cfg["app"], "--no-voice", "--world", self.cfg["world"]]
        t0 = time.time()
        self.proc = subprocess.Popen(cmd + self.backend, cwd=self.folder, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE,
                                     stderr=open(os.path.join(self.folder, "stderr.txt"), "a"))
        threading.Thread(target=self._read, daemon=True).start()
        at, _ = self.wait(0, lambda t: t == "you> ", 1800)
        return {"seconds": at - t0}

    def _read(self):
        pending = b""
        while True:
            block = os.read(self.proc.stdout.fileno(), 65536)
            if not block:
                break
            pending += block
            *done, pending = pending.split(b"\n")
            now = time.time()
            with self.cond:
                for d in done:
                    # The prompt "you> " stays in front of what follows it.
                    self.lines.append((now, d.decode("utf-8", "replace").replace("you> ", "")))
                if pending.endswith(b"you> "):
                    self.lines.append((now, "you> "))
                    pending = b""
                self.cond.notify_all()
        with self.cond:
            self.lines.append((time.time(), None))
            self.cond.notify_all()

    def wait(self, since, test, limit):
        end = time.monotonic() + limit
        with self.cond:
            while True:
                for at, text in self.lines[since:]:
                    if text is None:
                        raise harness.Missing("the terminal conversation ended")
                    if test(text):
                        return at, text
                if time.monotonic() > end:
                    raise harness.Missing("not within the time")
                self.cond.wait(0.5)

    def say(self, said):
        with self.cond:
            seen = len(self.lines)
        peak_rss_reset(self.proc.pid)
        # Stamped before it is written: the server may see the request
        # before this thread runs again.
        t0 = time.time()
        self.proc.stdin.write((said + "\n").encode())
        self.proc.stdin.flush()
        mark = {"t0": t0}
        try:
            first = self.wait(seen, lambda t: bool(SPOKEN.match(t)) or "[no reply" in t, 900)
            if "[no reply" in first[1]:
                mark["failed"] = first[1].strip()
            else:
                mark["sentence"] = first[0] - t0
                whole = self.wait(seen, lambda t: bool(TERMINAL_FIGURES.match(t)), 900)
                mark["whole"] = whole[0] - t0
                f = {k: p.search(whole[1]) for k, p in TERMINAL_FIELDS.items()}
                if f["prefill"]:
                    mark["prompt"], mark["prompt_seconds"] = int(f["prefill"].group(1)), float(f["prefill"].group(2))
                if f["cached"]:
                    mark["cached"] = int(f["cached"].group(1))
                if f["out"]:
                    mark["reply_tokens"], mark["rate"] = int(f["out"].group(1)), float(f["out"].group(2))
            mark["rss"] = peak_rss_mb(self.proc.pid)
            self.wait(seen, lambda t: t == "you> ", 900)
        except harness.Missing as e:
            mark["failed"] = str(e)
        mark["done"] = time.time()
        return mark

    def stop(self):
        if self.proc is not None:
            harness.quit_engine(self.proc)
            self.proc = None


class GameRun(harness.Game):
    """The game pipeline's fake game tree, with typed lines and no voice."""

    def __init__(self, cfg, work, backend, cache):
        super().__init__(cfg, work)
        self.backend = backend
        self.cache = cache
        self.guessing = False
        self.menu = False
        self.last = 0
        self.starts = 0

    def environment(self):
        env = dict(os.environ)
        env["HOME"] = os.path.join(self.work, "home")
        return env

    def command(self):
        return (["taskset", "-c", self.cfg["cores"], self.cfg["app"], "--game", "--no-knowledge", "--no-voice",
                 "--no-mic"] + ([] if self.menu else ["--no-menu"]) +
                (["--guessing"] if self.guessing else ["--no-guessing"]) +
                self.game_arguments() + (self.cache or []) + self.backend)

    def boot(self, guessing=False, menu=False):
        """Seconds from the process start to "following the log."."""
        self.guessing = guessing
        self.menu = menu
        # Each start writes its log afresh: an earlier start's is kept beside it.
        self.starts += 1
        if os.path.exists(self.log):
            os.replace(self.log, self.log[:-len(".txt")] + f"-{self.starts - 1}.txt")
        t0 = time.time()
        self.start()
        at, _ = self.wait("the engine's set-up", lambda: self.log_after(t0 - 0.01, r"^following the log\."), 1800)
        restored = self.log_after(t0 - 0.01, r"^world:\s")
        return {"seconds": at - t0, "world": restored[1] if restored else None}

    def turn_bodies_after(self, number):
        """(turn number, what the file holds) of the turn files after number, in order."""
        for n, path in sorted(self.turn_files().items()):
            if n <= number:
                continue
            try:
                with open(path, encoding="utf-8") as f:
                    yield n, f.read()
            except FileNotFoundError:
                continue

    def text_turns_after(self, number):
        """{turn number: text} of the turn files after number that hold text
        (a menu's rows are none)."""
        out = {}
        for n, raw in self.turn_bodies_after(number):
            body = "" if "@rows" in raw else turn_text(raw)
            if body:
                out[n] = body
        return out

    def played(self):
        turns = self.turn_files()
        if turns:
            self.last = max(turns)
            self.send(f"BRIDGE played turn={self.last}")

    def begin(self, soul, dump=(), generated=False, before_played=None):
        """Begin -> the greeting's first turn file; the whole greeting's
        figures where it is generated; before_played gives the turn files
        seen up to the greeting's end."""
        for line in dump:
            self.send(line)
        t0 = time.time()
        self.send(f"BRIDGE begin npc={soul} {SCENE}")
        mark = self.reply_marks(t0, whole=generated, greeting=True)
        if before_played is not None:
            mark["turns"] = before_played()
        self.played()
        return mark

    def say(self, said):
        peak_rss_reset(self.proc.pid)
        t0 = time.time()
        self.send("BRIDGE said " + said)
        mark = self.reply_marks(t0)
        mark["rss"] = peak_rss_mb(self.proc.pid)
        self.played()
        return mark

    def reply_marks(self, t0, whole=True, greeting=False):
        """From t0: the first turn file with text and, for a reply the model
        writes, the first whole sentence in the log, the judge's note and the
        reply's timing line."""
        mark = {"t0": t0}
        since = t0 - 0.01
        try:
            self.wait("the reply's first turn", lambda: self.text_turns_after(self.last) or None, 900)
            mark["words"] = time.time() - t0
            if whole:
                talking = [t for _, t in self.lines() if t.startswith("-- talking to ")]
                name = re.match(r"-- talking to (.*?) \(", talking[-1]).group(1) if talking else None
                try:
                    if name:
                        said = self.wait("the first sentence", lambda: self.log_after(since, "^" + re.escape(name) +
                                                                                      "> "),
                                          300 if greeting else 900)
                        mark["sentence"] = said[0] - t0
                    # A greeting guessed ahead is said at once, with no timing line of its own.
                    self.timing(mark, since, r"\[(prefill|api: first word after) ", 60 if greeting else 900)
                except harness.Missing:
                    if not greeting:
                        raise
            judged = self.log_after(since, r"^-- judged ")
            if judged and (mark.get("whole") is None or judged[0] <= t0 + mark["whole"]):
                mark["judge"] = max(judged[0] - t0, 0.0)
                mark["verdict"] = judged[1]
                cached = JUDGE_CACHED.search(judged[1])
                if cached:
                    mark["judge_cached"], mark["judge_prompt"] = int(cached.group(1)), int(cached.group(2))
                    mark["judge_fresh"] = mark["judge_prompt"] - mark["judge_cached"]
            time.sleep(0.5)  # the reply's last turn follows its timing line at once
        except harness.Missing as e:
            mark["failed"] = str(e)
        mark["done"] = time.time()
        return mark

    def timing(self, mark, since, pattern, limit):
        timing = self.wait("the reply's timing line", lambda: self.log_after(since, pattern), limit)
        mark["whole"] = timing[0] - mark["t0"]
        m = harness.PREFILL.search(timing[1])
        if m:
            mark["prompt"], mark["prompt_seconds"] = int(m.group(1)), float(m.group(2))
            mark["reply_tokens"] = int(m.group(3))
            if float(m.group(4)) > 0:
                mark["rate"] = int(m.group(3)) / float(m.group(4))
            cached = self.log_after(timing[0], harness.CACHED.pattern)
            mark["cached"] = int(harness.CACHED.search(cached[1]).group(1)) if cached else 0
        m = API_TIMING.search(timing[1])
        if m:
            mark["prompt"], mark["reply_tokens"] = int(m.group(2)), int(m.group(4))
            if m.group(3) is not None:
                mark["cached"] = int(m.group(3))
            if float(m.group(5)) > 0:
                mark["rate"] = int(m.group(4)) / float(m.group(5))

    def look(self, soul, lead):
        """A look at the NPC; returns lead seconds after it. Gives when it was sent."""
        looked = time.time() - 0.01
        self.send(f"BRIDGE look npc={soul} {SCENE}")
        self.wait("the look taken", lambda: self.log_after(looked, r"(looked at |the look at )"), 60)
        time.sleep(max(0.0, lead - (time.time() - looked)))
        return looked

    def notes_since(self, at):
        return [t for seen, t in self.lines() if seen >= at and re.search(
            r"(guessed|read in ahead|already cached|taken up \d+ times|tokens in the cache)", t)]

    def watch_turns(self, after):
        """Notes every turn file after the number as it appears or changes,
        as a mod reading them in order would meet them; stop() gives the list:
        each file's number and its text (the first 32 bytes, "@more " in front
        of an update) or "rows"."""
        seen, order, done = {}, [], threading.Event()

        def poll():
            while not done.is_set():
                for n, body in self.turn_bodies_after(after):
                    if seen.get(n) == body:
                        continue
                    seen[n] = body
                    if "@rows" in body:
                        order.append(f"{n} rows")
                    else:
                        more = "@more " if re.search(r"(^|\s)@more\s", body) else ""
                        order.append(f"{n} {more}{turn_text(body)[:32]}")
                done.wait(0.02)

        watcher = threading.Thread(target=poll, daemon=True)
        watcher.start()

        def stop():
            done.set()
            watcher.join()
            return order
        return stop

    def look_then_begin(self, soul, lead):
        """A look at the NPC, the begin lead seconds later; the turn files
        from the look on, in the order they were written."""
        stop_watch = self.watch_turns(max([self.last, *self.turn_files()]))
        looked = self.look(soul, lead)
        mark = self.begin(soul, generated=True, before_played=stop_watch)
        mark["held"] = [t for at, t in self.lines() if at >= mark["t0"] - 0.01 and "the loop was held" in t]
        mark["notes"] = self.notes_since(looked)
        return mark


def is_judge_request(record):
    messages = record.get("messages") or [{}]
    return JUDGE_QUESTION in str(messages[-1].get("content", ""))


def proxy_marks(records, mark):
    """The server's own figures for the line's reply request (the last chat
    request asked while the line was being answered) and for its judge."""
    asked = [r for r in records if mark["t0"] <= r["asked"] <= mark.get("done", float("inf"))]
    if not asked:
        return
    r = max(asked, key=lambda a: a["asked"])
    t = r.get("timings") or {}
    if t.get("prompt_ms") is not None:
        mark["prompt_seconds"] = t["prompt_ms"] / 1000
        mark["computed"] = t.get("prompt_n", 0)
    if t.get("predicted_per_second"):
        mark["server_rate"] = t["predicted_per_second"]
    judged = [a for a in asked if is_judge_request(a) and a.get("timings")]
    if judged:
        jt = judged[0]["timings"]
        mark["judge_fresh"] = jt.get("prompt_n")
        if jt.get("prompt_ms") is not None:
            mark["judge_prefill"] = jt["prompt_ms"] / 1000


def med(values):
    v = [x for x in values if x is not None]
    return statistics.median(v) if v else None


def fmt(v, width=7, digits=2):
    return f"{v:{width}.{digits}f}" if isinstance(v, float) else f"{v if v is not None else '-':>{width}}"


COLUMNS = (("judge", "judge", 6), ("words", "words", 6), ("sentence", "sentence", 8), ("whole", "whole", 6),
           ("prompt_seconds", "prefill", 7))
# (label, ours' key, the peer's key, whether higher is better)
STAGES = (("judge", "judge", "judge", False),
          ("the judge's fresh tokens", "judge_fresh", "judge_fresh", False),
          ("first words (first turn file with text)", "words", "words", False),
          ("first sentence (the whole of it)", "sentence", "sentence", False),
          ("first sentence after the judge", "after_judge", "after_judge", False),
          ("whole reply", "whole", "whole", False), ("prefill", "prompt_seconds", "prompt_seconds", False),
          ("generation rate, tok/s (peer: over the stream)", "rate", "rate", True),
          ("generation rate, tok/s (peer: the server's own)", "rate", "server_rate", True))


def share(m):
    return m["cached"] / m["prompt"] if m.get("prompt") and m.get("cached") is not None else None


def line_row(label, o, p):
    def side(m):
        return (" ".join(f"{fmt(m.get(k), w)}" for k, _, w in COLUMNS) +
                f" {fmt(m.get('reply_tokens'), 4)} {fmt(m.get('rate'), 6, 1)} {fmt(share(m), 6)}")
    print(f"{label:>14} {side(o)} | {side(p)} {fmt(p.get('server_rate'), 7, 1)}")
    for m, who in ((o, "ours"), (p, "peer")):
        if m.get("greeting") is not None:
            print(f"{'':15}{who}: begin -> the written greeting's turn file {m['greeting']:.2f} s")
        if "failed" in m:
            print(f"{'':15}{who}: {m['failed']}")
        if m.get("verdict"):
            print(f"{'':15}{who}: {m['verdict'][3:]}")


def line_header(title):
    print(f"\n{title}: ours (in-process) | peer (the same engine on llama-server); seconds from the line's arrival; "
          "words: the first words (the first turn file with text); sentence: the whole first sentence")
    cols = " ".join(f"{h:>{w}}" for _, h, w in COLUMNS)
    print(f"{'':>14} {cols} {'tok':>4} {'tok/s':>6} {'cache':>6} | {cols} {'tok':>4} {'tok/s':>6} {'cache':>6} "
          f"{'srv t/s':>7}")


def with_after_judge(marks):
    for m in marks:
        if m.get("sentence") is not None:
            m["after_judge"] = m["sentence"] - m.get("judge", 0.0)
    return marks


def summary(title, ours, peer):
    with_after_judge(ours)
    with_after_judge(peer)
    print(f"{title}, medians, and the median of each pair's ratio:")
    for label, ours_key, peer_key, higher_better in STAGES:
        o = [m.get(ours_key) for m in ours]
        p = [m.get(peer_key) for m in peer]
        if not any(o) and not any(p):
            continue
        pairs = [(a, b) for a, b in zip(o, p) if a and b]
        ratio = med([(a / b) if higher_better else (b / a) for a, b in pairs])
        what = "ours / peer" if higher_better else "peer / ours"
        print(f"  {label:42} ours {fmt(med(o))}  peer {fmt(med(p))}  ratio ({what}) {fmt(ratio, 6, 3)}"
              f"  ({len(pairs)} pairs)")


def startup_row(label, o, p):
    ratio = f"{p['seconds'] / o['seconds']:.3f}" if o.get("seconds") and p.get("seconds") else "-"
    print(f"  {label:34} ours {fmt(o.get('seconds'))} s  peer {fmt(p.get('seconds'))} s  ratio (peer / ours) {ratio}")
    for m, who in ((o, "ours"), (p, "peer")):
        if m.get("world"):
            print(f"    {who}: {m['world']}")
        if m.get("engine") is not None:
            print(f"    {who}: llama-server {m['server']:.2f} s{' (slot restored)' if m.get('restored') else ''}, "
                  f"then the engine {m['engine']:.2f} s")
        if "failed" in m:
            print(f"    {who}: {m['failed']}")


def game_course(cfg, threads, lines, problems):
    """The course above, ours and the peer in turn at every step."""
    option = cache_option(cfg)
    pairs = max(1, cfg.get("pairs", 3))
    peer_server = PeerServer(cfg, threads, world_prompt(cfg))
    proxy = Proxy(0)
    folders = {who: os.path.join(cfg["work"], f"game-{who}") for who in ("ours", "peer")}
    sides = {}
    for who, backend in (("ours", ["--gguf", cfg["model"]]), ("peer", api_args(proxy))):
        os.makedirs(folders[who])
        cache = [option, os.path.join(folders[who], "state-cache")] if option and who == "ours" else None
        sides[who] = GameRun(cfg, folders[who], backend, cache)
    print(f"\ngame run: the state-cache folder option: {option or 'none in --help (the engine keeps no such cache)'}")
    report = {"start": {}, "rounds": [], "again": {}, "before": {}, "looked": [], "unwritten": {}}

    def boot(who, guessing=False, menu=False):
        g = sides[who]
        if who == "ours":
            return g.boot(guessing, menu)
        s = peer_server.start()
        proxy.upstream = peer_server.port
        e = g.boot(guessing, menu)
        return {"seconds": s["seconds"] + e["seconds"], "server": s["seconds"], "engine": e["seconds"],
                "restored": s["restored"], "world": e["world"]}

    def step(who, action):
        try:
            mark = action(who)
        except harness.Missing as e:
            problems.append(f"game run, {who}: {e}")
            mark = {"failed": str(e), "t0": time.time()}
        if who == "peer" and "t0" in mark:
            proxy_marks(proxy.records, mark)
        return mark

    def stop_all():
        for who, g in sides.items():
            g.stop()
            g.proc = None
        peer_server.stop()

    def first_line(who):
        g = sides[who]
        greeting = g.begin(SOUL, dump=dump_for[who])
        time.sleep(GREETING_PAUSE)
        mark = g.say(lines[0])
        mark["greeting"] = greeting.get("words")
        return mark

    def snapshot(name):
        """The state-cache folder of each side as it is now, under a name."""
        kept = {}
        for who in sides:
            state = os.path.join(folders[who], "state-cache")
            kept[who] = os.path.join(cfg["work"], f"cache-{name}-{who}")
            if os.path.isdir(state):
                shutil.copytree(state, kept[who])
        return kept

    def from_snapshot(who, kept):
        state = os.path.join(folders[who], "state-cache")
        if os.path.isdir(kept[who]):
            shutil.rmtree(state, ignore_errors=True)
            shutil.copytree(kept[who], state)

    def leave_and_stop(who):
        sides[who].send("BRIDGE left")
        time.sleep(0.5)
        sides[who].stop()
        sides[who].proc = None
        if who == "peer":
            peer_server.stop()

    try:
        for who in sides:
            report["start"][who] = step(who, boot)
        after_first = snapshot("after-first")
        dump_for = {"ours": (), "peer": ()}
        for _ in range(pairs):
            this = {"first": {}, "lines": {"ours": [], "peer": []}}
            report["rounds"].append(this)
            for who in sides:
                this["first"][who] = step(who, first_line)
            for said in lines[1:]:
                for who in sides:
                    this["lines"][who].append(step(who, lambda w: sides[w].say(said)))
            for g in sides.values():
                g.send("BRIDGE left")
            time.sleep(1.0)
        stop_all()
        for who in sides:
            report["again"][who] = step(who, boot)
        dump_for = {"ours": MET_BEFORE, "peer": MET_BEFORE}
        for who in sides:
            report["before"][who] = step(who, first_line)
        for g in sides.values():
            g.send("BRIDGE left")
        time.sleep(1.0)
        stop_all()
        after_second = snapshot("after-second")
        # Line 1 of the NPC with a written greeting with and without a look,
        # each on a start from the world alone, in pairs that take the two in
        # turn (which goes first alternates), ours and the peer at each step.
        for n in range(pairs):
            for looked in ((True, False) if n % 2 == 0 else (False, True)):
                taken = {"look": looked}
                report["looked"].append(taken)
                for who in sides:
                    def round_(w, looked=looked):
                        from_snapshot(w, after_first)
                        started = boot(w, guessing=True, menu=True)
                        g = sides[w]
                        at = g.look(SOUL, LOOK_LEAD) if looked else time.time()
                        greeting = g.begin(SOUL)
                        time.sleep(GREETING_PAUSE)
                        mark = g.say(lines[0])
                        mark["greeting"] = greeting.get("words")
                        mark["start"] = started["seconds"]
                        mark["notes"] = g.notes_since(at)
                        mark["log_of_start"] = g.starts
                        return mark
                    taken[who] = step(who, round_)
                    leave_and_stop(who)
        # The NPC with no written greeting, on a later start, each round from
        # the state the second start left.
        for lead in cfg.get("look_leads", [4]):
            report["unwritten"][lead] = {}
            for who in sides:
                def round_(w, lead=lead):
                    from_snapshot(w, after_second)
                    started = boot(w, guessing=True, menu=True)
                    mark = sides[w].look_then_begin(UNWRITTEN, lead)
                    mark["start"] = started["seconds"]
                    return mark
                report["unwritten"][lead][who] = step(who, round_)
                leave_and_stop(who)
    finally:
        for g in sides.values():
            if g.proc is not None and g.proc.poll() is None:
                g.proc.kill()
        peer_server.stop()
        proxy.stop()
        with open(os.path.join(cfg["work"], "game-run.json"), "w") as f:
            json.dump({"lines": lines, "report": report}, f, indent=1, default=str)
    print_game(report, lines)


def print_notes(m, who):
    for note in m.get("notes", []) + m.get("held", []):
        print(f"    {who}: {note}")


def print_game(report, lines):
    print("\nthe engine's start-up to its prompt (\"following the log.\"):")
    startup_row("first start", report["start"].get("ours", {}), report["start"].get("peer", {}))
    startup_row("second start, same folder", report["again"].get("ours", {}), report["again"].get("peer", {}))
    rounds = report.get("rounds", [])
    line_header("game run")
    for r, this in enumerate(rounds, start=1):
        o, p = this["first"].get("ours", {}), this["first"].get("peer", {})
        line_row(f"{r}: line 1", o, p)
        for n, (lo, lp) in enumerate(zip(this["lines"]["ours"], this["lines"]["peer"]), start=2):
            line_row(f"{r}: line {n}", lo, lp)
    bo, bp = report["before"].get("ours", {}), report["before"].get("peer", {})
    line_row("line 1 (again)", bo, bp)
    print(f"  (line 1 typed {GREETING_PAUSE} s after the written greeting; rounds 1 to {len(rounds)}: {SOUL} begun "
          "anew in one run of the engine, met for the first time in round 1 on the engine's first start; again: met "
          "before, the save's record of one remembered exchange dumped before the begin, on the engine's second "
          "start)")

    def pick(part, index=None):
        out = {"ours": [], "peer": []}
        for this in rounds:
            for who in out:
                if part == "first":
                    out[who].append(this["first"].get(who, {}))
                else:
                    out[who].extend(this["lines"][who][index])
        return out["ours"], out["peer"]

    firsts = pick("first")
    second = pick("lines", slice(0, 1))
    later = pick("lines", slice(1, None))
    every = (firsts[0] + second[0] + later[0] + [bo], firsts[1] + second[1] + later[1] + [bp])
    for title, (ours_marks, peer_marks) in (
            ("line 1, an NPC met for the first time (round 1)", (firsts[0][:1], firsts[1][:1])),
            ("line 1, rounds 2 on (her sheet read before in this run)", (firsts[0][1:], firsts[1][1:])),
            ("line 1, the same NPC met before", ([bo], [bp])),
            (f"line 2 ({len(second[0])} rounds)", second),
            (f"lines 3-{len(lines)} ({len(rounds)} rounds)", later),
            ("every line of the game run", every)):
        if ours_marks or peer_marks:
            summary(title, ours_marks, peer_marks)
    print_looked(report.get("looked", []))
    print(f"\nbegin -> greeting of {UNWRITTEN} (no written greeting), guessing and the menu on, begun some seconds "
          "after a look, on a later start:")
    for lead, by in report["unwritten"].items():
        by = {**{"ours": {}, "peer": {}}, **by}
        for who in ("ours", "peer"):
            m = by.get(who, {})
            print(f"  look {lead} s ahead, {who}: first words {fmt(m.get('words'))} s, first sentence "
                  f"{fmt(m.get('sentence'))} s, whole {fmt(m.get('whole'))} s (start-up {fmt(m.get('start'))} s)"
                  f"{' ' + m['failed'] if 'failed' in m else ''}")
            if m.get("turns"):
                print(f"    {who}: the turn files in order: " + " | ".join(m["turns"]))
            print_notes(m, who)
        o, p = by.get("ours", {}).get("words"), by.get("peer", {}).get("words")
        if o and p:
            print(f"  look {lead} s ahead: first words ratio (peer / ours) {p / o:.3f}")


def print_looked(looked):
    if not looked:
        return
    print(f"\nline 1 of {SOUL} (a written greeting), typed {GREETING_PAUSE} s after the greeting, with a look "
          f"{LOOK_LEAD} s before the begin and without, each on a start from the world alone, guessing and the menu "
          "on; seconds from the line's arrival; judge fresh: the judge's prompt less what the cache held")
    print(f"  {'':14} {'judge':>6} {'fresh':>6} {'words':>6} {'sentence':>8} {'whole':>6}")
    for who in ("ours", "peer"):
        for n, taken in enumerate(looked):
            m = taken.get(who, {})
            label = f"{n // 2 + 1}: {'look' if taken['look'] else 'no look'}"
            print(f"  {who} {label:>9} {fmt(m.get('judge'), 6)} {fmt(m.get('judge_fresh'), 6)} "
                  f"{fmt(m.get('words'), 6)} {fmt(m.get('sentence'), 8)} {fmt(m.get('whole'), 6)}"
                  f"{' ' + m['failed'] if 'failed' in m else ''}")
            if m.get("verdict"):
                print(f"    {who}: {m['verdict'][3:]}")
            print_notes(m, who)
        # A pair is a look and a no-look next to each other in the order taken.
        pairs = []
        for k in range(len(looked) // 2):
            a, b = looked[2 * k], looked[2 * k + 1]
            look, none = (a, b) if a["look"] else (b, a)
            pairs.append((look.get(who, {}), none.get(who, {})))
        for key, what in (("judge", "the judge"), ("words", "first words"), ("whole", "the whole line")):
            diffs = [a.get(key) - b.get(key) for a, b in pairs if a.get(key) is not None and b.get(key) is not None]
            if diffs:
                print(f"  {who}: {what}, look less no look in each pair: " +
                      ", ".join(f"{d:+.2f} s" for d in diffs) +
                      f"; the look later in {sum(d > 0 for d in diffs)} of {len(diffs)}")


def terminal_course(cfg, threads, lines, problems):
    """The terminal: start-up, lines in turn, a second start-up."""
    peer_server = PeerServer(cfg, threads, world_prompt(cfg))
    proxy = Proxy(0)
    option = cache_option(cfg)
    sides = {}
    for who, backend in (("ours", ["--gguf", cfg["model"]]), ("peer", api_args(proxy))):
        folder = os.path.join(cfg["work"], f"terminal-{who}")
        os.makedirs(folder)
        if option and who == "ours":
            backend = [option, os.path.join(folder, "state-cache")] + backend
        sides[who] = Terminal(cfg, backend, who, folder)
    starts = {"first": {}, "second": {}}
    marks = {"ours": [], "peer": []}

    def boot(who):
        if who == "ours":
            return sides[who].start()
        s = peer_server.start()
        proxy.upstream = peer_server.port
        e = sides[who].start()
        return {"seconds": s["seconds"] + e["seconds"], "server": s["seconds"], "engine": e["seconds"],
                "restored": s["restored"]}
    try:
        for when in ("first", "second"):
            for who in sides:
                try:
                    starts[when][who] = boot(who)
                except harness.Missing as e:
                    problems.append(f"terminal, {who}: {e}")
                    starts[when][who] = {"failed": str(e)}
            if when == "first":
                for said in lines:
                    for who in sides:
                        if sides[who].proc is None:
                            continue
                        mark = sides[who].say(said)
                        if who == "peer":
                            proxy_marks(proxy.records, mark)
                        marks[who].append(mark)
            for s in sides.values():
                s.stop()
            peer_server.stop()
    finally:
        for s in sides.values():
            if s.proc is not None and s.proc.poll() is None:
                s.proc.kill()
        peer_server.stop()
        proxy.stop()
    print("\nterminal: start-up to its prompt (\"you> \", the world and the sheet prefilled):")
    startup_row("first start", starts["first"].get("ours", {}), starts["first"].get("peer", {}))
    startup_row("second start, same folder", starts["second"].get("ours", {}), starts["second"].get("peer", {}))
    line_header("terminal (no judge; the first sentence is the first line it prints)")
    for n, (o, p) in enumerate(zip(marks["ours"], marks["peer"]), start=1):
        line_row(f"line {n}", o, p)
    summary("line 1", marks["ours"][:1], marks["peer"][:1])
    if len(lines) > 1:
        summary(f"lines 2-{len(lines)}", marks["ours"][1:], marks["peer"][1:])


def main():
    with open(sys.argv[1]) as f:
        cfg = json.load(f)
    cfg["work"] = tempfile.mkdtemp(prefix="wexhollow-conversation-bench-")
    threads = (len(os.sched_getaffinity(0)) + 1) // 2  # as the engine takes them
    lines = LINES[:max(1, cfg.get("lines", 4))]
    print(f"npc conversation: {os.path.basename(cfg['model'])}, cores {cfg['cores']}, {threads} llama thread(s), "
          f"context {cfg['context']}, temperature 1.0, top_p 0.95, top_k 20; {len(lines)} typed lines; "
          f"load {loadavg()}; engine {cfg['app']}")
    problems = []
    courses = {"game run": game_course, "terminal": terminal_course}
    for where in cfg.get("where", ["game run"]):
        try:
            courses[where](cfg, threads, lines, problems)
        except harness.Missing as e:
            problems.append(f"{where}: {e}")
        print(f"load {loadavg()}")
        sys.stdout.flush()
    for p in problems:
        print("missing: " + p)
    if cfg.get("keep"):
        print(f"work folder kept: {cfg['work']}")
    else:
        shutil.rmtree(cfg["work"], ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--print":  # a kept run's game-run.json again
        with open(sys.argv[2]) as f:
            kept = json.load(f)
        print_game(kept["report"], kept["lines"])
    else:
        main()
