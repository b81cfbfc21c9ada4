// Windowed operations over NHWC images: convolution and the two poolings.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <limits>

#include "model/graph/kernels.h"

namespace graph {

namespace {

// Output length and leading padding of one spatial axis.
Status outputSize(const Node& n, int64_t in, int64_t window, int64_t stride, int64_t* out,
                  int64_t* padBefore) {
  // SAME gives ceil(in / stride) outputs and pads just enough to cover them, with the smaller half
  // before. Example: in 5, window 3, stride 2 gives out 3 and total padding 2*2 + 3 - 5 = 2, so
  // padBefore is 1. VALID on the same axis gives (5 - 3) / 2 + 1 = 2.
  if (n.samePadding) {
    *out = (in + stride - 1) / stride;
    int64_t total = std::max<int64_t>((*out - 1) * stride + window - in, 0);
    *padBefore = total / 2;
  } else {
    // VALID with fewer cells than the window would give no output position.
    if (in < window) {
      return InvalidArgument(nodeWhere(n) + "Computed output size would be negative: window " +
                             std::to_string(window) + " over " + std::to_string(in));
    }
    *out = (in - window) / stride + 1;
    *padBefore = 0;
  }
  return Status::Ok();
}

// Sizes of one windowed operation over an NHWC input: batch, image and channel counts, output
// extent, leading padding and window.
struct Geometry {
  int64_t batch, inH, inW, channels;
  int64_t outH, outW, padTop, padLeft;
  int64_t winH, winW;
};

Status geometry(const Node& n, const Tensor& x, int64_t winH, int64_t winW, Geometry* g) {
  if (x.rank() != 4) {
    return InvalidArgument(nodeWhere(n) + "input must be 4-dimensional: " + shapeText(x.dims()));
  }
  g->batch = x.dim(0);
  g->inH = x.dim(1);
  g->inW = x.dim(2);
  g->channels = x.dim(3);
  g->winH = winH;
  g->winW = winW;
  Status s = outputSize(n, g->inH, winH, n.strideH, &g->outH, &g->padTop);
  // The width is computed only when the height succeeded, so the first error is the one returned.
  if (s.ok()) s = outputSize(n, g->inW, winW, n.strideW, &g->outW, &g->padLeft);
  return s;
}

// The filter is laid out [winH, winW, input channels, output channels]. Window cells falling into
// padding are skipped, so padding acts as zeros.
Status conv2d(const Node& n, const Tensor& x, const Tensor& f, Tensor* out) {
  if (f.rank() != 4) {
    return InvalidArgument(nodeWhere(n) + "filter must be 4-dimensional: " + shapeText(f.dims()));
  }
  Geometry g;
  Status s = geometry(n, x, f.dim(0), f.dim(1), &g);
  if (!s.ok()) return s;
  if (f.dim(2) != g.channels) {
    return InvalidArgument(nodeWhere(n) + "input depth " + std::to_string(g.channels) +
                           " does not match filter " + shapeText(f.dims()));
  }
  int64_t oc = f.dim(3);
  if (!(s = out->reset(TF_FLOAT, {g.batch, g.outH, g.outW, oc})).ok()) return s;
  // The kernel accumulates into the output, and reset leaves its contents undefined.
  memset(out->data(), 0, out->byteSize());
  const float* px = x.f();
  const float* pf = f.f();
  float* po = out->f();
  for (int64_t b = 0; b < g.batch; ++b) {
    for (int64_t oh = 0; oh < g.outH; ++oh) {
      for (int64_t ow = 0; ow < g.outW; ++ow) {
        float* o = po + ((b * g.outH + oh) * g.outW + ow) * oc;
        for (int64_t kh = 0; kh < g.winH; ++kh) {
          int64_t ih = oh * n.strideH + kh - g.padTop;
          if (ih < 0 || ih >= g.inH) continue;
          for (int64_t kw = 0; kw < g.winW; ++kw) {
            int64_t iw = ow * n.strideW + kw - g.padLeft;
            if (iw < 0 || iw >= g.inW) continue;
            const float* xi = px + ((b * g.inH + ih) * g.inW + iw) * g.channels;
            // Filter offset of cell (kh, kw). Example: a 3x3 window with 2 input and 4 output
            // channels puts cell (1,2) at (1*3 + 2) * 2 * 4 = 40.
            const float* fk = pf + (kh * g.winW + kw) * g.channels * oc;
            for (int64_t c = 0; c < g.channels; ++c) {
              float v = xi[c];
              const float* fc = fk + c * oc;
              for (int64_t j = 0; j < oc; ++j) o[j] += v * fc[j];
            }
          }
        }
      }
    }
  }
  return Status::Ok();
}

// Max or average over each window; padded cells take no part (the average divides by the
// cells inside the image).
Status pool(const Node& n, const Tensor& x, Tensor* out) {
  Geometry g;
  Status s = geometry(n, x, n.windowH, n.windowW, &g);
  if (!s.ok()) return s;
  if (!(s = out->reset(TF_FLOAT, {g.batch, g.outH, g.outW, g.channels})).ok()) return s;
  bool isMax = n.kind == OpKind::kMaxPool;
  const float* px = x.f();
  float* po = out->f();
  for (int64_t b = 0; b < g.batch; ++b) {
    for (int64_t oh = 0; oh < g.outH; ++oh) {
      // The window is clipped to the image as the half-open range [h0, h1), so padded cells are
      // never read.
      int64_t h0 = std::max<int64_t>(oh * n.strideH - g.padTop, 0);
      int64_t h1 = std::min<int64_t>(oh * n.strideH - g.padTop + g.winH, g.inH);
      for (int64_t ow = 0; ow < g.outW; ++ow) {
        int64_t w0 = std::max<int64_t>(ow * n.strideW - g.padLeft, 0);
        int64_t w1 = std::min<int64_t>(ow * n.strideW - g.padLeft + g.winW, g.inW);
        float* o = po + ((b * g.outH + oh) * g.outW + ow) * g.channels;
        // A window lying wholly in padding can give h1 < h0; the loops then run zero times and the
        // clamp makes cells 0.
        int64_t cells = std::max<int64_t>((h1 - h0) * (w1 - w0), 0);
        for (int64_t c = 0; c < g.channels; ++c) {
          // Max starts at minus infinity so any real value replaces it, and average starts at
          // zero.
          o[c] = isMax ? -std::numeric_limits<float>::infinity() : 0.0f;
        }
        for (int64_t ih = h0; ih < h1; ++ih) {
          for (int64_t iw = w0; iw < w1; ++iw) {
            const float* xi = px + ((b * g.inH + ih) * g.inW + iw) * g.channels;
            for (int64_t c = 0; c < g.channels; ++c) {
              o[c] = isMax ? std::max(o[c], xi[c]) : o[c] + xi[c];
            }
          }
        }
        if (!isMax) {
          // A window with no cell inside the image averages to NaN; max leaves minus infinity
          // there.
          for (int64_t c = 0; c < g.channels; ++c) o[c] = cells ? o[c] / cells : NAN;
        }
      }
    }
  }
  return Status::Ok();
}

}  // namespace

Status runWindowed(const Node& n, const Tensor* const* in, Tensor* out) {
  if (n.kind == OpKind::kConv2D) return conv2d(n, *in[0], *in[1], out);
  // Every kind other than Conv2D is pooled: max for MaxPool, average otherwise.
  return pool(n, *in[0], out);
}

}  // namespace graph
