/* Starter theme script: marks the current page in the menu, opens the menu
   branches above it, adds open/close buttons to menu branches and turns the
   menu link of narrow screens into a button; lets the keyboard scroll wide
   tables and code, and notes the address of each player for print. Loaded in <head>; the work waits
   for the DOM. Without it the pages still work: the menu shows every branch
   open, and on narrow screens the menu link leads to the menu. */
(function () {
  "use strict";

  var root = document.documentElement;
  root.classList.remove("no-js");
  root.classList.add("js");

  // A script error shows up on the page element, where the browser test
  // (and anyone inspecting the page) can see it.
  window.addEventListener("error", function (event) {
    root.setAttribute("data-script-error", String(event.message || "error"));
  });

  // The page's own address in the form the menu links use, e.g. "/news.html".
  function pageUrl() {
    var meta = document.querySelector('meta[name="menu-url"]');
    var url = meta ? meta.getAttribute("content") : "";
    if (url) return url;
    var path = window.location.pathname;
    return path.charAt(path.length - 1) === "/" ? path + "index.html" : path;
  }

  function childList(li) {
    for (var el = li.firstElementChild; el; el = el.nextElementSibling) {
      if (el.tagName === "UL") return el;
    }
    return null;
  }

  function setOpen(li, open) {
    li.classList.toggle("open", open);
    var button = li.querySelector(":scope > .sub-toggle");
    if (button) button.setAttribute("aria-expanded", open ? "true" : "false");
  }

  // An address as the browser resolves it from this page, without its
  // fragment: "/news.html", "news.html" and "../news.html" that lead to one
  // page are one address, wherever the site is published.
  function resolved(url, base) {
    try {
      var u = new URL(url, base || document.baseURI);
      u.hash = "";
      return u.href;
    } catch (e) {
      return url;
    }
  }

  // Marks every menu link to this page as current, its item too, and opens
  // the item and every item above it.
  function markCurrent(menu, url) {
    var links = menu.querySelectorAll("a[href]");
    var here = resolved(url);
    var found = 0;
    for (var i = 0; i < links.length; i++) {
      var link = links[i];
      var href = link.getAttribute("href");
      if (href.charAt(0) === "#" || resolved(href) !== here) continue;
      found++;
      link.classList.add("current");
      link.setAttribute("aria-current", "page");
      for (var el = link.parentElement; el && el !== menu; el = el.parentElement) {
        if (el.tagName !== "LI") continue;
        if (el === link.parentElement) el.classList.add("current");
        else el.classList.add("current-branch");
        el.classList.add("open");
      }
    }
    return found;
  }

  // A small button beside every menu item that has pages below it.
  function addBranchButtons(menu) {
    var items = menu.querySelectorAll("li");
    for (var i = 0; i < items.length; i++) {
      var li = items[i];
      if (!childList(li)) continue;
      li.classList.add("branch");
      var link = li.querySelector(":scope > a");
      var name = link ? link.textContent.trim() : "";
      var button = document.createElement("button");
      button.type = "button";
      button.className = "sub-toggle";
      button.setAttribute("aria-label", "Подразделы: " + name);
      button.setAttribute("aria-expanded", li.classList.contains("open") ? "true" : "false");
      button.addEventListener("click", function (event) {
        var item = event.currentTarget.parentElement;
        setOpen(item, !item.classList.contains("open"));
      });
      li.insertBefore(button, childList(li));
    }
  }

  // The menu button of narrow screens shows and hides the whole menu. In the
  // page it is a link to the menu, which works without the script; here it
  // becomes a button that folds the menu in place.
  function wireMenuButton(menu) {
    var button = document.querySelector(".menu-toggle");
    if (!button) return;
    function show(open) {
      root.classList.toggle("menu-open", open);
      button.setAttribute("aria-expanded", open ? "true" : "false");
    }
    button.setAttribute("role", "button");
    button.setAttribute("aria-controls", menu.id);
    show(false);
    // An address ending in "#site-menu" opens the menu (the menu's own anchor).
    if (window.location.hash === "#" + menu.id) show(true);
    requestAnimationFrame(function () {
      requestAnimationFrame(function () {
        root.classList.add("menu-ready");
      });
    });
    button.addEventListener("click", function (event) {
      event.preventDefault();
      show(!root.classList.contains("menu-open"));
    });
    button.addEventListener("keydown", function (event) {
      if (event.key === " ") {
        event.preventDefault();
        show(!root.classList.contains("menu-open"));
      }
    });
    document.addEventListener("keydown", function (event) {
      if (event.key === "Escape" && root.classList.contains("menu-open")) {
        show(false);
        button.focus();
      }
    });
    menu.addEventListener("click", function (event) {
      if (event.target.closest && event.target.closest("a")) show(false);
    });
  }

  // A template with a "{{nav-file}}" line gives every page a link to the
  // menu file instead of the menu: the menu is fetched from there and put in
  // place of the link. When it cannot be fetched (a site opened from disk),
  // the link stays and leads to the page that holds the whole menu.
  function loadMenuFile(link, done) {
    if (!window.fetch || !window.DOMParser) return done();
    fetch(link.getAttribute("href"))
      .then(function (response) {
        if (!response.ok) throw new Error("menu file: " + response.status);
        return response.text();
      })
      .then(function (html) {
        var page = new DOMParser().parseFromString(html, "text/html");
        var lists = page.querySelector(".nav-file-menu");
        if (!lists) return;
        // The menu file's addresses lead from the menu file: relative ones
        // are made to lead from here (root-relative and full ones lead
        // everywhere alike, and stay as written).
        var from = resolved(link.getAttribute("href"));
        var linked = lists.querySelectorAll("[href], [src]");
        for (var i = 0; i < linked.length; i++) {
          var attribute = linked[i].hasAttribute("href") ? "href" : "src";
          var address = linked[i].getAttribute(attribute);
          if (/^([a-z][a-z0-9+.-]*:|[\/#])/i.test(address)) continue;
          linked[i].setAttribute(attribute, resolved(address, from));
        }
        var parent = link.parentNode;
        // Each node moves out of the fetched page into this one, so the
        // fetched list empties and the loop ends.
        while (lists.firstChild) parent.insertBefore(document.adoptNode(lists.firstChild), link);
        parent.removeChild(link);
      })
      .catch(function () {})
      .then(done);
  }

  // A table or code block that is wider than the text scrolls sideways:
  // such a block takes the keyboard focus, so that the arrow keys scroll it.
  // Blocks that fit are left out of the tab order.
  function focusScrollers() {
    var blocks = document.querySelectorAll("figure.inclusion.table, code.incl-body");
    for (var i = 0; i < blocks.length; i++) {
      var block = blocks[i];
      if (block.scrollWidth > block.clientWidth) block.setAttribute("tabindex", "0");
      else block.removeAttribute("tabindex");
    }
  }

  // Paper shows no player: an empty mark after each audio and video holds
  // its address, which the style sheet prints in the player's place.
  function markMediaAddresses() {
    var media = document.querySelectorAll("main audio, main video");
    for (var i = 0; i < media.length; i++) {
      var player = media[i];
      var source = player.getAttribute("src") ? player : player.querySelector("source[src]");
      if (!source) continue;
      var mark = document.createElement("span");
      mark.className = "media-address";
      mark.setAttribute("data-address", source.src);
      player.parentNode.insertBefore(mark, player.nextSibling);
    }
  }

  function start() {
    focusScrollers();
    markMediaAddresses();
    window.addEventListener("resize", focusScrollers);
    window.addEventListener("load", focusScrollers);
    var menu = document.querySelector(".site-menu");
    if (!menu) return;
    function finish() {
      markCurrent(menu, pageUrl());
      addBranchButtons(menu);
    }
    var menuFile = menu.querySelector("a.nav-file");
    if (!menuFile) {
      finish();
      wireMenuButton(menu);
      return;
    }
    wireMenuButton(menu);
    loadMenuFile(menuFile, finish);
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", start);
  } else {
    start();
  }
})();
