// The page of poolsim's web display: the run's screen as its window shows it, the keys typed here
// sent to the run, and the run's figures beside it. Everything comes over one WebSocket from the
// program that served the page; the page asks no other host for anything.
'use strict';

const palette = [
  [0x00, 0x00, 0x00], [0x00, 0x00, 0xAA], [0x00, 0xAA, 0x00], [0x00, 0xAA, 0xAA],
  [0xAA, 0x00, 0x00], [0xAA, 0x00, 0xAA], [0xAA, 0x55, 0x00], [0xAA, 0xAA, 0xAA],
  [0x55, 0x55, 0x55], [0x55, 0x55, 0xFF], [0x55, 0xFF, 0x55], [0x55, 0xFF, 0xFF],
  [0xFF, 0x55, 0x55], [0xFF, 0x55, 0xFF], [0xFF, 0xFF, 0x55], [0xFF, 0xFF, 0xFF],
];
const width = 640;
const height = 480;
const tileSize = 16;
const tilesAcross = width / tileSize;

const screen = document.getElementById('screen');
const screenContext = screen.getContext('2d');
const image = screenContext.createImageData(width, height);
const pixels = new Uint32Array(image.data.buffer);
// ImageData is RGBA in memory; as 32-bit words on a little-endian machine that is ABGR.
const colours = palette.map(([r, g, b]) => ((0xFF << 24) | (b << 16) | (g << 8) | r) >>> 0);
const cursorCanvas = document.getElementById('cursor');
const cursorContext = cursorCanvas.getContext('2d');
const statusLine = document.getElementById('status');
const connection = document.getElementById('connection');
const quitButton = document.getElementById('quit');

let socket = null;
let readOnly = true;
let cursor = { shown: false, x: 0, y: 0, width: 0, height: 0, colour: 7 };
let cursorOn = true;
// Frames are applied in the order they came, each after the one before has been unpacked.
let frames = Promise.resolve();

// The largest whole factor that fits beside the figures, so that every pixel stays square.
function fitScreen() {
  const area = document.getElementById('screen-area');
  const top = area.getBoundingClientRect().top;
  const across = Math.floor(area.clientWidth / width);
  const down = Math.floor((window.innerHeight - top - 40) / height);
  const factor = Math.max(1, Math.min(across, down));
  for (const canvas of [screen, cursorCanvas]) {
    canvas.style.width = `${width * factor}px`;
    canvas.style.height = `${height * factor}px`;
  }
}

function drawCursor() {
  cursorContext.clearRect(0, 0, width, height);
  if (!cursor.shown || !cursorOn) return;
  const [r, g, b] = palette[cursor.colour & 15];
  cursorContext.fillStyle = `rgb(${r},${g},${b})`;
  cursorContext.fillRect(cursor.x, cursor.y, cursor.width, cursor.height);
}

async function inflate(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

async function applyFrame(buffer) {
  const view = new DataView(buffer);
  if (view.byteLength < 17 || view.getUint8(0) !== 0x46) return;
  const number = view.getUint32(1, true);
  const tiles = view.getUint16(15, true);
  const body = await inflate(new Uint8Array(buffer, 17));
  let at = 0;
  for (let t = 0; t < tiles; ++t) {
    const tile = body[at] | (body[at + 1] << 8);
    at += 2;
    const left = (tile % tilesAcross) * tileSize;
    const top = Math.floor(tile / tilesAcross) * tileSize;
    for (let y = top; y < top + tileSize; ++y) {
      let p = y * width + left;
      for (let x = 0; x < tileSize; x += 2) {
        const two = body[at++];
        pixels[p++] = colours[two >> 4];
        pixels[p++] = colours[two & 15];
      }
    }
  }
  screenContext.putImageData(image, 0, 0);
  cursor = {
    shown: view.getUint8(5) === 1,
    x: view.getUint16(6, true),
    y: view.getUint16(8, true),
    width: view.getUint16(10, true),
    height: view.getUint16(12, true),
    colour: view.getUint8(14),
  };
  cursorOn = true;
  drawCursor();
  screen.dataset.frame = String(number);
}

// ---- figures

function lineChart(id, title, series, yFromZero) {
  return new Chart(document.getElementById(id), {
    type: 'line',
    data: {
      // Later lines dashed, so that one that runs along another still shows.
      datasets: series.map(([label, colour], i) => ({
        label, data: [], borderColor: colour, backgroundColor: colour, borderWidth: 1.5, pointRadius: 0,
        borderDash: i === 0 ? [] : [5, 3],
      })),
    },
    options: {
      animation: false,
      parsing: false,
      normalized: true,
      responsive: true,
      maintainAspectRatio: false,
      scales: {
        x: { type: 'linear', title: { display: true, text: 'cycle' }, ticks: { maxTicksLimit: 6 } },
        y: { beginAtZero: yFromZero, ticks: { maxTicksLimit: 5 } },
      },
      plugins: {
        title: { display: true, text: title },
        legend: { display: series.length > 1, labels: { boxWidth: 10 } },
      },
    },
  });
}

Chart.defaults.color = '#ccc';
Chart.defaults.borderColor = '#333';
const charts = {
  population: lineChart('chart-population', 'population', [['cells', '#55ff55']], true),
  memory: lineChart('chart-memory', 'memSpace and reaperThreshold',
    [['memSpace', '#55ffff'], ['reaperThreshold', '#ff5555']], true),
  length: lineChart('chart-length', 'genome length',
    [['mean', '#ffff55'], ['min', '#5555ff'], ['max', '#ff55ff']], false),
  genotypes: lineChart('chart-genotypes', 'genotypes',
    [['alive', '#55ff55'], ['banked by this run', '#aaaaaa']], true),
  events: lineChart('chart-events', 'births and deaths per cycle, between two points',
    [['births', '#55ff55'], ['deaths', '#ff5555']], true),
};
let lastSample = null;

function clearFigures() {
  for (const chart of Object.values(charts)) {
    for (const dataset of chart.data.datasets) dataset.data = [];
  }
  lastSample = null;
}

// A sample: cycle, population, memSpace, reaperThreshold, mean, min and max length, genotypes
// alive and banked, births and deaths since the program started.
function addSample(s) {
  const [cycle, population, memSpace, threshold, mean, least, most, alive, banked, births, deaths] = s;
  const point = (chart, i, y) => charts[chart].data.datasets[i].data.push({ x: cycle, y });
  point('population', 0, population);
  point('memory', 0, memSpace);
  point('memory', 1, threshold);
  point('length', 0, mean);
  point('length', 1, least);
  point('length', 2, most);
  point('genotypes', 0, alive);
  point('genotypes', 1, banked);
  // A load sets the cycle count back: no rate across it.
  if (lastSample !== null && cycle > lastSample[0]) {
    const cycles = cycle - lastSample[0];
    point('events', 0, (births - lastSample[9]) / cycles);
    point('events', 1, (deaths - lastSample[10]) / cycles);
  }
  lastSample = s;
}

function showFigures(message) {
  if (message.reset) clearFigures();
  for (const sample of message.samples) addSample(sample);
  for (const chart of Object.values(charts)) chart.update('none');
}

// ---- genotypes

const genotypeRows = document.querySelector('#genotypes tbody');
let chosenGenotype = '';

function showGenotypes(rows) {
  genotypeRows.replaceChildren(...rows.map((row) => {
    const tr = document.createElement('tr');
    tr.dataset.name = row.name;
    if (row.name === chosenGenotype) tr.classList.add('chosen');
    for (const value of [row.name + (row.banked ? '' : ' *'), row.length, row.count]) {
      const td = document.createElement('td');
      td.textContent = String(value);
      tr.appendChild(td);
    }
    tr.title = row.banked ? 'in the gene bank' : 'not in the gene bank (*): named by its genome';
    tr.addEventListener('click', () => showReport(row.name));
    return tr;
  }));
}

async function showReport(name) {
  chosenGenotype = name;
  for (const tr of genotypeRows.children) tr.classList.toggle('chosen', tr.dataset.name === name);
  const report = document.getElementById('report');
  const verdict = document.getElementById('report-verdict');
  const listing = document.getElementById('report-listing');
  report.hidden = false;
  document.getElementById('report-title').textContent = name;
  verdict.textContent = 'testing in the lab...';
  listing.textContent = '';
  try {
    const response = await fetch(`genotype?name=${encodeURIComponent(name)}`);
    if (!response.ok) throw new Error(await response.text());
    const result = await response.json();
    if (chosenGenotype !== name) return;
    verdict.textContent = result.report;
    listing.textContent = result.listing;
    report.dataset.verdict = result.verdict ?? '';
  } catch (error) {
    if (chosenGenotype === name) verdict.textContent = `no report: ${error.message}`;
  }
}

// ---- keys

const namedKeys = {
  Enter: 'Enter', Escape: 'Esc', Backspace: 'Backspace', Tab: 'Tab',
  ArrowUp: 'Up', ArrowDown: 'Down', ArrowLeft: 'Left', ArrowRight: 'Right',
  PageUp: 'PgUp', PageDown: 'PgDn', Home: 'Home', End: 'End',
};

function send(text) {
  if (socket !== null && socket.readyState === WebSocket.OPEN) socket.send(text);
}

document.addEventListener('keydown', (event) => {
  if (readOnly || event.isComposing) return;
  // Shortcuts of the browser stay the browser's; AltGr types characters on many keyboards.
  const altGraph = event.getModifierState && event.getModifierState('AltGraph');
  if ((event.ctrlKey || event.altKey || event.metaKey) && !altGraph) return;
  const named = namedKeys[event.key];
  if (named !== undefined) {
    send(`key ${named}`);
    event.preventDefault();
  } else if ([...event.key].length === 1) {
    send(`text ${event.key}`);
    event.preventDefault();
  }
});

let quitArmed = null;
quitButton.addEventListener('click', () => {
  if (quitArmed === null) {
    quitButton.textContent = 'Click again to end the run';
    quitArmed = setTimeout(() => {
      quitButton.textContent = 'Quit the run';
      quitArmed = null;
    }, 3000);
    return;
  }
  clearTimeout(quitArmed);
  quitArmed = null;
  send('quit');
});

// ---- the connection

function connect() {
  const url = new URL('ws', window.location.href);
  url.protocol = url.protocol === 'https:' ? 'wss:' : 'ws:';
  url.search = '';
  socket = new WebSocket(url);
  socket.binaryType = 'arraybuffer';
  socket.addEventListener('open', () => {
    connection.textContent = 'live';
    connection.classList.add('live');
  });
  socket.addEventListener('message', (event) => {
    if (typeof event.data !== 'string') {
      const buffer = event.data;
      frames = frames.then(() => applyFrame(buffer)).catch(() => {});
      return;
    }
    const message = JSON.parse(event.data);
    if (message.type === 'hello') {
      readOnly = message.readOnly === 1;
      quitButton.hidden = readOnly;
      document.getElementById('hint').textContent = readOnly
        ? 'Read-only: this page shows the run; keys typed here are not sent.'
        : document.getElementById('hint').textContent;
      clearFigures();
    } else if (message.type === 'status') {
      statusLine.textContent = message.line;
      document.title = message.line;
    } else if (message.type === 'figures') {
      showFigures(message);
    } else if (message.type === 'genotypes') {
      showGenotypes(message.rows);
    }
  });
  socket.addEventListener('close', () => {
    connection.textContent = 'not connected: the run has ended or cannot be reached (trying again)';
    connection.classList.remove('live');
    socket = null;
    setTimeout(connect, 2000);
  });
}

setInterval(() => {
  if (!cursor.shown) return;
  cursorOn = !cursorOn;
  drawCursor();
}, 250);
window.addEventListener('resize', fitScreen);
fitScreen();
connect();
