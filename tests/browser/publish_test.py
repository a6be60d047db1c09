#!/usr/bin/python3
"""The starter site where authors publish it, in headless Chromium:

- built with relative addresses and opened from the disk (file://);
- served by `zbsite serve` under http://127.0.0.1:PORT/deep/sub/path/ with
  that base URL, with root-relative and with relative addresses;

each with the menu in every page and with the menu file. From the home page
every page is crawled: every link, style sheet, script, picture and player
of every page must load (links to pages are crawled in turn), the theme's
style must apply (a computed style of the theme is present), its script must
run without error and mark exactly the page's own menu entry as current;
with the menu file over HTTP the menu must be fetched into the page, and
from the disk its link must lead to the menu file's page.

Usage: publish_test.py ZBSITE PROJECT_DIR
Exit status 77 (skipped) when Chromium, chromedriver or Selenium is missing
outside CI.
"""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

from chromium_driver import missing_tools, start_chromium

BASE_PATH = "/deep/sub/path/"

# What the crawl reads from each page once its script has run.
PAGE_FACTS = """
var out = {links: [], loads: [], broken_images: [], current: [], errors: null,
           images_pending: 0};
function add(list, url) { if (url) list.push(url); }
document.querySelectorAll("a[href]").forEach(function (a) {
  if (a.getAttribute("href").charAt(0) !== "#") add(out.links, a.href); });
document.querySelectorAll("link[href]").forEach(function (l) { add(out.loads, l.href); });
document.querySelectorAll("script[src], img[src], audio[src], video[src], source[src]")
  .forEach(function (e) { add(out.loads, e.src); });
document.querySelectorAll("img").forEach(function (img) {
  // A lazy picture out of sight loads only when asked for.
  if (img.loading === "lazy") img.loading = "eager";
  if (!img.complete) out.images_pending++;
  else if (img.naturalWidth === 0) out.broken_images.push(img.src); });
document.querySelectorAll(".site-menu a.current").forEach(function (a) {
  out.current.push(a.href); });
out.errors = document.documentElement.getAttribute("data-script-error");
out.script_ran = document.documentElement.classList.contains("js");
// The theme's header sticks to the top of the window.
var header = document.querySelector(".site-header");
out.header_position = header ? getComputedStyle(header).position : "";
out.nav_file_link = !!document.querySelector(".site-menu a.nav-file");
out.menu_links = document.querySelectorAll(".site-menu a[href]").length;
out.menu_file_page = !!document.querySelector(".nav-file-menu");
return out;
"""

# The preview's own scripts (live reload), served beside any site and never
# published.
PREVIEW_PATH = "/__zbsite/"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def loads(url):
    """Whether the file at `url` (file:// or http://) can be read."""
    if url.startswith("file://"):
        return os.path.isfile(urllib.parse.unquote(urllib.parse.urlparse(url).path))
    try:
        with urllib.request.urlopen(url, timeout=10) as response:
            return response.status == 200
    except urllib.error.URLError:
        return False


def crawl(browser, start, inside, menu_file, problems, name):
    """Opens every page reachable from `start` whose address begins with
    `inside`; returns the number of pages."""
    queue, seen, checked = [start], {start}, {}
    before = len(problems)
    while queue:
        url = queue.pop(0)
        browser.get(url)
        end = time.time() + 15
        facts = None
        while time.time() < end:
            facts = browser.execute_script(PAGE_FACTS)
            # With the menu file over HTTP the menu arrives after the page.
            ready = (browser.execute_script("return document.readyState") == "complete"
                     and facts["images_pending"] == 0)
            if ready and not (menu_file and url.startswith("http") and facts["nav_file_link"]):
                break
            time.sleep(0.05)
        where = "%s: %s" % (name, url)
        if facts["errors"]:
            problems.append(where + ": script error " + facts["errors"])
        if not facts["script_ran"]:
            problems.append(where + ": the theme's script did not run")
        if facts["header_position"] != "sticky":
            problems.append(where + ": the theme's style sheet did not apply")
        for image in facts["broken_images"]:
            problems.append(where + ": picture not shown: " + image)
        own = url.split("#")[0]
        if own.endswith("/"):
            own += "index.html"
        if facts["menu_file_page"]:
            pass  # the menu file's page lists every page and is none of them
        elif menu_file and url.startswith("file://"):
            # Nothing can be fetched from the disk: the link to the menu
            # file stays, and leads to it.
            if not facts["nav_file_link"]:
                problems.append(where + ": no link to the menu file")
        elif facts["current"] != [own]:
            problems.append(where + ": menu marks %s as current" % facts["current"])
        if menu_file and url.startswith("http") and facts["nav_file_link"]:
            problems.append(where + ": the menu file was not put in place")
        for target in facts["links"] + facts["loads"]:
            plain = target.split("#")[0]
            preview_own = urllib.parse.urlparse(plain).path.startswith(PREVIEW_PATH)
            if not plain.startswith(inside) and not preview_own:
                if plain.startswith("http://127.0.0.1") or plain.startswith("file://"):
                    problems.append(where + ": address outside the site: " + target)
                continue
            if plain not in checked:
                checked[plain] = loads(plain)
                if not checked[plain]:
                    problems.append(where + ": does not load: " + target)
            if target in facts["links"] and plain.endswith(".html") and plain not in seen:
                seen.add(plain)
                queue.append(plain)
    for problem in problems[before:]:
        print(problem, file=sys.stderr, flush=True)
    return len(seen)


def use_menu_file(site):
    template = os.path.join(site, "theme", ".template", "template.html")
    text = open(template, encoding="utf-8").read()
    with open(template, "w", encoding="utf-8") as f:
        f.write(text.replace("{{nav}}\n", "{{nav-file}}\n"))


def main():
    zbsite, project = sys.argv[1], sys.argv[2]
    missing = missing_tools()
    if missing is not None:
        return missing

    work = tempfile.mkdtemp(prefix="zbsite-publish-")
    browser = None
    problems = []
    try:
        shutil.copytree(os.path.join(project, "initial_files"),
                        os.path.join(work, "initial_files"))
        browser = start_chromium()
        browser.set_page_load_timeout(30)

        for menu_file in (False, True):
            mode = "menu file" if menu_file else "menu in every page"
            # From the disk.
            site = os.path.join(work, "disk-site-%d" % menu_file)
            subprocess.run([zbsite, "build", "-q", "--relative-urls", "source", site],
                           cwd=work, check=True)
            if menu_file:
                use_menu_file(site)
                subprocess.run([zbsite, "build", "-q", "--relative-urls", "source", site],
                               cwd=work, check=True)
            root = "file://" + urllib.parse.quote(site) + "/"
            pages = crawl(browser, root + "index.html", root, menu_file, problems,
                          "from the disk, " + mode)
            print("from the disk, %s: %d pages crawled" % (mode, pages), flush=True)

            # Served under the base path, root-relative and relative.
            for relative in (False, True):
                port = free_port()
                base = "http://127.0.0.1:%d%s" % (port, BASE_PATH)
                site = os.path.join(work, "served-site-%d-%d" % (menu_file, relative))
                if menu_file:
                    subprocess.run([zbsite, "build", "-q", "source", site], cwd=work, check=True)
                    use_menu_file(site)
                args = [zbsite, "serve", "source", site, "--port", str(port), "--base-url", base]
                if relative:
                    args.append("--relative-urls")
                err_path = os.path.join(work, "serve.err")
                with open(err_path, "w") as err:
                    server = subprocess.Popen(args, cwd=work, stdout=subprocess.DEVNULL,
                                              stderr=err)
                try:
                    url = None
                    for _ in range(600):
                        m = re.search(r"zbsite: serving (http://\S+)\n", open(err_path).read())
                        if m:
                            url = m.group(1)
                            break
                        time.sleep(0.05)
                    if url != base:
                        raise AssertionError("zbsite serve: %r instead of %s:\n%s" %
                                             (url, base, open(err_path).read()))
                    name = "under %s, %s%s" % (BASE_PATH, mode,
                                               ", relative" if relative else "")
                    # The root leads to the base path.
                    browser.get("http://127.0.0.1:%d/" % port)
                    if browser.current_url != base:
                        problems.append(name + ": the root leads to " + browser.current_url)
                    pages = crawl(browser, base, base, menu_file, problems, name)
                    print("%s: %d pages crawled" % (name, pages), flush=True)
                    sitemap = urllib.request.urlopen(base + "sitemap.xml", timeout=10).read()
                    locs = re.findall(rb"<loc>([^<]*)</loc>", sitemap)
                    if len(locs) != len(set(locs)) or not all(
                            loads(loc.decode()) and loc.decode().startswith(base) for loc in locs):
                        problems.append(name + ": sitemap.xml names pages that do not load")
                finally:
                    server.send_signal(signal.SIGTERM)
                    server.wait(timeout=30)

        print("%d broken" % len(problems))
        return 1 if problems else 0
    finally:
        if browser is not None:
            browser.quit()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
