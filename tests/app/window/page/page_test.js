// The launcher's page in headless Chromium, driven over the DevTools protocol
// on a pipe (no port, no network), with a stub of the bound call that records
// every call and answers from a table per case.
//   node page_test.js --page-dump <page_dump program> --chromium <chromium>
"use strict";
const { spawn, execFileSync } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");

const options = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) options[process.argv[i].slice(2)] = process.argv[i + 1];
const work = fs.mkdtempSync(path.join(os.tmpdir(), "page-test-"));
const pageFile = path.join(work, "page.html");
const env = Object.assign({}, process.env);
delete env.WEXHOLLOW_UI_DIR;
execFileSync(options["page-dump"], [pageFile], { env });

// ---------------------------------------------------------------- the browser
const browser = spawn(options.chromium, [
  "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync", "--user-data-dir=" + path.join(work, "profile"),
  "--remote-debugging-pipe", "about:blank",
], { stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"] });
let browserErr = "";
browser.stderr.on("data", (d) => { browserErr += d; });
const toBrowser = browser.stdio[3], fromBrowser = browser.stdio[4];
let lastId = 0;
const waiting = new Map();
const listeners = [];
let buffer = Buffer.alloc(0);
fromBrowser.on("data", (chunk) => {
  buffer = Buffer.concat([buffer, chunk]);
  let end;
  while ((end = buffer.indexOf(0)) >= 0) {
    const message = JSON.parse(buffer.subarray(0, end).toString("utf8"));
    buffer = buffer.subarray(end + 1);
    if (message.id && waiting.has(message.id)) {
      const w = waiting.get(message.id);
      waiting.delete(message.id);
      if (message.error) w.reject(new Error(JSON.stringify(message.error)));
      else w.resolve(message.result);
    } else {
      listeners.forEach((l) => l(message));
    }
  }
});
function send(method, params, sessionId) {
  const id = ++lastId;
  const message = { id, method, params: params || {} };
  if (sessionId) message.sessionId = sessionId;
  toBrowser.write(JSON.stringify(message) + "\0");
  return new Promise((resolve, reject) => waiting.set(id, { resolve, reject }));
}

// ---------------------------------------------------------------- the stub
const baseState = {
  version: "1.4.2", folder: "/opt/wexhollow", windows: true,
  home: { tone: "idle", title: "Ready to play", detail: "Press Play.", button: "Play", action: "play", fix_label: "", fix: "" },
  engine: { state: "idle", phase: "", ear: true, voice: true, model: "" },
  check: { state: "done", error: "", game_root: "/games/KCD2", items: [{ name: "model", state: "ok", text: "in models" }] },
  settings: { root: "", args: "", mic: true, henry_voice: "", launch_game: true, autostart: false, api: false,
              api_url: "", api_model: "", api_extra: "", api_guessing: false, experimental_quests: false },
  has_key: false,
  voices: [
    { id: "orwick", name: "Orwick", locale: "en-gb", gender: "male", age: "", description: "The default voice." },
    { id: "us_f", name: "Ada", locale: "en-us", gender: "female", age: "", description: "" },
    { id: "gb_f", name: "Bea", locale: "en-gb", gender: "female", age: "40", description: "" },
    { id: "gb_m", name: "Cal", locale: "en-gb", gender: "male", age: "", description: "" },
    { id: "hans", name: "Hans", locale: "characters", gender: "male", age: "", description: "" },
    { id: "mine", name: "Mine", locale: "xx", gender: "", age: "", description: "" },
  ],
  default_henry_voice: "orwick",
  task: { kind: "", running: false, title: "", detail: "", done: 0, total: 0, error: "", result: "", path: "" },
  update: { state: "unknown", latest: "", error: "", published: true },
  report: { name: "Jan", email: "jan@example.com", name_limit: 200, email_limit: 254, description_limit: 4000 },
};
function stateWith(overrides) {
  const s = JSON.parse(JSON.stringify(baseState));
  for (const [k, v] of Object.entries(overrides || {})) {
    if (v && typeof v === "object" && !Array.isArray(v) && s[k] && typeof s[k] === "object") Object.assign(s[k], v);
    else s[k] = v;
  }
  return s;
}

// answers: method -> a value, {reject: true}, or {hold: true} (answered by
// window.__release(method, value) later).
function stubScript(answers) {
  return `(function () {
    var answers = ${JSON.stringify(answers)};
    var held = {};
    window.__calls = [];
    window.__release = function (method, value) { var r = held[method]; delete held[method]; if (r) r(value); };
    window.__held = function (method) { return !!held[method]; };
    window.wexhollowCall = function (method, args) {
      window.__calls.push([method, args === undefined ? null : JSON.parse(JSON.stringify(args))]);
      var a = answers[method];
      if (a && a.reject) return Promise.reject(new Error("refused"));
      if (a && a.hold) return new Promise(function (resolve) { held[method] = resolve; });
      return Promise.resolve(a === undefined ? {ok: true} : JSON.parse(JSON.stringify(a)));
    };
  })();`;
}

class Page {
  static async open(answers, { stub = true, dark = false, clipboard = true } = {}) {
    const p = new Page();
    const { targetId } = await send("Target.createTarget", { url: "about:blank" });
    p.targetId = targetId;
    p.session = (await send("Target.attachToTarget", { targetId, flatten: true })).sessionId;
    await p.cmd("Page.enable");
    if (stub) {
      const a = Object.assign({ getState: stateWith() }, answers || {});
      await p.cmd("Page.addScriptToEvaluateOnNewDocument", { source: stubScript(a) });
    }
    if (!clipboard) {
      await p.cmd("Page.addScriptToEvaluateOnNewDocument", { source: "delete Navigator.prototype.clipboard;" });
    }
    await p.cmd("Emulation.setDeviceMetricsOverride", { width: 900, height: 640, deviceScaleFactor: 1, mobile: false });
    await p.cmd("Emulation.setEmulatedMedia", { features: [{ name: "prefers-color-scheme", value: dark ? "dark" : "light" }] });
    await p.cmd("Page.navigate", { url: "file://" + pageFile });
    await p.until("document.readyState === 'complete'");
    await p.settle();
    return p;
  }
  cmd(method, params) { return send(method, params, this.session); }
  async ev(expression) {
    const r = await this.cmd("Runtime.evaluate", { expression, awaitPromise: true, returnByValue: true });
    if (r.exceptionDetails) throw new Error(expression + ": " + JSON.stringify(r.exceptionDetails));
    return r.result.value;
  }
  async until(expression, limit = 5000) {
    const start = Date.now();
    for (;;) {
      if (await this.ev(expression)) return;
      if (Date.now() - start > limit) throw new Error("never true: " + expression);
      await new Promise((r) => setTimeout(r, 20));
    }
  }
  settle() { return this.ev("new Promise(function (r) { setTimeout(r, 0); })"); }
  push(overrides) { return this.ev(`window.wexhollow.push(${JSON.stringify(stateWith(overrides))})`).then(() => this.settle()); }
  calls() { return this.ev("window.__calls"); }
  async callsAfter(action) {
    await this.ev("window.__calls.length = 0");
    await action();
    await this.settle();
    await this.settle();
    return this.calls();
  }
  click(selector) { return this.ev(`document.querySelector(${JSON.stringify(selector)}).click()`).then(() => this.settle()); }
  text(selector) { return this.ev(`document.querySelector(${JSON.stringify(selector)}).textContent`); }
  hidden(selector) { return this.ev(`document.querySelector(${JSON.stringify(selector)}).hidden`); }
  attr(selector, name) { return this.ev(`document.querySelector(${JSON.stringify(selector)}).getAttribute(${JSON.stringify(name)})`); }
  async centre(selector) {
    return this.ev(`(function () { var r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
      return {x: r.left + r.width / 2, y: r.top + r.height / 2}; })()`);
  }
  async mouse(selector, button = "left") {
    const { x, y } = await this.centre(selector);
    for (const type of ["mousePressed", "mouseReleased"])
      await this.cmd("Input.dispatchMouseEvent", { type, x, y, button, clickCount: 1 });
    await this.settle();
  }
  async key(key, code, keyCode) {
    for (const type of ["keyDown", "keyUp"])
      await this.cmd("Input.dispatchKeyEvent", { type, key, code, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode });
    await this.settle();
  }
  async type(selector, text) {
    await this.ev(`(function () { var e = document.querySelector(${JSON.stringify(selector)}); e.value = ${JSON.stringify(text)};
      e.dispatchEvent(new Event("input", {bubbles: true})); })()`);
    await this.settle();
  }
  async screenshot(file) {
    const { data } = await this.cmd("Page.captureScreenshot", { format: "png" });
    fs.writeFileSync(file, Buffer.from(data, "base64"));
  }
  close() { return send("Target.closeTarget", { targetId: this.targetId }); }
}

// ---------------------------------------------------------------- checks
let failures = 0, checks = 0;
// Objects compare by their members, whatever their order.
function canonical(v) {
  if (Array.isArray(v)) return v.map(canonical);
  if (v && typeof v === "object") return Object.fromEntries(Object.keys(v).sort().map((k) => [k, canonical(v[k])]));
  return v;
}
function eq(actual, expected, what) {
  checks++;
  const a = JSON.stringify(canonical(actual)), e = JSON.stringify(canonical(expected));
  if (a !== e) {
    failures++;
    console.log(`  FAIL ${what}\n    got      ${a}\n    expected ${e}`);
  }
}
const tests = [];
function test(name, body) { tests.push({ name, body }); }

// ---------------------------------------------------------------- shell
test("without a call function the page says so and the tabs still switch", async () => {
  const p = await Page.open(null, { stub: false });
  eq(await p.text("#home-title"), "Wexhollow could not start", "title");
  eq(await p.text("#home-detail"), "The window opened but the app behind it did not answer.", "detail");
  eq(await p.attr("#lamp", "data-tone"), "problem", "lamp");
  await p.click('.tab[data-view="about"]');
  eq([await p.hidden("#view-home"), await p.hidden("#view-about")], [true, false], "about shown");
  eq(await p.attr('.tab[data-view="about"]', "aria-current"), "page", "about tab current");
  eq(await p.attr('.tab[data-view="home"]', "aria-current"), null, "home tab not current");
  await p.close();
});

test("the close question opens once, Escape answers no, Close calls quit", async () => {
  const p = await Page.open();
  let calls = await p.callsAfter(async () => {
    await p.ev("window.wexhollow.confirmClose(); window.wexhollow.confirmClose()");
  });
  eq(await p.ev("document.querySelectorAll('dialog[open]').length"), 1, "one question open");
  eq([await p.text("#confirm-title"), await p.text("#confirm-no"), await p.text("#confirm-yes")],
     ["Close Wexhollow?", "Keep it open", "Close"], "question texts");
  eq(await p.hidden("#confirm-option"), true, "no option");
  await p.key("Escape", "Escape", 27);
  eq(await p.ev("document.getElementById('confirm').open"), false, "Escape closes it");
  calls = calls.concat(await p.calls());
  eq(calls, [], "Escape calls nothing");
  calls = await p.callsAfter(async () => {
    await p.ev("window.wexhollow.confirmClose()");
    await p.mouse("#confirm-yes");
  });
  eq(calls, [["quit", {}]], "Close calls quit");
  await p.close();
});

test("a right-click has its menu prevented on a tab, not in the log", async () => {
  const p = await Page.open();
  await p.ev(`window.__menus = []; document.addEventListener("contextmenu", function (e) {
    setTimeout(function () { window.__menus.push(e.defaultPrevented); }, 0); })`);
  await p.mouse('.tab[data-view="logs"]');
  await p.mouse('.tab[data-view="logs"]', "right");
  await p.mouse("#log", "right");
  await p.settle();
  eq(await p.ev("window.__menus"), [true, false], "tab prevented, log not");
  await p.close();
});

// ---------------------------------------------------------------- Home
const situations = [
  // tone, button, action, fix_label, fix -> main classes, fix classes
  ["update runs", "busy", "Cancel", "cancelTask", "", ""],
  ["engine failed", "problem", "Try again", "play", "View logs", "logs"],
  ["checking", "busy", "", "", "", ""],
  ["check failed", "problem", "", "", "Reinstall", "reinstall"],
  ["ready", "idle", "Play", "play", "", ""],
  ["no game folder", "problem", "", "", "Choose game folder", "folder"],
  ["API incomplete", "problem", "", "", "Open Settings", "settings"],
  ["files missing", "problem", "", "", "Repair files", "repair"],
  ["files missing that only a new install brings back", "problem", "", "", "Check again", "recheck"],
  ["stopping", "busy", "", "", "", ""],
  ["restarting", "problem", "Stop", "stop", "View logs", "logs"],
  ["starting", "busy", "Stop", "stop", "", ""],
  ["game starting", "busy", "Stop", "stop", "", ""],
  ["game not running, Play starts it", "live", "Play", "startGame", "Stop", "stop"],
  ["game not running", "live", "Stop", "stop", "", ""],
  ["talking", "live", "Stop", "stop", "", ""],
  ["engine error, remote model", "problem", "Stop", "stop", "Open Settings", "settings"],
];
test("Home draws each situation and turns its buttons into calls", async () => {
  const p = await Page.open();
  for (const [name, tone, button, action, fixLabel, fix] of situations) {
    await p.ev("window.wexhollow.show('home')");
    await p.push({ home: { tone, title: "T " + name, detail: "D", button, action, fix_label: fixLabel, fix } });
    const drawn = await p.ev(`(function () { var b = document.getElementById("home-button"), f = document.getElementById("home-fix");
      return {tone: document.getElementById("lamp").dataset.tone, title: document.getElementById("home-title").textContent,
              button: b.hidden ? null : b.textContent, plain: b.classList.contains("plain"),
              fix: f.hidden ? null : f.textContent, primary: f.classList.contains("primary"), quiet: f.classList.contains("quiet")}; })()`);
    eq(drawn, {
      tone, title: "T " + name, button: button || null, plain: action !== "play" && action !== "startGame",
      fix: fixLabel || null, primary: !button, quiet: !!button,
    }, name + ": drawing");
    if (button) eq(await p.callsAfter(() => p.click("#home-button")), [[action, {}]], name + ": main button");
    if (fixLabel) {
      const calls = await p.callsAfter(() => p.click("#home-fix"));
      const expected = { repair: [["repair", {}]], recheck: [["recheck", {}]], reinstall: [["applyUpdate", { reinstall: true }]], stop: [["stop", {}]],
                         settings: [], logs: [["readLog", { which: "app", from: -1 }]], folder: [["chooseFolder", {}]] }[fix];
      eq(calls.slice(0, expected.length), expected, name + ": fix button");
      if (fix === "settings" || fix === "logs") eq(await p.hidden("#view-" + fix), false, name + ": screen shown");
    }
  }
  await p.close();
});

// The window stays open beside the game: while the engine follows it or
// talks, nothing on Home moves without end (a moving lamp keeps the page
// drawing); the busy ring of a start turns while the start lasts.
test("Home rests while the engine follows the game or talks", async () => {
  const p = await Page.open();
  const endless = () => p.ev(`document.getAnimations().filter(function (a) {
    return a.playState === "running" && a.effect.getComputedTiming().iterations === Infinity; }).length`);
  for (const [title, tone] of [["Following the game", "live"], ["Talking with Dorota Kralova", "live"], ["Listening", "live"]]) {
    await p.push({ home: { tone, title, detail: "D", button: "Stop", action: "stop", fix_label: "", fix: "" },
                   engine: { state: "running", phase: title.startsWith("Talking") ? "talking" : "ready" } });
    eq(await endless(), 0, title + ": no endless animation");
  }
  await p.push({ home: { tone: "busy", title: "Starting", detail: "", button: "Stop", action: "stop", fix_label: "", fix: "" } });
  eq(await endless(), 1, "the busy ring turns while starting");
  await p.close();
});

test("the folder fix saves only the picked folder, and nothing when cancelled", async () => {
  const home = { tone: "problem", button: "", action: "", fix_label: "Choose game folder", fix: "folder" };
  let p = await Page.open({ chooseFolder: { ok: true, path: "/games/K C D" }, getState: stateWith({ home }) });
  eq(await p.callsAfter(() => p.click("#home-fix")),
     [["chooseFolder", {}], ["saveSettings", { root: "/games/K C D" }]], "picked");
  await p.close();
  p = await Page.open({ chooseFolder: { ok: false, path: "" }, getState: stateWith({ home }) });
  eq(await p.callsAfter(() => p.click("#home-fix")), [["chooseFolder", {}]], "cancelled");
  await p.close();
});

test("Home's progress bar, task notice, status dots and update link", async () => {
  const p = await Page.open();
  const bars = [
    [{ kind: "update", running: true, done: 1, total: 3 }, false, "33.3%"],
    [{ kind: "repair", running: true, done: 0, total: 0 }, true, "0px"],
    [{ kind: "collect", running: true, done: 1, total: 3 }, true, "33.3%"],
    [{ kind: "report", running: true, done: 1, total: 3 }, true, "33.3%"],
    [{ kind: "update", running: false, done: 3, total: 3, result: "Updated." }, true, "0px"],
  ];
  for (const [task, hidden, width] of bars) {
    await p.push({ task });
    eq([await p.hidden("#home-progress"), await p.ev("document.querySelector('#home-progress .progress-bar').style.width")],
       [hidden, width], "progress " + JSON.stringify(task));
  }
  const notices = [
    [{ kind: "report", running: true, title: "Sending the report", detail: "2 of 5 files" }, "Sending the report: 2 of 5 files", [false, true, true]],
    [{ kind: "report", running: true, title: "Sending the report", detail: "" }, "Sending the report…", [false, true, true]],
    [{ kind: "report", running: false, title: "Sending", result: "Not sent, kept.", path: "/tmp/r.zip" }, "Not sent, kept.", [true, false, false]],
    [{ kind: "report", running: false, result: "Sent.", path: "" }, "Sent.", [true, true, false]],
    [{ kind: "update", running: false, error: "The download failed.", path: "/tmp/x" }, "The download failed.", [true, true, false]],
    [{ kind: "collect", running: false, result: "Collected." }, "", [true, true, false]],
  ];
  for (const [task, text, [cancelHidden, showHidden, dismissHidden]] of notices) {
    await p.push({ task });
    const shown = await p.ev(`(function () { var n = document.getElementById("home-notice");
      return n.hidden ? "" : n.querySelector(".notice-text").textContent; })()`);
    eq(shown, text, "notice " + JSON.stringify(task));
    if (text) eq([await p.hidden("#home-notice-cancel"), await p.hidden("#home-notice-show"), await p.hidden("#home-notice-dismiss")],
                 [cancelHidden, showHidden, dismissHidden], "notice links " + JSON.stringify(task));
    eq(await p.attr("#home-notice", "data-kind"), task.error ? "error" : "", "notice kind");
  }
  const dots = [
    [{ engine: { state: "idle" } }, ["no", "Microphone", "no", "Voices", "no", "Model on this PC"]],
    [{ engine: { state: "running", phase: "ready", ear: false, voice: false } }, ["warn", "Microphone not available", "warn", "Voices not available", "yes", "Model on this PC"]],
    [{ engine: { state: "running", phase: "talking", ear: false }, settings: { mic: false } }, ["no", "Microphone off", "yes", "Voices", "yes", "Model on this PC"]],
    [{ engine: { state: "running", phase: "starting", ear: false, voice: false } }, ["no", "Microphone", "no", "Voices", "no", "Model on this PC"]],
    [{ settings: { api: true, api_model: "" } }, ["no", "Microphone", "no", "Voices", "no", "Model: custom API"]],
    [{ settings: { api: true, api_model: "gpt-x" } }, ["no", "Microphone", "no", "Voices", "no", "Model: gpt-x"]],
  ];
  for (const [state, expected] of dots) {
    await p.push(state);
    const got = await p.ev(`["pip-mic", "pip-voice", "pip-model"].flatMap(function (id) { var e = document.getElementById(id);
      return [e.dataset.on, e.querySelector("span").textContent]; })`);
    eq(got, expected, "dots " + JSON.stringify(state));
  }
  await p.push({ update: { state: "available", latest: "1.5.0" } });
  eq([await p.hidden("#update-link"), await p.text("#update-link"), await p.hidden("#about-badge")], [false, "Update to 1.5.0", false], "update link");
  await p.click("#update-link");
  eq(await p.hidden("#view-about"), false, "the link opens About");
  await p.push({ update: { state: "current" } });
  eq([await p.hidden("#update-link"), await p.hidden("#about-badge")], [true, true], "no update");
  await p.close();
});

// ---------------------------------------------------------------- Settings
test("Settings keeps an edit across pushes and lists the voices in their groups", async () => {
  const p = await Page.open();
  await p.ev("window.wexhollow.show('settings')");
  await p.ev("document.getElementById('set-henry-voice').value = 'gb_m'");
  await p.type("#set-root", "/my/games");
  const voices = baseState.voices.concat([{ id: "new", name: "Newt", locale: "en-us", gender: "male", age: "", description: "" }]);
  await p.push({ voices });
  eq(await p.ev("document.getElementById('set-root').value"), "/my/games", "edit kept");
  eq(await p.ev("document.getElementById('set-henry-voice').value"), "gb_m", "chosen voice kept");
  const listed = await p.ev(`Array.from(document.getElementById("set-henry-voice").children).map(function (c) {
    return c.tagName === "OPTION" ? c.textContent : c.label + ": " + Array.from(c.children).map(function (o) { return o.textContent; }).join(", "); })`);
  eq(listed, ["Default (Orwick)", "British — Female: Bea (40)", "British — Male: Cal", "American — Female: Ada",
              "American — Male: Newt", "Characters: Hans", "Custom: Mine"], "groups");
  eq(await p.ev("document.getElementById('save').disabled"), false, "dirty form can be saved");
  await p.close();
});

test("an unknown stored voice and the default voice by its own id come last", async () => {
  for (const [id, label, note] of [
    ["gone", "gone", "This voice file was not found under models/kavrel/voices; Wexhollow will fall back to another voice."],
    ["orwick", "Orwick", "The default voice."],
  ]) {
    const p = await Page.open({ getState: stateWith({ settings: { henry_voice: id } }) });
    const last = await p.ev(`(function () { var l = document.getElementById("set-henry-voice"); var o = l.lastElementChild;
      return [o.tagName, o.value, o.textContent, l.value]; })()`);
    eq(last, ["OPTION", id, label, id], "last option for " + id);
    eq(await p.text("#voice-about"), note, "note for " + id);
    await p.close();
  }
  const p = await Page.open({ getState: stateWith({ voices: [] }) });
  eq([await p.text("#voice-about"), await p.ev("document.getElementById('voice-preview').disabled")],
     ["Voices are not installed yet.", true], "no voices");
  await p.close();
});

test("Save sends the form with the key argument and shows the outcome", async () => {
  const cases = [
    ["typed key", async (p) => p.type("#set-api-key", " sk-1 "), { ok: true, restarted: false }, { key: "sk-1" }, "Saved.", "ok", true],
    ["typed and deleted", async (p) => { await p.type("#set-api-key", "x"); await p.type("#set-api-key", ""); await p.type("#set-args", "--v"); },
     { ok: true, restarted: true }, { args: "--v" }, "Saved. Wexhollow is starting again with the new settings.", "ok", true],
    ["Remove, then Save", async (p) => p.click("#key-remove"), { ok: true, restarted: false }, { key: "" }, "Saved.", "ok", true],
    ["refused", async (p) => p.type("#set-args", "--x"), { ok: false, error: "Those options are not allowed." }, { args: "--x" },
     "Those options are not allowed.", "error", false],
    ["rejected", async (p) => p.type("#set-args", "--y"), { reject: true }, { args: "--y" }, "The settings were not saved.", "error", false],
  ];
  for (const [name, edit, answer, changed, result, kind, disabled] of cases) {
    const p = await Page.open({ saveSettings: answer, getState: stateWith({ has_key: true, settings: { api: true } }) });
    await p.ev("window.wexhollow.show('settings')");
    await edit(p);
    const calls = await p.callsAfter(() => p.click("#save"));
    const expected = Object.assign(await p.ev("JSON.parse(JSON.stringify(" + JSON.stringify(baseState.settings) + "))"), { api: true }, changed);
    eq(calls.map((c) => c[0]), ["saveSettings"], name + ": one call");
    eq(calls[0] && calls[0][1], expected, name + ": arguments");
    eq([await p.text("#save-result"), await p.attr("#save-result", "data-kind"), await p.ev("document.getElementById('save').disabled")],
       [result, kind, disabled], name + ": outcome");
    await p.close();
  }
  const p = await Page.open();
  eq(await p.callsAfter(() => p.ev("document.getElementById('settings').requestSubmit()")), [], "an unchanged form sends nothing");
  await p.close();
});

test("the API test and the voice preview show their result lines", async () => {
  const cases = [
    [{ ok: true, model: "m", seconds: 1.46 }, "Connected. m answered in 1.5 s.", "ok"],
    [{ ok: true, seconds: 2, reasons: true }, "Connected. The model answered in 2.0 s. It reasons before it answers, which makes replies slower; the extra request JSON can turn that down if the service allows.", "ok"],
    [{ ok: false, error: "401: the key was refused." }, "401: the key was refused.", "error"],
    [{ ok: false }, "It did not answer.", "error"],
    [{ reject: true }, "The test could not be run.", "error"],
  ];
  for (const [answer, text, kind] of cases) {
    const p = await Page.open({ testApi: answer, getState: stateWith({ settings: { api: true } }) });
    await p.type("#set-api-key", "sk-2");
    const calls = await p.callsAfter(() => p.click("#api-test"));
    eq(calls[0][1].key, "sk-2", "the typed key goes with the test");
    eq([await p.text("#api-result"), await p.attr("#api-result", "data-kind")], [text, kind], "test " + JSON.stringify(answer));
    await p.close();
  }
  const p = await Page.open({ previewVoice: { hold: true } });
  await p.click("#voice-preview");
  eq([await p.text("#voice-result"), await p.ev("document.getElementById('voice-preview').disabled")], ["Playing sample…", true], "playing");
  await p.ev("window.__release('previewVoice', {ok: true})");
  await p.settle();
  eq([await p.text("#voice-result"), await p.ev("document.getElementById('voice-preview').disabled")], ["", false], "played");
  await p.ev("window.__calls.length = 0");
  await p.click("#voice-preview");
  await p.ev("window.__release('previewVoice', {ok: false, error: 'No sound device.'})");
  await p.settle();
  eq([await p.text("#voice-result"), await p.attr("#voice-result", "data-kind")], ["No sound device.", "error"], "failed");
  eq(await p.calls(), [["previewVoice", { voice: "" }]], "preview call");
  await p.close();
});

test("the On this PC note names the chat model that runs, or says none is installed", async () => {
  for (const [model, note] of [["SmolLM2-135M-Instruct-Q4_1.gguf", "Runs SmolLM2-135M-Instruct-Q4_1.gguf from models/llm. Nothing you say leaves your computer."],
                               ["", "No chat model is installed in models/llm."]]) {
    const p = await Page.open({ getState: stateWith({ chat_model: model }) });
    eq(await p.text("#local-note"), note, "note with " + JSON.stringify(model));
    await p.close();
  }
});

test("an option in Home's detail or About's checklist is never broken at its hyphens", async () => {
  const words = "The Kavrel voice, which speaks the characters' replies, is missing. No voice model ships with Wexhollow: " +
    "put one in models/kavrel, or add --no-voice under Settings \u203a Advanced to play without spoken replies.";
  const p = await Page.open({ getState: stateWith({ home: { tone: "problem", title: "T", detail: words },
    check: { items: [{ name: "voice", state: "missing", text: "x", label: "Voice", words }] } }) });
  for (const [screen, where] of [["home", "#home-detail"], ["about", "#checklist li > span"]]) {
    await p.ev(`window.wexhollow.show('${screen}')`);
    eq(await p.ev(`(function () { var e = document.querySelector(${JSON.stringify(where)});
      var o = e.querySelector(".option");
      return [e.textContent, o.textContent, o.getClientRects().length, e.getClientRects()[0].height > 30]; })()`),
       [words, "--no-voice", 1, true], screen + ": one piece, in a text of several lines");
  }
  await p.close();
});

test("Home's Open Settings for the extra options shows Settings with Advanced unfolded", async () => {
  const home = { tone: "problem", title: "The extra options were not accepted", button: "", action: "",
                 fix_label: "Open Settings", fix: "advanced" };
  const p = await Page.open({ getState: stateWith({ home }) });
  eq(await p.ev("document.getElementById('advanced').open"), false, "folded at first");
  eq(await p.callsAfter(() => p.click("#home-fix")), [], "no call");
  eq([await p.hidden("#view-settings"), await p.ev("document.getElementById('advanced').open"),
      await p.ev("document.activeElement.id")], [false, true, "set-args"], "Advanced unfolded, its field focused");
  await p.close();
});

// ---------------------------------------------------------------- About
test("About: update line and button, checklist, report form, uninstall", async () => {
  const p = await Page.open();
  // The checklist is counted again each time About is opened.
  eq(await p.callsAfter(() => p.click('.tab[data-view="about"]')), [["recheck", {}]], "opening About checks again");
  eq(await p.callsAfter(() => p.click('.tab[data-view="about"]')), [], "no second check while About is shown");
  await p.click('.tab[data-view="home"]');
  eq(await p.callsAfter(() => p.click("#update-link")), [["recheck", {}]], "the update link opens About, which checks");
  const updates = [
    [{ state: "unknown" }, "", "Check for updates", "checkUpdate", false],
    [{ state: "checking" }, "Looking for a newer version…", "Check for updates", "checkUpdate", true],
    [{ state: "current" }, "This is the newest version.", "Check for updates", "checkUpdate", false],
    [{ state: "available", latest: "1.5.0" }, "Version 1.5.0 is available.", "Update to 1.5.0", "applyUpdate", false],
    [{ state: "failed", error: "The update server did not answer." }, "The update server did not answer.", "Check for updates", "checkUpdate", false],
  ];
  for (const [update, line, label, method, disabled] of updates) {
    await p.push({ update });
    eq([await p.hidden("#update-line") ? "" : await p.text("#update-line"), await p.text("#update-button"),
        await p.attr("#update-button", "data-call"), await p.ev("document.getElementById('update-button').disabled")],
       [line, label, method, disabled], "update " + update.state);
  }
  await p.push({ task: { kind: "repair", running: true, title: "Repairing", done: 1, total: 4 } });
  eq([await p.ev("document.getElementById('update-button').disabled"), await p.hidden("#about-task"),
      await p.ev("document.getElementById('task-bar').style.width")], [true, false, "25%"], "a running repair");

  // The launcher's words where it gives them, else the engine's name and text.
  const items = [{ name: "cwd", state: "ok", text: "/opt/w", label: "Installed in", words: "/opt/w" },
                 { name: "%USER%", state: "ok", text: "NOT FOUND", label: "Saved games", words: "Found later." },
                 { name: "", state: "ok", text: "left out" }, { name: "voices", state: "missing", text: "none" }];
  await p.push({ check: { state: "failed", error: "The app did not answer.", items } });
  const rows = () => p.ev(`Array.from(document.querySelectorAll("#checklist li")).map(function (li) {
    return li.dataset.state + " " + li.children[1].textContent + ": " + li.children[2].textContent; })`);
  eq(await rows(), ["missing app: The app did not answer.", "ok Installed in: /opt/w", "ok Saved games: Found later.", "missing voices: none"], "checklist");
  await p.ev("window.wexhollow.show('about')");
  await p.ev(`(function () { var r = document.createRange(); r.selectNodeContents(document.querySelector("#checklist li span"));
    getSelection().removeAllRanges(); getSelection().addRange(r); })()`);
  eq(await p.ev("getSelection().toString()"), "The app did not answer.", "a selection in the checklist");
  await p.push({ check: { state: "failed", error: "The app did not answer.", items }, version: "1.4.3" });
  eq(await p.ev("getSelection().toString()"), "The app did not answer.", "a selection survives an equal push");
  await p.close();

  // The report form.
  const q = await Page.open({ sendReport: { ok: false, error: "Another task is running." }, getState: stateWith({ report: { name: "Jan", email: "" } }) });
  await q.click("#report-button");
  eq(await q.ev(`[document.getElementById("report-name").maxLength, document.getElementById("report-email").maxLength,
                  document.getElementById("report-description").maxLength, document.getElementById("report-name").value]`),
     [200, 254, 4000, "Jan"], "limits and name");
  await q.ev("document.getElementById('report-description').value = ' It froze. '");
  const sent = await q.callsAfter(() => q.click("#report-send"));
  eq(sent, [["sendReport", { name: "Jan", email: "", description: "It froze." }]], "report call");
  eq([await q.ev("document.getElementById('report').open"), await q.text("#report-result"),
      await q.ev("document.getElementById('report-send').disabled")], [true, "Another task is running.", false], "refused report");
  await q.ev(`window.wexhollowCall = (function (inner) { return function (m, a) {
    return m === "sendReport" ? (window.__calls.push([m, a]), Promise.resolve({ok: true})) : inner(m, a); }; })(window.wexhollowCall)`);
  await q.click("#report-send");
  eq(await q.ev("document.getElementById('report').open"), false, "a started report closes the form");
  await q.push({ task: { kind: "report", running: false, result: "Sent. Thank you." } });
  await q.click("#report-button");
  eq([await q.ev("document.getElementById('report-description').value"), await q.ev("document.getElementById('report-name').value")],
     ["", "Jan"], "description emptied, name kept");
  await q.ev("document.getElementById('report').close()");

  // Uninstall: Escape calls nothing; yes with the option ticked.
  const none = await q.callsAfter(async () => { await q.click("#uninstall-button"); await q.key("Escape", "Escape", 27); });
  eq(none, [], "Escape calls nothing");
  await q.click("#uninstall-button");
  eq([await q.text("#confirm-title"), await q.hidden("#confirm-option"), await q.text("#confirm-yes")], ["Uninstall Wexhollow?", false, "Uninstall"], "question");
  await q.ev("document.getElementById('confirm-check').checked = true");
  const yes = await q.callsAfter(() => q.mouse("#confirm-yes"));
  eq(yes, [["uninstall", { remove_mod: true }]], "uninstall call");
  await q.close();
});

test("a long hash error wraps inside its notice, with Dismiss inside it, on Home, About and Logs", async () => {
  const error = "A file could not be downloaded (models/llm/SmolLM2-135M-Instruct-Q4_1.gguf: sha256 5f97" + "c3a1".repeat(15) +
    ", the manifest says " + "0".repeat(64) + ", after 5 attempts). Try again; what was downloaded is kept.";
  const p = await Page.open();
  for (const [screen, kind, notice] of [["home", "repair", "#home-notice"], ["about", "repair", "#about-notice"],
                                        ["logs", "collect", "#logs-notice"]]) {
    await p.ev(`window.wexhollow.show('${screen}')`);
    await p.push({ task: { kind, running: false, error } });
    const box = await p.ev(`(function () { var n = document.querySelector(${JSON.stringify(notice)});
      var r = function (e) { var b = e.getBoundingClientRect(); return {left: b.left, right: b.right, top: b.top, bottom: b.bottom}; };
      var buttons = Array.from(n.querySelectorAll("button")).filter(function (b) { return !b.hidden; });
      return {notice: r(n), text: r(n.querySelector(".notice-text")), last: r(buttons[buttons.length - 1]),
              label: buttons[buttons.length - 1].textContent, page: document.documentElement.clientWidth}; })()`);
    const inside = (r) => r.left >= box.notice.left && r.right <= box.notice.right + 0.5 &&
                          r.top >= box.notice.top && r.bottom <= box.notice.bottom + 0.5;
    eq([box.label, inside(box.text), inside(box.last), box.text.right <= box.last.left, box.notice.right <= box.page],
       ["Dismiss", true, true, true, true], screen + ": text and Dismiss inside the notice " + JSON.stringify(box));
  }
  await p.close();
});

test("the page says only what is so: the microphone note, open's refusal, the update button, the placeholder", async () => {
  const items = (ear) => [{ name: "voice", state: "ok", text: "v" }, { name: "ear", state: ear, text: "e" }];
  const p = await Page.open({ open: { ok: false, error: "There is nothing to open." },
                              getState: stateWith({ check: { items: items("optional") } }) });
  await p.ev("window.wexhollow.show('settings')");
  const note = "No speech recognition model is installed, so this does nothing yet. Type what Henry says instead.";
  eq([await p.hidden("#mic-note"), await p.text("#mic-note")], [false, note], "no ear, microphone on: the note");
  await p.ev("document.getElementById('set-mic').click()");
  eq(await p.hidden("#mic-note"), true, "the box unticked: no note");
  await p.ev("document.getElementById('set-mic').click()");
  await p.push({ check: { items: items("ok") } });
  eq(await p.hidden("#mic-note"), true, "the ear in place: no note");
  await p.push({ check: { items: items("ok") }, engine: { state: "running", phase: "ready", ear: false } });
  eq(await p.hidden("#mic-note"), false, "a run without its ear: the note");
  await p.push({ check: { items: items("optional") }, engine: { state: "running", phase: "talking", ear: true } });
  eq(await p.hidden("#mic-note"), true, "a run whose ear listens: no note");
  await p.push({ check: { items: items("optional") }, settings: { mic: false } });
  eq(await p.hidden("#mic-note"), true, "the microphone off when checked: no note");
  eq(await p.attr("#set-args", "placeholder"), "e.g. --no-voice", "the placeholder reads as an example");

  await p.ev("window.wexhollow.show('about')");
  for (const what of ["readme", "licences"]) {
    const calls = await p.callsAfter(() => p.click(`#view-about [data-what="${what}"]`));
    eq(calls, [["open", { what }]], what + ": the call");
    eq([await p.hidden("#about-notice"), await p.text("#about-notice .notice-text"), await p.attr("#about-notice", "data-kind")],
       [false, "There is nothing to open.", "error"], what + ": the refusal in the About notice");
    await p.push({ version: "1.4.3" });
    eq(await p.hidden("#about-notice"), false, what + ": kept across a push");
    await p.click("#about-notice .link");
    eq(await p.hidden("#about-notice"), true, what + ": Dismiss takes it away");
  }
  await p.ev(`window.wexhollowCall = (function (inner) { return function (m, a) {
    return m === "open" ? Promise.resolve({ok: false}) : inner(m, a); }; })(window.wexhollowCall)`);
  await p.click('#view-about [data-what="readme"]');
  eq(await p.text("#about-notice .notice-text"), "That could not be opened.", "a refusal without its reason");

  const unpublished = "This installation does not say where updates are published.";
  await p.push({ update: { state: "failed", error: unpublished, published: false } });
  eq([await p.hidden("#update-button"), await p.text("#update-line")], [true, unpublished], "no address: no button, the line stays");
  await p.push({ update: { state: "unknown", published: true } });
  eq(await p.hidden("#update-button"), false, "an address: the button");
  await p.close();
});

// ---------------------------------------------------------------- Logs
test("Logs: trimming, dropped answers, scrolling and copying", async () => {
  const line = "x".repeat(99) + "\n";
  const big = line.repeat(7000);  // 700,000 characters
  let p = await Page.open({ readLog: { hold: true } });
  await p.click('.tab[data-view="logs"]');
  await p.until("window.__held('readLog')");
  await p.ev(`window.__release('readLog', {text: ${JSON.stringify(big)}, next: 700000, reset: true, file: "f"})`);
  await p.settle();
  const kept = await p.ev(`(function () { var t = document.getElementById("log").textContent;
    return [t.length <= 400000, t.length > 390000, t.charAt(0) === "x", t.slice(0, 100) === ${JSON.stringify(line)}]; })()`);
  eq(kept, [true, true, true, true], "trimmed at a line start");
  // An answer arriving after a switch to "Launcher" is dropped.
  await p.until("window.__held('readLog')", 3000);
  await p.click('[data-log="launcher"]');
  await p.ev(`window.__release('readLog', {text: "stale", next: 5, reset: true})`);
  await p.settle();
  eq(await p.text("#log"), "", "a stale answer is dropped");
  await p.close();

  // Scrolled up by more than 24 px, the view stays put.
  const table = { readLog: { text: line.repeat(200), next: 20000, reset: true } };
  p = await Page.open(table);
  await p.click('.tab[data-view="logs"]');
  await p.until("document.getElementById('log').textContent.length > 0");
  await p.until("(function (l) { return l.scrollTop + l.clientHeight >= l.scrollHeight - 1; })(document.getElementById('log'))");
  await p.ev(`window.wexhollowCall = (function (inner) { return function (m, a) {
    return m === "readLog" ? Promise.resolve({text: "more\\n", next: 1, reset: false}) : inner(m, a); }; })(window.wexhollowCall)`);
  await p.ev("var l = document.getElementById('log'); l.scrollTop = l.scrollHeight - l.clientHeight - 100; window.__top = l.scrollTop");
  await p.until("document.getElementById('log').textContent.indexOf('more') >= 0", 3000);
  eq(await p.ev("document.getElementById('log').scrollTop === window.__top"), true, "the view stays put");
  await p.close();

  for (const clipboard of [true, false]) {
    p = await Page.open({ readLog: { text: "copy me\n", next: 8, reset: true } }, { clipboard });
    await p.click('.tab[data-view="logs"]');
    await p.until("document.getElementById('log').textContent.length > 0");
    eq(await p.ev("typeof navigator.clipboard"), clipboard ? "object" : "undefined", "clipboard present: " + clipboard);
    await p.ev(`window.__copied = ""; document.addEventListener("copy", function () { window.__copied = getSelection().toString(); })`);
    await p.mouse("#log-copy");
    await p.until("document.getElementById('log-copy').textContent !== 'Copy'", 3000);
    const shown = await p.text("#log-copy");
    eq(["Copied", "Could not copy"].includes(shown), true, "the button says what happened");
    if (!clipboard) eq([shown, (await p.ev("window.__copied")).trim()], ["Copied", "copy me"], "the copy command copies");
    await p.until("document.getElementById('log-copy').textContent === 'Copy'", 3000);
    await p.close();
  }
});

test("texts from the launcher are never markup", async () => {
  const evil = "<img src=x onerror=\"window.__ran=1\">";
  const p = await Page.open({ getState: stateWith({ check: { items: [{ name: "model", state: "ok", text: evil }] },
                                                     home: { title: evil } }) });
  await p.settle();
  eq([await p.ev("document.querySelector('#checklist li span').textContent"), await p.text("#home-title"),
      await p.ev("document.querySelectorAll('img').length"), await p.ev("window.__ran === undefined")], [evil, evil, 0, true], "shown as text");
  await p.close();
});

test("pictures of the four screens, light and dark", async () => {
  const shots = process.env.WEXHOLLOW_PAGE_SHOTS;
  if (!shots) return;
  fs.mkdirSync(shots, { recursive: true });
  for (const dark of [false, true]) {
    const p = await Page.open({ readLog: { text: "12:00:01 the app is ready\n", next: 26, reset: true } }, { dark });
    for (const screen of ["home", "logs", "settings", "about"]) {
      await p.ev(`window.wexhollow.show('${screen}')`);
      await new Promise((r) => setTimeout(r, 300));
      await p.screenshot(path.join(shots, `${screen}-${dark ? "dark" : "light"}.png`));
    }
    await p.close();
  }
});

// ---------------------------------------------------------------- run
(async () => {
  const limit = setTimeout(() => { console.log("page tests: out of time\n" + browserErr); process.exit(1); }, 170000);
  try {
    await send("Target.getTargets");
    for (const t of tests) {
      const before = failures;
      try {
        await t.body();
      } catch (e) {
        failures++;
        console.log("  FAIL " + t.name + ": " + e.message);
      }
      console.log((failures === before ? "ok   " : "FAIL ") + t.name);
    }
    await send("Browser.close").catch(() => {});
  } finally {
    clearTimeout(limit);
    browser.kill();
    await new Promise((r) => (browser.exitCode !== null ? r() : browser.once("exit", r)));
    // Chromium's helper processes can still be writing into the profile for a
    // moment after the browser itself has gone: retry, and leave a scratch
    // folder behind rather than fail checks that all passed.
    try {
      fs.rmSync(work, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    } catch (e) {
      console.log(`page tests: could not remove ${work}: ${e.message}`);
    }
  }
  console.log(`${checks} checks, ${failures} failed`);
  process.exit(failures ? 1 : 0);
})();
