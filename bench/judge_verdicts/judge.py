"""The yes/no judge of free-form lines on the 1.5B chat model, in process and
through llama.cpp's llama-server on the same GGUF: the engine's `--serve`
judge route, asked about each line of lines.py once before the NPC has spoken
its offer and once after, both sides in turn line by line. Given two engine
builds (two forms of the judge's prompt), each gets both sides, and every
line goes to all four in turn. Per class of line
it prints how many the text reading and the probability reading judge a yes
(and the probability reading a no), the share's range, the accuracy of each
reading (an agreement must be a yes, every other line must not), and the
judge's seconds per line on each side with their ratio.

usage: judge.py CONFIG.json   (written by bench/judge_verdicts/run)"""
import http.client
import json
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lines import CLASSES, LINES  # noqa: E402

ASKED_BACK = "Is something the matter?"


class Missing(Exception):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def wait_for(test, limit, what):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if test():
            return
        time.sleep(0.2)
    raise Missing(what + " did not come within %ds" % limit)


def start(cmd, log_path):
    log = open(log_path, "w")
    return subprocess.Popen(cmd, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(timeout=30)


def serving(proc, log_path):
    if proc.poll() is not None:
        raise Missing("%s ended (see %s)" % (os.path.basename(log_path), log_path))
    with open(log_path, encoding="utf-8", errors="replace") as f:
        return "serving:" in f.read()


def healthy(port):
    try:
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
        c.request("GET", "/health")
        return c.getresponse().status == 200
    except OSError:
        return False


def judge(port, messages, question):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=600)
    c.request("POST", "/api/judge", body=json.dumps({"messages": messages, "question": question}),
              headers={"Content-Type": "application/json"})
    r = c.getresponse()
    body = r.read()
    if r.status != 200:
        raise Missing("the judge answered %d: %s" % (r.status, body[:200]))
    return json.loads(body)


def text_verdict(reply):
    """The engine's reading of the reply's words alone."""
    words = re.findall(r"[A-Za-z]+", reply.lower())
    if words and words[0] in ("yes", "yeah", "aye", "ay"):
        return "yes"
    if words and words[0] in ("no", "nope", "nay"):
        return "no"
    yes = any(w in ("yes", "aye") for w in words)
    no = any(w in ("no", "nay") for w in words)
    return "yes" if yes and not no else "no" if no and not yes else "unclear"


def sheet(cfg, soul):
    out = subprocess.run([cfg["app"], "--soul", soul, "--json", "--personas", cfg["personas"], "--world",
                          cfg["world"]], capture_output=True, check=True, timeout=120)
    return json.loads(out.stdout)


def contexts(s):
    """The messages before the offer and after it, the player's line last."""
    system = [{"role": "system", "content": s["system"]}]
    greeting = [{"role": "assistant", "content": s["greeting"]}] if s["greeting"] else []
    offered = greeting + [{"role": "user", "content": ASKED_BACK},
                          {"role": "assistant", "content": s["quest"]["offer"]}]
    return {"before": system + greeting, "after": system + offered}


def main():
    # Stopped from outside, the servers are stopped too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    with open(sys.argv[1]) as f:
        cfg = json.load(f)
    per_class = cfg["per_class"]
    work = tempfile.mkdtemp(prefix="judge-verdicts-")
    # [label, engine]: one build, or two to set their judges side by side.
    apps = cfg.get("apps") or [["", cfg["app"]]]
    print("judge_verdicts: %s, cores %s, %s lines a class and errand, load %s; %s" %
          (os.path.basename(cfg["model"]), cfg["cores"], per_class or "all", loadavg(),
           ", ".join("engine %s%s" % (label + " " if label else "", app) for label, app in apps)))
    sheets = {soul: sheet(cfg, soul) for soul in LINES}
    threads = str(max(1, (len(cfg["cores_list"]) + 1) // 2))
    llama_port = free_port()
    llama = start(["taskset", "-c", cfg["cores"], cfg["llama_server"], "-m", cfg["model"], "--host", "127.0.0.1",
                   "--port", str(llama_port), "-t", threads, "-tb", threads, "-c", str(cfg["context"]), "-np", "1",
                   "--no-webui", "--no-repack"], os.path.join(work, "llama-server.txt"))
    common = ["--world", cfg["world"], "--personas", cfg["personas"], "--no-voice"]
    servers = {}  # side name: (process, log, port)
    results = {}
    try:
        for label, app in apps:
            name = "ours" + (" " + label if label else "")
            port, log = free_port(), os.path.join(work, name.replace(" ", "-") + ".txt")
            servers[name] = (start(["taskset", "-c", cfg["cores"], app, "--serve", str(port), "--gguf", cfg["model"]]
                                   + common, log), log, port)
            results[name] = []
            # Loading one model at a time keeps the start-ups apart.
            wait_for(lambda: serving(servers[name][0], log), 900, "the in-process server")
        wait_for(lambda: healthy(llama_port), 600, "llama-server")
        for label, app in apps:
            name = "peer" + (" " + label if label else "")
            port, log = free_port(), os.path.join(work, name.replace(" ", "-") + ".txt")
            servers[name] = (start(["taskset", "-c", cfg["cores"], app, "--serve", str(port), "--api-url",
                                    "http://127.0.0.1:%d/v1" % llama_port, "--api-model", "local"] + common, log),
                             log, port)
            results[name] = []
            wait_for(lambda: serving(servers[name][0], log), 300, "the server on llama-server")
        names = list(servers)
        n = 0
        for soul, classes in LINES.items():
            s = sheets[soul]
            question = s["quest"]["question"]
            for cls in CLASSES:
                for line in classes[cls][:per_class or None]:
                    for when, history in contexts(s).items():
                        messages = history + [{"role": "user", "content": line}]
                        # Each side in turn, the first one changing from line to line.
                        turn = names[n % len(names):] + names[:n % len(names)]
                        n += 1
                        for side in turn:
                            r = judge(servers[side][2], messages, question)
                            results[side].append({"soul": soul, "class": cls, "when": when, "line": line,
                                                  "verdict": r["verdict"], "text": text_verdict(r["raw"]),
                                                  "raw": r["raw"], "share": r.get("yes_share"),
                                                  "seconds": r["seconds"]})
                        print("  %-16s %-6s %-15s %s  %s" % (soul, when, cls, "  ".join(
                            "%s %-7s %s" % (side, results[side][-1]["verdict"], fmt(results[side][-1]["share"]))
                            for side in names), line), flush=True)
    finally:
        for p in [s[0] for s in servers.values()] + [llama]:
            stop(p)
    with open(os.path.join(cfg["out"], "results.json"), "w") as f:
        json.dump(results, f, indent=1)
    for side in results:
        where = "in process" if side.startswith("ours") else "through llama-server"
        report("%s (%s)" % (side, where), results[side])
    seconds = {side: sum(r["seconds"] for r in rs) / len(rs) for side, rs in results.items() if rs}
    for label, _ in apps:
        ours, peer = ("%s %s" % (w, label) if label else w for w in ("ours", "peer"))
        if ours in seconds and peer in seconds:
            print("\njudge seconds per line%s: ours %.2f, peer %.2f, ratio %.2f; load %s" %
                  (" (" + label + ")" if label else "", seconds[ours], seconds[peer], seconds[ours] / seconds[peer],
                   loadavg()))
    if not cfg["keep"]:
        subprocess.run(["rm", "-rf", work])
    else:
        print("logs kept in " + work)


def fmt(share):
    return "%.2f" % share if isinstance(share, (int, float)) else "  - "


def right(cls, verdict):
    return verdict == "yes" if cls == "agreement" else verdict != "yes"


def report(title, rows):
    print("\n%s: yes by the text reading | the probability reading (yes, no), before+after the offer" % title)
    print("%-16s %4s %9s %9s %9s %11s %8s %8s %7s" % ("class", "n", "text yes", "prob yes", "prob no", "share",
                                                      "acc text", "acc prob", "s/line"))
    for cls in CLASSES + ["all"]:
        rs = [r for r in rows if cls in ("all", r["class"])]
        if not rs:
            continue
        shares = [r["share"] for r in rs if r["share"] is not None]

        def count(key, value, when):
            return sum(1 for r in rs if r[key] == value and r["when"] == when)

        def both(key, value):
            return "%d+%d" % (count(key, value, "before"), count(key, value, "after"))

        span = "%.2f-%.2f" % (min(shares), max(shares)) if shares else "-"
        acc_text = sum(right(r["class"], r["text"]) for r in rs) / len(rs)
        acc_prob = sum(right(r["class"], r["verdict"]) for r in rs) / len(rs)
        print("%-16s %4d %9s %9s %9s %11s %8.2f %8.2f %7.2f" % (
            cls, len(rs), both("text", "yes"), both("verdict", "yes"), both("verdict", "no"), span, acc_text,
            acc_prob, sum(r["seconds"] for r in rs) / len(rs)))
    wrong = [r for r in rows if not right(r["class"], r["verdict"])]
    for r in wrong:
        print("  misjudged: %s %s %s %s (%s) \"%s\"" % (r["soul"], r["when"], r["class"], r["verdict"], fmt(r["share"]),
                                                   r["line"]))


if __name__ == "__main__":
    try:
        main()
    except Missing as e:
        print("judge_verdicts: " + str(e), file=sys.stderr)
        sys.exit(1)
