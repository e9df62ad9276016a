#!/usr/bin/env python3
"""Korvana's web page in a real browser, against the real program.

Starts korvana with two synthetic cameras (a visitor who crosses the room every 5 s, a ball
that never stops) and its web server on a free port, opens the page in headless Chromium
and checks what a person would: both cameras, moving pictures, recording, the day's motion
on the timeline, a recording offered from it and listed below.

    python3 tests/web/browser_test.py --korvana build/src/app/korvana [--keep]

Needs Debian's chromium, chromium-driver and python3-selenium.
"""
import argparse
import base64
import os
import secrets
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

try:
    from selenium import webdriver
    from selenium.common.exceptions import WebDriverException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
except ImportError:
    # Debian's python3-selenium belongs to the system interpreter; a pyenv or venv
    # python3 first on PATH does not see it.
    if os.path.exists('/usr/bin/python3') and sys.executable != '/usr/bin/python3':
        os.execv('/usr/bin/python3', ['/usr/bin/python3'] + sys.argv)
    raise

USER = 'watcher'
RECORDING_STATES = ('recording', 'paused')  # the visitor camera pauses between visits


class Failure(Exception):
    pass


def wait_for(what, probe, timeout):
    """Polls probe() until it returns something true; the machine may be busy, so be patient."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        try:
            last = probe()
            if last:
                return last
        except WebDriverException as e:  # an element rebuilt under our feet: look again
            last = f'{type(e).__name__}: {e.msg}'
        time.sleep(0.5)
    raise Failure(f'{what}: not within {timeout} s (last seen: {last!r})')


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def http_get(url, password=None, headers=None):
    req = urllib.request.Request(url, headers=headers or {})
    if password is not None:
        token = base64.b64encode(f'{USER}:{password}'.encode()).decode()
        req.add_header('Authorization', f'Basic {token}')
    try:
        with urllib.request.urlopen(req, timeout=10) as r:
            return r.status, r.read(64)
    except urllib.error.HTTPError as e:
        return e.code, b''


class Program:
    """korvana in a throwaway KORVANA_HOME, recording both synthetic cameras from the start."""

    def __init__(self, keep):
        self.keep = keep
        self.home = tempfile.mkdtemp(prefix='korvana-web-')
        self.port = free_port()
        self.password = secrets.token_hex(8)
        self.url = f'http://127.0.0.1:{self.port}/'
        self.proc = None

    def start(self, exe):
        cams = ''
        for n in (0, 1):
            os.makedirs(os.path.join(self.home, f'cam{n}'))
            cams += (f'<cam id="{n}"><path>{self.home}/cam{n}/</path>'
                     f'<prefix>CAM{n}_</prefix></cam>')
        with open(os.path.join(self.home, 'settings.xml'), 'w', encoding='utf-8') as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<settings><main>'
                    '<logging>True</logging><camcount>2</camcount><autostart>True</autostart>'
                    f'<webport>{self.port}</webport><webuser>{USER}</webuser>'
                    f'<webpassword>{self.password}</webpassword></main>{cams}</settings>\n')
        env = dict(os.environ, KORVANA_HOME=self.home, KORVANA_TEST_DEVICES='visitor,ball',
                   QT_QPA_PLATFORM='offscreen')
        self.err_path = os.path.join(self.home, 'korvana.err')
        with open(self.err_path, 'wb') as err:
            self.proc = subprocess.Popen([os.path.abspath(exe)], cwd=self.home, env=env,
                                         stdin=subprocess.DEVNULL, stdout=err, stderr=err)

    def wait_ready(self):
        def answers():
            if self.proc.poll() is not None:
                raise Failure(f'korvana ended with exit code {self.proc.returncode}')
            try:
                return http_get(self.url + 'api/status', self.password)[0] == 200
            except OSError:
                return False
        wait_for('the web server answers', answers, 60)

    def stop(self, failed):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if failed:
            for name in ('korvana.err', 'log.txt'):
                path = os.path.join(self.home, name)
                if os.path.exists(path):
                    with open(path, encoding='utf-8', errors='replace') as f:
                        print(f'----- {name} (last 60 lines) -----\n' + ''.join(f.readlines()[-60:]),
                              file=sys.stderr)
        if self.keep:
            print(f'kept {self.home}')
        else:
            shutil.rmtree(self.home, ignore_errors=True)


def open_browser():
    opts = webdriver.ChromeOptions()
    opts.binary_location = '/usr/bin/chromium'
    for arg in ('--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
                '--window-size=1280,1600'):
        opts.add_argument(arg)
    return webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=opts)


# A checksum of what an <img> shows now (same origin, so the canvas may be read).
PICTURE_SUM = """
const img = arguments[0];
if (!img.complete || !img.naturalWidth) return null;
const c = document.createElement('canvas'); c.width = 160; c.height = 120;
const g = c.getContext('2d'); g.drawImage(img, 0, 0, c.width, c.height);
let h = 0; for (const v of g.getImageData(0, 0, c.width, c.height).data) h = (h * 31 + v) | 0;
return String(h);
"""


def run_checks(driver, base, password, passed):
    card = lambda n: f'section.camera[data-camera="{n}"]'
    js = driver.execute_script

    def check(name):
        print(f'ok: {name}', flush=True)
        passed.append(name)

    if http_get(base, None)[0] != 401:
        raise Failure('the page is served without a password')
    check('a password is asked for')

    # Chrome keeps the credentials of the address for the origin and sends them with the page's
    # own requests, as after a login prompt; app.js builds its URLs without them.
    driver.get(base.replace('http://', f'http://{USER}:{password}@', 1))
    imgs = wait_for('both camera cards', lambda: [driver.find_element(By.CSS_SELECTOR, f'{card(n)} img.live')
                                                   for n in (0, 1)], 60)
    check('both cameras have a card')

    for n in (0, 1):
        sums = set()

        def moved():
            s = js(PICTURE_SUM, imgs[n])
            if s is not None:
                sums.add(s)
            return len(sums) >= 2
        wait_for(f'camera {n}: the live picture changes', moved, 60)
    check('both live pictures change')

    seen = set()

    def recording():
        states = js('return [...document.querySelectorAll(".state")].map(e => e.dataset.state)')
        seen.update(states)
        return len(states) == 2 and all(s in RECORDING_STATES for s in states) and 'recording' in seen
    wait_for('both cameras record (and one reads "recording")', recording, 60)
    check('the cameras record')

    bar_css = f'{card(0)} .timeline .bar'
    wait_for('motion bars on the timeline of camera 0', lambda: driver.find_elements(By.CSS_SELECTOR, bar_css), 90)

    def offered():
        bar = driver.find_elements(By.CSS_SELECTOR, bar_css)[-1]  # the last one lies on top
        js('arguments[0].scrollIntoView({block: "center"})', bar)
        bar.click()
        return bar.get_attribute('data-name')
    clicked = wait_for('a click on a motion bar', offered, 30)
    link = wait_for('the offer panel', lambda: [a for a in driver.find_elements(
        By.CSS_SELECTOR, f'{card(0)} .offer a.download') if a.is_displayed() and a.text], 10)[0]
    name, href = link.text, link.get_attribute('href')
    if name != clicked or not urllib.parse.unquote(href).endswith(f'/cameras/0/recordings/{name}'):
        raise Failure(f'the offer for bar {clicked!r} links {name!r} to {href!r}')
    if not driver.find_elements(By.CSS_SELECTOR, f'{card(0)} .offer .periods li'):
        raise Failure('the offer lists no motion period')
    status, head = http_get(href, password, {'Range': 'bytes=0-11'})
    if status not in (200, 206) or not head.startswith(b'RIFF'):
        raise Failure(f'the offered recording {href} answers {status} with {head[:12]!r}')
    check(f'a motion bar offers {name}')

    listed = lambda: name in js(f'return [...document.querySelectorAll(\'{card(0)} .recordings li a.download\')]'
                                '.map(a => a.textContent)')
    wait_for(f'{name} in the list of recordings', listed, 30)
    check('the recording is listed')

    # The status refresh must leave the <img> elements (and so their streams) alone.
    if not all(img.is_displayed() for img in imgs) or driver.find_element(By.ID, 'conn').is_displayed():
        raise Failure('the live pictures were rebuilt or the connection was lost')
    check('the live pictures stay connected')


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--korvana', help='the korvana executable')
    ap.add_argument('--keep', action='store_true', help='keep the temporary KORVANA_HOME')
    ap.add_argument('--url', help=argparse.SUPPRESS)       # a server already running: no program
    ap.add_argument('--password', help=argparse.SUPPRESS)  # its password for "watcher"
    args = ap.parse_args()
    if not args.url and not args.korvana:
        ap.error('--korvana is required')

    program = None
    driver = None
    passed = []
    failed = True
    try:
        if args.url:
            base, password = args.url.rstrip('/') + '/', args.password or ''
        else:
            program = Program(args.keep)
            base, password = program.url, program.password
            program.start(args.korvana)
            program.wait_ready()
        driver = open_browser()
        run_checks(driver, base, password, passed)
        failed = False
    except (Failure, WebDriverException, OSError) as e:
        print(f'FAILED: {e}', file=sys.stderr)
        if driver is not None:
            shot = os.path.join(tempfile.gettempdir(), 'korvana-browser-test.png')
            try:
                driver.save_screenshot(shot)
                print(f'what the page showed: {shot}', file=sys.stderr)
            except WebDriverException:
                pass
    finally:
        if driver is not None:
            driver.quit()
        if program is not None:
            program.stop(failed)
    print(f'browser: {len(passed)} passed, {int(failed)} failed')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
