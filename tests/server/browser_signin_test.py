#!/usr/bin/python3
"""The sign-in page in a real browser.

Starts kirro-server on a throwaway SQLite file and a loopback port, stands a
tiny HTTP listener in for the app's callback, and drives headless Chromium
through sign-up, sign-in, a wrong password and a cross-site post. Writes the
page's screenshots (English and German) to the folder given.

    browser_signin_test.py KIRRO_SERVER [SCREENSHOT_DIR]

Exits 77 (skipped) when Chromium, its driver or Selenium is missing.
"""

import http.server
import json
import os
import queue
import secrets
import shutil
import subprocess
import sys
import tempfile
import threading
import urllib.error
import urllib.parse
import urllib.request

SKIP = 77
WAIT = 60  # seconds: an upper bound for anything to happen, never a pause

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    print("skipped: python3-selenium is not installed")
    sys.exit(SKIP)


def find(*names):
    for n in names:
        p = shutil.which(n) or (n if os.path.isfile(n) else None)
        if p:
            return p
    return None


CHROMIUM = find("chromium", "/usr/lib/chromium/chromium")
DRIVER = find("chromedriver", "/usr/lib/chromium/chromedriver")


class Callback:
    """The app's loopback listener: records each /callback query and also
    serves a page of another site (a different origin) that posts to the
    server behind the user's back."""

    def __init__(self):
        self.hits = queue.Queue()
        self.hostile = b""
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                url = urllib.parse.urlsplit(self.path)
                if url.path == "/callback":
                    outer.hits.put(urllib.parse.parse_qs(url.query))
                    body = b"<!DOCTYPE html><title>done</title><p id=done>signed in</p>"
                elif url.path == "/hostile":
                    body = outer.hostile
                else:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def next(self):
        try:
            return self.hits.get(timeout=WAIT)
        except queue.Empty:
            raise AssertionError("the callback listener was never called")

    def none(self):
        assert self.hits.empty(), f"the callback was called: {self.hits.get()}"

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class ServerProcess:
    def __init__(self, binary, folder):
        self.proc = subprocess.Popen(
            [binary, "serve", "--listen", "127.0.0.1:0", "--db", "sqlite:" + os.path.join(folder, "server.sqlite")],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        lines = queue.Queue()
        threading.Thread(target=lambda: [lines.put(l) for l in self.proc.stdout], daemon=True).start()
        while True:
            try:
                line = lines.get(timeout=WAIT)
            except queue.Empty:
                self.proc.kill()
                self.proc.wait()
                raise AssertionError("kirro-server did not say where it listens")
            if "listening on http://" in line:
                self.base = line.split("listening on ", 1)[1].strip()
                return

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=WAIT)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        return self.proc.returncode


def call(method, url, token=None, data=None, headers=None):
    req = urllib.request.Request(url, method=method, data=data, headers=dict(headers or {}))
    if token:
        req.add_header("Authorization", "Bearer " + token)
    try:
        with urllib.request.urlopen(req, timeout=WAIT) as r:
            return r.status, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()


def browser(folder, language):
    opts = webdriver.ChromeOptions()
    opts.binary_location = CHROMIUM
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-dev-shm-usage", "--window-size=900,720", "--hide-scrollbars",
                 f"--lang={language}", f"--accept-lang={language}",
                 "--user-data-dir=" + tempfile.mkdtemp(prefix="profile-", dir=folder)):
        opts.add_argument(flag)
    opts.add_experimental_option("prefs", {"intl.accept_languages": language})
    drv = webdriver.Chrome(service=Service(DRIVER), options=opts)
    drv.set_page_load_timeout(WAIT)
    return drv


def page_url(server, port, name, state):
    return server.base + "/auth/app?" + urllib.parse.urlencode({"port": port, "name": name, "state": state}, quote_via=urllib.parse.quote)


def fill(drv, email, password, action):
    drv.find_element(By.NAME, "email").clear()
    drv.find_element(By.NAME, "email").send_keys(email)
    drv.find_element(By.NAME, "password").send_keys(password)
    drv.find_element(By.CSS_SELECTOR, f"button[value={action}]").click()


def signed_in(cb, drv, state):
    try:
        hit = cb.next()
    except AssertionError:
        raise AssertionError(f"no callback; the browser shows {drv.current_url}: {drv.find_element(By.TAG_NAME, 'body').text}")
    assert hit.get("state") == [state], f"the callback got state {hit.get('state')}, not {state}"
    token = hit.get("token", [""])[0]
    assert len(token) >= 20, f"the callback got no token: {hit}"
    WebDriverWait(drv, WAIT).until(lambda d: d.current_url.startswith(f"http://127.0.0.1:{cb.port}/callback?"))
    return token


def run(binary, shots, folder):
    server = ServerProcess(binary, folder)
    try:
        cb = Callback()
    except Exception:
        server.stop()
        raise
    drivers = []
    try:
        en = browser(folder, "en-US,en")
        drivers.append(en)
        email, password = "ada@example.org", "correct horse battery"

        # Sign up: the redirect reaches the loopback listener with a token
        # that works and carries the device's name.
        state = secrets.token_urlsafe(16)
        en.get(page_url(server, cb.port, "Ada's laptop", state))
        assert en.find_element(By.TAG_NAME, "html").get_attribute("lang") == "en"
        assert en.title == "Sign in to Kirro", en.title
        assert "Ada's laptop" in en.find_element(By.CLASS_NAME, "lead").text
        if shots:
            en.save_screenshot(os.path.join(shots, "signin-page-en.png"))
        fill(en, email, password, "signup")
        first = signed_in(cb, en, state)
        status, body = call("GET", server.base + "/v1/me", first)
        assert status == 200 and json.loads(body)["email"] == email, (status, body)
        status, body = call("GET", server.base + "/v1/tokens", first)
        assert status == 200, (status, body)
        assert [t["name"] for t in json.loads(body)["tokens"]] == ["Ada's laptop"], body

        # A wrong password stays on the page with the reason, and calls nobody.
        en.get(page_url(server, cb.port, "Desk", "wrong-try"))
        fill(en, email, "not the password", "signin")
        problem = WebDriverWait(en, WAIT).until(lambda d: d.find_elements(By.CLASS_NAME, "problem"))
        assert problem[0].text == "Wrong e-mail address or password.", problem[0].text
        cb.none()

        # Sign in on the same account: a second, different token.
        state = secrets.token_urlsafe(16)
        en.get(page_url(server, cb.port, "Desk", state))
        fill(en, email, password, "signin")
        second = signed_in(cb, en, state)
        assert second != first
        status, body = call("GET", server.base + "/v1/me", second)
        assert status == 200 and json.loads(body)["email"] == email, (status, body)
        status, body = call("GET", server.base + "/v1/tokens", second)
        assert sorted(t["name"] for t in json.loads(body)["tokens"]) == ["Ada's laptop", "Desk"], body

        # A page of another site posts the form, with a form value of the
        # server's own (anyone can fetch one): the browser's strict cookie does
        # not go along and the origin is foreign, so nothing is signed in.
        status, fresh = call("GET", page_url(server, cb.port, "x", "x"))
        csrf = fresh.decode().split('name="csrf" value="', 1)[1].split('"', 1)[0]
        fields = {"csrf": csrf, "port": cb.port, "name": "Hostile", "state": "stolen", "email": email,
                  "password": password, "action": "signin"}
        inputs = "".join(f'<input type="hidden" name="{k}" value="{v}">' for k, v in fields.items())
        cb.hostile = (f'<!DOCTYPE html><form id=f method=post action="{server.base}/auth/app">{inputs}</form>'
                      '<script>document.getElementById("f").submit()</script>').encode()
        en.get(f"http://localhost:{cb.port}/hostile")
        WebDriverWait(en, WAIT).until(lambda d: d.current_url.startswith(server.base + "/auth/app"))
        problem = WebDriverWait(en, WAIT).until(lambda d: d.find_elements(By.CLASS_NAME, "problem"))
        assert problem[0].text == "The form has expired. Reload the page and try again.", problem[0].text
        cb.none()
        status, body = call("GET", server.base + "/v1/tokens", second)
        assert "Hostile" not in body.decode(), body

        # German from the browser's language.
        de = browser(folder, "de-DE,de")
        drivers.append(de)
        de.get(page_url(server, cb.port, "Adas Laptop", "de-state"))
        assert de.find_element(By.TAG_NAME, "html").get_attribute("lang") == "de"
        assert de.title == "Bei Kirro anmelden", de.title
        assert de.find_element(By.CSS_SELECTOR, "button[value=signup]").text == "Konto erstellen"
        if shots:
            de.save_screenshot(os.path.join(shots, "signin-page-de.png"))
    finally:
        for d in drivers:
            try:
                d.quit()
            except Exception as e:  # the browser may be gone already
                print("closing the browser:", e)
        cb.stop()
        code = server.stop()
    assert code == 0, f"kirro-server exited with {code} on SIGTERM"


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__)
        return 2
    if not CHROMIUM or not DRIVER:
        print("skipped: Debian's chromium and chromium-driver are not installed")
        return SKIP
    shots = sys.argv[2] if len(sys.argv) == 3 else None
    if shots:
        os.makedirs(shots, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="kirro-browser-") as folder:
        run(sys.argv[1], shots, folder)
    print("the sign-in page works in a real browser")
    return 0


if __name__ == "__main__":
    sys.exit(main())
