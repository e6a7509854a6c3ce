// Test harness only (the report's pages have no script): writes every
// chart marker's measure, z and bounding box into the DOM, and the chart's,
// for --dump-dom to print.
window.addEventListener('load', function () {
  var out = [];
  var chart = document.querySelector('svg.chart').getBoundingClientRect();
  out.push(['chart', '', chart.left, chart.right, chart.top, chart.bottom].join(' '));
  document.querySelectorAll('[data-measure]').forEach(function (m) {
    var b = m.getBoundingClientRect();
    out.push([m.getAttribute('data-measure'), m.getAttribute('data-z'), b.left, b.right, b.top, b.bottom,
              m.tagName].join(' '));
  });
  var pre = document.createElement('pre');
  pre.id = 'marker-boxes';
  pre.textContent = out.join('\n');
  document.body.appendChild(pre);
});
