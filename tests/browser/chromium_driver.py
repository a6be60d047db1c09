"""What the browser tests share: finding Selenium and chromedriver (or
skipping where they are missing outside CI), and starting headless Chromium
with the flags this machine's closed network and a root user need."""
import os
import shutil
import sys

# ctest's SKIP_RETURN_CODE for the browser tests.
SKIPPED = 77

HEADLESS_FLAGS = (
    "--headless=new",
    "--disable-gpu",
    "--no-sandbox",
    "--disable-background-networking",
    "--disable-dev-shm-usage",
)


def missing_tools(tools=()):
    """The exit status for missing Selenium or tools (1 in CI, else skipped)
    after saying what is missing on standard error, or None when all are there."""
    in_ci = os.environ.get("CI") == "true"
    try:
        import selenium  # noqa: F401
    except ImportError:
        print("python3-selenium is missing (scripts/install-deps installs it)", file=sys.stderr)
        return 1 if in_ci else SKIPPED
    missing = [t for t in ("chromedriver",) + tuple(tools) if not shutil.which(t)]
    if missing:
        print("missing: %s (scripts/install-deps installs them)" % ", ".join(missing), file=sys.stderr)
        return 1 if in_ci else SKIPPED
    return None


def start_chromium(extra_flags=(), scripts=True):
    """A headless Chromium driven through chromedriver; `scripts` False turns
    JavaScript off."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    for flag in HEADLESS_FLAGS + tuple(extra_flags):
        options.add_argument(flag)
    if not scripts:
        options.add_experimental_option("prefs", {"profile.managed_default_content_settings.javascript": 2})
    return webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
