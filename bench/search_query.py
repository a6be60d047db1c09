#!/usr/bin/python3
"""What a reader's query costs: a built site served on localhost, one of its
pages open in headless Chromium, queries typed into the search box. For each
query: the time from the input to the results shown (measured in the page),
the number of index files it loaded and their bytes.

usage: search_query.py SITE PAGE QUERY...
PAGE is a path of the site ("index.html"). Each query is run in a fresh page,
so it pays for the index's manifest too.
"""
import functools
import http.server
import shutil
import sys
import threading
import time

MEASURE = """
var done = arguments[arguments.length - 1];
var query = arguments[0];
var input = document.querySelector('.site-search-input');
var box = document.querySelector('.site-search');
var start = performance.now();
input.focus();
input.value = query;
input.dispatchEvent(new Event('input'));
(function poll() {
  if (box.getAttribute('data-state') === 'done') {
    var ms = performance.now() - start;
    var files = performance.getEntriesByType('resource').filter(function (e) {
      return e.name.indexOf('/search-index/') >= 0;
    });
    var bytes = files.reduce(function (n, e) { return n + (e.encodedBodySize || 0); }, 0);
    done({ms: ms, files: files.length, bytes: bytes,
          found: document.querySelectorAll('.site-search-result').length});
  } else {
    setTimeout(poll, 2);
  }
})();
"""


def main():
    site, page, queries = sys.argv[1], sys.argv[2], sys.argv[3:]
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                             functools.partial(Quiet, directory=site))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d/%s" % (server.server_address[1], page)
    options = webdriver.ChromeOptions()
    for flag in ("--headless=new", "--disable-gpu", "--no-sandbox", "--disable-background-networking",
                 "--disable-dev-shm-usage", "--disable-cache"):
        options.add_argument(flag)
    driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
    driver.set_script_timeout(60)
    worst_ms, worst_bytes = 0.0, 0
    try:
        for query in queries:
            driver.get(url)
            while not driver.execute_script(
                    "var b = document.querySelector('.site-search'); return b && !b.hidden"):
                time.sleep(0.02)
            r = driver.execute_async_script(MEASURE, query)
            worst_ms, worst_bytes = max(worst_ms, r["ms"]), max(worst_bytes, r["bytes"])
            print("   %-24s %6.0f ms  %3d files  %7.1f KB  %d results"
                  % (query, r["ms"], r["files"], r["bytes"] / 1024, r["found"]))
        print("   worst: %.0f ms (target: at most 300), %.1f KB (target: at most 1024)"
              % (worst_ms, worst_bytes / 1024))
    finally:
        driver.quit()
        server.shutdown()


if __name__ == "__main__":
    main()
