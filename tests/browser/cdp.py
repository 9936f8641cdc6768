"""A small driver for headless Chromium over its DevTools protocol.

Chromium is started with --remote-debugging-pipe: it reads commands from
file descriptor 3 and writes answers and events to file descriptor 4, each
message a JSON text ended by a NUL byte. Only the standard library is used,
so the tests need nothing beyond the Debian chromium package.

    with Browser(chromium) as browser:
        page = browser.new_page(width=1024, height=768)
        page.goto("file:///tmp/x/zelstat.htm")
        page.evaluate("document.title")
"""

import base64
import fcntl
import json
import os
import select
import shutil
import subprocess
import tempfile
import time


class BrowserError(Exception):
    pass


class Browser:
    def __init__(self, chromium, timeout=60):
        self.timeout = timeout
        self._profile = tempfile.mkdtemp(prefix="zelstat-cdp-")
        command = [chromium, "--headless", "--disable-gpu", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update",
                   "--disable-sync", "--disable-dev-shm-usage", "--hide-scrollbars",
                   "--mute-audio", "--remote-debugging-pipe",
                   "--user-data-dir=" + self._profile, "about:blank"]
        if os.geteuid() == 0:
            command.append("--no-sandbox")
        to_browser_read, to_browser_write = os.pipe()
        from_browser_read, from_browser_write = os.pipe()
        # The browser's ends, moved above 9 so that neither is 3 or 4
        # already, and closed on exec; in the child they become 3 and 4,
        # which stay open across the exec (every other descriptor Python
        # makes is closed on exec).
        ends = [fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10)
                for fd in (to_browser_read, from_browser_write)]
        for fd in (to_browser_read, from_browser_write):
            os.close(fd)

        def give_pipes():
            os.dup2(ends[0], 3)
            os.dup2(ends[1], 4)

        # The browser's own messages go to a file: a pipe nobody reads would
        # fill up and stop it.
        self._log = tempfile.TemporaryFile()
        self._process = subprocess.Popen(
            command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=self._log, preexec_fn=give_pipes, close_fds=False)
        for fd in ends:
            os.close(fd)
        self._out = to_browser_write
        self._in = from_browser_read
        self._buffer = b""
        self._next_id = 0
        self._events = []

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self._process.poll() is None:
            try:
                self.send("Browser.close")
            except BrowserError:
                pass
            try:
                self._process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()
        for fd in (self._out, self._in):
            try:
                os.close(fd)
            except OSError:
                pass
        self._log.close()
        shutil.rmtree(self._profile, ignore_errors=True)

    def _read_message(self, deadline):
        while b"\0" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise BrowserError("no answer from chromium in %d s" % self.timeout)
            ready, _, _ = select.select([self._in], [], [], left)
            if not ready:
                continue
            chunk = os.read(self._in, 1 << 16)
            if not chunk:
                raise BrowserError("chromium ended: %s" % self._stderr())
            self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def _stderr(self):
        self._log.seek(0)
        return self._log.read().decode("utf-8", "replace")[-2000:]

    def send(self, method, params=None, session=None):
        """Sends one command and returns its result; events that arrive on
        the way are kept for wait_for()."""
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        data = json.dumps(message).encode() + b"\0"
        while data:
            data = data[os.write(self._out, data):]
        deadline = time.monotonic() + self.timeout
        while True:
            answer = self._read_message(deadline)
            if answer.get("id") == self._next_id:
                if "error" in answer:
                    raise BrowserError("%s: %s" % (method, answer["error"]))
                return answer.get("result", {})
            self._events.append(answer)

    def wait_for(self, method, session=None):
        """Waits for the event `method` (of `session`) and returns its
        parameters."""
        deadline = time.monotonic() + self.timeout
        while True:
            for i, event in enumerate(self._events):
                if event.get("method") == method and event.get("sessionId") == session:
                    del self._events[i]
                    return event.get("params", {})
            self._events.append(self._read_message(deadline))

    def new_page(self, width, height, mobile=False, scripts=True):
        target = self.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.send("Target.attachToTarget",
                            {"targetId": target, "flatten": True})["sessionId"]
        page = Page(self, session, target)
        page.send("Page.enable")
        page.send("Runtime.enable")
        page.resize(width, height, mobile)
        if not scripts:
            page.send("Emulation.setScriptExecutionDisabled", {"value": True})
        return page


class Page:
    def __init__(self, browser, session, target):
        self.browser = browser
        self.session = session
        self.target = target
        self.width = self.height = 0

    def send(self, method, params=None):
        return self.browser.send(method, params, self.session)

    def resize(self, width, height, mobile=False):
        self.width, self.height = width, height
        self.send("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile})

    def goto(self, url):
        self.browser._events = [e for e in self.browser._events
                                if e.get("method") != "Page.loadEventFired"]
        result = self.send("Page.navigate", {"url": url})
        if result.get("errorText"):
            raise BrowserError("cannot open %s: %s" % (url, result["errorText"]))
        # Deferred scripts have run before the load event.
        self.browser.wait_for("Page.loadEventFired", self.session)

    def evaluate(self, expression):
        """The value of a JavaScript expression (a promise is awaited)."""
        result = self.send("Runtime.evaluate", {"expression": expression,
                                                "returnByValue": True, "awaitPromise": True})
        if "exceptionDetails" in result:
            raise BrowserError("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def center_of(self, selector):
        box = self.evaluate(
            "(() => { const e = document.querySelector(%s); if (!e) return null;"
            " e.scrollIntoView({block: 'center'}); const r = e.getBoundingClientRect();"
            " return [r.left + r.width / 2, r.top + r.height / 2]; })()" % json.dumps(selector))
        if box is None:
            raise BrowserError("nothing matches %s" % selector)
        return box

    def click(self, selector):
        """A real mouse click in the middle of the element."""
        x, y = self.center_of(selector)
        for kind in ("mouseMoved", "mousePressed", "mouseReleased"):
            self.send("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y,
                                                   "button": "left", "clickCount": 1})

    def type_text(self, selector, text):
        """Clicks into the field and types `text` over what it holds (an
        empty text clears it with Backspace)."""
        self.click(selector)
        self.evaluate("document.activeElement.select()")
        if text:
            self.send("Input.insertText", {"text": text})
            return
        for kind in ("keyDown", "keyUp"):
            self.send("Input.dispatchKeyEvent", {"type": kind, "key": "Backspace",
                                                 "code": "Backspace", "windowsVirtualKeyCode": 8,
                                                 "commands": ["deleteBackward"] if kind == "keyDown"
                                                 else []})

    def close(self):
        self.browser.send("Target.closeTarget", {"targetId": self.target})

    def screenshot(self, target):
        """A PNG of the whole page, as wide as the viewport."""
        size = self.send("Page.getLayoutMetrics")["cssContentSize"]
        clip = {"x": 0, "y": 0, "width": self.width,
                "height": max(self.height, int(size["height"] + 0.5)), "scale": 1}
        data = self.send("Page.captureScreenshot",
                         {"format": "png", "clip": clip, "captureBeyondViewport": True})["data"]
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(base64.b64decode(data))
        return target
