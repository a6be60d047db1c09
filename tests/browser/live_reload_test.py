#!/usr/bin/python3
"""Live reload in a real browser: `zbsite serve` on the starter site, a page
open in headless Chromium driven through chromedriver, its document edited on
disk; the page must show the new text without being reloaded by hand, then
show the overlay for a broken document and lose it when the document is fixed.

Usage: live_reload_test.py ZBSITE PROJECT_DIR
Exit status 77 (skipped) when Chromium, chromedriver or Selenium is missing
outside CI.
"""
import os
import re
import shutil
import signal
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

    work = tempfile.mkdtemp(prefix="zbsite-live-")
    server = None
    browser = None
    try:
        shutil.copytree(os.path.join(project, "initial_files"), os.path.join(work, "initial_files"))
        err_path = os.path.join(work, "serve.err")
        with open(err_path, "w") as err:
            server = subprocess.Popen([zbsite, "serve", "source", "site", "--port", "0"], cwd=work,
                                      stdout=subprocess.DEVNULL, stderr=err)
        url = None
        for _ in range(600):
            m = re.search(r"zbsite: serving (http://\S+/)\n", open(err_path).read())
            if m:
                url = m.group(1)
                break
            time.sleep(0.05)
        if url is None:
            raise AssertionError("no address from zbsite serve:\n" + open(err_path).read())

        browser = start_chromium()
        browser.set_page_load_timeout(30)
        browser.get(url)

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

        wait_until("the page", lambda: "zbsite" in browser.page_source)
        # A mark on the window: it survives only while the page is not reloaded.
        browser.execute_script("window.zbsiteMark = 1;")
        document = os.path.join(work, "source", "index.text")
        text = open(document, encoding="utf-8").read()
        with open(document, "w", encoding="utf-8") as f:
            f.write(text + "\nA sentence added while the page was open.\n")
        wait_until("the new text", lambda: "A sentence added while the page was open." in
                   browser.execute_script("return document.body.innerText"))
        if browser.execute_script("return window.zbsiteMark") is not None:
            raise AssertionError("the page shows the new text but was not reloaded")

        with open(document, "wb") as f:
            f.write(b"Broken \xff bytes\n")
        wait_until("the overlay", lambda: "index.text" in browser.execute_script(
            "var o = document.getElementById('zbsite-overlay'); return o ? o.innerText : ''"))
        with open(document, "w", encoding="utf-8") as f:
            f.write(text)
        wait_until("the overlay to go", lambda: browser.execute_script(
            "return document.getElementById('zbsite-overlay') === null && document.readyState === 'complete'"))
        print("live reload: the page followed an edit, showed and cleared a build error")
        return 0
    finally:
        if browser is not None:
            browser.quit()
        if server is not None:
            server.send_signal(signal.SIGTERM)
            status = server.wait(timeout=30)
            if status != 0:
                print("zbsite serve exited with status %d" % status, file=sys.stderr)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
