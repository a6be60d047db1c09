/* Starter theme: the site search. The build writes the search box (hidden)
   and this script where the template has a "{{search}}" line, and an index
   of every page's words in the folder "search-index" of the site. The index
   is a set of small scripts: a query loads only the parts that hold its
   words, through <script> elements, so the search works on a web host,
   under a sub-path and from the disk alike. Query words are reduced to their
   stems by the same Russian and English stemming rules as the index's.

   Keys: "/" focuses the box, arrows choose a result, Enter opens it, Escape
   closes the results. Without the script the box stays hidden. */
(function () {
  "use strict";

  /* ---------- Words and stems ---------- */

  var wordPattern = /[\p{L}\p{M}\p{N}]+/gu;
  var longestWord = 64;

  // The words of a text as the index keeps them: letters and digits,
  // lower-cased, "ё" as "е".
  function searchWords(text) {
    var words = [];
    var found = String(text).match(wordPattern) || [];
    for (var i = 0; i < found.length; i++) {
      var word = foldWord(found[i]);
      if (utf8Length(word) <= longestWord) words.push(word);
    }
    return words;
  }

  function foldWord(word) {
    return word.toLowerCase().replace(/ё/g, "е");
  }

  function utf8Length(s) {
    var n = 0;
    for (var i = 0; i < s.length; i++) {
      var c = s.charCodeAt(i);
      if (c < 0x80) n += 1;
      else if (c < 0x800) n += 2;
      else if (c >= 0xd800 && c < 0xdc00) { n += 4; i++; }
      else n += 3;
    }
    return n;
  }

  // The Russian stemmer: endings removed within RV, the part of the word
  // after its first vowel.
  var ruVowels = "аеиоуыэюя";
  var ruGerund1 = ["в", "вши", "вшись"];
  var ruGerund2 = ["ив", "ивши", "ившись", "ыв", "ывши", "ывшись"];
  var ruAdjective = ["ее", "ие", "ые", "ое", "ими", "ыми", "ей", "ий", "ый", "ой", "ем", "им", "ым",
    "ом", "его", "ого", "ему", "ому", "их", "ых", "ую", "юю", "ая", "яя", "ою", "ею"];
  var ruParticiple1 = ["ем", "нн", "вш", "ющ", "щ"];
  var ruParticiple2 = ["ивш", "ывш", "ующ"];
  var ruReflexive = ["ся", "сь"];
  var ruVerb1 = ["ла", "на", "ете", "йте", "ли", "й", "л", "ем", "н", "ло", "но", "ет", "ют", "ны",
    "ть", "ешь", "нно"];
  var ruVerb2 = ["ила", "ыла", "ена", "ейте", "уйте", "ите", "или", "ыли", "ей", "уй", "ил", "ыл",
    "им", "ым", "ен", "ило", "ыло", "ено", "ят", "ует", "уют", "ит", "ыт", "ены", "ить", "ыть",
    "ишь", "ую", "ю"];
  var ruNoun = ["а", "ев", "ов", "ие", "ье", "е", "иями", "ями", "ами", "еи", "ии", "и", "ией", "ей",
    "ой", "ий", "й", "иям", "ям", "ием", "ем", "ам", "ом", "о", "у", "ах", "иях", "ях", "ы", "ь",
    "ию", "ью", "ю", "ия", "ья", "я"];
  var ruSuperlative = ["ейш", "ейше"];
  var ruDerivational = ["ост", "ость"];

  // The longest of `endings` that ends `w` and starts at `limit` or after,
  // as [ending, group], or null. `groups` are lists of endings.
  function longestEnding(w, limit, groups) {
    var best = null;
    for (var g = 0; g < groups.length; g++) {
      var list = groups[g];
      for (var i = 0; i < list.length; i++) {
        var e = list[i];
        if (e.length > w.length - limit) continue;
        if (best && e.length <= best[0].length) continue;
        if (w.slice(w.length - e.length) === e) best = [e, g];
      }
    }
    return best;
  }

  // Group 0 endings must follow "а" or "я" inside RV; they are removed
  // without it. Returns the word without the ending, or null.
  function removeRu(w, rv, groups, afterA) {
    var found = longestEnding(w, rv, groups);
    if (!found) return null;
    var at = w.length - found[0].length;
    if (afterA && found[1] === 0) {
      if (at - 1 < rv) return null;
      var c = w.charAt(at - 1);
      if (c !== "а" && c !== "я") return null;
    }
    return w.slice(0, at);
  }

  function stemRussian(word) {
    var w = word.replace(/ё/g, "е");
    var isV = function (c) { return ruVowels.indexOf(c) >= 0; };
    var rv = w.length;
    var r2 = w.length;
    var i = 0;
    while (i < w.length && !isV(w.charAt(i))) i++;
    if (i < w.length) {
      rv = i + 1;
      // R1 ends after the first non-vowel after a vowel, R2 likewise in R1.
      var j = rv;
      while (j < w.length && isV(w.charAt(j))) j++;
      if (j < w.length) {
        j++;
        while (j < w.length && !isV(w.charAt(j))) j++;
        if (j < w.length) {
          j++;
          while (j < w.length && isV(w.charAt(j))) j++;
          if (j < w.length) r2 = j + 1;
        }
      }
    }
    // Step 1.
    var cut = removeRu(w, rv, [ruGerund1, ruGerund2], true);
    if (cut !== null) {
      w = cut;
    } else {
      cut = removeRu(w, rv, [ruReflexive], false);
      if (cut !== null) w = cut;
      cut = removeRu(w, rv, [ruAdjective], false);
      if (cut !== null) {
        w = cut;
        cut = removeRu(w, rv, [ruParticiple1, ruParticiple2], true);
        if (cut !== null) w = cut;
      } else {
        cut = removeRu(w, rv, [ruVerb1, ruVerb2], true);
        if (cut === null) cut = removeRu(w, rv, [ruNoun], false);
        if (cut !== null) w = cut;
      }
    }
    // Step 2.
    if (w.length > rv && w.charAt(w.length - 1) === "и") w = w.slice(0, -1);
    // Step 3.
    var derivational = longestEnding(w, rv, [ruDerivational]);
    if (derivational && w.length - derivational[0].length >= r2) {
      w = w.slice(0, w.length - derivational[0].length);
    }
    // Step 4.
    var last = longestEnding(w, rv, [ruSuperlative, ["н"], ["ь"]]);
    if (last) {
      if (last[1] === 0) {
        w = w.slice(0, w.length - last[0].length);
        if (w.length - 2 >= rv && w.slice(-2) === "нн") w = w.slice(0, -1);
      } else if (last[1] === 1) {
        if (w.length - 2 >= rv && w.slice(-2) === "нн") w = w.slice(0, -1);
      } else {
        w = w.slice(0, -1);
      }
    }
    return w;
  }

  // The English stemmer (the second version of Porter's algorithm).
  var enExceptions1 = {
    skis: "ski", skies: "sky", dying: "die", lying: "lie", tying: "tie", idly: "idl",
    gently: "gentl", ugly: "ugli", early: "earli", only: "onli", singly: "singl", sky: "sky",
    news: "news", howe: "howe", atlas: "atlas", cosmos: "cosmos", bias: "bias", andes: "andes"
  };
  var enExceptions2 = ["inning", "outing", "canning", "herring", "earring", "proceed", "exceed",
    "succeed"];
  var enRegionPrefixes = ["gener", "commun", "arsen"];
  var enStep2 = [
    ["tional", "tion"], ["enci", "ence"], ["anci", "ance"], ["abli", "able"], ["entli", "ent"],
    ["izer", "ize"], ["ization", "ize"], ["ational", "ate"], ["ation", "ate"], ["ator", "ate"],
    ["alism", "al"], ["aliti", "al"], ["alli", "al"], ["fulness", "ful"], ["ousli", "ous"],
    ["ousness", "ous"], ["iveness", "ive"], ["iviti", "ive"], ["biliti", "ble"], ["bli", "ble"],
    ["ogi", "og"], ["fulli", "ful"], ["lessli", "less"], ["li", ""]
  ];
  var enStep3 = [
    ["tional", "tion"], ["ational", "ate"], ["alize", "al"], ["icate", "ic"], ["iciti", "ic"],
    ["ical", "ic"], ["ful", ""], ["ness", ""], ["ative", ""]
  ];
  var enStep4 = ["al", "ance", "ence", "er", "ic", "able", "ible", "ant", "ement", "ment", "ent",
    "ism", "ate", "iti", "ous", "ive", "ize", "ion"];

  function isEnVowel(c) { return "aeiouy".indexOf(c) >= 0; }

  // The longest pair of `rules` whose first member ends `w`, or null.
  function longestRule(w, rules) {
    var best = null;
    for (var i = 0; i < rules.length; i++) {
      var e = rules[i][0];
      if (e.length > w.length || (best && e.length <= best[0].length)) continue;
      if (w.slice(w.length - e.length) === e) best = rules[i];
    }
    return best;
  }

  // Whether w[0, end) ends in a short syllable.
  function endsShort(w, end) {
    if (end >= 3) {
      var a = w.charAt(end - 3), b = w.charAt(end - 2), c = w.charAt(end - 1);
      if (!isEnVowel(a) && isEnVowel(b) && !isEnVowel(c) && "wxY".indexOf(c) < 0) return true;
    }
    return end === 2 && isEnVowel(w.charAt(0)) && !isEnVowel(w.charAt(1));
  }

  function hasVowel(s) {
    for (var i = 0; i < s.length; i++) if (isEnVowel(s.charAt(i))) return true;
    return false;
  }

  function stemEnglish(word) {
    if (Object.prototype.hasOwnProperty.call(enExceptions1, word)) return enExceptions1[word];
    if (Array.from(word).length < 3) return word;
    var w = word;
    if (w.charAt(0) === "'") w = w.slice(1);
    var yFound = false;
    if (w.charAt(0) === "y") { w = "Y" + w.slice(1); yFound = true; }
    for (var i = 1; i < w.length; i++) {
      if (w.charAt(i) === "y" && isEnVowel(w.charAt(i - 1))) {
        w = w.slice(0, i) + "Y" + w.slice(i + 1);
        yFound = true;
      }
    }
    // Regions: R1 after the first non-vowel after a vowel (or after one of
    // a few prefixes), R2 likewise inside R1.
    function regionAfter(from) {
      var k = from;
      while (k < w.length && !isEnVowel(w.charAt(k))) k++;
      if (k >= w.length) return w.length;
      k++;
      while (k < w.length && isEnVowel(w.charAt(k))) k++;
      return k >= w.length ? w.length : k + 1;
    }
    var p1 = -1;
    for (var q = 0; q < enRegionPrefixes.length; q++) {
      var prefix = enRegionPrefixes[q];
      if (w.slice(0, prefix.length) === prefix) p1 = prefix.length;
    }
    if (p1 < 0) p1 = regionAfter(0);
    var p2 = p1 >= w.length ? w.length : regionAfter(p1);
    if (p1 > w.length) p1 = w.length;
    function ends(s) { return w.length >= s.length && w.slice(w.length - s.length) === s; }

    // Step 1a.
    var apostrophes = longestRule(w, [["'"], ["'s"], ["'s'"]]);
    if (apostrophes) w = w.slice(0, w.length - apostrophes[0].length);
    var s1a = longestRule(w, [["sses"], ["ied"], ["ies"], ["s"], ["us"], ["ss"]]);
    if (s1a) {
      var base = w.slice(0, w.length - s1a[0].length);
      if (s1a[0] === "sses") w = base + "ss";
      else if (s1a[0] === "ied" || s1a[0] === "ies") w = base + (base.length > 1 ? "i" : "ie");
      else if (s1a[0] === "s" && hasVowel(base.slice(0, -1))) w = base;
    }
    if (enExceptions2.indexOf(w) >= 0) return w;

    // Step 1b.
    var s1b = longestRule(w, [["eed"], ["eedly"], ["ed"], ["edly"], ["ing"], ["ingly"]]);
    if (s1b) {
      var at = w.length - s1b[0].length;
      if (s1b[0] === "eed" || s1b[0] === "eedly") {
        if (at >= p1) w = w.slice(0, at) + "ee";
      } else if (hasVowel(w.slice(0, at))) {
        w = w.slice(0, at);
        if (ends("at") || ends("bl") || ends("iz")) {
          w += "e";
        } else if (w.length >= 2 && w.charAt(w.length - 1) === w.charAt(w.length - 2) &&
                   "bdfgmnprt".indexOf(w.charAt(w.length - 1)) >= 0) {
          w = w.slice(0, -1);
        } else if (w.length === p1 && endsShort(w, w.length)) {
          w += "e";
        }
      }
    }
    // Step 1c.
    var lastC = w.charAt(w.length - 1);
    if (w.length > 2 && (lastC === "y" || lastC === "Y") && !isEnVowel(w.charAt(w.length - 2))) {
      w = w.slice(0, -1) + "i";
    }
    // Step 2.
    var s2 = longestRule(w, enStep2);
    if (s2 && w.length - s2[0].length >= p1) {
      var b2 = w.slice(0, w.length - s2[0].length);
      if (s2[0] === "ogi") {
        if (b2.charAt(b2.length - 1) === "l") w = b2 + "og";
      } else if (s2[0] === "li") {
        if ("cdeghkmnrt".indexOf(b2.charAt(b2.length - 1)) >= 0 && b2.length > 0) w = b2;
      } else {
        w = b2 + s2[1];
      }
    }
    // Step 3.
    var s3 = longestRule(w, enStep3);
    if (s3 && w.length - s3[0].length >= p1) {
      var b3 = w.slice(0, w.length - s3[0].length);
      if (s3[0] === "ative") {
        if (w.length - s3[0].length >= p2) w = b3;
      } else {
        w = b3 + s3[1];
      }
    }
    // Step 4.
    var s4 = longestRule(w, enStep4.map(function (e) { return [e]; }));
    if (s4 && w.length - s4[0].length >= p2) {
      var b4 = w.slice(0, w.length - s4[0].length);
      if (s4[0] !== "ion") w = b4;
      else if (/[st]$/.test(b4)) w = b4;
    }
    // Step 5.
    var tail = w.charAt(w.length - 1);
    var before = w.length - 1;
    if (tail === "e") {
      if (before >= p2 || (before >= p1 && !endsShort(w, before))) w = w.slice(0, -1);
    } else if (tail === "l") {
      if (before >= p2 && w.charAt(before - 1) === "l") w = w.slice(0, -1);
    }
    if (yFound) w = w.replace(/Y/g, "y");
    return w;
  }

  // The stem of a folded word: Russian for a word with a Cyrillic letter,
  // English for one with a Latin letter, the word itself otherwise.
  function searchStem(word) {
    if (/[\u0400-\u04ff]/.test(word)) return stemRussian(word);
    if (/[a-z]/.test(word)) return stemEnglish(word);
    return word;
  }

  // The stem a Russian noun has in its forms where its last vowel drops
  // ("картинок" -> "картинк"); the index keeps both. Null for other stems.
  function stemVariant(stem) {
    var m = /^(.*[^аеиоуыэюяйь])(ок|ек|ец)$/.exec(stem);
    if (!m || Array.from(m[1]).length < 2) return null;
    return m[1] + m[2].charAt(1);
  }

  var api = { searchWords: searchWords, searchStem: searchStem, stemVariant: stemVariant,
    stemRussian: stemRussian, stemEnglish: stemEnglish };
  if (typeof module === "object" && module.exports) module.exports = api;
  if (typeof document === "undefined") return;

  /* ---------- The index ---------- */

  var script = document.currentScript;
  // The site's top folder, from this script's own address (theme/search.js).
  var siteRoot = new URL("../", script ? script.src : window.location.href);
  var indexRoot = new URL("search-index/", siteRoot);

  var manifest = null;
  var manifestWaiters = [];
  var terms = {};   // part number -> {stem: [delta, weight, ...]}
  var docs = {};    // file number -> [[url, title, path, text], ...]
  var loading = {}; // file name -> [callbacks]

  window.zbSearch = {
    manifest: function (m) {
      manifest = m;
      var waiters = manifestWaiters;
      manifestWaiters = [];
      for (var i = 0; i < waiters.length; i++) waiters[i]();
    },
    terms: function (n, t) { terms[n] = t; },
    docs: function (n, d) { docs[n] = d; },
    api: api
  };

  // Loads the index file `name` once, then calls `done` (also on failure).
  function loadFile(name, done) {
    if (loading[name] === true) return done();
    if (loading[name]) return loading[name].push(done);
    loading[name] = [done];
    var el = document.createElement("script");
    el.src = new URL(name, indexRoot).href;
    el.async = true;
    function finish() {
      var waiting = loading[name];
      loading[name] = true;
      for (var i = 0; i < waiting.length; i++) waiting[i]();
    }
    el.onload = finish;
    el.onerror = finish;
    document.head.appendChild(el);
  }

  function loadAll(names, done) {
    var left = names.length;
    if (left === 0) return done();
    for (var i = 0; i < names.length; i++) {
      loadFile(names[i], function () { if (--left === 0) done(); });
    }
  }

  function withManifest(done) {
    if (manifest) return done();
    manifestWaiters.push(done);
    loadFile("index.js", function () { if (!manifest) done(); });
  }

  // The part that holds `stem`: the one with the longest key it begins with.
  function partOf(stem) {
    var keys = manifest.shards;
    var best = -1;
    for (var i = 0; i < keys.length; i++) {
      if (stem.lastIndexOf(keys[i], 0) === 0 && (best < 0 || keys[i].length > keys[best].length)) {
        best = i;
      }
    }
    return best;
  }

  // The parts that may hold stems beginning with `prefix`, or null when
  // there are too many to load.
  var mostPrefixParts = 12;
  function partsWithPrefix(prefix) {
    var parts = [];
    var own = partOf(prefix);
    if (own >= 0) parts.push(own);
    var keys = manifest.shards;
    for (var i = 0; i < keys.length; i++) {
      if (i !== own && keys[i].length > prefix.length && keys[i].lastIndexOf(prefix, 0) === 0) {
        parts.push(i);
        if (parts.length > mostPrefixParts) return null;
      }
    }
    return parts;
  }

  // A query: its words, each with the stem it must have or, for the word
  // being typed, the beginning its stems may have.
  function parseQuery(text) {
    var words = searchWords(text);
    var typing = words.length > 0 && /[\p{L}\p{M}\p{N}]$/u.test(text);
    var query = [];
    for (var i = 0; i < words.length; i++) {
      var prefix = typing && i === words.length - 1 && words[i].length >= 2 ? words[i] : "";
      var stem = searchStem(words[i]);
      var stems = [stem];
      var variant = stemVariant(stem);
      if (variant) stems.push(variant);
      query.push({ word: words[i], stems: stems, prefix: prefix });
    }
    return query;
  }

  // Whether a folded word of a page matches a query term.
  function matches(term, word) {
    if (term.prefix && word.lastIndexOf(term.prefix, 0) === 0) return true;
    var stem = searchStem(word);
    return term.stems.indexOf(stem) >= 0 || term.stems.indexOf(stemVariant(stem)) >= 0;
  }

  var resultsShown = 8;

  // Finds the pages of `text`; calls `done` with a list of
  // {url, title, path, text} (empty: nothing found) and the query.
  function search(text, done) {
    var query = parseQuery(text);
    if (query.length === 0) return done([], query);
    withManifest(function () {
      if (!manifest) return done([], query);
      var files = [];
      for (var i = 0; i < query.length; i++) {
        var term = query[i];
        term.parts = [];
        for (var s = 0; s < term.stems.length; s++) {
          var own = partOf(term.stems[s]);
          if (own >= 0 && term.parts.indexOf(own) < 0) term.parts.push(own);
        }
        if (term.prefix) {
          var more = partsWithPrefix(term.prefix);
          if (more) term.parts = term.parts.concat(more);
          else term.prefix = "";
        }
        for (var p = 0; p < term.parts.length; p++) files.push("t" + term.parts[p] + ".js");
      }
      loadAll(files, function () { rank(query, done); });
    });
  }

  function rank(query, done) {
    var scores = null;
    for (var i = 0; i < query.length; i++) {
      var term = query[i];
      var pages = {};
      var lists = [];
      for (var p = 0; p < term.parts.length; p++) {
        var part = terms[term.parts[p]] || {};
        for (var stem in part) {
          if (!Object.prototype.hasOwnProperty.call(part, stem)) continue;
          if (term.stems.indexOf(stem) >= 0 ||
              (term.prefix && stem.lastIndexOf(term.prefix, 0) === 0)) {
            lists.push(part[stem]);
          }
        }
      }
      for (var l = 0; l < lists.length; l++) {
        var list = lists[l];
        var page = 0;
        for (var k = 0; k < list.length; k += 2) {
          page += list[k];
          if (!(pages[page] >= list[k + 1])) pages[page] = list[k + 1];
        }
      }
      if (scores === null) {
        scores = pages;
      } else {
        var both = {};
        for (var id in scores) if (pages[id] !== undefined) both[id] = scores[id] + pages[id];
        scores = both;
      }
    }
    var found = Object.keys(scores || {}).map(Number);
    found.sort(function (a, b) { return scores[b] - scores[a] || a - b; });
    found = found.slice(0, resultsShown);
    var files = {};
    for (var f = 0; f < found.length; f++) files["d" + Math.floor(found[f] / manifest.per_doc) + ".js"] = 1;
    loadAll(Object.keys(files), function () {
      var results = [];
      for (var r = 0; r < found.length; r++) {
        var file = docs[Math.floor(found[r] / manifest.per_doc)];
        var doc = file && file[found[r] % manifest.per_doc];
        if (doc) results.push({ url: doc[0], title: doc[1], path: doc[2], text: doc[3], query: query });
      }
      done(results, query);
    });
  }

  /* ---------- Snippets ---------- */

  // Appends `text` to `parent` with every matched word in a <mark>.
  function appendMarked(parent, text, query) {
    var m;
    var at = 0;
    var pattern = new RegExp(wordPattern.source, "gu");
    while ((m = pattern.exec(text)) !== null) {
      var word = foldWord(m[0]);
      for (var i = 0; i < query.length; i++) {
        if (!matches(query[i], word)) continue;
        parent.appendChild(document.createTextNode(text.slice(at, m.index)));
        var mark = document.createElement("mark");
        mark.textContent = m[0];
        parent.appendChild(mark);
        at = m.index + m[0].length;
        break;
      }
    }
    parent.appendChild(document.createTextNode(text.slice(at)));
  }

  // Appends to `parent` the part of `text` around its first matched word,
  // every matched word in a <mark>.
  var snippetLength = 160;
  function appendSnippet(parent, text, query) {
    var spans = [];
    var first = -1;
    var m;
    var pattern = new RegExp(wordPattern.source, "gu");
    while ((m = pattern.exec(text)) !== null) {
      var word = foldWord(m[0]);
      for (var i = 0; i < query.length; i++) {
        if (matches(query[i], word)) {
          spans.push([m.index, m.index + m[0].length]);
          if (first < 0) first = m.index;
          break;
        }
      }
      if (first >= 0 && m.index > first + snippetLength) break;
    }
    var start = first < 0 ? 0 : Math.max(0, first - 50);
    if (start > 0) {
      var space = text.indexOf(" ", start);
      if (space >= 0 && space < first) start = space + 1;
    }
    var end = Math.min(text.length, start + snippetLength);
    if (end < text.length) {
      var cut = text.lastIndexOf(" ", end);
      if (cut > first) end = cut;
    }
    var at = start;
    if (start > 0) parent.appendChild(document.createTextNode("… "));
    for (var s = 0; s < spans.length; s++) {
      if (spans[s][0] < start || spans[s][1] > end) continue;
      parent.appendChild(document.createTextNode(text.slice(at, spans[s][0])));
      var mark = document.createElement("mark");
      mark.textContent = text.slice(spans[s][0], spans[s][1]);
      parent.appendChild(mark);
      at = spans[s][1];
    }
    parent.appendChild(document.createTextNode(text.slice(at, end) + (end < text.length ? " …" : "")));
  }

  /* ---------- The box ---------- */

  function start() {
    var box = document.querySelector(".site-search");
    if (!box) return;
    var input = box.querySelector(".site-search-input");
    var list = box.querySelector(".site-search-results");
    if (!input || !list) return;
    var header = box.parentNode;
    var headerNext = box.nextSibling;
    box.hidden = false;
    document.documentElement.classList.add("has-search");

    // Wide screens: in the header; narrow ones: at the top of the menu.
    var menu = document.querySelector(".site-menu");
    var narrow = window.matchMedia ? window.matchMedia("(max-width: 900px)") : null;
    function place() {
      if (narrow && narrow.matches && menu) {
        if (box.parentNode !== menu) menu.insertBefore(box, menu.firstChild);
      } else if (box.parentNode !== header) {
        header.insertBefore(box, headerNext && headerNext.parentNode === header ? headerNext : null);
      }
    }
    place();
    if (narrow) {
      if (narrow.addEventListener) narrow.addEventListener("change", place);
      else if (narrow.addListener) narrow.addListener(place);
    }

    var active = -1;
    var asked = 0;
    var timer = 0;

    function items() { return list.querySelectorAll(".site-search-result"); }

    function setActive(n) {
      var all = items();
      if (all.length === 0) { active = -1; return; }
      active = (n + all.length) % all.length;
      for (var i = 0; i < all.length; i++) {
        var on = i === active;
        all[i].classList.toggle("active", on);
        all[i].setAttribute("aria-selected", on ? "true" : "false");
        if (on) {
          input.setAttribute("aria-activedescendant", all[i].id);
          if (all[i].scrollIntoView) all[i].scrollIntoView({ block: "nearest" });
        }
      }
    }

    function close() {
      list.hidden = true;
      active = -1;
      input.removeAttribute("aria-activedescendant");
    }

    function show(results, query, text) {
      list.textContent = "";
      active = -1;
      if (!text.trim()) return close();
      if (results.length === 0) {
        var none = document.createElement("p");
        none.className = "site-search-none";
        none.textContent = "Ничего не найдено";
        list.appendChild(none);
      }
      for (var i = 0; i < results.length; i++) {
        var r = results[i];
        var a = document.createElement("a");
        a.className = "site-search-result";
        a.id = "site-search-result-" + i;
        a.setAttribute("role", "option");
        a.href = new URL(r.url.replace(/^\//, ""), siteRoot).href;
        var title = document.createElement("span");
        title.className = "site-search-title";
        appendMarked(title, r.title, r.query);
        a.appendChild(title);
        if (r.path) {
          var path = document.createElement("span");
          path.className = "site-search-path";
          path.textContent = r.path;
          a.appendChild(path);
        }
        var snippet = document.createElement("span");
        snippet.className = "site-search-snippet";
        appendSnippet(snippet, r.text, query);
        a.appendChild(snippet);
        list.appendChild(a);
      }
      list.hidden = false;
      if (results.length > 0) setActive(0);
    }

    function run() {
      var text = input.value;
      var ticket = ++asked;
      box.setAttribute("data-state", "searching");
      search(text, function (results, query) {
        if (ticket !== asked) return;
        show(results, query, text);
        box.setAttribute("data-state", "done");
      });
    }

    input.addEventListener("input", function () {
      box.setAttribute("data-state", "typing");
      clearTimeout(timer);
      timer = setTimeout(run, 40);
    });
    input.addEventListener("focus", function () {
      withManifest(function () {});
      if (input.value.trim() && list.childNodes.length) {
        list.hidden = false;
        }
    });
    input.addEventListener("keydown", function (event) {
      if (event.key === "ArrowDown" || event.key === "ArrowUp") {
        event.preventDefault();
        if (list.hidden) return run();
        setActive(active + (event.key === "ArrowDown" ? 1 : -1));
      } else if (event.key === "Enter") {
        event.preventDefault();
        var all = items();
        var chosen = all[active >= 0 ? active : 0];
        if (chosen && !list.hidden) window.location.href = chosen.href;
      } else if (event.key === "Escape") {
        event.preventDefault();
        event.stopPropagation();
        if (!list.hidden) close();
        else input.blur();
      }
    });
    document.addEventListener("keydown", function (event) {
      if (event.key !== "/" || event.ctrlKey || event.metaKey || event.altKey) return;
      var t = event.target;
      var tag = t && t.tagName;
      if (tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || (t && t.isContentEditable)) return;
      event.preventDefault();
      if (narrow && narrow.matches) document.documentElement.classList.add("menu-open");
      input.focus();
      input.select();
    });
    document.addEventListener("click", function (event) {
      if (!box.contains(event.target)) close();
    });
    box.addEventListener("submit", function (event) { event.preventDefault(); });
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", start);
  } else {
    start();
  }
})();
