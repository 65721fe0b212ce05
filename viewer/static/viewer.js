// The viewer page: receives frames over a WebSocket, draws them, and asks for the next
// frame only after drawing this one, so the server never sends faster than we draw.
import { paint, paintBar, upperPercentile } from './colour.js';
import { PointCloudView } from './cloud.js';

const $ = (id) => document.getElementById(id);
const PLANES = ['depth', 'amplitude', 'confidence'];

const state = {
  socket: null,
  pending: null,   // newest frame received, not drawn yet
  info: null,      // the open camera
  shown: null,     // frame on screen, for the read-out
  scales: {},      // plane -> {low, high}
  rangeMm: 0,      // RANGE control, when the camera has one: the depth scale
  drawnTimes: [],  // when frames were drawn, for the page's fps
  cursor: null,    // {x, y} pixel under the cursor
  cloud: null,
};

// ---------------------------------------------------------------- frames

function decodeFrame(buffer) {
  const length = new DataView(buffer).getUint32(0, true);
  const header = JSON.parse(new TextDecoder().decode(new Uint8Array(buffer, 4, length)));
  const count = header.width * header.height;
  let offset = 4 + length;
  for (const name of PLANES) {
    header[name] = new Float32Array(buffer, offset, count);
    offset += 4 * count;
  }
  return header;
}

// A pixel's depth counts where it has one and the camera has some confidence in it (the
// camera gives 0 to clipped, masked and unresolved pixels): the depth image, its span and
// the point cloud show those alone; the read-out shows every pixel's values. Returns the
// mask (1 = valid) and the span of the valid depths (null when there is none).
function validDepth(frame) {
  const { depth, confidence } = frame;
  const mask = new Uint8Array(depth.length);
  let low = Infinity, high = -Infinity;
  for (let i = 0; i < depth.length; i++) {
    const d = depth[i];
    if (!(d > 0 && confidence[i] > 0)) continue;
    mask[i] = 1;
    if (d < low) low = d;
    if (d > high) high = d;
  }
  return { mask, span: high >= low ? [low, high] : null };
}

function drawFrame(frame) {
  const { mask, span: depthSpan } = validDepth(frame);
  frame.valid = mask;
  state.scales.depth = { low: 0, high: state.rangeMm > 0 ? state.rangeMm : upperPercentile(frame.depth) };
  state.scales.amplitude = { low: 0, high: upperPercentile(frame.amplitude) };
  state.scales.confidence = { low: 0, high: upperPercentile(frame.confidence) };
  for (const name of PLANES) {
    const figure = $(name);
    const canvas = figure.querySelector('canvas.image');
    if (canvas.width !== frame.width || canvas.height !== frame.height) {
      canvas.width = frame.width;
      canvas.height = frame.height;
    }
    const context = canvas.getContext('2d');
    const image = context.createImageData(frame.width, frame.height);
    const { low, high } = state.scales[name];
    paint(image, frame[name], low, high, name === 'depth' ? mask : null);
    context.putImageData(image, 0, 0);
    figure.querySelector('.low').textContent = formatNumber(low);
    figure.querySelector('.high').textContent = formatNumber(high);
  }
  $('depth-span').textContent = depthSpan ? `${depthSpan[0].toFixed(0)} – ${depthSpan[1].toFixed(0)} mm` : 'no depth';
  state.shown = frame;
  updateCloud();
  showReadout();
  showCameraName();
}

// The device and its depth image size (the camera's own record gives the size of its raw
// sensor images, which for the 640 x 480 module hold every sub-image).
function showCameraName() {
  const info = state.info;
  if (!info) return;
  const size = state.shown ? `${state.shown.width} × ${state.shown.height}` : `${info.width} × ${info.height}`;
  const text = `${info.device} ${size}, ${info.source}`;
  if ($('camera-name').textContent !== text) $('camera-name').textContent = text;
}

function updateCloud() {
  const frame = state.shown, colourBy = $('cloud-colour').value;
  if (state.cloud && frame) {
    state.cloud.update(frame, { values: frame[colourBy], ...state.scales[colourBy] });
  }
}

function formatNumber(value) {
  return Math.abs(value) >= 100 ? value.toFixed(0) : value.toFixed(1);
}

function animate(now) {
  if (state.pending) {
    const frame = state.pending;
    state.pending = null;
    drawFrame(frame);
    state.drawnTimes.push(now);
    send({ type: 'ready' });
  }
  while (state.drawnTimes.length && now - state.drawnTimes[0] > 2000) state.drawnTimes.shift();
  if (state.cloud) state.cloud.render();
  requestAnimationFrame(animate);
}

// ---------------------------------------------------------------- read-out

function watchCursor(figure) {
  const canvas = figure.querySelector('canvas.image');
  canvas.addEventListener('mousemove', (event) => {
    const box = canvas.getBoundingClientRect();
    state.cursor = {
      x: Math.floor(((event.clientX - box.left) / box.width) * canvas.width),
      y: Math.floor(((event.clientY - box.top) / box.height) * canvas.height),
    };
    showReadout();
  });
  canvas.addEventListener('mouseleave', () => { state.cursor = null; showReadout(); });
}

function showReadout() {
  const frame = state.shown, cursor = state.cursor;
  if (!frame || !cursor || cursor.x < 0 || cursor.y < 0 || cursor.x >= frame.width || cursor.y >= frame.height) {
    $('readout').textContent = 'Move the cursor over an image to read its pixel.';
    return;
  }
  const i = cursor.y * frame.width + cursor.x;
  const depth = frame.depth[i] > 0 ? `${frame.depth[i].toFixed(0)} mm` : 'none';
  $('readout').textContent = `pixel (${cursor.x}, ${cursor.y}): depth ${depth}, ` +
    `amplitude ${frame.amplitude[i].toFixed(1)}, confidence ${frame.confidence[i].toFixed(1)}`;
}

// ---------------------------------------------------------------- messages

function send(message) {
  if (state.socket && state.socket.readyState === WebSocket.OPEN) state.socket.send(JSON.stringify(message));
}

function onMessage(event) {
  if (typeof event.data !== 'string') {
    state.pending = decodeFrame(event.data);
    return;
  }
  const message = JSON.parse(event.data);
  switch (message.type) {
    case 'camera': showCamera(message); break;
    case 'camera_error': showCameraError(message.message); break;
    case 'controls': showControls(message.controls); break;
    case 'control_result': showControlResult(message); break;
    case 'statistics': showStatistics(message); break;
    case 'recording': showRecording(message); break;
    case 'error': $('control-message').textContent = message.message; break;
  }
}

function showCamera(message) {
  state.info = message.info;
  state.shown = null;
  showCameraName();
  $('camera-error').hidden = true;
  showControls(message.controls);
  $('record').disabled = message.recording;
  send({ type: 'ready' });
}

function showCameraError(text) {
  state.info = null;
  $('camera-name').textContent = 'no camera';
  $('camera-error-text').textContent = text;
  $('camera-error').hidden = false;
}

function showControls(controls) {
  const form = $('controls');
  for (const control of controls) {
    let row = form.querySelector(`[data-control="${control.name}"]`);
    if (!row) {
      row = document.createElement('label');
      row.className = 'control';
      row.dataset.control = control.name;
      row.innerHTML = '<span class="name"></span><input type="number" step="1"><span class="accepted"></span>';
      row.querySelector('.name').textContent = control.label;
      row.querySelector('.accepted').textContent = control.accepted;
      const input = row.querySelector('input');
      input.name = control.name;
      input.disabled = !control.settable;
      input.addEventListener('change', () => {
        send({ type: 'set_control', name: control.name, value: Number(input.value) });
      });
      form.appendChild(row);
    }
    const input = row.querySelector('input');
    input.value = control.value;
    input.dataset.current = control.value;
    if (control.name === 'RANGE') state.rangeMm = control.value;
  }
}

function showControlResult(result) {
  const message = $('control-message');
  message.classList.toggle('error', Boolean(result.error));
  message.textContent = result.error ? result.error : `${result.name} set to ${result.value}`;
}

function showStatistics(s) {
  $('stat-fps').textContent = s.fps.toFixed(1);
  $('stat-delivered').textContent = s.delivered;
  $('stat-dropped').textContent = s.dropped;
  $('stat-failed').textContent = s.failed;
  $('stat-skipped').textContent = s.skipped;
  $('stat-lost').textContent = s.lost;
  const times = state.drawnTimes;
  const pageFps = times.length > 1 ? (1000 * (times.length - 1)) / (times[times.length - 1] - times[0]) : 0;
  $('stat-page-fps').textContent = pageFps.toFixed(1);
}

function showRecording(message) {
  const text = $('record-message');
  text.classList.toggle('error', message.state === 'failed');
  $('record').disabled = message.state === 'started';
  if (message.state === 'started') text.textContent = `recording ${message.frames} raw frames…`;
  if (message.state === 'done') text.textContent = `recorded ${message.frames} frames: replay with --config ${message.config}`;
  if (message.state === 'failed') text.textContent = `recording failed: ${message.message}`;
}

function connect() {
  const socket = new WebSocket(`${location.protocol === 'https:' ? 'wss' : 'ws'}://${location.host}/ws`);
  socket.binaryType = 'arraybuffer';
  socket.onopen = () => { $('connection').textContent = 'connected'; $('connection').className = 'state on'; };
  socket.onmessage = onMessage;
  socket.onclose = () => {
    $('connection').textContent = 'not connected, retrying…';
    $('connection').className = 'state';
    state.socket = null;
    setTimeout(connect, 1000);
  };
  state.socket = socket;
}

// ---------------------------------------------------------------- start

for (const name of PLANES) {
  paintBar($(name).querySelector('canvas.bar'));
  watchCursor($(name));
}
$('retry').addEventListener('click', () => send({ type: 'retry' }));
$('cloud-colour').addEventListener('change', updateCloud);
$('record').addEventListener('click', () => send({ type: 'record', frames: Number($('record-frames').value) }));
try {
  state.cloud = new PointCloudView($('cloud-view'));
} catch (error) {
  $('cloud-view').textContent = `The point cloud needs WebGL: ${error.message}`;
}
connect();
requestAnimationFrame(animate);
