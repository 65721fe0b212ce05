// The point cloud: every pixel with a valid depth, placed along its pinhole ray and coloured
// by depth or amplitude. Camera coordinates (x right, y down, z forward, millimetres)
// become the view's (x right, y up, z toward the viewer, metres).
import * as THREE from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import { LUT, lutIndex } from './colour.js';

// Per pixel, the vector that turns its depth into camera coordinates (point = vector x depth):
// where the depth is the distance along the pixel's ray (`depthAlong` 'ray', the 240 x 180
// camera) the unit ray; where it is z, the distance along the optical axis ('axis', the
// 640 x 480 camera), the ray scaled to z = 1, so x = (u - cx) z / fx and y = (v - cy) z / fy.
export function pixelRays(width, height, [fx, fy, cx, cy], depthAlong) {
  const rays = new Float32Array(width * height * 3);
  for (let v = 0, i = 0; v < height; v++) {
    for (let u = 0; u < width; u++, i += 3) {
      const x = (u - cx) / fx, y = (v - cy) / fy;
      const norm = depthAlong === 'axis' ? 1 : Math.hypot(x, y, 1);
      rays[i] = x / norm; rays[i + 1] = y / norm; rays[i + 2] = 1 / norm;
    }
  }
  return rays;
}

export class PointCloudView {
  constructor(container) {
    this.container = container;
    this.renderer = new THREE.WebGLRenderer({ antialias: false, preserveDrawingBuffer: true });
    this.renderer.setPixelRatio(window.devicePixelRatio);
    this.renderer.setClearColor(0x101418);
    container.appendChild(this.renderer.domElement);
    this.scene = new THREE.Scene();
    this.camera = new THREE.PerspectiveCamera(55, 1, 0.01, 100);
    // Above and beside the sensor, looking at the scene in front of it.
    this.camera.position.set(1.2, 0.9, 0.8);
    this.controls = new OrbitControls(this.camera, this.renderer.domElement);
    this.controls.target.set(0, 0, -1.5);
    this.controls.update();
    // Drawn only when the view or the points change: software WebGL on a busy board
    // cannot afford a redraw on every animation frame.
    this.stale = true;
    this.controls.addEventListener('change', () => { this.stale = true; });
    this.geometry = new THREE.BufferGeometry();
    const material = new THREE.PointsMaterial({ size: 2, sizeAttenuation: false, vertexColors: true });
    this.points = new THREE.Points(this.geometry, material);
    this.points.frustumCulled = false;
    this.scene.add(this.points);
    this.scene.add(new THREE.AxesHelper(0.2));  // the sensor: x red, y green, z blue
    this.rays = null;
    this.rayKey = '';
    new ResizeObserver(() => this.resize()).observe(container);
    this.resize();
  }

  resize() {
    const width = Math.max(this.container.clientWidth, 1);
    const height = Math.max(this.container.clientHeight, 1);
    this.renderer.setSize(width, height);
    this.camera.aspect = width / height;
    this.camera.updateProjectionMatrix();
    this.stale = true;
  }

  // The rays of every pixel for the frame's size, intrinsics and kind of depth, rebuilt when
  // they change.
  raysFor(frame) {
    const key = `${frame.width}x${frame.height}:${frame.intrinsics.join(',')}:${frame.depthAlong}`;
    if (key === this.rayKey) return this.rays;
    const rays = pixelRays(frame.width, frame.height, frame.intrinsics, frame.depthAlong);
    // At most about 100 000 points: every pixel of the 240 x 180 camera, every second
    // pixel of every second row at 640 x 480, so that drawing stays quick without a GPU.
    this.step = Math.ceil(Math.sqrt((frame.width * frame.height) / 100000));
    const count = frame.width * frame.height;
    this.geometry.setAttribute('position', new THREE.BufferAttribute(new Float32Array(3 * count), 3));
    this.geometry.setAttribute('color', new THREE.BufferAttribute(new Float32Array(3 * count), 3));
    this.rays = rays;
    this.rayKey = key;
    return rays;
  }

  // `frame.valid[i]` = 1: pixel i has a depth to show; `scale` = {values, low, high}: what
  // colours the points.
  update(frame, scale) {
    const rays = this.raysFor(frame);
    const position = this.geometry.getAttribute('position');
    const colour = this.geometry.getAttribute('color');
    const { depth, valid, width, height } = frame;
    const step = this.step;
    let n = 0;
    for (let v = 0; v < height; v += step) {
      for (let i = v * width; i < (v + 1) * width; i += step) {
        if (!valid[i]) continue;
        const metres = depth[i] / 1000;
        position.array[3 * n] = rays[3 * i] * metres;
        position.array[3 * n + 1] = -rays[3 * i + 1] * metres;
        position.array[3 * n + 2] = -rays[3 * i + 2] * metres;
        const k = 3 * lutIndex(scale.values[i], scale.low, scale.high);
        colour.array[3 * n] = LUT[k] / 255;
        colour.array[3 * n + 1] = LUT[k + 1] / 255;
        colour.array[3 * n + 2] = LUT[k + 2] / 255;
        n++;
      }
    }
    position.needsUpdate = true;
    colour.needsUpdate = true;
    this.geometry.setDrawRange(0, n);
    this.stale = true;
    return n;
  }

  render() {
    if (!this.stale) return;
    this.stale = false;
    this.renderer.render(this.scene, this.camera);
  }
}
