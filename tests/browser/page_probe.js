/* Page probe of the browser test: once the page has loaded (and the theme
   script has done its work), it measures the page from its computed styles
   and writes a JSON report into <pre id="zbsite-probe">, where the test reads
   it from the DOM that the browser dumps.

   The report:
   - scheme: "dark" or "light", as the page's media queries see it;
   - pairs: every text colour on its background that the page shows, with the
     contrast ratio and one place where it occurs;
   - unknown: places whose background cannot be told (an image behind text);
   - media: for every audio and video element, whether it has controls, its
     size, and whether the first text after it is laid out;
   - tables: for every table, its header cells and body rows;
   - menu: whether the site menu and the menu button are laid out, and where
     the button leads. */
(function () {
  "use strict";

  var canvas = document.createElement("canvas");
  canvas.width = canvas.height = 1;
  var context = canvas.getContext("2d", { willReadFrequently: true });

  // [r, g, b, a] with r, g, b in 0..255 and a in 0..1.
  function parseColour(text) {
    var m = /^rgba?\(([^)]*)\)$/.exec(text);
    if (m) {
      var v = m[1].split(/[\s,\/]+/).filter(Boolean).map(parseFloat);
      return [v[0], v[1], v[2], v.length > 3 ? v[3] : 1];
    }
    m = /^color\(srgb\s+([^)]*)\)$/.exec(text);
    if (m) {
      var w = m[1].split(/[\s\/]+/).filter(Boolean).map(parseFloat);
      return [w[0] * 255, w[1] * 255, w[2] * 255, w.length > 3 ? w[3] : 1];
    }
    // Any other form: let the canvas resolve it.
    context.clearRect(0, 0, 1, 1);
    context.fillStyle = "rgba(0, 0, 0, 0)";
    context.fillStyle = text;
    context.fillRect(0, 0, 1, 1);
    var d = context.getImageData(0, 0, 1, 1).data;
    return [d[0], d[1], d[2], d[3] / 255];
  }

  // Colour `top` laid over the opaque colour `below`.
  function over(top, below) {
    var a = top[3];
    return [
      top[0] * a + below[0] * (1 - a),
      top[1] * a + below[1] * (1 - a),
      top[2] * a + below[2] * (1 - a),
      1,
    ];
  }

  function luminance(c) {
    var lin = c.slice(0, 3).map(function (v) {
      v /= 255;
      return v <= 0.04045 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4);
    });
    return 0.2126 * lin[0] + 0.7152 * lin[1] + 0.0722 * lin[2];
  }

  function contrast(a, b) {
    var la = luminance(a), lb = luminance(b);
    return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
  }

  function hex(c) {
    return (
      "#" +
      c
        .slice(0, 3)
        .map(function (v) {
          return ("0" + Math.round(v).toString(16)).slice(-2);
        })
        .join("")
    );
  }

  // The colour that the page is painted on: the root's background, else the
  // body's (which then paints the canvas), else the canvas colour itself.
  function canvasColour() {
    var candidates = [document.documentElement, document.body];
    for (var i = 0; i < candidates.length; i++) {
      var c = parseColour(getComputedStyle(candidates[i]).backgroundColor);
      if (c[3] > 0) return over(c, [255, 255, 255, 1]);
    }
    var probe = document.createElement("div");
    probe.style.backgroundColor = "Canvas";
    document.body.appendChild(probe);
    var canvasBg = parseColour(getComputedStyle(probe).backgroundColor);
    probe.remove();
    return over(canvasBg, [255, 255, 255, 1]);
  }

  function describe(el, pseudo) {
    var name = el.tagName.toLowerCase();
    if (el.id) name += "#" + el.id;
    if (el.classList.length) name += "." + Array.prototype.join.call(el.classList, ".");
    var path = [name];
    for (var p = el.parentElement; p && p !== document.body && path.length < 4; p = p.parentElement) {
      var n = p.tagName.toLowerCase();
      if (p.classList.length) n += "." + Array.prototype.join.call(p.classList, ".");
      path.unshift(n);
    }
    return path.join(" > ") + (pseudo || "");
  }

  var base = canvasColour();

  // The opaque background behind `el`, and whether it can be told at all.
  function backgroundOf(el) {
    var layers = [];
    var known = true;
    for (var node = el; node && node.nodeType === 1; node = node.parentElement) {
      var style = getComputedStyle(node);
      if (style.backgroundImage && style.backgroundImage !== "none") known = false;
      var c = parseColour(style.backgroundColor);
      if (c[3] > 0) layers.push(c);
      if (c[3] >= 1) break;
    }
    var colour = base;
    for (var i = layers.length - 1; i >= 0; i--) colour = over(layers[i], colour);
    return { colour: colour, known: known };
  }

  function opacityOf(el) {
    var o = 1;
    for (var node = el; node && node.nodeType === 1; node = node.parentElement) {
      var v = parseFloat(getComputedStyle(node).opacity);
      if (!isNaN(v)) o *= v;
    }
    return o;
  }

  var pairs = {};
  var unknown = [];

  function record(el, pseudo, style, background) {
    // No computed style: the element is not rendered at all (such as content
    // swallowed by a media element, which the media report shows).
    if (style.color === "" || style.visibility === "hidden") return;
    var fg = parseColour(style.color);
    fg[3] *= opacityOf(el);
    var shown = over(fg, background.colour);
    var key = hex(shown) + " on " + hex(background.colour);
    if (!background.known) {
      unknown.push(describe(el, pseudo));
      return;
    }
    if (!pairs[key]) {
      pairs[key] = {
        text: hex(shown),
        background: hex(background.colour),
        ratio: Math.round(contrast(shown, background.colour) * 100) / 100,
        where: describe(el, pseudo),
        count: 0,
      };
    }
    pairs[key].count++;
  }

  // Generated text: a quoted string somewhere in the content value.
  function hasGeneratedText(content) {
    return /"[^"]*\S[^"]*"/.test(content || "");
  }

  function measureText() {
    var seen = new Set();
    var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (var node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!/\S/.test(node.nodeValue)) continue;
      var el = node.parentElement;
      if (!el || seen.has(el)) continue;
      if (el.closest("script, style, template, #zbsite-probe")) continue;
      seen.add(el);
      record(el, "", getComputedStyle(el), backgroundOf(el));
    }
    // Text the theme writes itself: icons and labels in ::before and ::after,
    // and the markers of list items.
    var all = document.body.querySelectorAll("*");
    for (var i = 0; i < all.length; i++) {
      var e = all[i];
      if (e.closest("#zbsite-probe")) continue;
      ["::before", "::after"].forEach(function (pseudo) {
        var ps = getComputedStyle(e, pseudo);
        if (!hasGeneratedText(ps.content)) return;
        var bg = backgroundOf(e);
        var own = parseColour(ps.backgroundColor);
        if (own[3] > 0) bg = { colour: over(own, bg.colour), known: bg.known };
        if (ps.backgroundImage && ps.backgroundImage !== "none") bg.known = false;
        record(e, pseudo, ps, bg);
      });
      if (e.tagName === "LI" && getComputedStyle(e).display === "list-item") {
        var ms = getComputedStyle(e, "::marker");
        if (ms.content !== "none") record(e, "::marker", ms, backgroundOf(e));
      }
    }
  }

  function laidOut(el) {
    return el.getClientRects().length > 0 && el.offsetWidth > 0 && el.offsetHeight > 0;
  }

  // The first non-blank text after `el` in document order, outside it.
  function textAfter(el) {
    var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    walker.currentNode = el;
    for (var node = walker.nextNode(); node; node = walker.nextNode()) {
      if (el.contains(node)) continue;
      if (/\S/.test(node.nodeValue)) return node;
    }
    return null;
  }

  function measureMedia() {
    var out = [];
    var media = document.querySelectorAll("audio, video");
    for (var i = 0; i < media.length; i++) {
      var m = media[i];
      var after = textAfter(m);
      out.push({
        tag: m.tagName.toLowerCase(),
        src: m.getAttribute("src"),
        controls: m.controls,
        width: m.offsetWidth,
        height: m.offsetHeight,
        swallowed: Array.prototype.filter.call(m.children, function (c) {
          return c.tagName !== "SOURCE" && c.tagName !== "TRACK";
        }).length,
        textAfter: after ? after.nodeValue.trim().slice(0, 60) : null,
        textAfterShown: after ? laidOut(after.parentElement) : null,
      });
    }
    return out;
  }

  function measureTables() {
    var out = [];
    var tables = document.querySelectorAll("table");
    for (var i = 0; i < tables.length; i++) {
      var t = tables[i];
      out.push({
        className: t.className,
        header: Array.prototype.map.call(t.querySelectorAll("thead th"), function (th) {
          return th.textContent.trim();
        }),
        headerShown: t.tHead ? laidOut(t.tHead) : false,
        rows: t.tBodies.length ? t.tBodies[0].rows.length : 0,
        shown: laidOut(t),
      });
    }
    return out;
  }

  function run() {
    var report = { scheme: matchMedia("(prefers-color-scheme: dark)").matches ? "dark" : "light" };
    try {
      measureText();
      report.pairs = Object.keys(pairs).map(function (k) {
        return pairs[k];
      });
      report.unknown = unknown;
      report.media = measureMedia();
      report.tables = measureTables();
      var menu = document.querySelector(".site-menu");
      var toggle = document.querySelector(".menu-toggle");
      report.menu = {
        shown: menu ? laidOut(menu) : false,
        toggleShown: toggle ? laidOut(toggle) : false,
        toggleHref: toggle ? toggle.getAttribute("href") : null,
      };
    } catch (error) {
      report.error = String(error && error.stack ? error.stack : error);
    }
    var out = document.createElement("pre");
    out.id = "zbsite-probe";
    out.hidden = true;
    out.textContent = JSON.stringify(report);
    document.body.appendChild(out);
  }

  if (document.readyState === "complete") run();
  else window.addEventListener("load", run);
})();
