#!/usr/bin/python3
"""The starter site on phones, on paper and under assistive technology, in
headless Chromium driven through chromedriver and its DevTools protocol.

Screens: every starter page, the media page of starter_site_test.py and a
stress page built from stress_source/ (long paths, long words, a 6-column
table, 30 lines of code with a line of 200 characters, a picture without
text, headings of every level) are laid out at 320, 390 and 768 px (a
picture of the stress page on a phone is saved). Nothing may reach beyond
the window, unless a block that scrolls sideways holds it; such a block
must carry the edge shadow, take the keyboard focus and scroll with the
arrow keys, and no word of a table header may be split across lines.

Paper: each page is laid out for print at the width of an A4 page inside
the theme's margins: nothing wider, nothing that scrolls, no player (its
address in its place), no card left empty by hidden comments. Then it is
printed to PDF: the page count must be near what the printed length needs
(cards that never split waste pages), no word may stand beyond the margins,
no heading or card caption may end a page, and the stress page's long code
line must be printed whole. A few printed
pages are saved as PNG pictures.

Assistive technology: from Chromium's accessibility tree, every picture,
video and audio element must have a name or be marked decorative; the
headings of each page must descend one level at a time and include every
level of 7 to 9 that the page writes.

usage: layout_test.py screens|paper|accessibility ZBSITE PROJECT_DIR OUTPUT_DIR
Exit status 77 (skipped) when Chromium, chromedriver, Selenium or (for
paper) the PDF tools of poppler-utils are missing outside CI.
"""

import base64
import html
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from chromium_driver import missing_tools, start_chromium
from starter_site_test import MEDIA_PAGE, PAGES, Failure, build_site, serve

STRESS_PAGE = "/stress-check.html"
# The files that the media page's players name.
MEDIA_FILES = ["rolik.webm", "zvuk.wav"]
# The stress page's code line that must be printed whole.
LONG_LINE_MARK = "printf '%s\\n' /usr/local/share"

WIDTHS = [(320, 640), (390, 844), (768, 1024)]

# A4 in inches for the printer, and its text area in CSS pixels (96 per
# inch) inside the theme's @page margins of 18 mm 16 mm 20 mm.
A4_INCHES = (8.27, 11.69)
MM = 96 / 25.4
PRINT_WIDTH = round((210 - 2 * 16) * MM)
PRINT_HEIGHT = round((297 - 18 - 20) * MM)
PT_PER_MM = 72 / 25.4

# Pages whose printed pages are saved as pictures: (page, first, last).
PRINT_PICTURES = [("/vstavki/bloki.html", 1, 2), ("/kartinki.html", 1, 1), (STRESS_PAGE, 1, 2)]

# Laid out in the page: everything that reaches beyond the window's right or
# left edge without a scrolling block around it, and every block that scrolls
# sideways with what it offers the reader.
WIDTH_SCRIPT = """
var width = document.documentElement.clientWidth;
var report = {width: width, page: document.documentElement.scrollWidth, wide: [], scrollers: [], headers: []};
function name(el) {
  var text = el.tagName.toLowerCase();
  if (el.className && typeof el.className === "string") text += "." + el.className.trim().split(/\\s+/).join(".");
  return text + " «" + (el.textContent || "").trim().slice(0, 40) + "»";
}
function scrolls(el) {
  var s = getComputedStyle(el);
  return s.overflowX === "auto" || s.overflowX === "scroll" || s.overflowX === "hidden" || s.overflowX === "clip";
}
var all = document.body.querySelectorAll("*");
for (var i = 0; i < all.length; i++) {
  var el = all[i];
  var r = el.getBoundingClientRect();
  if (r.width === 0 && r.height === 0) continue;
  if (r.right <= width + 0.5 && r.left >= -0.5) continue;
  var held = false;
  for (var a = el.parentElement; a && a !== document.body; a = a.parentElement) {
    if (scrolls(a)) { held = true; break; }
  }
  if (!held) report.wide.push(name(el) + " spans " + Math.round(r.left) + ".." + Math.round(r.right));
}
for (var i = 0; i < all.length; i++) {
  var el = all[i];
  var s = getComputedStyle(el);
  if ((s.overflowX === "auto" || s.overflowX === "scroll") && el.scrollWidth > el.clientWidth + 1) {
    var r = el.getBoundingClientRect();
    report.scrollers.push({name: name(el), index: i, left: r.left, right: r.right,
      tabindex: el.getAttribute("tabindex"), shadow: s.boxShadow});
  } else if (el.matches("figure.inclusion.table, code.incl-body")) {
    report.scrollers.push({name: name(el), index: i, fits: true, shadow: s.boxShadow});
  }
}
var headers = document.querySelectorAll("th");
for (var i = 0; i < headers.length; i++) {
  var walker = document.createTreeWalker(headers[i], NodeFilter.SHOW_TEXT);
  for (var node = walker.nextNode(); node; node = walker.nextNode()) {
    var re = /\\S+/g, m;
    while ((m = re.exec(node.nodeValue))) {
      var range = document.createRange();
      range.setStart(node, m.index);
      range.setEnd(node, m.index + m[0].length);
      var lines = {};
      var rects = range.getClientRects();
      for (var k = 0; k < rects.length; k++) if (rects[k].width > 0) lines[Math.round(rects[k].top)] = 1;
      if (Object.keys(lines).length > 1) report.headers.push(m[0]);
    }
  }
}
return report;
"""

# Laid out for print: what paper cannot show.
PRINT_SCRIPT = """
var problems = [];
function shown(el) { return el.getBoundingClientRect().height > 0; }
function name(el) {
  return el.tagName.toLowerCase() + "." + (el.className || "") + " «" + (el.textContent || "").trim().slice(0, 40) + "»";
}
var all = document.body.querySelectorAll("*");
for (var i = 0; i < all.length; i++) {
  var el = all[i];
  if (!shown(el)) continue;
  var s = getComputedStyle(el);
  if ((s.overflowX === "auto" || s.overflowX === "scroll") && el.scrollWidth > el.clientWidth + 1)
    problems.push("scrolls on paper: " + name(el));
  if (el.scrollWidth > el.clientWidth + 1 && s.overflowX !== "visible")
    problems.push("cut on paper: " + name(el) + " " + el.scrollWidth + " > " + el.clientWidth);
  var r = el.getBoundingClientRect();
  if (r.right > arguments[0] + 0.5 || r.left < -0.5)
    problems.push("beyond the text area: " + name(el) + " spans " + Math.round(r.left) + ".." + Math.round(r.right));
}
var players = document.querySelectorAll("audio, video");
for (var i = 0; i < players.length; i++) {
  if (shown(players[i])) problems.push("a player prints: " + players[i].getAttribute("src"));
  var next = players[i].nextElementSibling;
  if (!next || !next.matches(".media-address") || !shown(next) ||
      getComputedStyle(next, "::before").content.indexOf(players[i].getAttribute("src")) < 0)
    problems.push("no address printed for " + players[i].getAttribute("src"));
}
var cards = document.querySelectorAll("figure.inclusion");
for (var i = 0; i < cards.length; i++) {
  var card = cards[i];
  if (!shown(card)) continue;
  var body = 0;
  for (var c = card.firstElementChild; c; c = c.nextElementSibling) {
    if (c.tagName === "FIGCAPTION" || c.tagName === "DESCRIPTION") continue;
    if (shown(c)) {
      var inner = c.querySelectorAll("*");
      var filled = c.children.length === 0 && c.textContent.trim() !== "";
      for (var k = 0; k < inner.length && !filled; k++) filled = shown(inner[k]);
      if (filled) body++;
    }
  }
  if (!body) problems.push("an empty card prints: " + name(card));
}
var headings = [];
var marks = document.querySelectorAll("main :is(h0, h1, h2, h3, h4, h5, h6, h7, h8, h9), main figure > figcaption:first-child");
for (var i = 0; i < marks.length; i++) if (shown(marks[i])) headings.push(marks[i].innerText);
return {problems: problems, height: document.documentElement.scrollHeight, headings: headings};
"""


class Page:
    """One Chromium tab through chromedriver."""

    def __init__(self):
        self.driver = start_chromium(("--disable-component-update", "--hide-scrollbars", "--window-size=1280,900"))
        self.driver.set_page_load_timeout(60)

    def cdp(self, command, params=None):
        return self.driver.execute_cdp_cmd(command, params or {})

    def open(self, url, width, height, media=""):
        self.cdp("Emulation.setEmulatedMedia", {"media": media})
        self.cdp(
            "Emulation.setDeviceMetricsOverride",
            {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 900},
        )
        self.driver.get(url)
        self.settle()

    def settle(self):
        end = time.time() + 30
        while self.driver.execute_script("return document.readyState") != "complete":
            if time.time() > end:
                raise Failure("the page did not load")
            time.sleep(0.05)
        self.driver.execute_async_script("var done = arguments[0]; document.fonts.ready.then(function () { done(); });")
        # Two frames: the theme's resize and scroll work is done.
        self.driver.execute_async_script(
            "var done = arguments[0]; requestAnimationFrame(function () { requestAnimationFrame(done); });"
        )

    def run(self, script, *args):
        return self.driver.execute_script(script, *args)

    def quit(self):
        self.driver.quit()


def check_widths(page, url, width, height, Keys, ActionChains):
    page.open(url, width, height)
    report = page.run(WIDTH_SCRIPT)
    problems = []
    if report["page"] > report["width"]:
        problems.append("the page is %d px wide in a window of %d" % (report["page"], report["width"]))
    problems += ["wider than the window: " + w for w in report["wide"]]
    problems += ["a table header word is split across lines: %s" % w for w in report["headers"]]
    for s in report["scrollers"]:
        if s.get("fits"):
            if s["shadow"] != "none":
                problems.append("a block that fits shows the scroll shadow: %s" % s["name"])
            continue
        if s["right"] > report["width"] + 0.5 or s["left"] < -0.5:
            problems.append("a scrolling block is wider than the window: %s" % s["name"])
        if s["tabindex"] != "0":
            problems.append("a scrolling block takes no keyboard focus: %s" % s["name"])
        if s["shadow"] == "none":
            problems.append("a scrolling block shows no edge shadow: %s" % s["name"])
        # The arrow key scrolls the focused block.
        # On a busy machine the first key may land before the focus does:
        # focus again and press again a few times before calling it a fault.
        moved = 0
        for _ in range(5):
            element = page.run("var el = document.body.querySelectorAll('*')[arguments[0]]; el.focus(); return el;", s["index"])
            ActionChains(page.driver).send_keys(Keys.ARROW_RIGHT).send_keys(Keys.ARROW_RIGHT).perform()
            for _ in range(40):
                moved = page.run("return arguments[0].scrollLeft", element)
                if moved > 0:
                    break
                time.sleep(0.05)
            if moved > 0:
                break
        if moved <= 0:
            problems.append("the arrow key does not scroll %s" % s["name"])
    return problems, len([s for s in report["scrollers"] if not s.get("fits")])


def pdf_words(pdf):
    """(page count, page width, [(page, xMin, xMax, yMin, word)]) from pdftotext."""
    result = subprocess.run(["pdftotext", "-bbox", pdf, "-"], capture_output=True, text=True, errors="replace")
    if result.returncode != 0:
        raise Failure("pdftotext failed on %s: %s" % (pdf, result.stderr))
    pages = re.findall(r'<page width="([\d.]+)" height="([\d.]+)">(.*?)</page>', result.stdout, re.S)
    words = []
    for number, (_, _, body) in enumerate(pages, 1):
        for x_min, y_min, x_max, word in re.findall(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)</word>', body):
            words.append((number, float(x_min), float(x_max), float(y_min), html.unescape(word)))
    width, height = (float(v) for v in pages[0][:2]) if pages else (0, 0)
    return len(pages), width, words


def check_print(page, url, name, out_dir):
    page.open(url, PRINT_WIDTH, PRINT_HEIGHT, "print")
    report = page.run(PRINT_SCRIPT, PRINT_WIDTH)
    problems = list(report["problems"])
    needed = report["height"] / PRINT_HEIGHT
    page.cdp("Emulation.setEmulatedMedia", {"media": ""})
    page.cdp("Emulation.clearDeviceMetricsOverride")
    page.driver.get(url)
    page.settle()
    pdf = page.cdp(
        "Page.printToPDF",
        {"paperWidth": A4_INCHES[0], "paperHeight": A4_INCHES[1], "printBackground": False},
    )
    path = os.path.join(out_dir, name + ".pdf")
    with open(path, "wb") as f:
        f.write(base64.b64decode(pdf["data"]))
    count, width, words = pdf_words(path)
    # Headings kept with their text and pictures kept whole cost some room;
    # a tenth more than the printed length, and a quarter page, is plenty.
    # Cards that never split leave pages half empty and need far more.
    allowed = math.ceil(needed * 1.1 + 0.25)
    if count < 1 or count > allowed:
        problems.append("%d printed pages for %.1f pages of text (at most %d)" % (count, needed, allowed))
    left, right = 16 * PT_PER_MM - 1, width - 16 * PT_PER_MM + 1
    for number, x_min, x_max, _, word in words:
        if x_max > right or x_min < left:
            problems.append("printed page %d: «%s» stands beyond the margins (%.0f..%.0f pt of %.0f)" % (number, word, x_min, x_max, width))
    problems += headings_left_alone(words, report["headings"])
    return problems, count, needed, path, "".join(w[-1] for w in words)


def headings_left_alone(words, headings):
    """Headings and card captions printed on lines of their own as the last
    lines of a page, away from what they head."""
    problems = []
    folded = [w[-1].casefold() for w in words]
    for heading in set(headings):
        wanted = heading.casefold().split()
        if not wanted:
            continue
        for start in range(len(words) - len(wanted)):
            end = start + len(wanted) - 1
            if folded[start : end + 1] != wanted:
                continue
            page, _, _, top, _ = words[start]
            after = words[end + 1]
            line_start = start == 0 or words[start - 1][0] != page or abs(words[start - 1][3] - top) > 1
            if line_start and after[0] != words[end][0]:
                problems.append("«%s» ends printed page %d, away from what follows it" % (heading, words[end][0]))
    return problems


def check_accessibility(page, url):
    page.open(url, 1280, 900)
    page.cdp("Accessibility.enable")
    problems = []
    root = page.cdp("DOM.getDocument", {"depth": 0})["root"]["nodeId"]
    for node_id in page.cdp("DOM.querySelectorAll", {"nodeId": root, "selector": "img, video, audio"})["nodeIds"]:
        described = page.cdp("DOM.describeNode", {"nodeId": node_id})["node"]
        attributes = described.get("attributes", [])
        attrs = dict(zip(attributes[::2], attributes[1::2]))
        ax = page.cdp("Accessibility.getPartialAXTree", {"nodeId": node_id, "fetchRelatives": False})["nodes"][0]
        label = "%s %s" % (described["localName"], attrs.get("src", ""))
        # Only a name the page gives counts: a player that cannot load its
        # file is named by the browser itself ("Unable to play media.").
        given = ax.get("name") or {}
        name = given.get("value", "") if any(
            (source.get("value") or {}).get("value") and not source.get("superseded")
            for source in given.get("sources", [])
        ) else ""
        role = (ax.get("role") or {}).get("value", "")
        decorative = described["localName"] == "img" and attrs.get("alt") == "" and (ax.get("ignored") or role in ("none", "presentation"))
        if not name.strip() and not decorative:
            problems.append("%s has no accessible name and is not marked decorative (role %s)" % (label, role))

    tree = page.cdp("Accessibility.getFullAXTree")["nodes"]
    by_id = {n["nodeId"]: n for n in tree}
    main = next((n for n in tree if (n.get("role") or {}).get("value") == "main"), None)
    if main is None:
        return problems + ["the accessibility tree has no main landmark"], []
    levels = []
    stack = [main]
    while stack:
        node = stack.pop()
        if not node.get("ignored") and (node.get("role") or {}).get("value") == "heading":
            level = next(
                (p["value"]["value"] for p in node.get("properties", []) if p["name"] == "level"), None
            )
            levels.append((level, (node.get("name") or {}).get("value", "")))
        stack.extend(by_id[c] for c in reversed(node.get("childIds", [])) if c in by_id)
    for (before, _), (level, text) in zip(levels, levels[1:]):
        if level is None or level > before + 1:
            problems.append("the heading «%s» is at level %s after one at level %s" % (text, level, before))
    written = page.run(
        "var n = {}; for (var l = 7; l <= 9; l++) n[l] = document.querySelectorAll('main h' + l).length; return n;"
    )
    for level in range(7, 10):
        exposed = sum(1 for l, _ in levels if l == level)
        if exposed != written[str(level)]:
            problems.append("the page writes %d headings of level %d, the accessibility tree has %d" % (written[str(level)], level, exposed))
    return problems, [l for l, _ in levels]


def screens(page, base, pages, out_dir, Keys, ActionChains):
    failures = []
    scrolling = 0
    for path in pages:
        for width, height in WIDTHS:
            problems, scrollers = check_widths(page, base + path, width, height, Keys, ActionChains)
            scrolling += scrollers
            failures += ["%s at %d px: %s" % (path, width, p) for p in problems]
    print("laid out %d pages at %s px; %d blocks scrolled sideways" % (len(pages), ", ".join(str(w) for w, _ in WIDTHS), scrolling))
    if scrolling == 0:
        failures.append("no block scrolled sideways: the stress page's table and code did not test the scroll cues")
    # The stress page on a phone, for the eye.
    page.open(base + STRESS_PAGE, 390, 844)
    picture = os.path.join(out_dir, "phone-long-lines.png")
    page.driver.execute_script("document.querySelector('figure.inclusion.table').scrollIntoView({block: 'center'})")
    if not page.driver.save_screenshot(picture):
        failures.append("no picture %s" % picture)
    else:
        print("saved %s" % picture)
    return failures


def paper(page, base, pages, out_dir, Keys, ActionChains):
    failures = []
    here = os.path.dirname(os.path.abspath(__file__))
    for path in pages:
        name = path.strip("/").replace("/", "-").rsplit(".", 1)[0]
        problems, count, needed, pdf, text = check_print(page, base + path, name, out_dir)
        failures += ["%s printed: %s" % (path, p) for p in problems]
        print("printed %s: %d pages for %.1f pages of text" % (path, count, needed))
        if path == STRESS_PAGE:
            with open(os.path.join(here, "stress_source", "index.text"), encoding="utf-8") as f:
                line = next(l for l in f.read().splitlines() if l.startswith(LONG_LINE_MARK))
            if "".join(line.split()) not in text:
                failures.append("%s printed: the code line of %d characters is not printed whole" % (path, len(line)))
        for picture, first, last in PRINT_PICTURES:
            if picture == path:
                prefix = os.path.join(out_dir, "print-" + name)
                subprocess.run(["pdftoppm", "-png", "-r", "60", "-f", str(first), "-l", str(last), pdf, prefix], check=True)
                print("saved the printed pages %d-%d of %s as %s-*.png" % (first, last, path, prefix))
    return failures


def accessibility(page, base, pages, out_dir, Keys, ActionChains):
    failures = []
    for path in pages:
        problems, levels = check_accessibility(page, base + path)
        failures += ["%s: %s" % (path, p) for p in problems]
        print("headings of %s: %s" % (path, " ".join(str(l) for l in levels)))
    return failures


CHECKS = {"screens": screens, "paper": paper, "accessibility": accessibility}


def main():
    if len(sys.argv) != 5 or sys.argv[1] not in CHECKS:
        print(__doc__.strip().splitlines()[-3], file=sys.stderr)
        return 2
    check = CHECKS[sys.argv[1]]
    zbsite, project_dir, out_dir = (os.path.abspath(a) for a in sys.argv[2:])
    status = missing_tools(("chromium",) + (("pdftotext", "pdftoppm") if check is paper else ()))
    if status is not None:
        return status
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys

    here = os.path.dirname(os.path.abspath(__file__))
    os.makedirs(out_dir, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="zbsite-layout-") as work:
        site = build_site(zbsite, project_dir, work)
        for source, target in (("media_source", MEDIA_PAGE), ("stress_source", STRESS_PAGE)):
            built = build_site(zbsite, project_dir, work, os.path.join(here, source), ["/index.html"], source + "-site")
            shutil.copyfile(os.path.join(built, "index.html"), site + target)
            for entry in os.listdir(built):
                if entry != "index.html" and os.path.isfile(os.path.join(built, entry)):
                    shutil.copyfile(os.path.join(built, entry), os.path.join(site, entry))
        # The media page's players get a file that plays (the starter's sound,
        # which a video element plays too): for a file that cannot load, the
        # browser names the player itself with its error.
        for name in MEDIA_FILES:
            shutil.copyfile(os.path.join(site, "kartinki", "signal.wav"), os.path.join(site, name))
        pages = PAGES + [MEDIA_PAGE, STRESS_PAGE]

        server = serve(site, os.path.join(here, "page_probe.js"))
        base = "http://127.0.0.1:%d" % server.server_address[1]
        page = Page()
        try:
            failures = check(page, base, pages, out_dir, Keys, ActionChains)
        finally:
            page.quit()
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
