#!/usr/bin/python3
"""The menu-file mode in a real browser: the starter site built with the
starter template's {{nav}} line turned into {{nav-file}}, served over HTTP
and opened in headless Chromium. With scripts, every page gets the whole
menu from the menu file, with its own page marked, and stays responsive;
without them, the menu link leads to the menu file, which holds the menu.

Usage: nav_file_test.py ZBSITE PROJECT_DIR
Exit status 77 (skipped) when Chromium, chromedriver or Selenium is missing
outside CI.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from chromium_driver import missing_tools, start_chromium


def main():
    zbsite, project = sys.argv[1], sys.argv[2]
    status = missing_tools()
    if status is not None:
        return status

    work = tempfile.mkdtemp(prefix="zbsite-nav-file-")
    server = None
    browsers = []
    try:
        shutil.copytree(os.path.join(project, "initial_files"), os.path.join(work, "initial_files"))
        template = os.path.join(work, "initial_files", "theme", ".template", "template.html")
        text = open(template, encoding="utf-8").read()
        if "{{nav}}" not in text:
            raise AssertionError("the starter template has no {{nav}} line")
        with open(template, "w", encoding="utf-8") as f:
            f.write(text.replace("{{nav}}", "{{nav-file}}"))
        subprocess.run([zbsite, "build", "-q", "source", "site"], cwd=work, check=True)
        site = os.path.join(work, "site")
        if not os.path.exists(os.path.join(site, "menu.html")):
            raise AssertionError("the build wrote no menu file")

        err_path = os.path.join(work, "http.err")
        with open(err_path, "w") as err:
            server = subprocess.Popen([sys.executable, "-u", "-m", "http.server", "--bind", "127.0.0.1", "0"],
                                      cwd=site, stdout=err, stderr=subprocess.STDOUT)
        url = None
        for _ in range(200):
            m = re.search(r"port (\d+)", open(err_path).read())
            if m:
                url = "http://127.0.0.1:%s/" % m.group(1)
                break
            time.sleep(0.05)
        if url is None:
            raise AssertionError("the HTTP server gave no port:\n" + open(err_path).read())

        def browser(scripts):
            b = start_chromium(scripts=scripts)
            b.set_page_load_timeout(30)
            b.set_script_timeout(10)
            browsers.append(b)
            return b

        def wait_until(what, condition, seconds=15):
            end = time.time() + seconds
            while time.time() < end:
                try:
                    if condition():
                        return
                except Exception:
                    pass
                time.sleep(0.05)
            raise AssertionError("timed out waiting for " + what)

        # Pages of the site besides the home page, by their menu address.
        pages = sorted("/" + name for name in os.listdir(site)
                       if name.endswith(".html") and name not in ("index.html", "menu.html"))
        if len(pages) < 3:
            raise AssertionError("too few pages in the starter site: %r" % pages)

        with_scripts = browser(True)
        for page in ["/index.html"] + pages[:3]:
            with_scripts.get(url + page.lstrip("/"))
            wait_until("the menu of " + page, lambda: with_scripts.execute_script(
                "return document.querySelector('.site-menu a.nav-file') === null &&"
                " document.querySelectorAll('.site-menu a[href]').length > 3"))
            links = with_scripts.execute_script(
                "return Array.from(document.querySelectorAll('.site-menu a[href]'),"
                " a => a.getAttribute('href'))")
            for other in pages:
                if other not in links:
                    raise AssertionError("the menu of %s lacks %s: %r" % (page, other, links))
            current = with_scripts.execute_script(
                "return Array.from(document.querySelectorAll('.site-menu a.current'),"
                " a => a.getAttribute('href'))")
            if current != [page]:
                raise AssertionError("on %s the menu marks %r as current" % (page, current))
            # The page still runs scripts after the menu came: no loop holds it.
            ran = with_scripts.execute_async_script(
                "var done = arguments[arguments.length - 1];"
                " setTimeout(function () { done(document.readyState); }, 50);")
            if ran != "complete":
                raise AssertionError("a script after load on %s gave %r" % (page, ran))
            error = with_scripts.execute_script(
                "return document.documentElement.getAttribute('data-script-error')")
            if error:
                raise AssertionError("script error on %s: %s" % (page, error))

        without = browser(False)
        without.get(url + pages[0].lstrip("/"))
        href = without.execute_script(
            "var a = document.querySelector('.site-menu a.nav-file');"
            " return a ? a.getAttribute('href') : null")
        if href is None:
            raise AssertionError("without scripts the page has no menu link")
        without.get(url + href.lstrip("/"))
        held = without.execute_script(
            "return Array.from(document.querySelectorAll('.nav-file-menu a[href]'),"
            " a => a.getAttribute('href'))")
        for other in pages:
            if other not in held:
                raise AssertionError("the menu file lacks %s: %r" % (other, held))
        print("menu file: %d pages show the fetched menu with their own page marked;"
              " without scripts the link leads to the menu" % (1 + min(3, len(pages))))
        return 0
    finally:
        for b in browsers:
            b.quit()
        if server is not None:
            server.terminate()
            server.wait(timeout=30)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
