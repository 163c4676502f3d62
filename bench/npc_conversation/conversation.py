"""Eight typed player lines as the player feels them, once in the terminal
conversation and once in a game run beside a fake game tree (the mod's part
played here: BRIDGE lines into kcd.log, turn files out), each first with the
in-process model and then, as the peer, with llama.cpp's llama-server on the
same GGUF, threads and sampling. The peer runs are the same engine asking the
server through a recording proxy, so that the server gets exactly the messages
the engine sends and its own timings are read from its stream.

Per line: seconds from the line's end (written to the engine) to the first
sentence (terminal output, or the first new turn file with text) and to the
whole reply, the reply's tokens, the share of the prompt served from the
prefix cache, and the engine's peak RSS; for the peer also the server's first
streamed token, the end of its first sentence and its whole reply.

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
TERMINAL_TIMING = re.compile(r"\[first audio [0-9.-]+s, whole reply [0-9.]+s, prefill (\d+) tok in [0-9.]+s"
                             r"(?:, (\d+) of them cached)?, (\d+) tok out")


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


def api_args(proxy):
    # The server's sampling as ours: top_k goes in the extra fields.
    return ["--api-url", f"http://127.0.0.1:{proxy.port}/v1", "--api-model", "local", "--api-extra",
            json.dumps({"top_k": 20})]


class Terminal:
    """The terminal conversation on stdin and stdout."""

    def __init__(self, cfg, backend):
        self.lines = []
        self.cond = threading.Condition()
        cmd = ["taskset", "-c", cfg["cores"], cfg["app"], "--no-voice", "--world", cfg["world"]] + backend
        self.proc = subprocess.Popen(cmd, cwd=cfg["work"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=open(os.path.join(cfg["work"], "terminal-stderr.txt"), "a"))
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

    def converse(self):
        out = []
        seen = 0
        self.wait(0, lambda t: t == "you> ", 1800)
        for said in LINES:
            with self.cond:
                seen = len(self.lines)
            peak_rss_reset(self.proc.pid)
            # Stamped before it is written: the server may see the request
            # before this thread runs again.
            t0 = time.time()
            self.proc.stdin.write((said + "\n").encode())
            self.proc.stdin.flush()
            mark = {"t0": t0}
            out.append(mark)
            try:
                first = self.wait(seen, lambda t: "Adam> " in t or "[no reply" in t, 900)
                if "[no reply" in first[1]:
                    mark["failed"] = first[1].strip()
                else:
                    mark["first"] = first[0] - t0
                    whole = self.wait(seen, lambda t: t.startswith("    [first audio"), 900)
                    mark["whole"] = whole[0] - t0
                    m = TERMINAL_TIMING.search(whole[1])
                    if m:
                        mark["prompt"], mark["reply_tokens"] = int(m.group(1)), int(m.group(3))
                        if m.group(2) is not None:
                            mark["cached"] = int(m.group(2))
                mark["rss"] = peak_rss_mb(self.proc.pid)
                self.wait(seen, lambda t: t == "you> ", 900)
            except harness.Missing as e:
                mark["failed"] = str(e)
                break
        return out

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


class GameRun(harness.Game):
    """The game pipeline's fake game tree, with typed lines and no voice."""

    def __init__(self, cfg, work, backend):
        super().__init__(cfg, work)
        self.backend = backend

    def environment(self):
        env = dict(os.environ)
        env["HOME"] = os.path.join(self.work, "home")
        return env

    def command(self):
        return ["taskset", "-c", self.cfg["cores"], self.cfg["app"], "--game", "--no-knowledge", "--no-voice",
                "--no-mic", "--no-menu", "--no-guessing"] + self.game_arguments() + self.backend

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

    def converse(self):
        self.wait("the engine's set-up", lambda: self.log_after(0, r"^following the log\."), 1800)
        started = time.time() - 0.01
        self.send(harness.BEGIN)
        opening = self.wait("the opening's turn file", lambda: self.text_turn_after(0), 900)
        self.send(f"BRIDGE played turn={opening}")
        last = max(self.turn_files())
        if "--gguf" in self.backend:  # a server is sent nothing ahead
            self.wait("the sheet read in", lambda: self.log_after(started, r"'s sheet is read in"), 900)
        out = []
        for said in LINES:
            time.sleep(1.0)
            peak_rss_reset(self.proc.pid)
            t0 = time.time()
            self.send("BRIDGE said " + said)
            mark = {"t0": t0}
            try:
                first = self.wait("the reply's first turn", lambda: self.text_turn_after(last), 900)
                mark["first"] = time.time() - t0
                timing = self.wait("the reply's timing line",
                                   lambda: self.log_after(t0 - 0.01, r"\[(prefill|api: first word after) "), 900)
                mark["whole"] = timing[0] - t0
                m = harness.PREFILL.search(timing[1])
                if m:
                    mark["prompt"], mark["reply_tokens"] = int(m.group(1)), int(m.group(3))
                    cached = self.log_after(timing[0], harness.CACHED.pattern)
                    mark["cached"] = int(harness.CACHED.search(cached[1]).group(1)) if cached else 0
                time.sleep(0.5)  # the reply's last turn follows its timing line at once
                last = max(self.turn_files())
                self.send(f"BRIDGE played turn={last}")
            except harness.Missing as e:
                mark["failed"] = str(e)
            mark["rss"] = peak_rss_mb(self.proc.pid)
            out.append(mark)
            if "failed" in mark:
                break
        return out


def peer_marks(records, marks, server_pid, rss):
    """The proxy's records of each line's reply request: the last chat request
    asked after the line was written."""
    for n, mark in enumerate(marks):
        end = marks[n + 1]["t0"] if n + 1 < len(marks) else float("inf")
        asked = [r for r in records if mark["t0"] <= r["asked"] < end]
        if not asked:
            continue
        # The reply, not the yes/no judge before it.
        r = max(asked, key=lambda a: len(a["text"]))
        t = r.get("timings") or {}
        for key, at in (("peer_first_token", "first_token"), ("peer_first_sentence", "first_sentence"),
                        ("peer_whole", "done")):
            if at in r:
                mark[key] = r[at] - r["asked"]
        if "predicted_n" in t:
            mark["peer_tokens"] = t["predicted_n"]
            mark["peer_prompt"] = t.get("prompt_n", 0) + t.get("cache_n", 0)
            mark["peer_cached"] = t.get("cache_n", 0)
            if t.get("predicted_ms"):
                mark["peer_rate"] = t["predicted_n"] / (t["predicted_ms"] / 1000)
        mark["server_rss"] = rss


def med(marks, key):
    # The first line is left out: the engine warms the world and the sheet
    # before it, the server meets them with it.
    v = [m[key] for m in marks[1:] if m.get(key) is not None]
    return statistics.median(v) if v else None


def fmt(v, width=7, digits=2):
    return f"{v:{width}.{digits}f}" if isinstance(v, float) else f"{v if v is not None else '-':>{width}}"


def share(m, prompt, cached):
    return m[cached] / m[prompt] if m.get(prompt) and m.get(cached) is not None else None


def report(where, ours, peer):
    print(f"\n{where}: ours (in-process) | peer (the same engine on llama-server; server's own figures)")
    print(f"{'line':>4} {'first':>7} {'whole':>7} {'tok':>5} {'cache':>6} {'RSS MB':>7} | "
          f"{'first':>7} {'whole':>7} {'tok':>5} {'cache':>6} {'1st tok':>7} {'1st snt':>7} {'srv whole':>9}")
    for n in range(len(LINES)):
        o = ours[n] if n < len(ours) else {}
        p = peer[n] if n < len(peer) else {}
        print(f"{n + 1:>4} {fmt(o.get('first'))} {fmt(o.get('whole'))} {fmt(o.get('reply_tokens'), 5)} "
              f"{fmt(share(o, 'prompt', 'cached'), 6)} {fmt(o.get('rss'), 7, 0)} | "
              f"{fmt(p.get('first'))} {fmt(p.get('whole'))} {fmt(p.get('peer_tokens'), 5)} "
              f"{fmt(share(p, 'peer_prompt', 'peer_cached'), 6)} {fmt(p.get('peer_first_token'))} "
              f"{fmt(p.get('peer_first_sentence'))} {fmt(p.get('peer_whole'), 9)}")
        for m, who in ((o, "ours"), (p, "peer")):
            if "failed" in m:
                print(f"     {who}: {m['failed']}")

    def rate(marks, tokens, seconds):
        v = [m[tokens] / m[seconds] for m in marks[1:] if m.get(tokens) and m.get(seconds)]
        return statistics.median(v) if v else None
    first_o, first_p = med(ours, "first"), med(peer, "first")
    first_server = med(peer, "peer_first_sentence")
    rate_o, rate_p = rate(ours, "reply_tokens", "whole"), rate(peer, "peer_tokens", "peer_whole")
    print(f"medians of lines 2-{len(LINES)}: first sentence ours {fmt(first_o)} s, peer through the engine {fmt(first_p)} s, "
          f"peer at the server {fmt(first_server)} s; reply tokens per second (whole reply) ours {fmt(rate_o)}, "
          f"peer {fmt(rate_p)}; peak RSS ours {fmt(med(ours, 'rss'), 0, 0)} MB, "
          f"server {fmt(med(peer, 'server_rss'), 0, 0)} MB")
    if first_o and first_p:
        print(f"  first sentence, ratio (peer through the engine / ours): {first_p / first_o:.3f}")
    if first_o and first_server:
        print(f"  first sentence, ratio (peer at the server / ours): {first_server / first_o:.3f}")
    if rate_o and rate_p:
        print(f"  reply tokens per second, ratio (ours / peer): {rate_o / rate_p:.3f}")


def run_both(cfg, threads, make, problems):
    """Ours, then the peer: make(backend) gives an object with converse() and
    stop(); what is missing goes to problems, and the other side still runs."""
    def converse(backend, who):
        try:
            run = make(backend)
        except harness.Missing as e:
            problems.append(f"{who}: {e}")
            return []
        try:
            return run.converse()
        except harness.Missing as e:
            problems.append(f"{who}: {e}")
            return []
        finally:
            run.stop()
    ours = converse(["--gguf", cfg["model"]], "ours")
    server, port = start_server(cfg, threads)
    proxy = Proxy(port)
    try:
        peer = converse(api_args(proxy), "peer")
        peer_marks(proxy.records, peer, server.pid, peak_rss_mb(server.pid))
    finally:
        proxy.stop()
        server.terminate()
        server.wait(timeout=60)
    return ours, peer


def main():
    with open(sys.argv[1]) as f:
        cfg = json.load(f)
    cfg["work"] = tempfile.mkdtemp(prefix="wexhollow-conversation-bench-")
    threads = (len(os.sched_getaffinity(0)) + 1) // 2  # as the engine takes them
    print(f"npc conversation: {os.path.basename(cfg['model'])}, cores {cfg['cores']}, {threads} thread(s), "
          f"context {cfg['context']}, temperature 1.0, top_p 0.95, top_k 20; {len(LINES)} typed lines")
    problems = []
    results = {}
    for where, make in (("terminal", lambda backend: Terminal(cfg, backend)),
                        ("game run", lambda backend: game(cfg, backend))):
        found = []
        try:
            results[where] = run_both(cfg, threads, make, found)
        except harness.Missing as e:
            found.append(str(e))
        problems += [f"{where}, {p}" for p in found]
        if where in results:
            report(where, *results[where])
        sys.stdout.flush()
    for p in problems:
        print("missing: " + p)
    if cfg.get("keep"):
        print(f"work folder kept: {cfg['work']}")
    else:
        shutil.rmtree(cfg["work"], ignore_errors=True)


def game(cfg, backend):
    folder = tempfile.mkdtemp(prefix="game-", dir=cfg["work"])
    g = GameRun(cfg, folder, backend)
    g.start()
    return g


if __name__ == "__main__":
    main()
