// The shop-floor dashboard: every served machine as a card, kept live by the server's event
// stream (never by polling), the journal with its filters, and a program's history with
// two revisions side by side. Plain JavaScript, nothing fetched from elsewhere.
"use strict";

const API = "/api/v1/";
const app = {
  session: null,     // GET session's answer
  csrf: "",          // the session's token, sent with every write
  cards: new Map(),  // station name -> {node, version, station}
  source: null,      // the EventSource
  journalShown: false,
};

const $ = (id) => document.getElementById(id);

function text(node, value) {
  node.textContent = value == null ? "" : String(value);
}

function when(iso) {
  if (!iso) return "";
  const d = new Date(iso);
  return isNaN(d) ? iso : d.toLocaleString();
}

// One API call: JSON in and out, the CSRF token on writes. Resolves to {status, body}.
async function call(method, path, body) {
  const headers = {};
  const options = { method, headers, credentials: "same-origin", cache: "no-store" };
  if (method !== "GET") {
    headers["X-CSRF-Token"] = app.csrf;
    headers["Content-Type"] = "application/json";
    options.body = JSON.stringify(body || {});
  }
  let response;
  try {
    response = await fetch(API + path, options);
  } catch (e) {
    return { status: 0, body: { error: "The server cannot be reached" } };
  }
  let answer = {};
  try {
    answer = await response.json();
  } catch (e) {
    answer = {};
  }
  if (response.status === 401 && path !== "login") loadSession();
  return { status: response.status, body: answer };
}

// ---- who is signed in -------------------------------------------------------------------

async function loadSession() {
  const { status, body } = await call("GET", "session");
  if (status !== 200) {
    showNotice(body.error || "The server cannot be reached");
    return;
  }
  app.session = body;
  app.csrf = body.csrf || app.csrf;
  const signedIn = !!body.user;
  text($("who-name"), signedIn ? `${body.user} (${body.role})` : "");
  $("logout").hidden = !signedIn;
  const mayRead = !body.accounts || signedIn;
  $("login").hidden = mayRead;
  $("main").hidden = !mayRead;
  showNotice(body.read_only || "");
  document.body.classList.toggle("readonly", !body.can_write);
  if (mayRead) {
    listen();
  } else {
    stopListening();
    $("login-user").focus();
  }
}

function showNotice(message) {
  const notice = $("notice");
  text(notice, message);
  notice.hidden = !message;
}

async function signIn(event) {
  event.preventDefault();
  const error = $("login-error");
  text(error, "");
  const { status, body } = await call("POST", "login", {
    user: $("login-user").value,
    password: $("login-password").value,
  });
  $("login-password").value = "";
  if (status !== 200) {
    text(error, body.error || `Not signed in (${status})`);
    return;
  }
  app.csrf = body.csrf;
  await loadSession();
}

async function signOut() {
  await call("POST", "logout");
  app.csrf = "";
  stopListening();
  for (const card of app.cards.values()) card.node.remove();
  app.cards.clear();
  await loadSession();
}

// ---- the live stream ------------------------------------------------------------------

function listen() {
  if (app.source) return;
  const live = $("live");
  const source = new EventSource(API + "events");
  app.source = source;
  source.addEventListener("open", () => {
    text(live, "Live");
    live.classList.remove("down");
  });
  source.addEventListener("error", () => {
    live.classList.add("down");
    if (source.readyState === EventSource.CLOSED) {
      // Refused, not lost: the sign-in is over. The session says what to show now.
      text(live, "Signed out");
      stopListening();
      loadSession();
      return;
    }
    text(live, "Connection lost: reconnecting\u2026");
  });
  source.addEventListener("station", (e) => showStation(JSON.parse(e.data)));
  source.addEventListener("journal", (e) => addJournalRow(JSON.parse(e.data), true));
}

function stopListening() {
  if (app.source) app.source.close();
  app.source = null;
}

// ---- the machines ---------------------------------------------------------------------

function showStation(s) {
  let card = app.cards.get(s.name);
  if (card && card.version > s.version) return; // an older state that came late
  if (!card) {
    card = makeCard(s.name);
    app.cards.set(s.name, card);
  }
  card.version = s.version;
  card.station = s;
  const node = card.node;
  if (!card.filled && s.read_folder) {
    card.filled = true;
    fillPrograms(s.name, node.querySelector(".programs"));
  }
  text(node.querySelector(".port"), s.port);
  text(node.querySelector(".state"), s.state || "\u00a0");
  text(node.querySelector(".program"), s.program ? `Program: ${s.program}` : "No program");
  const progress = node.querySelector(".progress");
  progress.hidden = !s.transfer;
  if (s.transfer && s.progress != null) progress.value = s.progress;
  else progress.removeAttribute("value"); // a receive: its length is not known
  progress.setAttribute("aria-label", s.transfer ? `${s.transfer} ${s.progress == null ? "" : s.progress + " %"}` : "");
  const last = node.querySelector(".last");
  if (s.last) {
    text(last, `Last: ${s.last.direction} ${s.last.program || ""} \u2014 ${s.last.outcome}, ${when(s.last.ended)}`);
    last.classList.toggle("failed", !["Finished", "Cancelled", "Abandoned"].includes(s.last.outcome));
  } else {
    text(last, "No transfer yet");
  }
  node.classList.toggle("lost", !!s.port_lost);
  node.classList.toggle("busy", !!s.transfer);
  node.dataset.state = s.transfer || (s.port_lost ? "lost" : "idle");
  node.querySelector(".send").disabled = !!s.transfer;
  $("no-machines").hidden = app.cards.size > 0;
}

function makeCard(name) {
  const node = $("card-template").content.firstElementChild.cloneNode(true);
  node.dataset.name = name;
  text(node.querySelector(".name"), name);
  const select = node.querySelector(".programs");
  select.id = `programs-${app.cards.size}`;
  select.addEventListener("focus", () => fillPrograms(name, select));
  node.querySelector(".send").addEventListener("click", () =>
    act(name, "send", { program: select.value }, node));
  node.querySelector(".receive").addEventListener("click", () =>
    act(name, "receive", { program: node.querySelector(".save-as").value.trim() }, node));
  node.querySelector(".abort").addEventListener("click", () => act(name, "abort", {}, node));
  // Keep the cards in the order the stations came.
  $("cards").appendChild(node);
  return { node, version: -1, station: null, filled: false };
}

// The programs of the machine's read folder, when the list is opened (never on a timer).
async function fillPrograms(name, select) {
  const card = app.cards.get(name);
  const folder = card && card.station ? card.station.read_folder : "";
  if (!folder) return;
  const { status, body } = await call("GET", `programs?folder=${encodeURIComponent(folder)}`);
  if (status !== 200) return;
  const chosen = select.value;
  const files = body.entries.filter((e) => !e.folder);
  select.replaceChildren(new Option("\u2014", ""));
  for (const f of files) select.appendChild(new Option(f.name, f.path, false, f.path === chosen));
}

async function act(name, action, body, node) {
  const message = node.querySelector(".message");
  message.classList.remove("error");
  if (action !== "abort" && !body.program) {
    message.classList.add("error");
    text(message, action === "send" ? "Pick a program first" : "Name the program to save");
    return;
  }
  text(message, "\u2026");
  const { status, body: answer } = await call("POST", `stations/${encodeURIComponent(name)}/${action}`, body);
  if (status >= 200 && status < 300) {
    text(message, action === "send" ? `Sending ${answer.program}` :
                  action === "receive" ? `Waiting to receive ${answer.program}` : "Stopped");
  } else {
    message.classList.add("error");
    text(message, answer.error || `Refused (${status})`);
  }
}

// ---- the journal ----------------------------------------------------------------------

function journalRow(r) {
  const tr = document.createElement("tr");
  for (const value of [when(r.ended), r.machine, r.direction, r.program, r.outcome, r.bytes, r.initiator]) {
    const td = document.createElement("td");
    text(td, value);
    tr.appendChild(td);
  }
  if (!["Finished", "Cancelled", "Abandoned"].includes(r.outcome)) tr.children[4].classList.add("failed");
  return tr;
}

function filters() {
  const f = new URLSearchParams();
  for (const [key, id] of [["machine", "f-machine"], ["program", "f-program"], ["from", "f-from"],
                           ["to", "f-to"], ["outcome", "f-outcome"]]) {
    const v = $(id).value.trim();
    if (v) f.set(key, v);
  }
  return f;
}

function addJournalRow(r, live) {
  if (!app.journalShown) return;
  if (live) {
    // A live row is shown when it passes the filters shown.
    const f = filters();
    if ((f.get("machine") && f.get("machine") !== r.machine) ||
        (f.get("program") && f.get("program").toLowerCase() !== (r.program || "").toLowerCase()) ||
        f.get("from") || f.get("to") || f.get("outcome")) return;
  }
  const body = $("journal-table").tBodies[0];
  body.insertBefore(journalRow(r), body.firstChild);
}

async function showJournal(event) {
  if (event) event.preventDefault();
  const { status, body } = await call("GET", `journal?${filters()}`);
  const tbody = $("journal-table").tBodies[0];
  tbody.replaceChildren();
  app.journalShown = true;
  if (status !== 200) {
    const tr = document.createElement("tr");
    const td = document.createElement("td");
    td.colSpan = 7;
    text(td, body.error || `Not read (${status})`);
    tr.appendChild(td);
    tbody.appendChild(tr);
    return;
  }
  for (const r of body.rows) tbody.appendChild(journalRow(r));
}

// ---- a program's history --------------------------------------------------------------

async function showHistory(event) {
  event.preventDefault();
  const list = $("history-list");
  list.replaceChildren();
  $("diff").hidden = true;
  const name = $("h-program").value.trim();
  const { status, body } = await call("GET", `history/${encodeURIComponent(name)}`);
  if (status !== 200) {
    const li = document.createElement("li");
    text(li, body.error || `Not read (${status})`);
    list.appendChild(li);
    return;
  }
  let revisions = 0;
  for (const e of body.entries) {
    const li = document.createElement("li");
    if (e.entry === "revision") {
      ++revisions;
      const label = document.createElement("label");
      const box = document.createElement("input");
      box.type = "checkbox";
      box.value = e.sha256;
      box.addEventListener("change", pickRevisions);
      label.append(box, `Revision from ${e.machine}, ${when(e.time)} (${e.bytes} bytes)`);
      li.appendChild(label);
    } else {
      text(li, `Sent to ${e.machine}, ${when(e.time)}: ${e.outcome}`);
    }
    list.appendChild(li);
  }
  if (!body.entries.length) {
    const li = document.createElement("li");
    text(li, "No revision and no send of this program.");
    list.appendChild(li);
  }
  $("history-hint").hidden = revisions < 2;
  pickRevisions();
}

function picked() {
  return [...$("history-list").querySelectorAll("input:checked")].map((b) => b.value);
}

function pickRevisions() {
  $("compare").disabled = picked().length !== 2;
}

function diffRow(left, right, leftKind, rightKind) {
  const tr = document.createElement("tr");
  for (const [value, kind] of [[left, leftKind], [right, rightKind]]) {
    const td = document.createElement("td");
    if (value == null) td.className = "blank";
    else {
      td.className = kind;
      // A line end other than LF is shown, as it is a change of its own.
      text(td, value.replace(/\r\n$/, " \u240d\u240a").replace(/\r$/, " \u240d").replace(/\n$/, ""));
    }
    tr.appendChild(td);
  }
  return tr;
}

async function compare() {
  const [a, b] = picked();
  const { status, body } = await call("GET", `diff?old=${a}&new=${b}`);
  const table = $("diff");
  const tbody = table.tBodies[0];
  tbody.replaceChildren();
  table.hidden = false;
  if (status !== 200) {
    tbody.appendChild(diffRow(body.error || `Not read (${status})`, null, "", ""));
    return;
  }
  const blocks = body.blocks;
  for (let i = 0; i < blocks.length; ++i) {
    const block = blocks[i];
    if (block.kind === "same") {
      for (const line of block.lines) tbody.appendChild(diffRow(line, line, "", ""));
    } else if (block.kind === "removed" && blocks[i + 1] && blocks[i + 1].kind === "added") {
      // A changed stretch: old and new lines side by side.
      const added = blocks[++i].lines;
      const n = Math.max(block.lines.length, added.length);
      for (let k = 0; k < n; ++k) tbody.appendChild(diffRow(block.lines[k], added[k], "removed", "added"));
    } else if (block.kind === "removed") {
      for (const line of block.lines) tbody.appendChild(diffRow(line, null, "removed", ""));
    } else {
      for (const line of block.lines) tbody.appendChild(diffRow(null, line, "", "added"));
    }
  }
}

// ---- views ----------------------------------------------------------------------------

function showView(id) {
  for (const tab of document.querySelectorAll(".tab")) {
    const on = tab.getAttribute("aria-controls") === id;
    tab.setAttribute("aria-selected", String(on));
    $(tab.getAttribute("aria-controls")).hidden = !on;
  }
  if (id === "journal" && !app.journalShown) showJournal();
}

function start() {
  const tabs = [...document.querySelectorAll(".tab")];
  tabs.forEach((tab, i) => {
    tab.addEventListener("click", () => showView(tab.getAttribute("aria-controls")));
    tab.addEventListener("keydown", (e) => {
      const step = e.key === "ArrowRight" ? 1 : e.key === "ArrowLeft" ? -1 : 0;
      if (!step) return;
      const next = tabs[(i + step + tabs.length) % tabs.length];
      next.focus();
      showView(next.getAttribute("aria-controls"));
    });
  });
  $("login").addEventListener("submit", signIn);
  $("logout").addEventListener("click", signOut);
  $("journal-filter").addEventListener("submit", showJournal);
  $("history-form").addEventListener("submit", showHistory);
  $("compare").addEventListener("click", compare);
  loadSession();
}

start();
