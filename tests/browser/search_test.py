#!/usr/bin/python3
"""The site search in a real browser: the starter site and a generated site
of 10,000 pages, built by the program, opened in headless Chromium through
chromedriver. In the search box of each it types queries in inflected forms
and checks that the expected page comes first, with its title, its path in
the menu and a snippet with the matched words marked; that the keyboard
works (/ focuses the box, arrows choose, Enter opens, Escape closes); and
that it all works served at the root, served under a sub-path and opened
from the disk.

Usage: search_test.py ZBSITE PROJECT_DIR
Exit status 77 (skipped) when Chromium, chromedriver or Selenium is missing
outside CI.
"""
import functools
import http.server
import os
import shutil
import sys
import tempfile
import threading
import time
import urllib.parse

from chromium_driver import missing_tools, start_chromium

# Starter site: (query as typed, the page that must come first).
STARTER_QUERIES = [
    ("картинками", "kartinki.html"),
    ("Картинку", "kartinki.html"),
    ("заголовков", "zagolovki.html"),
    ("списками", "spiski_i_ssylki.html"),
    ("ошибок", "oshibki_i_preduprezhdeniya.html"),
    ("вставками", "vstavki.html"),
    ("карти", "kartinki.html"),            # the word being typed: its beginning
    ("картинки черепахи", None),           # no page has both: nothing found
]

# Where the starter site is also served, with this base URL.
SUB_PATH = "/docs/notes/"

# The generated site: a few pages carry words that no other page has.
SECTIONS, PER_SECTION = 100, 100
SPECIAL = {
    (17, 42): ("Маяки", "Старые маяки стоят на скалах, и синего цвета нет ни у одного. Маяк."),
    (55, 3): ("Черепахи", "О черепахах и их панцирях. Черепаха живёт долго."),
    (80, 99): ("Горизонт", "За горизонтом видны картинки далёких берегов."),
    (99, 7): ("Синий маяк", "Синим маяком называют башню у входа в гавань."),
    (3, 61): ("Running", "The river runs on; connections were made."),
}
BIG_QUERIES = [
    ("маяками", (17, 42)),
    ("черепахой", (55, 3)),
    ("черепа", (55, 3)),                   # typed so far
    ("горизонтов", (80, 99)),
    ("картинок", (80, 99)),                # "картинки" on the page
    ("синий маяк", (99, 7)),               # both words: only this page
    ("running connection", (3, 61)),
]
FILLER = ("дом река лес поле город улица окно дверь стол книга время работа слово место "
          "друг вопрос сторона страна мир случай голова сила вид система часть вода "
          "день рука жизнь история утро вечер дорога дело земля ночь").split()


def page_file(section, page):
    return "razdel_%03d/stranitsa_%05d.html" % (section, section * PER_SECTION + page)


def make_big_source(root):
    for s in range(SECTIONS):
        section = os.path.join(root, "Раздел %03d" % s)
        os.makedirs(section)
        with open(os.path.join(section, "раздел.text"), "w", encoding="utf-8") as f:
            f.write("***\nРаздел %d\n\nСтраницы раздела %d.\n" % (s, s))
        for p in range(PER_SECTION):
            n = s * PER_SECTION + p
            folder = os.path.join(section, "Страница %05d" % n)
            os.makedirs(folder)
            title, text = SPECIAL.get((s, p), ("Страница %d" % n, ""))
            words = " ".join(FILLER[(n * 7 + i * 3) % len(FILLER)] for i in range(60))
            with open(os.path.join(folder, "текст.text"), "w", encoding="utf-8") as f:
                f.write("***\n%s\n\n%s %s\n\n%s.\n" % (title, text, words, words))


class SubPathHandler(http.server.SimpleHTTPRequestHandler):
    """Serves the site folder under PREFIX only."""
    prefix = "/"

    def translate_path(self, path):
        if not path.startswith(self.prefix):
            return os.path.join(self.directory, "\0missing")
        return super().translate_path("/" + path[len(self.prefix):])

    def log_message(self, *args):
        pass


def serve(folder, prefix):
    handler = functools.partial(type("H", (SubPathHandler,), {"prefix": prefix}), directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, "http://127.0.0.1:%d%s" % (server.server_address[1], prefix)


class Browser:
    def __init__(self, driver):
        self.driver = driver

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def wait(self, what, condition, seconds=20):
        end = time.time() + seconds
        last = None
        while time.time() < end:
            try:
                value = condition()
                if value:
                    return value
            except Exception as e:  # the page may be loading
                last = e
            time.sleep(0.03)
        raise AssertionError("timed out waiting for %s (%s)" % (what, last))

    def open(self, url):
        self.driver.get(url)
        self.wait("the page", lambda: self.js("return document.readyState") == "complete")
        self.wait("the search box", lambda: self.js(
            "var b = document.querySelector('.site-search'); return b && !b.hidden"))

    def search(self, query):
        """Types `query` after focusing the box with "/", and returns the
        results as dicts once the box has answered."""
        from selenium.webdriver.common.keys import Keys
        self.js("if (document.activeElement) document.activeElement.blur();")
        body = self.driver.find_element("css selector", "body")
        body.send_keys("/")
        focused = self.js("return document.activeElement.className")
        if focused != "site-search-input":
            raise AssertionError("/ did not focus the search box but %r" % focused)
        box = self.driver.switch_to.active_element
        box.send_keys(Keys.CONTROL, "a")
        box.send_keys(Keys.DELETE)
        box.send_keys(query)
        self.wait("results for %r" % query, lambda: self.js(
            "var b = document.querySelector('.site-search');"
            "return b.getAttribute('data-state') === 'done' &&"
            " document.querySelector('.site-search-input').value === arguments[0] &&"
            " !document.querySelector('.site-search-results').hidden", query))
        return self.js("""
            return Array.from(document.querySelectorAll('.site-search-result')).map(function (a) {
              var path = a.querySelector('.site-search-path');
              return {href: a.href, title: a.querySelector('.site-search-title').textContent,
                      path: path ? path.textContent : '',
                      marks: Array.from(a.querySelectorAll('mark')).map(function (m) {
                        return m.textContent; }),
                      active: a.classList.contains('active')};
            });""")


def check_queries(browser, queries, base, what):
    for query, expected in queries:
        results = browser.search(query)
        if expected is None:
            if results:
                raise AssertionError("%s: %r found %s, expected nothing" % (what, query, results[0]["href"]))
            continue
        if not results:
            raise AssertionError("%s: %r found nothing, expected %s" % (what, query, expected))
        first = results[0]
        if first["href"] != base + expected:
            raise AssertionError("%s: %r found %s first, expected %s" % (what, query, first["href"],
                                                                         base + expected))
        if not first["marks"]:
            raise AssertionError("%s: %r: the snippet of %s marks no word" % (what, query, expected))
        if not first["active"]:
            raise AssertionError("%s: %r: the first result is not chosen" % (what, query))


def check_keyboard(browser, base):
    """Arrows move the choice, Escape closes, Enter opens the chosen page."""
    from selenium.webdriver.common.keys import Keys
    results = browser.search("страница")
    if len(results) < 2:
        raise AssertionError("keyboard: 'страница' found %d pages, expected several" % len(results))
    box = browser.driver.switch_to.active_element
    active = "return Array.from(document.querySelectorAll('.site-search-result')).findIndex(" \
             "function (a) { return a.classList.contains('active'); })"
    box.send_keys(Keys.ARROW_DOWN)
    if browser.js(active) != 1:
        raise AssertionError("keyboard: the down arrow did not choose the second result")
    box.send_keys(Keys.ARROW_UP, Keys.ARROW_UP)
    if browser.js(active) != len(results) - 1:
        raise AssertionError("keyboard: the up arrow did not wrap to the last result")
    box.send_keys(Keys.ESCAPE)
    if not browser.js("return document.querySelector('.site-search-results').hidden"):
        raise AssertionError("keyboard: Escape did not close the results")
    box.send_keys(Keys.ARROW_DOWN)
    browser.wait("the results again", lambda: not browser.js(
        "return document.querySelector('.site-search-results').hidden"))
    box.send_keys(Keys.ARROW_DOWN, Keys.ENTER)
    target = results[1]["href"]
    browser.wait("the chosen page", lambda: browser.driver.current_url == target)


def check_site(browser, page_url, base, queries, what, keyboard=True):
    browser.open(page_url)
    check_queries(browser, queries, base, what)
    if keyboard:
        check_keyboard(browser, base)
    errors = browser.js("return document.documentElement.getAttribute('data-script-error')")
    if errors:
        raise AssertionError("%s: script error: %s" % (what, errors))


def build(zbsite, work, source, site, *options):
    import subprocess
    result = subprocess.run([zbsite, "build", source, site, "-q", *options], cwd=work,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        raise AssertionError("zbsite build %s failed:\n%s" % (source, result.stderr))


def main():
    zbsite, project = sys.argv[1], sys.argv[2]
    missing = missing_tools()
    if missing is not None:
        return missing

    work = tempfile.mkdtemp(prefix="zbsite-search-")
    driver = None
    servers = []
    try:
        shutil.copytree(os.path.join(project, "initial_files"), os.path.join(work, "initial_files"))
        driver = start_chromium(("--window-size=1280,900", "--allow-file-access-from-files"))
        driver.set_page_load_timeout(60)
        browser = Browser(driver)

        # The starter site, served at the root.
        build(zbsite, work, "starter", "starter-site")
        server, root = serve(os.path.join(work, "starter-site"), "/")
        servers.append(server)
        check_site(browser, root + "index.html", root, STARTER_QUERIES, "starter site at the root")

        # Under a sub-path with that base URL: the index and the results
        # lead under it. From a page in a folder, so the script finds the
        # index from its own address, not from the page's.
        build(zbsite, work, "starter", "sub-site", "--base-url", SUB_PATH)
        server, sub = serve(os.path.join(work, "sub-site"), SUB_PATH)
        servers.append(server)
        check_site(browser, sub + "vstavki/bloki.html", sub, STARTER_QUERIES,
                   "starter site under " + SUB_PATH)

        # From the disk, with relative addresses: no server at all.
        build(zbsite, work, "starter", "disk-site", "--relative-urls")
        disk = "file://" + urllib.parse.quote(os.path.join(work, "disk-site")) + "/"
        check_site(browser, disk + "vstavki/bloki.html", disk, STARTER_QUERIES,
                   "starter site from the disk")

        # The generated site, its pages without the menu (every page
        # carrying the whole menu would make it gigabytes); the results still
        # name each page's place in the menu.
        make_big_source(os.path.join(work, "big"))
        os.makedirs(os.path.join(work, "big-site"))
        shutil.copytree(os.path.join(project, "initial_files", "theme"),
                        os.path.join(work, "big-site", "theme"))
        template = os.path.join(work, "big-site", "theme", ".template", "template.html")
        text = open(template, encoding="utf-8").read()
        with open(template, "w", encoding="utf-8") as f:
            f.write(text.replace("{{nav}}\n", ""))
        build(zbsite, work, "big", "big-site")
        server, big_root = serve(os.path.join(work, "big-site"), "/")
        servers.append(server)
        big = [(q, page_file(*at)) for q, at in BIG_QUERIES]
        check_site(browser, big_root + page_file(0, 0), big_root, big, "10,000 pages")
        results = browser.search("маяк")
        if results[0]["path"] != "Раздел 017":
            raise AssertionError("10,000 pages: the path in the menu of %s is %r, not 'Раздел 017'"
                                 % (results[0]["href"], results[0]["path"]))
        print("search: starter site and 10,000 pages found by inflected forms, keyboard works")
        return 0
    finally:
        if driver is not None:
            driver.quit()
        for server in servers:
            server.shutdown()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
