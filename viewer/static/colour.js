// Colour scale shared by the images and the point cloud: dark blue (near / weak) over
// green and yellow to dark red (far / strong), the ramp of the demo's images.
const RAMP = [[0.19, 0.07, 0.23], [0.27, 0.50, 0.93], [0.10, 0.90, 0.65], [0.64, 0.99, 0.24],
              [0.98, 0.73, 0.22], [0.89, 0.27, 0.05], [0.48, 0.02, 0.01]];

// 256 RGB entries, 0..255 each.
export const LUT = (() => {
  const lut = new Uint8Array(256 * 3);
  for (let i = 0; i < 256; i++) {
    const position = (i / 255) * (RAMP.length - 1);
    const k = Math.min(Math.floor(position), RAMP.length - 2);
    const t = position - k;
    for (let c = 0; c < 3; c++) lut[3 * i + c] = Math.round(255 * (RAMP[k][c] * (1 - t) + RAMP[k + 1][c] * t));
  }
  return lut;
})();

// The LUT as RGBA pixels for a Uint32Array view of ImageData (byte order r, g, b, a in
// memory: little-endian words, as on every platform browsers run on).
const LUT_RGBA = (() => {
  const words = new Uint32Array(256);
  for (let i = 0; i < 256; i++) words[i] = (255 << 24 | LUT[3 * i + 2] << 16 | LUT[3 * i + 1] << 8 | LUT[3 * i]) >>> 0;
  return words;
})();
const BLACK = 0xff000000;

// Index into LUT of `value` on the scale low..high (0 for NaN).
export function lutIndex(value, low, high) {
  const k = (value - low) * (255 / Math.max(high - low, 1e-6)) + 0.5;
  return k < 0 ? 0 : k > 255 ? 255 : k | 0;
}

// Paints `values` (Float32Array, row-major) into an ImageData; pixels whose `mask` entry
// is 0 are black (no mask: every pixel is painted). Runs per pixel of every frame, so the
// scale is inlined.
export function paint(imageData, values, low, high, mask) {
  const out = new Uint32Array(imageData.data.buffer);
  const scale = 255 / Math.max(high - low, 1e-6);
  for (let i = 0; i < values.length; i++) {
    if (mask && !mask[i]) {
      out[i] = BLACK;
      continue;
    }
    const k = (values[i] - low) * scale + 0.5;
    out[i] = LUT_RGBA[k < 0 ? 0 : k > 255 ? 255 : k | 0];
  }
}

// The value below which 99 % of the finite positive values lie (about 5000 pixels
// sampled evenly), at least 1.
export function upperPercentile(values) {
  const sample = [];
  const step = Math.max(1, Math.floor(values.length / 5000)) | 1;  // odd: not in step with the rows
  for (let i = 0; i < values.length; i += step) if (values[i] > 0 && Number.isFinite(values[i])) sample.push(values[i]);
  if (sample.length === 0) return 1;
  sample.sort((a, b) => a - b);
  return Math.max(sample[Math.floor(0.99 * (sample.length - 1))], 1);
}

export function paintBar(canvas) {
  const context = canvas.getContext('2d');
  const bar = context.createImageData(256, 1);
  for (let i = 0; i < 256; i++) {
    bar.data.set([LUT[3 * i], LUT[3 * i + 1], LUT[3 * i + 2], 255], 4 * i);
  }
  context.putImageData(bar, 0, 0);
}
