// The scripts of live reload, served under /__zbsite/ and never written into
// the site. Each page's script joins one event stream per browser through a
// shared worker (a browser opens few connections to one host), or opens its
// own where shared workers are missing. It reloads the page when the build
// generation differs from the one the page was served with, and shows a
// build's error and warnings over the page.
#pragma once

namespace zb {

inline constexpr const char* live_page_script = R"JS((function () {
  var me = document.currentScript;
  var generation = me ? me.getAttribute('data-generation') : '';
  var box = null;
  function clear() { if (box) { box.remove(); box = null; } }
  function show(report) {
    clear();
    if (!report.error && !(report.warnings && report.warnings.length)) return;
    box = document.createElement('div');
    box.id = 'zbsite-overlay';
    box.setAttribute('style', 'position:fixed;left:0;right:0;top:0;max-height:60vh;overflow:auto;' +
      'z-index:2147483647;margin:0;padding:12px 16px;font:14px/1.4 monospace;white-space:pre-wrap;' +
      'color:#fff;background:' + (report.error ? 'rgba(150,20,20,.95)' : 'rgba(120,90,0,.95)'));
    var close = document.createElement('button');
    close.textContent = '\u00d7';
    close.setAttribute('style', 'float:right;font:inherit;cursor:pointer');
    close.onclick = clear;
    box.appendChild(close);
    var lines = [];
    if (report.error) lines.push((report.failed || 'Build failed') + ': ' + report.error);
    (report.warnings || []).forEach(function (w) { lines.push(w); });
    box.appendChild(document.createTextNode(lines.join('\n')));
    (document.body || document.documentElement).appendChild(box);
  }
  function handle(type, data) {
    if (type === 'hello' || type === 'reload') {
      if (data !== generation) location.reload();
    } else if (type === 'overlay') {
      show(JSON.parse(data));
    } else if (type === 'clear') {
      clear();
    }
  }
  if (window.SharedWorker) {
    try {
      var worker = new SharedWorker('/__zbsite/worker.js', { name: 'zbsite-live' });
      worker.port.onmessage = function (e) { handle(e.data.type, e.data.data); };
      worker.port.start();
      return;
    } catch (e) { /* the page's own stream below */ }
  }
  var stream = new EventSource('/__zbsite/events');
  ['hello', 'reload', 'overlay', 'clear'].forEach(function (type) {
    stream.addEventListener(type, function (e) { handle(type, e.data); });
  });
})();
)JS";

inline constexpr const char* live_worker_script = R"JS(var ports = [];
var last = {};
var stream = new EventSource('/__zbsite/events');
['hello', 'reload', 'overlay', 'clear'].forEach(function (type) {
  stream.addEventListener(type, function (e) {
    var message = { type: type, data: e.data };
    if (type === 'hello' || type === 'reload') last.generation = message; else last.overlay = message;
    ports.forEach(function (port) { port.postMessage(message); });
  });
});
onconnect = function (e) {
  var port = e.ports[0];
  ports.push(port);
  if (last.generation) port.postMessage(last.generation);
  if (last.overlay) port.postMessage(last.overlay);
};
)JS";

} // namespace zb
