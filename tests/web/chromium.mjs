// Chromium driven through the DevTools protocol over --remote-debugging-pipe: JSON messages, each
// ended by a NUL byte, written to the browser's fd 3 and read from its fd 4.
import { spawn } from "node:child_process";
import { accessSync, constants } from "node:fs";
import path from "node:path";

export function findOnPath(name) {
  for (const folder of (process.env.PATH ?? "").split(path.delimiter)) {
    if (folder === "") continue;
    const candidate = path.join(folder, name);
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {
      // not here
    }
  }
  return null;
}

class Connection {
  constructor(input, output, describeExit) {
    this.input = input;
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = new Set();
    this.closed = null;
    this.describeExit = describeExit;
    let chunks = [];
    output.on("data", (chunk) => {
      let start = 0;
      for (let end = chunk.indexOf(0); end !== -1; end = chunk.indexOf(0, start)) {
        chunks.push(chunk.subarray(start, end));
        const text = Buffer.concat(chunks).toString("utf8");
        chunks = [];
        start = end + 1;
        this.dispatch(JSON.parse(text));
      }
      if (start < chunk.length) chunks.push(chunk.subarray(start));
    });
    output.on("close", () => this.fail("the browser closed its end of the pipe"));
    input.on("error", () => {});
  }

  dispatch(message) {
    if (message.id !== undefined) {
      const waiting = this.pending.get(message.id);
      if (waiting === undefined) return;
      this.pending.delete(message.id);
      clearTimeout(waiting.timer);
      if (message.error) waiting.reject(new Error(`${waiting.method}: ${message.error.message}${message.error.data ? ` (${message.error.data})` : ""}`));
      else waiting.resolve(message.result);
      return;
    }
    for (const listener of [...this.listeners]) listener(message.method, message.params, message.sessionId);
  }

  fail(reason) {
    if (this.closed !== null) return;
    this.closed = reason;
    for (const waiting of this.pending.values()) {
      clearTimeout(waiting.timer);
      waiting.reject(new Error(`${waiting.method}: ${reason}${this.describeExit()}`));
    }
    this.pending.clear();
  }

  send(method, params = {}, sessionId = undefined, timeoutMs = 30000) {
    if (this.closed !== null) return Promise.reject(new Error(`${method}: ${this.closed}${this.describeExit()}`));
    const id = this.nextId++;
    const message = { id, method, params };
    if (sessionId !== undefined) message.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        reject(new Error(`timed out after ${timeoutMs / 1000} s waiting for the browser to answer ${method}`));
      }, timeoutMs);
      this.pending.set(id, { method, resolve, reject, timer });
      this.input.write(JSON.stringify(message) + "\0");
    });
  }

  // Resolves with the params of the first event named method (in the session, when given) that
  // matches, or rejects after timeoutMs naming what it waited for.
  waitForEvent(method, { sessionId, match = () => true, timeoutMs = 30000, what = method } = {}) {
    return new Promise((resolve, reject) => {
      const listener = (name, params, session) => {
        if (name !== method || (sessionId !== undefined && session !== sessionId) || !match(params)) return;
        this.listeners.delete(listener);
        clearTimeout(timer);
        resolve(params);
      };
      const timer = setTimeout(() => {
        this.listeners.delete(listener);
        reject(new Error(`timed out after ${timeoutMs / 1000} s waiting for ${what}`));
      }, timeoutMs);
      this.listeners.add(listener);
    });
  }
}

// A tab, attached in flat mode: its commands carry its session id.
export class Page {
  constructor(browser, targetId, sessionId) {
    this.browser = browser;
    this.targetId = targetId;
    this.sessionId = sessionId;
    // What the page reported as wrong: uncaught exceptions and console errors, for failure lines.
    this.problems = [];
    // The URL of every request the page made, once watchRequests() turned the Network domain on.
    this.requests = [];
    this.stopListening = browser.on((method, params, session) => {
      if (session !== sessionId) return;
      if (method === "Network.requestWillBeSent") {
        this.requests.push(params.request.url);
      } else if (method === "Runtime.exceptionThrown") {
        const details = params.exceptionDetails;
        this.problems.push(`exception: ${details.exception?.description ?? details.text}`.split("\n")[0]);
      } else if (method === "Runtime.consoleAPICalled" && (params.type === "error" || params.type === "assert")) {
        this.problems.push(`console.${params.type}: ${params.args.map((arg) => arg.value ?? arg.description ?? "").join(" ")}`.split("\n")[0]);
      }
    });
  }

  send(method, params = {}, timeoutMs = 30000) {
    return this.browser.connection.send(method, params, this.sessionId, timeoutMs);
  }

  // The value of a JavaScript expression in the page (a promise is awaited); a thrown exception
  // becomes an Error with its message.
  async evaluate(expression, timeoutMs = 30000) {
    const result = await this.send("Runtime.evaluate", { expression, returnByValue: true, awaitPromise: true }, timeoutMs);
    if (result.exceptionDetails) {
      const details = result.exceptionDetails;
      const text = details.exception?.description ?? details.exception?.value ?? details.text;
      throw new Error(`the page threw ${String(text).split("\n")[0]} evaluating ${expression.slice(0, 80)}`);
    }
    return result.result.value;
  }

  // Records the requests the page makes from now on in this.requests.
  async watchRequests() {
    await this.send("Network.enable");
  }

  // Goes to url and waits for its load event.
  async navigate(url, timeoutMs = 30000) {
    const loaded = this.browser.connection.waitForEvent("Page.loadEventFired", {
      sessionId: this.sessionId,
      timeoutMs,
      what: `the load event of ${url}`,
    });
    const result = await this.send("Page.navigate", { url });
    if (result.errorText) {
      loaded.catch(() => {});
      throw new Error(`cannot open ${url}: ${result.errorText}`);
    }
    await loaded;
  }

  // One key pressed and let go at once, as the keyboard would send a quick tap: both events go
  // to the browser together, without waiting for the page to take the first. key: {key, code,
  // keyCode, text}.
  async press({ key, code, keyCode, text }) {
    const common = { key, code, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode };
    await Promise.all([
      this.send("Input.dispatchKeyEvent", { type: text ? "keyDown" : "rawKeyDown", text, unmodifiedText: text, ...common }),
      this.send("Input.dispatchKeyEvent", { type: "keyUp", ...common }),
    ]);
  }

  // A PNG of the part of the page in clip (page coordinates in CSS pixels), as a Buffer.
  async screenshot(clip) {
    const result = await this.send("Page.captureScreenshot", { format: "png", clip: { ...clip, scale: 1 } });
    return Buffer.from(result.data, "base64");
  }

  async close() {
    this.stopListening();
    await this.browser.connection.send("Target.closeTarget", { targetId: this.targetId }).catch(() => {});
  }
}

export class Browser {
  // Starts chromium (found on PATH) headless, with its profile in userDataDir.
  static async launch({ userDataDir, args = [] }) {
    const executable = findOnPath("chromium");
    if (executable === null) throw new Error("no chromium on PATH (bash scripts/deps.sh web installs it)");
    const child = spawn(
      executable,
      [
        "--headless=new",
        "--remote-debugging-pipe",
        "--no-sandbox",
        "--disable-gpu",
        "--autoplay-policy=no-user-gesture-required",
        `--user-data-dir=${userDataDir}`,
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-background-timer-throttling",
        "--disable-renderer-backgrounding",
        "--disable-backgrounding-occluded-windows",
        "--window-size=1280,1024",
        ...args,
        "about:blank",
      ],
      // A process group of its own, so that its helpers can be ended with it.
      { stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"], detached: true },
    );
    return new Browser(child);
  }

  constructor(child) {
    this.child = child;
    this.stderrTail = [];
    this.exit = null;
    this.exited = new Promise((resolve) => {
      child.on("exit", (code, signal) => {
        this.exit = signal ? `signal ${signal}` : `code ${code}`;
        resolve();
      });
      child.on("error", (error) => {
        this.exit = error.message;
        resolve();
      });
    });
    child.stderr.setEncoding("utf8");
    let partial = "";
    child.stderr.on("data", (text) => {
      const lines = (partial + text).split("\n");
      partial = lines.pop();
      this.stderrTail.push(...lines.filter((line) => line.trim() !== ""));
      this.stderrTail.splice(0, Math.max(0, this.stderrTail.length - 10));
    });
    this.connection = new Connection(child.stdio[3], child.stdio[4], () =>
      this.exit === null ? "" : ` (chromium ended with ${this.exit}${this.stderrTail.length ? `; it said: ${this.stderrTail.at(-1)}` : ""})`,
    );
  }

  on(listener) {
    this.connection.listeners.add(listener);
    return () => this.connection.listeners.delete(listener);
  }

  version() {
    return this.connection.send("Browser.getVersion");
  }

  // A new tab at about:blank, attached, with the Page and Runtime domains on.
  async newPage() {
    const { targetId } = await this.connection.send("Target.createTarget", { url: "about:blank" });
    const { sessionId } = await this.connection.send("Target.attachToTarget", { targetId, flatten: true });
    const page = new Page(this, targetId, sessionId);
    await page.send("Page.enable");
    await page.send("Runtime.enable");
    await page.send("Page.bringToFront");
    return page;
  }

  // Ends the browser and every process of its group; waits (a few seconds at most) until it is
  // gone, so that its profile folder can be removed.
  async close() {
    if (this.exit === null) {
      await Promise.race([this.connection.send("Browser.close", {}, undefined, 3000).catch(() => {}), this.exited]);
      await Promise.race([this.exited, new Promise((resolve) => setTimeout(resolve, 2000))]);
    }
    this.killGroup();
    await Promise.race([this.exited, new Promise((resolve) => setTimeout(resolve, 3000))]);
  }

  // Synchronous, for the last moment of the test process.
  killGroup() {
    try {
      process.kill(-this.child.pid, "SIGKILL");
    } catch {
      // already gone
    }
  }
}
