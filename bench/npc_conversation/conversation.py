"""Eight typed player lines as the player feels them, in the terminal
conversation and in a game run beside a fake game tree (the mod's part played
here: BRIDGE lines into kcd.log, turn files out), taken in turn by two engines
that run side by side: ours with the in-process model, and the peer, the same
engine asking llama.cpp's llama-server on the same GGUF, threads and sampling
through a recording proxy (so that the server gets exactly the messages the
engine sends and its own timings are read from its stream). Line 1 goes to
ours, then to the peer, then line 2 to ours, and so on: the machine's load
changes within minutes, and each pair of figures is taken within one.

Per line and side, each a stage of its own: the judge (the line's arrival to
the engine's "judged" note; game run only), the prefill (ours: the engine's
own prompt seconds; the peer: the server's prompt time), the first sentence
after the judge, the whole reply from the line's arrival, and the generation
rate (reply tokens over reply seconds as the engine measured them, on both
sides). The ratios are medians of each line's peer/ours (ours/peer for the
rate), lines 2-N (the first pays for what the peer's server meets fresh).

Then begin -> greeting with a guess running: guessing on, a look at the NPC
(the engine reads her sheet in, or makes her opening line, ahead), and the
begin sent while that work runs; seconds from the begin to the greeting's
turn file, for ours and the peer in turn.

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

LOOK = "BRIDGE look npc=sw_dorota hour=10.5 rain=0 in=false rch=0.5"

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "game_pipeline"))
import harness  # noqa: E402  (the game pipeline's fake game tree and log reading)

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
SENTENCE_END = re.compile(r"[.!?]+[\"')\]]*(\s|$)")
TERMINAL_TIMING = re.compile(r"\[first (?:audio|sentence) [0-9.-]+s, whole reply [0-9.]+s, prefill (\d+) tok in ([0-9.]+)s"
                             r"(?:, (\d+) of them cached)?, (\d+) tok out at ([0-9.]+) tok/s")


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


class Proxy:
    """Forwards every request to the server and keeps, of each chat request,
    its messages and when its first token, its first sentence's end and its
    end came, with the server's own counts from its last chunk."""

    def __init__(self, upstream_port):
        self.records = []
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
                record = None
                if body is not None and self.path.endswith("/chat/completions"):
                    record = {"asked": time.time(), "messages": json.loads(body).get("messages", []), "text": ""}
                    proxy.records.append(record)
                up = http.client.HTTPConnection("127.0.0.1", upstream_port, timeout=600)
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


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_server(cfg, threads):
    port = free_port()
    log = open(os.path.join(cfg["work"], "llama-server.txt"), "w")
    cmd = ["taskset", "-c", cfg["cores"], cfg["llama_server"], "-m", cfg["model"], "--host", "127.0.0.1", "--port",
           str(port), "-t", str(threads), "-tb", str(threads), "-c", str(cfg["context"]), "-np", "1", "--no-webui",
           "--no-repack"]
    proc = subprocess.Popen(cmd, stdout=log, stderr=subprocess.STDOUT)
    end = time.monotonic() + 600
    while time.monotonic() < end and proc.poll() is None:
        try:
            c = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
            c.request("GET", "/health")
            if c.getresponse().status == 200:
                return proc, port
        except OSError:
            pass
        time.sleep(0.2)
    proc.kill()
    raise harness.Missing("llama-server did not start (see llama-server.txt)")


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def api_args(proxy):
    # The server's sampling as ours: top_k goes in the extra fields.
    return ["--api-url", f"http://127.0.0.1:{proxy.port}/v1", "--api-model", "local", "--api-extra",
            json.dumps({"top_k": 20})]


class Terminal:
    """The terminal conversation on stdin and stdout."""

    def __init__(self, cfg, backend, name):
        self.lines = []
        self.cond = threading.Condition()
        cmd = ["taskset", "-c", cfg["cores"], cfg["app"], "--no-voice", "--world", cfg["world"]] + backend
        self.proc = subprocess.Popen(cmd, cwd=cfg["work"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=open(os.path.join(cfg["work"], f"terminal-{name}-stderr.txt"), "a"))
        threading.Thread(target=self._read, daemon=True).start()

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

    def prepare(self):
        self.wait(0, lambda t: t == "you> ", 1800)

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
            first = self.wait(seen, lambda t: "Adam> " in t or "[no reply" in t, 900)
            if "[no reply" in first[1]:
                mark["failed"] = first[1].strip()
            else:
                mark["first"] = first[0] - t0
                whole = self.wait(seen, lambda t: t.startswith(("    [first audio", "    [first sentence")), 900)
                mark["whole"] = whole[0] - t0
                m = TERMINAL_TIMING.search(whole[1])
                if m:
                    mark["prompt"], mark["prompt_seconds"] = int(m.group(1)), float(m.group(2))
                    if m.group(3) is not None:
                        mark["cached"] = int(m.group(3))
                    mark["reply_tokens"], mark["rate"] = int(m.group(4)), float(m.group(5))
            mark["rss"] = peak_rss_mb(self.proc.pid)
            self.wait(seen, lambda t: t == "you> ", 900)
        except harness.Missing as e:
            mark["failed"] = str(e)
        mark["done"] = time.time()
        return mark

    def stop(self):
        harness.quit_engine(self.proc)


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


API_TIMING = re.compile(r"\[api: first word after ([0-9.]+)s, (\d+) tok in(?:, (\d+) of them cached by the server)?, "
                        r"(\d+) tok out in ([0-9.]+)s")


class GameRun(harness.Game):
    """The game pipeline's fake game tree, with typed lines and no voice."""

    def __init__(self, cfg, work, backend, guessing=False):
        super().__init__(cfg, work)
        self.backend = backend
        self.guessing = guessing
        self.last = 0

    def environment(self):
        env = dict(os.environ)
        env["HOME"] = os.path.join(self.work, "home")
        return env

    def command(self):
        return (["taskset", "-c", self.cfg["cores"], self.cfg["app"], "--game", "--no-knowledge", "--no-voice",
                 "--no-mic", "--no-menu"] + ([] if self.guessing else ["--no-guessing"]) + self.game_arguments() +
                self.backend)

    def text_turn_after(self, number):
        for n, path in sorted(self.turn_files().items()):
            if n <= number:
                continue
            try:
                with open(path, encoding="utf-8") as f:
                    body = turn_text(f.read())
            except FileNotFoundError:
                continue
            if body:
                return n
        return None

    def set_up(self):
        self.wait("the engine's set-up", lambda: self.log_after(0, r"^following the log\."), 1800)

    def prepare(self):
        self.set_up()
        started = time.time() - 0.01
        self.send(harness.BEGIN)
        opening = self.wait("the opening's turn file", lambda: self.text_turn_after(0), 900)
        self.send(f"BRIDGE played turn={opening}")
        self.last = max(self.turn_files())
        if "--gguf" in self.backend:  # a server is sent nothing ahead
            self.wait("the sheet read in", lambda: self.log_after(started, r"'s sheet is read in"), 900)

    def say(self, said):
        time.sleep(1.0)
        peak_rss_reset(self.proc.pid)
        t0 = time.time()
        self.send("BRIDGE said " + said)
        mark = {"t0": t0}
        try:
            self.wait("the reply's first turn", lambda: self.text_turn_after(self.last), 900)
            first_at = time.time()
            mark["first"] = first_at - t0
            timing = self.wait("the reply's timing line",
                               lambda: self.log_after(t0 - 0.01, r"\[(prefill|api: first word after) "), 900)
            mark["whole"] = timing[0] - t0
            judged = self.log_after(t0 - 0.01, r"^-- judged ")
            if judged and judged[0] <= timing[0]:
                mark["judge"] = max(judged[0] - t0, 0.0)
                mark["verdict"] = judged[1]
            mark["after_judge"] = first_at - (t0 + mark.get("judge", 0.0))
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
            time.sleep(0.5)  # the reply's last turn follows its timing line at once
            self.last = max(self.turn_files())
            self.send(f"BRIDGE played turn={self.last}")
        except harness.Missing as e:
            mark["failed"] = str(e)
        mark["rss"] = peak_rss_mb(self.proc.pid)
        mark["done"] = time.time()
        return mark

    def greeting_with_a_guess(self):
        """Seconds from a begin, sent while the look's work runs, to the
        greeting's turn file; the loop's held notes of that span."""
        self.set_up()
        looked = time.time() - 0.01
        self.send(LOOK)
        self.wait("the look taken", lambda: self.log_after(looked, r"(looked at |the look at )"), 60)
        time.sleep(4.0)  # past the look's delay, into the work it starts
        begun = self.log_after(looked, r"(opening line is guessed ahead|only their sheet is read in ahead)")
        busy = begun is not None and self.log_after(looked, r"(sheet is read in$|opening line ahead, )") is None
        t0 = time.time()
        self.send(harness.BEGIN)
        mark = {"t0": t0, "busy": busy}
        try:
            self.wait("the greeting's turn file", lambda: self.text_turn_after(0), 900)
            mark["greeting"] = time.time() - t0
        except harness.Missing as e:
            mark["failed"] = str(e)
        time.sleep(0.5)
        mark["held"] = [t for at, t in self.lines() if at >= t0 - 0.01 and "the loop was held" in t]
        return mark


def proxy_marks(records, mark):
    """The server's own figures for the line's reply request: the last chat
    request asked while the line was being answered."""
    asked = [r for r in records if mark["t0"] <= r["asked"] <= mark.get("done", float("inf"))]
    if not asked:
        return
    r = max(asked, key=lambda a: a["asked"])
    t = r.get("timings") or {}
    if "first_sentence" in r:
        mark["server_first_sentence"] = r["first_sentence"] - r["asked"]
    if t.get("prompt_ms") is not None:
        mark["prompt_seconds"] = t["prompt_ms"] / 1000
        mark["computed"] = t.get("prompt_n", 0)
    if t.get("predicted_ms"):
        mark["server_rate"] = t["predicted_n"] / (t["predicted_ms"] / 1000)


def med(values):
    v = [x for x in values if x is not None]
    return statistics.median(v) if v else None


def fmt(v, width=7, digits=2):
    return f"{v:{width}.{digits}f}" if isinstance(v, float) else f"{v if v is not None else '-':>{width}}"


STAGES = (("judge", "judge", False), ("prefill", "prompt_seconds", False), ("first sentence after the judge",
          "after_judge", False), ("first sentence from the line", "first", False), ("whole reply", "whole", False),
          ("generation rate, tok/s", "rate", True))


def report(where, ours, peer):
    print(f"\n{where}: ours (in-process) | peer (the same engine on llama-server), line by line in turn; "
          "1st is the first sentence after the judge")
    print(f"{'line':>4} {'judge':>6} {'prefill':>7} {'1st':>6} {'whole':>6} {'tok':>4} {'tok/s':>6} {'cache':>6} | "
          f"{'judge':>6} {'prefill':>7} {'1st':>6} {'whole':>6} {'tok':>4} {'tok/s':>6} {'srv t/s':>7} {'cache':>6}")

    def share(m):
        return m["cached"] / m["prompt"] if m.get("prompt") and m.get("cached") is not None else None
    for n in range(max(len(ours), len(peer))):
        o = ours[n] if n < len(ours) else {}
        p = peer[n] if n < len(peer) else {}
        print(f"{n + 1:>4} {fmt(o.get('judge'), 6)} {fmt(o.get('prompt_seconds'))} {fmt(o.get('after_judge'), 6)} "
              f"{fmt(o.get('whole'), 6)} {fmt(o.get('reply_tokens'), 4)} {fmt(o.get('rate'), 6, 1)} "
              f"{fmt(share(o), 6)} | {fmt(p.get('judge'), 6)} {fmt(p.get('prompt_seconds'))} "
              f"{fmt(p.get('after_judge'), 6)} {fmt(p.get('whole'), 6)} {fmt(p.get('reply_tokens'), 4)} "
              f"{fmt(p.get('rate'), 6, 1)} {fmt(p.get('server_rate'), 7, 1)} {fmt(share(p), 6)}")
        for m, who in ((o, "ours"), (p, "peer")):
            if "failed" in m:
                print(f"     {who}: {m['failed']}")
            if m.get("verdict"):
                print(f"     {who}: {m['verdict'][3:]}")
    print(f"medians of lines 2-{max(len(ours), len(peer))}, and the median of each line's ratio:")
    for label, key, higher_better in STAGES:
        o = [m.get(key) for m in ours[1:]]
        p = [m.get(key) for m in peer[1:]]
        pairs = [(a, b) for a, b in zip(o, p) if a and b]
        ratio = med([(a / b) if higher_better else (b / a) for a, b in pairs])
        what = "ours / peer" if higher_better else "peer / ours"
        print(f"  {label:32} ours {fmt(med(o))}  peer {fmt(med(p))}  ratio ({what}) {fmt(ratio, 6, 3)}"
              f"  ({len(pairs)} pairs)")


def in_turn(cfg, threads, make, lines, problems):
    """Both sides alive at once; each line goes to ours, then to the peer."""
    server, port = start_server(cfg, threads)
    proxy = Proxy(port)
    sides = {}
    try:
        for who, backend in (("ours", ["--gguf", cfg["model"]]), ("peer", api_args(proxy))):
            try:
                sides[who] = make(backend, who)
                sides[who].prepare()
            except harness.Missing as e:
                problems.append(f"{who}: {e}")
                sides.pop(who, None)
        marks = {"ours": [], "peer": []}
        for said in lines:
            for who in ("ours", "peer"):
                if who not in sides:
                    continue
                mark = sides[who].say(said)
                if who == "peer":
                    proxy_marks(proxy.records, mark)
                marks[who].append(mark)
            if any("failed" in m[-1] for m in marks.values() if m):
                break
        return marks["ours"], marks["peer"]
    finally:
        for side in sides.values():
            side.stop()
        proxy.stop()
        server.terminate()
        server.wait(timeout=60)


def greetings(cfg, threads, rounds, problems):
    """Begin -> greeting with a guess running, ours and the peer in turn."""
    server, port = start_server(cfg, threads)
    proxy = Proxy(port)
    out = {"ours": [], "peer": []}
    try:
        for _ in range(rounds):
            for who, backend in (("ours", ["--gguf", cfg["model"]]), ("peer", api_args(proxy))):
                g = game(cfg, backend, guessing=True)
                try:
                    out[who].append(g.greeting_with_a_guess())
                except harness.Missing as e:
                    problems.append(f"greeting, {who}: {e}")
                finally:
                    g.stop()
    finally:
        proxy.stop()
        server.terminate()
        server.wait(timeout=60)
    print("\nbegin -> greeting with a guess running (guessing on; begin sent 4 s after a look at the NPC):")
    for who, marks in out.items():
        for m in marks:
            state = "work ahead still running at the begin" if m.get("busy") else "no work ahead running"
            print(f"  {who}: {fmt(m.get('greeting'))} s ({state}){' ' + m['failed'] if 'failed' in m else ''}")
            for held in m.get("held", []):
                print(f"    {held}")
    o, p = med([m.get("greeting") for m in out["ours"]]), med([m.get("greeting") for m in out["peer"]])
    print(f"  median ours {fmt(o)} s, peer {fmt(p)} s" + (f", ratio (peer / ours) {p / o:.3f}" if o and p else ""))


def main():
    with open(sys.argv[1]) as f:
        cfg = json.load(f)
    cfg["work"] = tempfile.mkdtemp(prefix="wexhollow-conversation-bench-")
    threads = (len(os.sched_getaffinity(0)) + 1) // 2  # as the engine takes them
    lines = LINES[:cfg.get("lines", len(LINES))]
    print(f"npc conversation: {os.path.basename(cfg['model'])}, cores {cfg['cores']}, {threads} llama thread(s), "
          f"context {cfg['context']}, temperature 1.0, top_p 0.95, top_k 20; {len(lines)} typed lines; "
          f"load {loadavg()}")
    problems = []
    makers = {"terminal": lambda backend, who: Terminal(cfg, backend, who),
              "game run": lambda backend, who: game(cfg, backend)}
    for where in cfg.get("where", ["terminal", "game run"]):
        found = []
        try:
            report(where, *in_turn(cfg, threads, makers[where], lines, found))
        except harness.Missing as e:
            found.append(str(e))
        problems += [f"{where}, {p}" for p in found]
        print(f"load {loadavg()}")
        sys.stdout.flush()
    if cfg.get("greeting_rounds", 1) > 0:
        greetings(cfg, threads, cfg.get("greeting_rounds", 1), problems)
        print(f"load {loadavg()}")
    for p in problems:
        print("missing: " + p)
    if cfg.get("keep"):
        print(f"work folder kept: {cfg['work']}")
    else:
        shutil.rmtree(cfg["work"], ignore_errors=True)


def game(cfg, backend, guessing=False):
    folder = tempfile.mkdtemp(prefix="game-", dir=cfg["work"])
    g = GameRun(cfg, folder, backend, guessing)
    g.start()
    return g


if __name__ == "__main__":
    main()
