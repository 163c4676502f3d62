(function () {
  "use strict";

  var state = null;
  var view = "home";
  var $ = function (id) { return document.getElementById(id); };

  // ---------------------------------------------------------------- calls
  function call(method, args) {
    var fn = window.wexhollowCall || window.wexhollowMock;
    if (!fn) return Promise.reject(new Error("no app to call"));
    return fn(method, args || {});
  }

  function setText(el, text) { el.textContent = text == null ? "" : String(text); }
  // Sentences for a player: an option such as --no-voice is never broken at its hyphens.
  function setWords(el, text) {
    el.textContent = "";
    String(text == null ? "" : text).split(/(\s+)/).forEach(function (word) {
      if (word.indexOf("--") !== 0) { el.appendChild(document.createTextNode(word)); return; }
      var span = document.createElement("span");
      span.className = "option";
      span.textContent = word;
      el.appendChild(span);
    });
  }
  function setResult(el, text, kind) { setText(el, text); el.setAttribute("data-kind", kind || ""); }
  function setNotice(el, text, error) {
    setText(el.querySelector(".notice-text"), text);
    el.setAttribute("data-kind", error ? "error" : "");
    el.hidden = !text;
  }
  function percent(done, total) { return total > 0 ? (100 * done / total).toFixed(1) + "%" : "0"; }

  // ---------------------------------------------------------------- screens
  function show(name) {
    var was = view;
    view = name;
    ["home", "logs", "settings", "about"].forEach(function (n) { $("view-" + n).hidden = n !== name; });
    document.querySelectorAll(".tab").forEach(function (tab) {
      if (tab.getAttribute("data-view") === name) tab.setAttribute("aria-current", "page");
      else tab.removeAttribute("aria-current");
    });
    if (name === "logs") startLog(); else stopLog();
    if (name === "settings" && state && !dirty()) fillSettings(state);
    // The checklist counts what is on disk when it is looked at (the states
    // kept, the files' sizes), not what the start-up check found.
    if (name === "about" && was !== "about") call("recheck").catch(function () {});
  }

  document.addEventListener("click", function (event) {
    var el = event.target.closest("[data-view],[data-call]");
    if (!el) return;
    if (el.hasAttribute("data-view")) { show(el.getAttribute("data-view")); return; }
    var args = {};
    if (el.hasAttribute("data-what")) args.what = el.getAttribute("data-what");
    var method = el.getAttribute("data-call");
    var onAbout = !!el.closest("#view-about");
    if (onAbout) showAboutError("");
    call(method, args).then(function (r) {
      // A file About cannot open says why there, not nowhere.
      if (onAbout && method === "open" && !(r && r.ok)) showAboutError((r && r.error) || "That could not be opened.");
    }).catch(function () {});
  });

  document.addEventListener("contextmenu", function (event) {
    var t = event.target;
    if (t.closest && t.closest("input, textarea, .log, .plain, .checklist, .notice, .result")) return;
    event.preventDefault();
  });

  // ---------------------------------------------------------------- question box
  var asking = false;
  function ask(q) {
    var box = $("confirm");
    setText($("confirm-title"), q.title);
    setText($("confirm-text"), q.text || "");
    setText($("confirm-yes"), q.yes || "OK");
    setText($("confirm-no"), q.no || "Cancel");
    $("confirm-option").hidden = !q.option;
    setText($("confirm-option-text"), q.option || "");
    $("confirm-check").checked = false;
    return new Promise(function (resolve) {
      box.addEventListener("close", function () {
        asking = false;
        resolve({yes: box.returnValue === "yes", checked: $("confirm-check").checked});
      }, {once: true});
      box.returnValue = "no";
      asking = true;
      box.showModal();
    });
  }

  function confirmClose() {
    if (asking || $("confirm").open) return;
    ask({title: "Close Wexhollow?",
         text: "The characters stop answering when Wexhollow is closed. The game keeps running.",
         yes: "Close", no: "Keep it open"}).then(function (a) {
      if (a.yes) call("quit").catch(function () {});
    });
  }

  // ---------------------------------------------------------------- render
  function render(s) {
    var first = state === null;
    var touched = !first && dirty();
    state = s;
    renderHome(s);
    renderAbout(s);
    renderReport(s);
    setText($("key-kept"), s.windows ? "Kept in your desktop’s keyring, not in Wexhollow’s files or logs."
                                     : "Not kept: this page is not connected to Wexhollow.");
    if (first || (!touched && dirty())) fillSettings(s);
    else fillVoices(s, true);
    refreshSettings();
  }

  // ---------------------------------------------------------------- Home
  // A refused call of About's, kept until the next call there or a task's notice.
  var aboutError = "";
  function showAboutError(text) {
    aboutError = text;
    if (state) renderHome(state);
  }

  function renderHome(s) {
    var home = s.home || {}, task = s.task || {}, engine = s.engine || {}, settings = s.settings || {};
    $("lamp").setAttribute("data-tone", home.tone || "");
    setText($("home-title"), home.title);
    setWords($("home-detail"), home.detail);

    var downloading = task.running && task.total > 0;
    $("home-progress").hidden = !(downloading && (task.kind === "update" || task.kind === "repair"));
    $("home-progress").firstElementChild.style.width = downloading ? percent(task.done, task.total) : "0";

    var button = $("home-button");
    button.hidden = !home.button;
    setText(button, home.button);
    button.setAttribute("data-action", home.action || "");
    button.classList.toggle("plain", home.action !== "play" && home.action !== "startGame");

    var fix = $("home-fix");
    fix.hidden = !home.fix_label;
    setText(fix, home.fix_label);
    fix.setAttribute("data-fix", home.fix || "");
    fix.classList.toggle("primary", !home.button);
    fix.classList.toggle("quiet", !!home.button);

    var ended = !task.running && !!(task.error || task.result);
    var about = ended && (task.kind === "update" || task.kind === "repair" || task.kind === "uninstall");
    var report = task.kind === "report";
    var reporting = report && task.running;
    var text = "";
    if (reporting) text = task.title + (task.detail ? ": " + task.detail : "…");
    else if (about || (report && ended)) text = task.error || task.result;
    setNotice($("home-notice"), text, !!task.error);
    $("home-notice-cancel").hidden = !reporting;
    $("home-notice-show").hidden = !(report && ended && task.path);
    $("home-notice-dismiss").hidden = reporting;

    if (about) setNotice($("about-notice"), task.error || task.result, !!task.error);
    else setNotice($("about-notice"), aboutError, true);

    var collected = task.kind === "collect";
    var logText = collected ? (task.running ? "Collecting the logs…" : (task.error || task.result)) : "";
    setNotice($("logs-notice"), logText, !!task.error);
    $("logs-show").hidden = !(collected && task.path);
    $("log-collect").disabled = !!task.running;

    var up = engine.state === "running" && (engine.phase === "ready" || engine.phase === "talking");
    if (!settings.mic) pip("pip-mic", "no", "Microphone off");
    else if (up && engine.ear === false) pip("pip-mic", "warn", "Microphone not available");
    else pip("pip-mic", up ? "yes" : "no", "Microphone");
    if (up && engine.voice === false) pip("pip-voice", "warn", "Voices not available");
    else pip("pip-voice", up ? "yes" : "no", "Voices");
    pip("pip-model", up ? "yes" : "no",
        settings.api ? "Model: " + (settings.api_model || "custom API") : "Model on this PC");
    $("pip-model").title = engine.model || "";

    var update = s.update || {};
    var available = update.state === "available";
    $("update-link").hidden = !available;
    setText($("update-link"), available ? "Update to " + update.latest : "");
    $("about-badge").hidden = !available;
  }

  function pip(id, on, label) {
    var el = $(id);
    el.setAttribute("data-on", on);
    setText(el.querySelector("span"), label);
  }

  $("home-button").addEventListener("click", function () {
    var action = this.getAttribute("data-action");
    if (action) call(action).catch(function () {});
  });
  $("home-fix").addEventListener("click", function () {
    switch (this.getAttribute("data-fix")) {
      case "repair": call("repair").catch(function () {}); break;
      case "recheck": call("recheck").catch(function () {}); break;
      case "reinstall": call("applyUpdate", {reinstall: true}).catch(function () {}); break;
      case "settings": show("settings"); break;
      case "advanced": showAdvanced(); break;
      case "logs": show("logs"); break;
      case "stop": call("stop").catch(function () {}); break;
      case "folder":
        call("chooseFolder").then(function (a) {
          if (a && a.path) return call("saveSettings", {root: a.path});
        }).catch(function () {});
        break;
    }
  });
  function showAdvanced() {
    show("settings");
    $("advanced").open = true;
    $("set-args").scrollIntoView({block: "center"});
    $("set-args").focus();
  }
  $("home-notice-show").addEventListener("click", function () { call("open", {what: "task"}).catch(function () {}); });
  $("home-report").addEventListener("click", openReport);

  // ---------------------------------------------------------------- Settings
  var removeKey = false;
  var voicePreviewBusy = false;
  var textFields = {root: "set-root", api_url: "set-api-url", api_model: "set-api-model",
                    api_extra: "set-api-extra", args: "set-args"};
  var boxes = {launch_game: "set-launch", autostart: "set-autostart", mic: "set-mic",
               api_guessing: "set-api-guessing", experimental_quests: "set-experimental"};

  function formSettings() {
    var f = {};
    Object.keys(textFields).forEach(function (k) { f[k] = $(textFields[k]).value.trim(); });
    Object.keys(boxes).forEach(function (k) { f[k] = $(boxes[k]).checked; });
    f.henry_voice = $("set-henry-voice").value;
    f.api = $("set-api").checked;
    return f;
  }

  function keyArgument() {
    var key = $("set-api-key").value.trim();
    if (key) return {key: key};
    if (removeKey) return {key: ""};
    return {};
  }

  function withKey(f) {
    var k = keyArgument();
    if ("key" in k) f.key = k.key;
    return f;
  }

  function dirty() {
    if (!state) return false;
    if ($("set-api-key").value !== "" || removeKey) return true;
    var f = formSettings(), saved = state.settings || {};
    return Object.keys(f).some(function (k) { return f[k] !== saved[k]; });
  }

  function fillSettings(s) {
    var saved = s.settings || {};
    Object.keys(textFields).forEach(function (k) { $(textFields[k]).value = saved[k] || ""; });
    Object.keys(boxes).forEach(function (k) { $(boxes[k]).checked = !!saved[k]; });
    $("set-local").checked = !saved.api;
    $("set-api").checked = !!saved.api;
    fillVoices(s, false);
    $("set-api-key").value = "";
    removeKey = false;
    refreshSettings();
  }

  var voiceGroups = [
    ["British — Female", function (v) { return v.locale === "en-gb" && v.gender === "female"; }],
    ["British — Male", function (v) { return v.locale === "en-gb" && v.gender === "male"; }],
    ["American — Female", function (v) { return v.locale === "en-us" && v.gender === "female"; }],
    ["American — Male", function (v) { return v.locale === "en-us" && v.gender === "male"; }],
    ["Characters", function (v) { return v.locale === "characters"; }],
    ["Custom", function () { return true; }]
  ];

  function voiceById(voices, id) {
    for (var i = 0; i < voices.length; i++) if (voices[i].id === id) return voices[i];
    return null;
  }

  function fillVoices(s, preserveValue) {
    var list = $("set-henry-voice");
    var voices = s.voices || [];
    var defaultId = s.default_henry_voice || "orwick";
    var wanted = preserveValue ? list.value : ((s.settings && s.settings.henry_voice) || "");
    var key = JSON.stringify(voices) + "|" + defaultId + "|" + wanted;
    if (list.getAttribute("data-key") === key) { list.value = wanted; return; }
    list.setAttribute("data-key", key);
    list.textContent = "";
    var def = voiceById(voices, defaultId);
    list.appendChild(new Option("Default (" + (def ? def.name : "Orwick") + ")", ""));
    var placed = {};
    placed[defaultId] = true;
    voiceGroups.forEach(function (g) {
      var group = document.createElement("optgroup");
      group.label = g[0];
      voices.forEach(function (v) {
        if (placed[v.id] || !g[1](v)) return;
        placed[v.id] = true;
        group.appendChild(new Option(v.name + (v.age ? " (" + v.age + ")" : ""), v.id));
      });
      if (group.children.length) list.appendChild(group);
    });
    var shown = voices.some(function (v) { return v.id === wanted && v.id !== defaultId; });
    if (wanted && !shown) {
      var meta = voiceById(voices, wanted);
      list.appendChild(new Option(meta ? meta.name : wanted, wanted));
    }
    list.value = wanted;
  }

  function refreshSettings() {
    if (!state) return;
    $("api-panel").hidden = !$("set-api").checked;
    var check = state.check || {};
    var found = "";
    if (!$("set-root").value.trim())
      found = check.game_root ? "Found at " + check.game_root : "Not found yet. Choose the folder the game is installed in.";
    setText($("root-found"), found);
    setText($("local-note"), state.chat_model
      ? "Runs " + state.chat_model + " from models/llm. Nothing you say leaves your computer."
      : "No chat model is installed in models/llm.");

    // Before and between runs the check says whether anything can listen; once a run is up, the run says.
    var ear = (check.items || []).filter(function (i) { return i && i.name === "ear"; })[0];
    var engine = state.engine || {};
    var running = engine.state === "running" && (engine.phase === "ready" || engine.phase === "talking");
    var deaf = !!(state.settings || {}).mic && $("set-mic").checked &&
               (running ? engine.ear === false : !!ear && ear.state !== "ok");
    setText($("mic-note"), deaf ? "No speech recognition model is installed, so this does nothing yet. Type what Henry says instead." : "");
    $("mic-note").hidden = !deaf;

    var voices = state.voices || [];
    var picked = $("set-henry-voice").value;
    var meta = voiceById(voices, picked || state.default_henry_voice || "orwick");
    var about;
    if (!voices.length) about = "Voices are not installed yet.";
    else if (meta && meta.description) about = meta.description;
    else if (meta) about = "Custom voice from models/kavrel/voices.";
    else if (picked) about = "This voice file was not found under models/kavrel/voices; Wexhollow will fall back to another voice.";
    else about = "The voice used for Henry’s own lines in conversation.";
    setText($("voice-about"), about);
    $("voice-preview").disabled = voicePreviewBusy || !voices.length;

    var kept = !!state.has_key && !removeKey;
    $("set-api-key").placeholder = removeKey ? "Removed when you save" : (kept ? "A key is saved. Type to replace it." : "");
    $("key-remove").hidden = !kept;

    var changed = dirty();
    $("save").disabled = !changed;
    $("revert").hidden = !changed;
    if (changed) setResult($("save-result"), "", "");
  }

  $("settings").addEventListener("input", refreshSettings);
  $("settings").addEventListener("change", refreshSettings);
  $("set-henry-voice").addEventListener("change", function () { setResult($("voice-result"), "", ""); });
  $("key-remove").addEventListener("click", function () {
    removeKey = true;
    $("set-api-key").value = "";
    refreshSettings();
  });
  $("revert").addEventListener("click", function () {
    if (!state) return;
    fillSettings(state);
    ["save-result", "api-result", "voice-result"].forEach(function (id) { setResult($(id), "", ""); });
  });
  $("choose-folder").addEventListener("click", function () {
    call("chooseFolder").then(function (a) {
      if (a && a.path) { $("set-root").value = a.path; refreshSettings(); }
    }).catch(function () {});
  });
  $("voice-preview").addEventListener("click", function () {
    if (voicePreviewBusy) return;
    voicePreviewBusy = true;
    this.disabled = true;
    setResult($("voice-result"), "Playing sample…", "");
    call("previewVoice", {voice: $("set-henry-voice").value}).catch(function () {
      return {ok: false, error: "The voice could not be played."};
    }).then(function (a) {
      voicePreviewBusy = false;
      refreshSettings();
      if (a && a.ok) setResult($("voice-result"), "", "");
      else setResult($("voice-result"), (a && a.error) || "The voice could not be played.", "error");
    });
  });
  $("api-test").addEventListener("click", function () {
    var button = this;
    button.disabled = true;
    setResult($("api-result"), "Asking it a question…", "");
    call("testApi", withKey(formSettings())).catch(function () {
      return {ok: false, error: "The test could not be run."};
    }).then(function (a) {
      button.disabled = false;
      if (a && a.ok) {
        var text = "Connected. " + (a.model || "The model") + " answered in " + Number(a.seconds || 0).toFixed(1) + " s.";
        if (a.reasons === true) text += " It reasons before it answers, which makes replies slower; the extra request JSON can turn that down if the service allows.";
        setResult($("api-result"), text, "ok");
      } else {
        setResult($("api-result"), (a && a.error) || "It did not answer.", "error");
      }
    });
  });
  $("settings").addEventListener("submit", function (event) {
    event.preventDefault();
    if (!dirty()) return;
    var save = $("save");
    save.disabled = true;
    var sent = formSettings();
    call("saveSettings", withKey(formSettings())).catch(function () {
      return {ok: false, error: "The settings were not saved."};
    }).then(function (a) {
      if (a && a.ok) {
        $("set-api-key").value = "";
        removeKey = false;
        Object.keys(sent).forEach(function (k) { state.settings[k] = sent[k]; });
        refreshSettings();
        setResult($("save-result"), a.restarted ? "Saved. Wexhollow is starting again with the new settings." : "Saved.", "ok");
      } else {
        setResult($("save-result"), (a && a.error) || "The settings were not saved.", "error");
        save.disabled = false;
      }
    });
  });

  // ---------------------------------------------------------------- About
  function renderAbout(s) {
    var update = s.update || {}, task = s.task || {}, check = s.check || {};
    setText($("about-version"), s.version);
    var line = "";
    switch (update.state) {
      case "checking": line = "Looking for a newer version…"; break;
      case "current": line = "This is the newest version."; break;
      case "available": line = "Version " + update.latest + " is available."; break;
      case "failed": line = update.error || ""; break;
    }
    setText($("update-line"), line);
    $("update-line").hidden = !line;
    var ub = $("update-button");
    var available = update.state === "available";
    setText(ub, available ? "Update to " + update.latest : "Check for updates");
    ub.setAttribute("data-call", available ? "applyUpdate" : "checkUpdate");
    ub.disabled = !!task.running || update.state === "checking";
    // Only an installation that names where updates are published can look for one.
    ub.hidden = !update.published && !available;
    $("repair-button").disabled = !!task.running;
    $("uninstall-button").disabled = !!task.running;

    var maintenance = task.running && (task.kind === "update" || task.kind === "repair");
    $("about-task").hidden = !maintenance;
    setText($("task-title"), task.title);
    setText($("task-detail"), task.detail);
    $("task-bar").style.width = percent(task.done, task.total);

    var list = $("checklist");
    var wanted = (check.items || []).filter(function (i) { return i && i.name; });
    var key = JSON.stringify(wanted) + "|" + check.state + "|" + check.error;
    if (list.getAttribute("data-key") === key) return;
    list.setAttribute("data-key", key);
    list.textContent = "";
    if (check.state === "failed") addCheckRow(list, "missing", "app", check.error);
    wanted.forEach(function (i) { addCheckRow(list, i.state, i.label || i.name, i.words || i.text); });
  }

  function addCheckRow(list, rowState, name, text) {
    var li = document.createElement("li");
    li.setAttribute("data-state", rowState || "");
    li.appendChild(document.createElement("i"));
    var b = document.createElement("b");
    setText(b, name);
    li.appendChild(b);
    var span = document.createElement("span");
    setWords(span, text);
    li.appendChild(span);
    list.appendChild(li);
  }

  var reportWritten = false;
  function renderReport(s) {
    var task = s.task || {};
    $("report-button").disabled = !!task.running;
    $("home-report").disabled = !!task.running;
    var mine = task.kind === "report";
    $("report-task").hidden = !(mine && task.running);
    setText($("report-task-title"), mine ? task.title : "");
    setText($("report-task-detail"), mine ? task.detail : "");
    $("report-task-bar").style.width = mine ? percent(task.done, task.total) : "0";
    var ended = mine && !task.running && !!(task.error || task.result);
    setNotice($("report-notice"), ended ? (task.error || task.result) : "", !!task.error);
    $("report-show").hidden = !(ended && task.path);
    if (ended && !task.error && !task.path && reportWritten && String(task.result).indexOf("Sent") === 0) {
      $("report-description").value = "";
      reportWritten = false;
    }
  }

  function openReport() {
    if (!state) return;
    var r = state.report || {};
    $("report-name").value = r.name || "";
    $("report-email").value = r.email || "";
    $("report-name").maxLength = r.name_limit || 200;
    $("report-email").maxLength = r.email_limit || 254;
    $("report-description").maxLength = r.description_limit || 4000;
    setResult($("report-result"), "", "");
    $("report-send").disabled = false;
    $("report").showModal();
    $("report-description").focus();
  }
  $("report-button").addEventListener("click", openReport);
  $("report-cancel").addEventListener("click", function () { $("report").close(); });
  $("report-show").addEventListener("click", function () { call("open", {what: "task"}).catch(function () {}); });
  $("report-form").addEventListener("submit", function (event) {
    event.preventDefault();
    $("report-send").disabled = true;
    call("sendReport", {name: $("report-name").value.trim(), email: $("report-email").value.trim(),
                        description: $("report-description").value.trim()}).catch(function () {
      return {ok: false, error: "The report could not be started."};
    }).then(function (a) {
      if (a && a.ok) {
        reportWritten = true;
        $("report").close();
      } else {
        setResult($("report-result"), (a && a.error) || "The report could not be started.", "error");
        $("report-send").disabled = false;
      }
    });
  });

  $("uninstall-button").addEventListener("click", function () {
    ask({title: "Uninstall Wexhollow?",
         text: "This removes Wexhollow, its models and its voices from this PC. The game and your saves are not touched.",
         option: "Also remove the Wexhollow mod from the game’s mods folder",
         yes: "Uninstall", no: "Cancel"}).then(function (a) {
      if (!a.yes) return;
      call("uninstall", {remove_mod: a.checked}).then(function (r) {
        if (!r || !r.ok) showAboutError((r && r.error) || "");
      }).catch(function () {});
    });
  });

  // ---------------------------------------------------------------- Logs
  var logWhich = "app", logNext = -1, logTimer = null, logBusy = false;
  var kLogKept = 400000;

  function startLog() {
    stopLog();
    logNext = -1;
    $("log").textContent = "";
    readLog();
    logTimer = setInterval(readLog, 800);
  }
  function stopLog() {
    if (logTimer) clearInterval(logTimer);
    logTimer = null;
  }

  function readLog() {
    if (logBusy) return;
    logBusy = true;
    var which = logWhich;
    call("readLog", {which: which, from: logNext}).then(function (a) {
      if (which !== logWhich || view !== "logs" || !a) return;
      var log = $("log");
      var atEnd = log.scrollTop + log.clientHeight >= log.scrollHeight - 24;
      if (a.reset) log.textContent = "";
      if (a.text) {
        log.appendChild(document.createTextNode(a.text));
        log.normalize();
        var all = log.textContent;
        if (all.length > 1.5 * kLogKept) {
          var cut = all.indexOf("\n", all.length - kLogKept);
          if (cut >= 0) log.textContent = all.slice(cut + 1);
        }
      }
      if (typeof a.next === "number") logNext = a.next;
      if (atEnd || a.reset) log.scrollTop = log.scrollHeight;
    }).catch(function () {}).then(function () { logBusy = false; });
  }

  document.querySelectorAll("[data-log]").forEach(function (b) {
    b.addEventListener("click", function () {
      logWhich = b.getAttribute("data-log");
      document.querySelectorAll("[data-log]").forEach(function (o) {
        o.setAttribute("aria-selected", o === b ? "true" : "false");
      });
      startLog();
    });
  });

  $("log-collect").addEventListener("click", function () { call("collectLogs").catch(function () {}); });
  $("logs-show").addEventListener("click", function () { call("open", {what: "task"}).catch(function () {}); });

  function copyCommand(text) {
    var log = $("log");
    var range = document.createRange();
    range.selectNodeContents(log);
    var sel = window.getSelection();
    sel.removeAllRanges();
    sel.addRange(range);
    var done = false;
    try { done = document.execCommand("copy"); } catch (e) { done = false; }
    sel.removeAllRanges();
    return done && text !== undefined;
  }
  $("log-copy").addEventListener("click", function () {
    var button = this;
    var text = $("log").textContent;
    var clip = navigator.clipboard;
    var tried = clip && clip.writeText ? clip.writeText(text).then(function () { return true; }, function () { return copyCommand(text); })
                                       : Promise.resolve(copyCommand(text));
    tried.then(function (ok) {
      setText(button, ok ? "Copied" : "Could not copy");
      setTimeout(function () { setText(button, "Copy"); }, 1500);
    });
  });

  // ---------------------------------------------------------------- start
  window.wexhollow = {push: render, confirmClose: confirmClose, show: show};
  Object.freeze(window.wexhollow);

  call("getState").then(render, function () {
    setText($("home-title"), "Wexhollow could not start");
    setText($("home-detail"), "The window opened but the app behind it did not answer.");
    $("lamp").setAttribute("data-tone", "problem");
  });
})();
