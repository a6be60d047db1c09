#!/usr/bin/env python3
"""Builds the starter site with the real program and opens its pages in
headless Chromium, served over HTTP on localhost (the pages link the theme
by site paths such as /theme/style.css).

For every page it checks, in the DOM after the theme script has run, that
exactly the menu link to the page itself is marked current and that every
menu branch above it is open, and that no script error occurred. A control
run with the theme script removed must find no mark, so the check cannot
pass on the static HTML alone.

A probe script (page_probe.js), added to the pages as the server sends them,
reports every colour pair that the page writes text in, in the light and
the dark scheme: each must reach a contrast of 4.5:1. It also reports the
audio, video and table elements: media must have controls and must not
swallow the text after them, and tables and their header rows must show.
Besides the starter pages it opens one page built from media_source/, with
video, audio and table blocks in every form, laid into the starter site as
/media-check.html.

The Nu Html Checker checks every page; the only errors allowed are those in
ALLOWED_ERRORS, each of which comes from a form that the markup's HTML pins.

Finally it saves screenshots at desktop and phone widths, light and dark.

usage: starter_site_test.py ZBSITE PROJECT_DIR SCREENSHOT_DIR
"""

import functools
import html.parser
import http.server
import json
import os
import re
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
    "/oshibki_i_preduprezhdeniya.html",
    "/poisk.html",
    "/publikatsiya.html",
]

# (file name, page, width, height, scheme); "#site-menu" opens the menu on
# phones. A screenshot of a place further down the page goes through the
# view page (ProbingHandler.VIEW_PATH), since the browser's screenshot of an
# address with a fragment comes out blank.
SCREENSHOTS = [
    ("starter-desktop.png", "/vstavki.html", 1280, 900, "light"),
    ("starter-phone.png", "/vstavki/bloki.html#site-menu", 390, 844, "light"),
    ("starter-dark.png", "/tekst.html", 1280, 900, "dark"),
    ("starter-phone-dark.png", "/kartinki.html", 390, 844, "dark"),
    ("starter-table.png", "/__view.html?page=/vstavki/bloki.html&at=tablitsy", 1280, 1040, "light"),
]

# A page that shows another page in a frame scrolled to one of its elements:
# /__view.html?page=PAGE&at=ID.
VIEW_PAGE = b"""<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>view</title>
<style>html, body { margin: 0; height: 100%; overflow: hidden }
iframe { display: block; border: 0; width: 100%; height: 100% }</style></head>
<body><iframe id="view"></iframe><script>
var query = new URLSearchParams(location.search);
var frame = document.getElementById("view");
frame.onload = function () {
  var target = frame.contentDocument.getElementById(query.get("at"));
  if (target) target.scrollIntoView();
};
frame.src = query.get("page");
</script></body></html>
"""

# Extra probe runs for colours that only show in some states: the menu open
# on a phone, and a note and a note reference that are the link target.
# (page, window width, window height)
STATE_PROBES = [
    ("/vstavki/bloki.html#site-menu", 390, 844),
    ("/tekst.html#text-ftn-1", 1280, 900),
    ("/tekst.html#ftn-1", 1280, 900),
]

# The page built from media_source/ and where it goes in the starter site.
MEDIA_PAGE = "/media-check.html"

# What the media and table checks must find, so that they cannot pass on a
# page without media: page -> {"audio", "video", "table", "header": count}.
EXPECTED_ELEMENTS = {
    "/kartinki.html": {"audio": 1},
    "/vstavki/bloki.html": {"table": 1, "header": 1},
    MEDIA_PAGE: {"video": 2, "audio": 2, "table": 2, "header": 1},
}

SCHEMES = {"light": "--blink-settings=preferredColorScheme=1", "dark": "--blink-settings=preferredColorScheme=0"}

MIN_CONTRAST = 4.5

# Errors of the Nu Html Checker that the markup's HTML brings with it, as
# (pattern of the message, reason). Any other error fails the test.
ALLOWED_ERRORS = [
    (
        r"^The “(text|description)” element is a completely-unknown element",
        "inclusions write their body as <text> and their caption line as <description>",
    ),
    (
        r"^Element “(text|description)” not allowed as child of element",
        "the same <text> and <description> elements inside <figure>",
    ),
    (
        r"^The “h[0789]” element is a completely-unknown element",
        "headings run from level 0 (a label) to 9 and are written as <h0> ... <h9>",
    ),
    (
        r"^Element “h[0789]” not allowed as child of element",
        "the same <h0>, <h7>, <h8> and <h9> headings",
    ),
    (
        r"^The “big” element is obsolete",
        "the large-print selection !-...-! is written as <big>",
    ),
    (
        r"^Element “dt” not allowed as child of element",
        "a term *-...-* is written as <dt> inside its paragraph, with no <dl>",
    ),
    (
        r"^No “p” element in scope but a “p” end tag seen",
        "the same <dt> closes the paragraph it stands in, so that paragraph's end tag is left over",
    ),
    (
        r"^Text not allowed in element “math” in this context",
        "a formula %[...]% or a formula block keeps its text as written inside <math>",
    ),
    (
        r"^Attribute “alt” not allowed on element “(video|audio)”",
        "media blocks give every media element, audio and video too, the alternative text of their address line as alt",
    ),
]

# For the second pass of the checker the elements that the checker does not
# know are renamed to <div>: it then looks inside them too, where on the
# first pass it stops at the unknown element.
UNKNOWN_ELEMENTS = re.compile(r"<(/?)(text|description|h0|h7|h8|h9)(?=[\s>])")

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
        self.text = []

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

    def handle_data(self, data):
        self.current.text.append(data)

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

    def dom(self, url, *extra):
        return self.run(url, "--dump-dom", *extra)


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


def build_site(zbsite, project_dir, work, source=None, pages=PAGES, name="site"):
    source = source or os.path.join(work, "source")
    site = os.path.join(work, name)
    # A missing source folder is filled from the starter content, which the
    # program finds in initial_files of the working directory.
    result = subprocess.run(
        [zbsite, "build", source, site], cwd=project_dir, capture_output=True, text=True, errors="replace", timeout=120
    )
    if result.returncode != 0:
        raise Failure("zbsite build failed (status %d):\n%s%s" % (result.returncode, result.stdout, result.stderr))
    for page in pages:
        if not os.path.isfile(site + page):
            raise Failure("the built site lacks %s" % page)
    return site


def serve(folder, probe_script):
    handler = functools.partial(ProbingHandler, probe_script, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class ProbingHandler(http.server.SimpleHTTPRequestHandler):
    """Serves the site; a page asked for with "?probe" gets the probe script
    at the end of its body, "/__probe.js" is the script itself and
    "/__view.html" the view page of the screenshots."""

    PROBE_PATH = "/__probe.js"
    VIEW_PATH = "/__view.html"

    def __init__(self, probe_script, *args, **kwargs):
        self.probe_script = probe_script
        super().__init__(*args, **kwargs)

    def do_GET(self):
        path, _, query = self.path.partition("?")
        if path == self.PROBE_PATH:
            with open(self.probe_script, "rb") as f:
                self.send_bytes(f.read(), "text/javascript; charset=utf-8")
        elif path == self.VIEW_PATH:
            self.send_bytes(VIEW_PAGE, "text/html; charset=utf-8")
        elif query == "probe" and path.endswith(".html"):
            file = self.translate_path(path)
            if not os.path.isfile(file):
                self.send_error(404)
                return
            with open(file, "rb") as f:
                page = f.read()
            tag = b'<script src="' + self.PROBE_PATH.encode() + b'"></script>'
            at = page.rfind(b"</body>")
            page = page + tag if at < 0 else page[:at] + tag + page[at:]
            self.send_bytes(page, "text/html; charset=utf-8")
        else:
            super().do_GET()

    def send_bytes(self, data, content_type):
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, format, *args):
        pass


def probe_report(dom_root):
    """The JSON report that page_probe.js left in the DOM."""
    for node in dom_root.walk():
        if node.tag == "pre" and node.attrs.get("id") == "zbsite-probe":
            text = "".join(node.text)
            report = json.loads(text)
            if "error" in report:
                raise Failure("the page probe failed: %s" % report["error"])
            return report
    raise Failure("the page probe left no report (did the page load?)")


def check_contrast(report, where, scheme, pairs_seen):
    """Problems with the text colours of one probe report; every pair is
    also collected into pairs_seen for the summary."""
    problems = []
    if report["scheme"] != scheme:
        problems.append("the page saw the %s scheme, expected %s" % (report["scheme"], scheme))
    for place in report["unknown"]:
        problems.append("%s: text on a background image, contrast unknown: %s" % (scheme, place))
    for pair in report["pairs"]:
        key = (scheme, pair["text"], pair["background"])
        if key not in pairs_seen and pair["ratio"] is not None:
            pairs_seen[key] = (pair["ratio"], "%s %s" % (where, pair["where"]))
        if pair["ratio"] is None or pair["ratio"] < MIN_CONTRAST:
            problems.append(
                "%s: text %s on %s has contrast %s, below %.1f (%s)"
                % (scheme, pair["text"], pair["background"], pair["ratio"], MIN_CONTRAST, pair["where"])
            )
    return problems


def check_media_and_tables(report, page):
    """Problems with the audio, video and table elements of one page."""
    problems = []
    found = {}
    for m in report["media"]:
        found[m["tag"]] = found.get(m["tag"], 0) + 1
    for t in report["tables"]:
        found["table"] = found.get("table", 0) + 1
        if t["header"]:
            found["header"] = found.get("header", 0) + 1
    if found != EXPECTED_ELEMENTS.get(page, {}):
        problems.append("expected the elements %s, found %s" % (EXPECTED_ELEMENTS.get(page, {}), found))
    for m in report["media"]:
        name = "%s %s" % (m["tag"], m["src"])
        if not m["controls"]:
            problems.append("%s has no controls" % name)
        if m["width"] == 0 or m["height"] == 0:
            problems.append("%s takes no room on the page" % name)
        if m["swallowed"]:
            problems.append("%s swallows %d elements after it" % (name, m["swallowed"]))
        if m["textAfter"] is not None and not m["textAfterShown"]:
            problems.append("the text after %s is not shown: %r" % (name, m["textAfter"]))
    for t in report["tables"]:
        if not t["shown"]:
            problems.append("a table (%s) is not shown" % t["className"])
        if t["header"] and not t["headerShown"]:
            problems.append("the header row of a table is not shown")
    return problems


def find_checker(project_dir):
    """(java, vnu.jar) when both are there, else None."""
    java = shutil.which("java")
    jar = os.path.join(project_dir, "tools", "node_modules", "vnu-jar", "build", "dist", "vnu.jar")
    if java and os.path.isfile(jar):
        return java, jar
    return None


def run_checker(checker, files):
    java, jar = checker
    result = subprocess.run(
        [java, "-jar", jar, "--format", "json", "--exit-zero-always", *files],
        capture_output=True,
        text=True,
        errors="replace",
        timeout=300,
    )
    try:
        return json.loads(result.stderr or result.stdout)["messages"]
    except (ValueError, KeyError):
        raise Failure("the HTML checker gave no report (status %d):\n%s" % (result.returncode, result.stderr[-3000:]))


def check_html(checker, site, work, allowed_seen):
    """Runs the HTML checker over every page of the site, once as built and
    once with the unknown elements renamed; errors not in ALLOWED_ERRORS are
    returned as problems, and allowed_seen counts the allowed ones."""
    pages = []
    for folder, dirs, files in os.walk(site):
        dirs[:] = sorted(d for d in dirs if not (folder == site and d == "theme"))
        pages += [os.path.join(folder, f) for f in sorted(files) if f.endswith(".html")]
    renamed_root = os.path.join(work, "renamed")
    renamed = []
    for page in pages:
        copy = os.path.join(renamed_root, os.path.relpath(page, site))
        os.makedirs(os.path.dirname(copy), exist_ok=True)
        with open(page, encoding="utf-8") as f:
            text = UNKNOWN_ELEMENTS.sub(r"<\1div", f.read())
        with open(copy, "w", encoding="utf-8") as f:
            f.write(text)
        renamed.append(copy)

    problems = []
    for root, files in ((site, pages), (renamed_root, renamed)):
        for message in run_checker(checker, files):
            if message.get("type") not in ("error", "non-document-error"):
                continue
            text = message.get("message", "")
            reason = next((r for pattern, r in ALLOWED_ERRORS if re.search(pattern, text)), None)
            if reason is not None:
                allowed_seen[reason] = allowed_seen.get(reason, 0) + 1
                continue
            url = message.get("url", "")
            page = url[url.find(root) + len(root) :] if root in url else url
            problems.append(
                "HTML checker: %s line %s: %s [%s]"
                % (page, message.get("lastLine", "?"), text, (message.get("extract") or "").strip()[:120])
            )
    return problems, len(pages)


def main():
    if len(sys.argv) != 4:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    zbsite, project_dir, shots_dir = (os.path.abspath(a) for a in sys.argv[1:])
    in_ci = bool(os.environ.get("CI"))
    chromium = find_chromium()
    if chromium is None:
        print("chromium is not installed (scripts/install-deps installs it)", file=sys.stderr)
        return 1 if in_ci else 77
    checker = find_checker(project_dir)
    skipped = []
    if checker is None:
        note = "java or tools/node_modules/vnu-jar is missing (scripts/install-deps installs both)"
        if in_ci:
            print("FAIL " + note, file=sys.stderr)
            return 1
        skipped.append("the HTML check: " + note)
    probe_script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page_probe.js")

    failures = []
    pairs_seen = {}
    allowed_seen = {}
    with tempfile.TemporaryDirectory(prefix="zbsite-browser-") as work:
        site = build_site(zbsite, project_dir, work)
        media_source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "media_source")
        media_site = build_site(zbsite, project_dir, work, media_source, ["/index.html"], "media-site")
        shutil.copyfile(os.path.join(media_site, "index.html"), site + MEDIA_PAGE)

        if checker is not None:
            problems, count = check_html(checker, site, work, allowed_seen)
            failures += problems
            print("checked the HTML of %d pages" % count)

        server = serve(site, probe_script)
        base = "http://127.0.0.1:%d" % server.server_address[1]
        browser = Browser(chromium, work)
        try:
            for page in PAGES:
                for scheme, flag in SCHEMES.items():
                    dom, log = browser.dom(base + page + "?probe", flag, "--window-size=1280,900")
                    root = parse(dom)
                    report = probe_report(root)
                    problems = check_contrast(report, page, scheme, pairs_seen) + script_errors(root, log)
                    if scheme == "light":
                        problems += check_menu_marks(root, page) + check_media_and_tables(report, page)
                        seen = [m["tag"] for m in report["media"]] + ["table"] * len(report["tables"])
                    failures += ["%s: %s" % (page, problem) for problem in problems]
                print("checked %s%s" % (page, " (%s)" % ", ".join(seen) if seen else ""))

            for scheme, flag in SCHEMES.items():
                for width, height in ((1280, 900), (390, 844)):
                    dom, log = browser.dom(base + MEDIA_PAGE + "?probe", flag, "--window-size=%d,%d" % (width, height))
                    root = parse(dom)
                    report = probe_report(root)
                    problems = check_contrast(report, MEDIA_PAGE, scheme, pairs_seen) + script_errors(root, log)
                    problems += check_media_and_tables(report, MEDIA_PAGE)
                    failures += ["%s at %dpx: %s" % (MEDIA_PAGE, width, problem) for problem in problems]
            print("checked %s" % MEDIA_PAGE)

            for page, width, height in STATE_PROBES:
                path, _, fragment = page.partition("#")
                for scheme, flag in SCHEMES.items():
                    dom, log = browser.dom(
                        base + path + "?probe#" + fragment, flag, "--window-size=%d,%d" % (width, height)
                    )
                    root = parse(dom)
                    problems = check_contrast(probe_report(root), page, scheme, pairs_seen) + script_errors(root, log)
                    failures += ["%s at %dpx: %s" % (page, width, problem) for problem in problems]
                print("checked the colours of %s at %dpx" % (page, width))

            # Without the theme script nothing may be marked, and on a phone the
            # menu button is a link that shows the folded menu as its target.
            script = os.path.join(site, "theme", "site.js")
            kept = script + ".kept"
            os.rename(script, kept)
            try:
                dom, _ = browser.dom(base + "/tekst.html")
                phone = "--window-size=390,844"
                folded = probe_report(parse(browser.dom(base + "/tekst.html?probe", phone)[0]))["menu"]
                opened = probe_report(parse(browser.dom(base + "/tekst.html?probe#site-menu", phone)[0]))["menu"]
            finally:
                os.rename(kept, script)
            if not check_menu_marks(parse(dom), "/tekst.html"):
                failures.append("the menu check passed on a page without the theme script")
            if folded["shown"] or not folded["toggleShown"] or folded["toggleHref"] != "#site-menu":
                failures.append("without the script a phone must show a menu link to #site-menu, not the menu: %s" % folded)
            if not opened["shown"]:
                failures.append("without the script the link to #site-menu does not show the menu on a phone")
            print("checked the menu without the theme script")

            os.makedirs(shots_dir, exist_ok=True)
            for name, page, width, height, scheme in SCREENSHOTS:
                path = os.path.join(shots_dir, name)
                if os.path.exists(path):
                    os.remove(path)
                browser.run(
                    base + page, "--screenshot=" + path, "--window-size=%d,%d" % (width, height), SCHEMES[scheme]
                )
                if not os.path.isfile(path):
                    failures.append("no screenshot %s" % name)
                elif png_size(path) != (width, height):
                    failures.append("screenshot %s is %dx%d, expected %dx%d" % ((name,) + png_size(path) + (width, height)))
                else:
                    print("saved %s" % path)
        finally:
            server.shutdown()
            server.server_close()

    print("text colour pairs (scheme, text, background, contrast, first seen):")
    for (scheme, text, background), (ratio, where) in sorted(pairs_seen.items(), key=lambda kv: (kv[0][0], kv[1][0])):
        print("  %-5s %s on %s  %5.2f  %s" % (scheme, text, background, ratio, where))
    if allowed_seen:
        print("allowed HTML checker errors (count, reason):")
        for reason, count in allowed_seen.items():
            print("  %4d  %s" % (count, reason))
    for failure in failures:
        print("FAIL " + failure, file=sys.stderr)
    for note in skipped:
        print("SKIPPED " + note, file=sys.stderr)
    if failures:
        return 1
    return 77 if skipped else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (Failure, subprocess.TimeoutExpired) as error:
        print("FAIL %s" % error, file=sys.stderr)
        sys.exit(1)
