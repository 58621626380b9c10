// Portello's front-desk page: signs in with a desk token (kept in this browser
// window's session storage only), then cuts new and copy keys, reads and
// erases the card on the encoder, and shows today's keys and a room's stay,
// all through the JSON API under /v1/. Writing requests carry an
// Idempotency-Key, so a request whose answer was lost is retried once with the
// same key, and cuts no second card.
"use strict";

const TEXTS = {
  zh: {
    title: "前台发卡", signOut: "退出登录", signInTitle: "登录", token: "前台令牌", signIn: "登录",
    tokenHint: "令牌只保存在本浏览器窗口中，关闭后需重新登录。",
    keyTitle: "房卡", building: "楼号", floor: "楼层", room: "房号", guest: "客人姓名", register: "登记号",
    checkIn: "入住时间", checkOut: "离店时间", newKey: "发新卡", copyKey: "发复制卡",
    cardTitle: "发卡器上的卡", readCard: "读卡", eraseCard: "销卡", resultTitle: "结果", noResult: "尚未操作。",
    cardNo: "卡号", stayTitle: "房间当前入住", roomKey: "房间编码", showStay: "查询", todayTitle: "今天发的卡",
    refresh: "刷新", colTime: "时间", colRoom: "房间", colCopy: "复制", colUntil: "有效至",
    signedInAs: "已登录：", notDesk: "这个令牌不是前台令牌（desk）。", working: "正在处理……",
    issued: "发卡成功", copied: "复制卡发卡成功", read: "读卡成功", erased: "注销卡成功", failed: "操作失败",
    kind: "卡类", cardRoom: "房号", validFrom: "有效期自", validTo: "有效期至", isCopy: "复制卡", yes: "是", no: "否",
    noStay: "该房间没有入住记录。", stayFrom: "入住开始：", keysCut: "已发卡：", noAnswer: "服务器没有回应，请再试。",
    problems: {
      "no-card": "发卡器上没有卡。", "card-not-empty": "卡不是空卡。", "encoder-unreachable": "发卡器没有回应。",
      "card-operation-failed": "卡操作失败。", "unauthorized": "令牌无效，请重新登录。", "forbidden": "这个令牌无权进行此操作。",
      "too-many-failed-authentications": "登录失败次数过多，请稍后再试。", "bad-request": "输入有误：",
      "store-unavailable": "数据库暂时无法访问。", "request-in-progress": "上一次请求尚未完成。"
    },
    kinds: { guest: "客人卡", empty: "空卡", unknown: "未知" }
  },
  en: {
    title: "Front desk keys", signOut: "Sign out", signInTitle: "Sign in", token: "Desk token", signIn: "Sign in",
    tokenHint: "The token is kept in this browser window only; sign in again after closing it.",
    keyTitle: "Key", building: "Building", floor: "Floor", room: "Room", guest: "Guest name", register: "Registration",
    checkIn: "Check-in", checkOut: "Check-out", newKey: "New key", copyKey: "Copy key",
    cardTitle: "Card on the encoder", readCard: "Read card", eraseCard: "Erase card", resultTitle: "Result",
    noResult: "Nothing done yet.", cardNo: "Card number", stayTitle: "A room's stay", roomKey: "Room key",
    showStay: "Show", todayTitle: "Today's keys", refresh: "Refresh", colTime: "Time", colRoom: "Room",
    colCopy: "Copy", colUntil: "Valid to",
    signedInAs: "Signed in: ", notDesk: "This token is not a desk token.", working: "Working…",
    issued: "Key issued", copied: "Copy key issued", read: "Card read", erased: "Card erased", failed: "Failed",
    kind: "Kind", cardRoom: "Room", validFrom: "Valid from", validTo: "Valid to", isCopy: "Copy", yes: "yes", no: "no",
    noStay: "The room has no stay on record.", stayFrom: "Stay since: ", keysCut: "Keys cut: ",
    noAnswer: "The server did not answer; try again.",
    problems: {
      "no-card": "There is no card on the encoder.", "card-not-empty": "The card is not empty.",
      "encoder-unreachable": "The encoder does not answer.", "card-operation-failed": "The card operation failed.",
      "unauthorized": "The token is not valid; sign in again.", "forbidden": "This token may not do that.",
      "too-many-failed-authentications": "Too many failed sign-ins; wait a little.", "bad-request": "Check the input: ",
      "store-unavailable": "The record store cannot be reached.", "request-in-progress": "The previous request is not finished."
    },
    kinds: { guest: "guest card", empty: "empty card", unknown: "unknown" }
  }
};

const $ = (id) => document.getElementById(id);
let language = localStorage.getItem("portello.language") ||
  ((navigator.language || "zh").toLowerCase().startsWith("zh") ? "zh" : "en");
const text = (key) => TEXTS[language][key];
let signedInAs = "";

function applyLanguage() {
  document.documentElement.lang = language === "zh" ? "zh-CN" : "en";
  for (const element of document.querySelectorAll("[data-text]")) element.textContent = text(element.dataset.text);
  const other = language === "zh" ? "en" : "zh";
  $("lang").textContent = other === "zh" ? "中文" : "English";
  $("lang").lang = other === "zh" ? "zh-CN" : "en";
  document.title = "Portello — " + text("title");
  // What the page wrote itself follows the language too.
  $("who").textContent = text("signedInAs") + signedInAs;
  if (signedInAs) today();
}

// --- talking to the API ---------------------------------------------------

function token() { return sessionStorage.getItem("portello.token") || ""; }

// One request; the answer as {status, body} (body parsed JSON or null). A
// writing request gets a fresh Idempotency-Key and, when no answer comes, is
// sent once more with the same key.
async function call(method, path, body) {
  const headers = { "Authorization": "Bearer " + token() };
  if (body !== undefined) headers["Content-Type"] = "application/json";
  if (method !== "GET") headers["Idempotency-Key"] = crypto.randomUUID();
  const options = { method, headers, body: body === undefined ? undefined : JSON.stringify(body), cache: "no-store" };
  for (let attempt = 0; ; ++attempt) {
    try {
      const response = await fetch(path, options);
      let parsed = null;
      try { parsed = await response.json(); } catch (ignored) { parsed = null; }
      return { status: response.status, body: parsed };
    } catch (lost) {
      if (method === "GET" || attempt > 0) throw lost;
      await new Promise((resolve) => setTimeout(resolve, 1000));
    }
  }
}

function problemText(answer) {
  const body = answer.body || {};
  const name = typeof body.type === "string" ? body.type.replace("urn:portello:problem:", "") : "";
  const known = text("problems")[name];
  let message = known || text("failed");
  if (name === "bad-request" && body.detail) message += " " + body.detail;
  if (name === "unauthorized") setTimeout(signOut, 1500);
  return message + " (" + answer.status + ")";
}

// --- the result panel -----------------------------------------------------

function showResult(good, message, cardNo, card) {
  const line = $("result-text");
  line.textContent = message;
  line.className = good ? "good" : "bad";
  $("result-cardno").textContent = cardNo === undefined || cardNo === null ? "—" : String(cardNo);
  const list = $("result-card");
  list.replaceChildren();
  list.hidden = !card;
  if (!card) return;
  const kinds = text("kinds");
  const rows = [[text("kind"), kinds[card.KindName] || card.KindName]];
  if (card.Kind !== 20) {
    rows.push([text("cardRoom"), String(card.RoomNo)], [text("isCopy"), card.IsCopy ? text("yes") : text("no")],
              [text("validFrom"), shown(card.ValidFrom)], [text("validTo"), shown(card.ValidTo)]);
  }
  for (const [name, value] of rows) {
    const dt = document.createElement("dt"); dt.textContent = name;
    const dd = document.createElement("dd"); dd.textContent = value;
    list.append(dt, dd);
  }
}

function shown(time) { return time ? time.replace("T", " ") : "—"; }

async function busy(work) {
  const buttons = document.querySelectorAll("#desk button");
  buttons.forEach((button) => { button.disabled = true; });
  $("result-text").textContent = text("working");
  $("result-text").className = "";
  try {
    await work();
  } catch (lost) {
    showResult(false, text("noAnswer"));
  } finally {
    buttons.forEach((button) => { button.disabled = false; });
  }
}

// --- the actions ----------------------------------------------------------

function localInput(date) {
  const pad = (n) => String(n).padStart(2, "0");
  return date.getFullYear() + "-" + pad(date.getMonth() + 1) + "-" + pad(date.getDate()) + "T" +
    pad(date.getHours()) + ":" + pad(date.getMinutes()) + ":" + pad(date.getSeconds());
}

function withSeconds(value) { return value.length === 16 ? value + ":00" : value; }

function stay() {
  const result = {
    BuildingCode: $("building").value, FloorCode: $("floor").value, RoomNo: $("room").value,
    CheckInTime: withSeconds($("checkin").value), CheckOutTime: withSeconds($("checkout").value)
  };
  if ($("guest").value) result.GuestName = $("guest").value;
  if ($("register").value) result.RegisterId = $("register").value;
  return result;
}

async function issue(copy) {
  if (!$("key-form").reportValidity()) return;
  await busy(async () => {
    const answer = await call("POST", copy ? "/v1/keys/copies" : "/v1/keys", stay());
    if (answer.status === 201) {
      showResult(true, text(copy ? "copied" : "issued") + " — " + answer.body.RoomKey + ", " +
                 shown(answer.body.ValidFrom) + " → " + shown(answer.body.ValidTo), answer.body.CardNo);
    } else {
      showResult(false, problemText(answer));
    }
    $("stay-room").value = $("building").value + $("floor").value + $("room").value;
    await today();
  });
}

async function readCard() {
  await busy(async () => {
    const answer = await call("GET", "/v1/card");
    if (answer.status === 200) showResult(true, text("read"), answer.body.CardNo, answer.body.Card);
    else showResult(false, problemText(answer));
  });
}

async function eraseCard() {
  await busy(async () => {
    const answer = await call("DELETE", "/v1/card");
    // An erased card has no number left to show (the answer's CardNo is 0).
    if (answer.status === 200) showResult(true, text("erased"), answer.body.CardNo || null);
    else showResult(false, problemText(answer));
  });
}

async function today() {
  const midnight = new Date();
  midnight.setHours(0, 0, 0, 0);
  const answer = await call("GET", "/v1/issues?since=" + encodeURIComponent(localInput(midnight)));
  const rows = $("today-rows");
  if (answer.status !== 200) return;
  rows.replaceChildren();
  for (const row of answer.body.Issues.slice().reverse()) {
    const tr = document.createElement("tr");
    for (const value of [shown(row.OpratingTime).slice(11), row.RoomNo, row.CardNo,
                         row.IsCopy ? text("yes") : text("no"), row.GuestName, shown(row.CheckOutTime)]) {
      const td = document.createElement("td");
      td.textContent = value;
      tr.append(td);
    }
    rows.append(tr);
  }
}

async function showStay() {
  const room = $("stay-room").value;
  const answer = await call("GET", "/v1/rooms/" + encodeURIComponent(room) + "/stay");
  const out = $("stay-result");
  if (answer.status !== 200) { out.textContent = problemText(answer); out.className = "bad"; return; }
  out.className = "";
  out.textContent = answer.body.LastCheckInTime === null ? text("noStay")
    : text("stayFrom") + shown(answer.body.LastCheckInTime) + " · " + text("keysCut") +
      answer.body.Keys.map((key) => key.CardNo + (key.IsCopy ? " (" + text("isCopy") + ")" : "")).join(", ");
}

// --- signing in -----------------------------------------------------------

async function signIn(candidate) {
  sessionStorage.setItem("portello.token", candidate);
  let answer;
  try {
    answer = await call("GET", "/v1/health");
  } catch (lost) {
    $("signin-error").textContent = text("noAnswer");
    return;
  }
  if (answer.status !== 200 || answer.body.Token.Role !== "desk") {
    sessionStorage.removeItem("portello.token");
    $("signin-error").textContent = answer.status === 200 ? text("notDesk") : problemText(answer);
    return;
  }
  $("signin-error").textContent = "";
  $("signin-panel").hidden = true;
  $("desk").hidden = false;
  $("signout").hidden = false;
  $("who").hidden = false;
  signedInAs = answer.body.Token.Name;
  $("who").textContent = text("signedInAs") + signedInAs;
  $("room").focus();
  await today();
}

function signOut() {
  sessionStorage.removeItem("portello.token");
  signedInAs = "";
  $("desk").hidden = true;
  $("signout").hidden = true;
  $("who").hidden = true;
  $("signin-panel").hidden = false;
  $("token").value = "";
  $("token").focus();
}

document.addEventListener("DOMContentLoaded", () => {
  applyLanguage();
  const now = new Date();
  const leave = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1, 12, 0, 0);
  $("checkin").value = localInput(now);
  $("checkout").value = localInput(leave);
  $("lang").addEventListener("click", () => {
    language = language === "zh" ? "en" : "zh";
    localStorage.setItem("portello.language", language);
    applyLanguage();
  });
  $("signin-form").addEventListener("submit", (event) => { event.preventDefault(); signIn($("token").value.trim()); });
  $("signout").addEventListener("click", signOut);
  $("key-form").addEventListener("submit", (event) => { event.preventDefault(); issue(false); });
  $("issue-copy").addEventListener("click", () => issue(true));
  $("read-card").addEventListener("click", readCard);
  $("erase-card").addEventListener("click", eraseCard);
  $("refresh-today").addEventListener("click", today);
  $("stay-form").addEventListener("submit", (event) => { event.preventDefault(); showStay(); });
  if (token()) signIn(token()); else $("token").focus();
});
