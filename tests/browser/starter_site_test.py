#!/usr/bin/env python3
"""Builds the starter site with the real program and opens its pages in
headless Chromium, served over HTTP on localhost (the pages link the theme
by site paths such as /theme/style.css).

For every page it checks, in the DOM after the theme script has run, that
exactly the menu link to the page itself is marked current and that every
menu branch above it is open, and that no script error occurred. A control
run with the theme script removed must find no mark, so the check cannot
pass on the static HTML alone. Finally it saves screenshots at desktop and
phone widths.

usage: starter_site_test.py ZBSITE PROJECT_DIR SCREENSHOT_DIR
"""

import functools
import html.parser
import http.server
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading

# Pages of the starter site and the menu address each one carries.
PAGES = [
    "/index.html",
    "/zagolovki.html",
    "/tekst.html",
    "/spiski_i_ssylki.html",
    "/vstavki.html",
    "/vstavki/bloki.html",
    "/kartinki.html",
]

# (file name, page, width, height); "#site-menu" opens the menu on phones.
SCREENSHOTS = [
    ("starter-desktop.png", "/vstavki.html", 1280, 900),
    ("starter-phone.png", "/vstavki/bloki.html#site-menu", 390, 844),
]

VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"}


class Failure(Exception):
    pass


def find_chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


class Node:
    def __init__(self, tag, attrs, parent):
        self.tag = tag
        self.attrs = dict(attrs)
        self.parent = parent
        self.children = []

    def classes(self):
        return (self.attrs.get("class") or "").split()

    def walk(self):
        yield self
        for child in self.children:
            yield from child.walk()


class TreeBuilder(html.parser.HTMLParser):
    """Element tree of a DOM serialised by the browser (every element closed)."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root = Node("#document", [], None)
        self.current = self.root

    def handle_starttag(self, tag, attrs):
        node = Node(tag, attrs, self.current)
        self.current.children.append(node)
        if tag not in VOID:
            self.current = node

    def handle_startendtag(self, tag, attrs):
        self.current.children.append(Node(tag, attrs, self.current))

    def handle_endtag(self, tag):
        node = self.current
        while node is not self.root and node.tag != tag:
            node = node.parent
        if node is not self.root:
            self.current = node.parent


def parse(dom):
    builder = TreeBuilder()
    builder.feed(dom)
    builder.close()
    return builder.root


class Browser:
    def __init__(self, executable, work):
        self.executable = executable
        self.work = work
        self.runs = 0

    def run(self, url, *extra):
        self.runs += 1
        profile = os.path.join(self.work, "profile-%d" % self.runs)
        os.mkdir(profile)
        command = [
            self.executable,
            "--headless",
            "--disable-gpu",
            "--disable-background-networking",
            "--disable-component-update",
            "--no-first-run",
            "--disable-sync",
            "--disable-dev-shm-usage",
            "--hide-scrollbars",
            "--user-data-dir=" + profile,
            "--enable-logging=stderr",
            "--v=0",
            *extra,
            url,
        ]
        if os.geteuid() == 0:
            command.insert(1, "--no-sandbox")
        result = subprocess.run(command, capture_output=True, text=True, errors="replace", timeout=120)
        shutil.rmtree(profile, ignore_errors=True)
        if result.returncode != 0:
            raise Failure("chromium failed on %s (status %d):\n%s" % (url, result.returncode, result.stderr[-3000:]))
        return result.stdout, result.stderr

    def dom(self, url):
        return self.run(url, "--dump-dom")


def script_errors(dom_root, log):
    errors = [line.strip() for line in log.splitlines() if "Uncaught" in line]
    for node in dom_root.walk():
        if node.tag == "html" and "data-script-error" in node.attrs:
            errors.append("data-script-error: " + node.attrs["data-script-error"])
    return errors


def check_menu_marks(dom_root, page):
    """Problems with the menu marks of one page; empty when all is right."""
    menus = [n for n in dom_root.walk() if n.tag == "nav" and "site-menu" in n.classes()]
    if len(menus) != 1:
        return ["expected one nav.site-menu, found %d" % len(menus)]
    menu = menus[0]
    metas = [n for n in dom_root.walk() if n.tag == "meta" and n.attrs.get("name") == "menu-url"]
    if not metas or metas[0].attrs.get("content") != page:
        return ["menu-url meta is not %s" % page]

    problems = []
    links = [n for n in menu.walk() if n.tag == "a"]
    marked = [a for a in links if "current" in a.classes()]
    own = [a for a in links if a.attrs.get("href") == page]
    if not own:
        problems.append("the menu has no link to %s" % page)
    if [a.attrs.get("href") for a in marked] != [a.attrs.get("href") for a in own]:
        problems.append(
            "marked links %s, expected %s" % ([a.attrs.get("href") for a in marked], [page] * len(own))
        )
    for link in own:
        if link.attrs.get("aria-current") != "page":
            problems.append("link to %s lacks aria-current" % page)
        node = link.parent
        if node.tag != "li" or "current" not in node.classes():
            problems.append("the item of %s is not marked current" % page)
        while node is not None and node is not menu:
            if node.tag == "li" and "open" not in node.classes():
                problems.append("a menu branch above %s is not open" % page)
            node = node.parent
    return problems


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if len(head) < 24 or head[:8] != b"\x89PNG\r\n\x1a\n":
        raise Failure("%s is not a PNG file" % path)
    return struct.unpack(">II", head[16:24])


def build_site(zbsite, project_dir, work):
    source = os.path.join(work, "source")
    site = os.path.join(work, "site")
    # A missing source folder is filled from the starter content, which the
    # program finds in initial_files of the working directory.
    result = subprocess.run(
        [zbsite, "build", source, site], cwd=project_dir, capture_output=True, text=True, errors="replace", timeout=120
    )
    if result.returncode != 0:
        raise Failure("zbsite build failed (status %d):\n%s%s" % (result.returncode, result.stdout, result.stderr))
    for page in PAGES:
        if not os.path.isfile(site + page):
            raise Failure("the built site lacks %s" % page)
    return site


def serve(folder):
    handler = functools.partial(QuietHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, format, *args):
        pass


def main():
    if len(sys.argv) != 4:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    zbsite, project_dir, shots_dir = (os.path.abspath(a) for a in sys.argv[1:])
    chromium = find_chromium()
    if chromium is None:
        print("chromium is not installed (scripts/install-deps installs it)", file=sys.stderr)
        return 1 if os.environ.get("CI") else 77

    failures = []
    with tempfile.TemporaryDirectory(prefix="zbsite-browser-") as work:
        site = build_site(zbsite, project_dir, work)
        server = serve(site)
        base = "http://127.0.0.1:%d" % server.server_address[1]
        browser = Browser(chromium, work)
        try:
            for page in PAGES:
                dom, log = browser.dom(base + page)
                root = parse(dom)
                for problem in check_menu_marks(root, page) + script_errors(root, log):
                    failures.append("%s: %s" % (page, problem))
                print("checked %s" % page)

            # Control: without the theme script nothing may be marked.
            script = os.path.join(site, "theme", "site.js")
            kept = script + ".kept"
            os.rename(script, kept)
            try:
                dom, _ = browser.dom(base + "/tekst.html")
            finally:
                os.rename(kept, script)
            if not check_menu_marks(parse(dom), "/tekst.html"):
                failures.append("the menu check passed on a page without the theme script")

            os.makedirs(shots_dir, exist_ok=True)
            for name, page, width, height in SCREENSHOTS:
                path = os.path.join(shots_dir, name)
                if os.path.exists(path):
                    os.remove(path)
                browser.run(base + page, "--screenshot=" + path, "--window-size=%d,%d" % (width, height))
                if not os.path.isfile(path):
                    failures.append("no screenshot %s" % name)
                elif png_size(path) != (width, height):
                    failures.append("screenshot %s is %dx%d, expected %dx%d" % ((name,) + png_size(path) + (width, height)))
                else:
                    print("saved %s" % path)
        finally:
            server.shutdown()
            server.server_close()

    for failure in failures:
        print("FAIL " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (Failure, subprocess.TimeoutExpired) as error:
        print("FAIL %s" % error, file=sys.stderr)
        sys.exit(1)
