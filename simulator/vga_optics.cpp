/*
 * Maps sensor positions to rays through the lens and averages each pixel's footprint into charges
 * and per-frequency phasors. distort applies the forward lens model and undistort inverts it by
 * Newton steps. PixelRays calls undistort three times per position, then steps rays linearly
 * across the footprint. renderVgaOptics casts an N x N ray grid per position in parallel and sums
 * tap charge, ambient charge and cos/sin phasors. It then scales the sums by 1/N² and signalScale
 * and turns each phasor into an amplitude and a phase in [0, 2 pi).
 */
#include "vga_optics.h"

#include <cmath>

#include "render_threads.h"
#include "vga_frame_layout.h"

namespace Korvane::Sim {

NormalisedPoint distort(const LensDistortion& lens, NormalisedPoint n) {
    const double r2 = n.x * n.x + n.y * n.y;
    // The radial factor K = 1 + k1 r² + k2 r⁴ + k3 r⁶, in Horner form.
    const double k = 1.0 + r2 * (lens.k1 + r2 * (lens.k2 + r2 * lens.k3));
    return {n.x * k + lens.p2 * (2.0 * n.x * n.x + r2) + 2.0 * lens.p1 * n.x * n.y,
            n.y * k + lens.p1 * (2.0 * n.y * n.y + r2) + 2.0 * lens.p2 * n.x * n.y};
}

// Newton's method on distort(n) = d with a numerical Jacobian: a few steps reach 1e-12
// (a millionth of a pixel) over the whole image.
NormalisedPoint undistort(const LensDistortion& lens, NormalisedPoint d) {
    // Without distortion, distort is the identity, so no iteration is needed.
    if (lens.none()) return d;
    NormalisedPoint n = d;
    constexpr double h = 1e-7;
    for (int i = 0; i < 20; ++i) {
        const NormalisedPoint m = distort(lens, n);
        const double ex = d.x - m.x;
        const double ey = d.y - m.y;
        // The loop stops when both residuals fall below 1e-12; otherwise it returns the estimate
        // from the 20th step.
        if (std::fabs(ex) < 1e-12 && std::fabs(ey) < 1e-12) break;
        const NormalisedPoint mx = distort(lens, {n.x + h, n.y});
        const NormalisedPoint my = distort(lens, {n.x, n.y + h});
        const double a = (mx.x - m.x) / h, b = (my.x - m.x) / h;
        const double c = (mx.y - m.y) / h, e = (my.y - m.y) / h;
        // The step applies the inverse of the 2 x 2 Jacobian to the residual by Cramer's rule.
        const double det = a * e - b * c;
        n.x += (e * ex - b * ey) / det;
        n.y += (a * ey - c * ex) / det;
    }
    return n;
}

namespace {

// The rays that land around one sensor position: undistorted at the position itself and
// one pixel to the right and below, linear in between (the lens bends the rays smoothly,
// so over a pixel the error of the linear step is far below a millionth of a pixel).
class PixelRays {
public:
    PixelRays(const VgaOpticsParams& p, double u, double v) {
        const Intrinsics& in = p.intrinsics;
        const NormalisedPoint d{(u - in.cx) / in.fx, (v - in.cy) / in.fy};
        // A pinhole is linear in pixels, so one pixel step is exactly 1/fx or 1/fy.
        if (!p.distorted) {
            centre_ = d;
            stepU_ = {1.0 / in.fx, 0.0};
            stepV_ = {0.0, 1.0 / in.fy};
            return;
        }
        // The sensor position is a distorted point, so its ray is the undistorted preimage.
        centre_ = undistort(p.distortion, d);
        const NormalisedPoint right = undistort(p.distortion, {d.x + 1.0 / in.fx, d.y});
        const NormalisedPoint below = undistort(p.distortion, {d.x, d.y + 1.0 / in.fy});
        stepU_ = {right.x - centre_.x, right.y - centre_.y};
        stepV_ = {below.x - centre_.x, below.y - centre_.y};
    }
    // The ray through the point (du, dv) pixels from the position.
    Ray at(double du, double dv) const {
        const double x = centre_.x + du * stepU_.x + dv * stepV_.x;
        const double y = centre_.y + du * stepU_.y + dv * stepV_.y;
        // Rays start at the camera origin, so hit distances are radial.
        return Ray{Vec3{}, normalized(Vec3{x, y, 1.0})};
    }

private:
    NormalisedPoint centre_, stepU_, stepV_;
};

}  // namespace

VgaOpticsImage renderVgaOptics(const Scene& scene, const PixelModel& pixel, const VgaOpticsParams& params,
                               const std::vector<SensorPosition>& positions) {
    VgaOpticsImage image;
    const size_t count = positions.size();
    const int frequencies = static_cast<int>(params.frequenciesMHz.size());
    image.pixels = count;
    image.frequencies = frequencies;
    image.amplitude.assign(count * frequencies, 0.0f);
    image.phase.assign(count * frequencies, 0.0f);
    image.tapCharge.assign(count, 0.0f);
    image.ambientCharge.assign(count, 0.0f);
    image.centreDistance.assign(count, 0.0f);
    image.mixed.assign(count, 0);
    image.sawWatched.assign(count, 0);

    const int n = params.footprintSamples < 1 ? 1 : params.footprintSamples;
    // Each footprint ray weighs 1/N², e.g. 1/9 for N = 3.
    const double weight = 1.0 / (n * n);
    const double ambientPerReflectivity = pixel.params().ambientElectrons;
    std::vector<double> wavenumber(frequencies);  // radians per metre
    for (int f = 0; f < frequencies; ++f) {
        // 2 pi over the range in metres: at 120 MHz the range is 1250 mm, so about 5.03 rad/m.
        wavenumber[f] = 2.0 * kPi * 1000.0 * params.frequenciesMHz[f] / kVgaUnambiguousRangeMmMHz;
    }

#pragma omp parallel for num_threads(renderThreads()) schedule(dynamic, 16)
    for (long i = 0; i < static_cast<long>(count); ++i) {
        const SensorPosition centre = positions[static_cast<size_t>(i)];
        const PixelRays rays(params, centre.u, centre.v);
        if (const auto hit = scene.intersect(rays.at(0.0, 0.0))) {
            image.centreDistance[i] = static_cast<float>(hit->distance);
        }
        double re[4] = {0, 0, 0, 0};
        double im[4] = {0, 0, 0, 0};
        double tap = 0.0;
        double ambient = 0.0;
        // -2 means no sample yet and -1 means a miss, so a footprint partly on sky counts as
        // mixed.
        int firstSurface = -2;
        bool mixed = false;
        bool watched = false;
        for (int sy = 0; sy < n; ++sy) {
            for (int sx = 0; sx < n; ++sx) {
                // Offsets are cell centres: for N = 3 they are -1/3, 0 and 1/3 pixel.
                const auto hit = scene.intersect(rays.at((sx + 0.5) / n - 0.5, (sy + 0.5) / n - 0.5));
                const int surface = hit ? hit->surface : -1;
                if (firstSurface == -2) firstSurface = surface;
                mixed = mixed || surface != firstSurface;
                watched = watched || (surface >= 0 && surface == params.watchedSurface);
                // A missed ray adds nothing but still counts in the 1/N² weight, which dims edge
                // pixels.
                if (!hit) continue;
                const PixelSignal s = pixel.signal(hit->distance, hit->reflectivity, hit->cosIncidence);
                tap += s.tapCharge;
                ambient += 0.5 * ambientPerReflectivity * hit->reflectivity;
                for (int f = 0; f < frequencies; ++f) {
                    const double phi = wavenumber[f] * hit->distance;
                    // Returns add as phasors, so two surfaces give a phase between theirs and a
                    // smaller amplitude.
                    re[f] += s.amplitude * std::cos(phi);
                    im[f] += s.amplitude * std::sin(phi);
                }
            }
        }
        const double scale = weight * params.signalScale;
        image.tapCharge[i] = static_cast<float>(tap * scale);
        image.ambientCharge[i] = static_cast<float>(ambient * scale);
        image.mixed[i] = mixed ? 1 : 0;
        image.sawWatched[i] = watched ? 1 : 0;
        for (int f = 0; f < frequencies; ++f) {
            const size_t at = static_cast<size_t>(f) * count + static_cast<size_t>(i);
            image.amplitude[at] = static_cast<float>(std::hypot(re[f], im[f]) * scale);
            double phi = std::atan2(im[f], re[f]);
            // atan2 yields (-pi, pi]; adding 2 pi maps the phase into [0, 2 pi).
            if (phi < 0.0) phi += 2.0 * kPi;
            image.phase[at] = static_cast<float>(phi);
        }
    }
    return image;
}

}  // namespace Korvane::Sim
