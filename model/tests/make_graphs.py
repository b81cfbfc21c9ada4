#!/usr/bin/env python3
"""Writes the graph fixtures of the model tests and the outputs they must give.

Usage: make_graphs.py <folder of graph_pb2.py> <output folder>

Every graph is written through the module protoc makes from model/graph/graph.proto, except one
that is encoded byte by byte from the graph format's field numbers, so that a wrong field number
in the schema fails. Expected outputs are computed with numpy alone.

Output folder:
  <case>.pb            graph files
  <case>.feeds         tensors to feed, <case>.expect tensors the fetches must equal
  ops.txt              one executor case a line: name, feeds, fetches (tab-separated; feeds and
                       fetches are comma-separated "operation:index")
  refusals.txt         one refused graph a line: name, status code, part of the message
  model.txt            values the library tests need, as "key value..." lines
  pixels.u8            32x64x3 bytes of the test image, row by row
Tensor files: a uint32 count, then per tensor uint32 type, uint32 rank, int64 dims, raw data.
"""

import os
import struct
import sys

import numpy as np

sys.path.insert(0, sys.argv[1])
import graph_pb2 as pb  # noqa: E402

OUT = sys.argv[2]
F, I32, I64, DOUBLE = 1, 3, 9, 2
NP_TYPES = {F: np.float32, I32: np.int32, I64: np.int64}
RNG = np.random.default_rng(20261214)


def dtype_of(array):
    for code, np_type in NP_TYPES.items():
        if array.dtype == np_type:
            return code
    raise ValueError(array.dtype)


# ---- attribute values ---------------------------------------------------------------------

def a_type(code):
    return pb.AttrValue(type=code)


def a_types(codes):
    v = pb.AttrValue()
    v.list.type.extend(codes)
    return v


def a_bool(flag):
    return pb.AttrValue(b=flag)


def a_int(number):
    return pb.AttrValue(i=number)


def a_text(text):
    return pb.AttrValue(s=text.encode())


def a_ints(numbers):
    v = pb.AttrValue()
    v.list.i.extend(numbers)
    return v


def a_shape(dims):
    v = pb.AttrValue()
    if dims is None:
        v.shape.unknown_rank = True
    else:
        for d in dims:
            v.shape.dim.add().size = d
    return v


def tensor_proto(array, content=True):
    t = pb.TensorProto(dtype=dtype_of(array))
    for d in array.shape:
        t.tensor_shape.dim.add().size = d
    if content:
        t.tensor_content = array.tobytes()
    elif array.dtype == np.float32:
        t.float_val.extend(array.ravel().tolist())
    elif array.dtype == np.int32:
        t.int_val.extend(array.ravel().tolist())
    else:
        t.int64_val.extend(array.ravel().tolist())
    return t


def a_tensor(array, content=True):
    return pb.AttrValue(tensor=tensor_proto(array, content))


# ---- graphs -------------------------------------------------------------------------------

class Graph:
    def __init__(self):
        self.g = pb.GraphDef()

    def node(self, name, op, inputs=(), **attrs):
        n = self.g.node.add(name=name, op=op)
        n.input.extend(inputs)
        for key, value in attrs.items():
            n.attr[key].CopyFrom(value)
        return name

    def placeholder(self, name, shape, dtype=F):
        attrs = {"dtype": a_type(dtype)}
        if shape is not False:
            attrs["shape"] = a_shape(shape)
        return self.node(name, "Placeholder", **attrs)

    def const(self, name, array, content=True):
        array = np.asarray(array)
        return self.node(name, "Const", dtype=a_type(dtype_of(array)),
                         value=a_tensor(array, content))

    def op(self, name, op, inputs, **attrs):
        attrs.setdefault("T", a_type(F))
        return self.node(name, op, inputs, **attrs)

    def save(self, name):
        with open(os.path.join(OUT, name + ".pb"), "wb") as f:
            f.write(self.g.SerializeToString())


def write_tensors(path, arrays):
    with open(path, "wb") as f:
        f.write(struct.pack("<I", len(arrays)))
        for a in arrays:
            a = np.ascontiguousarray(a)
            f.write(struct.pack("<II", dtype_of(a), a.ndim))
            f.write(struct.pack("<%dq" % a.ndim, *a.shape))
            f.write(a.tobytes())


OPS = []


def case(name, graph, feeds, fetches, expected):
    """An executor case: feeds maps "op:index" to arrays; fetches lists "op:index"."""
    graph.save(name)
    write_tensors(os.path.join(OUT, name + ".feeds"), list(feeds.values()))
    write_tensors(os.path.join(OUT, name + ".expect"), expected)
    OPS.append("%s\t%s\t%s" % (name, ",".join(feeds), ",".join(fetches)))


def rand(*shape):
    return RNG.uniform(-1.0, 1.0, size=shape).astype(np.float32)


# ---- numpy references ---------------------------------------------------------------------

def sigmoid(x):
    return (1.0 / (1.0 + np.exp(-x.astype(np.float64)))).astype(np.float32)


def softmax(x):
    e = np.exp(x.astype(np.float64) - x.max(axis=-1, keepdims=True))
    return (e / e.sum(axis=-1, keepdims=True)).astype(np.float32)


def out_size(length, window, stride, same):
    if same:
        out = -(-length // stride)
        pad = max((out - 1) * stride + window - length, 0)
        return out, pad // 2
    return (length - window) // stride + 1, 0


def conv2d(x, w, stride, same):
    n, h, wd, c = x.shape
    kh, kw, _, oc = w.shape
    oh, pt = out_size(h, kh, stride, same)
    ow, pl = out_size(wd, kw, stride, same)
    y = np.zeros((n, oh, ow, oc), np.float64)
    for i in range(oh):
        for j in range(ow):
            for a in range(kh):
                for b in range(kw):
                    r, s = i * stride + a - pt, j * stride + b - pl
                    if 0 <= r < h and 0 <= s < wd:
                        y[:, i, j, :] += x[:, r, s, :].astype(np.float64) @ w[a, b]
    return y.astype(np.float32)


def pool(x, k, stride, same, reduce):
    n, h, wd, c = x.shape
    oh, pt = out_size(h, k, stride, same)
    ow, pl = out_size(wd, k, stride, same)
    y = np.zeros((n, oh, ow, c), np.float32)
    for i in range(oh):
        for j in range(ow):
            r0, s0 = max(i * stride - pt, 0), max(j * stride - pl, 0)
            r1, s1 = min(i * stride - pt + k, h), min(j * stride - pl + k, wd)
            y[:, i, j, :] = reduce(x[:, r0:r1, s0:s1, :].astype(np.float64), axis=(1, 2))
    return y


def elu(x):
    return np.where(x < 0, np.expm1(x), x).astype(np.float32)


# ---- executor cases, one operation or feature each ----------------------------------------

def binary_cases():
    x, y = rand(2, 3), rand(2, 3)
    y[y == 0] = 0.5
    row = rand(3) + 2.0
    for name, op, fn in (("add", "Add", np.add), ("addv2", "AddV2", np.add),
                         ("sub", "Sub", np.subtract), ("mul", "Mul", np.multiply),
                         ("realdiv", "RealDiv", np.divide)):
        g = Graph()
        g.placeholder("x", [2, 3])
        g.placeholder("y", [2, 3])
        g.op("z", op, ["x", "y"])
        case(name, g, {"x:0": x, "y:0": y}, ["z:0"], [fn(x, y)])
    # A scalar on the right, a row over the last axis on the left.
    g = Graph()
    g.placeholder("x", [2, 3])
    g.const("k", np.float32(2.5))
    g.op("z", "Mul", ["x", "k"])
    case("mul_scalar", g, {"x:0": x}, ["z:0"], [x * np.float32(2.5)])
    g = Graph()
    g.placeholder("x", [2, 3])
    g.const("row", row)
    g.op("z", "Sub", ["row", "x"])
    case("sub_row", g, {"x:0": x}, ["z:0"], [row - x])
    g = Graph()
    g.placeholder("x", [2, 3])
    g.const("row", row)
    g.op("z", "RealDiv", ["x", "row"])
    case("realdiv_row", g, {"x:0": x}, ["z:0"], [x / row])


def matmul_cases():
    a, b = rand(3, 4), rand(4, 2)
    for ta in (False, True):
        for tb in (False, True):
            g = Graph()
            g.placeholder("a", None)
            g.const("b", b.T.copy() if tb else b)
            g.op("m", "MatMul", ["a", "b"], transpose_a=a_bool(ta), transpose_b=a_bool(tb))
            feed = a.T.copy() if ta else a
            case("matmul_%d%d" % (ta, tb), g, {"a:0": feed}, ["m:0"], [a @ b])
    g = Graph()
    x, bias = rand(2, 2, 3), rand(3)
    g.placeholder("x", None)
    g.const("b", bias)
    g.op("y", "BiasAdd", ["x", "b"], data_format=a_text("NHWC"))
    case("biasadd", g, {"x:0": x}, ["y:0"], [x + bias])


def activation_cases():
    x = rand(2, 5) * 8.0
    refs = {"Relu": np.maximum(x, 0), "Relu6": np.clip(x, 0, 6), "Elu": elu(x),
            "Sigmoid": sigmoid(x), "Tanh": np.tanh(x), "Softmax": softmax(x)}
    for op, expected in refs.items():
        g = Graph()
        g.placeholder("x", [2, 5])
        g.op("y", op, ["x"])
        case(op.lower(), g, {"x:0": x}, ["y:0"], [expected.astype(np.float32)])


def window_cases():
    x = rand(1, 5, 6, 2)
    w = rand(3, 3, 2, 4)
    for same, stride in ((True, 2), (False, 1), (True, 1)):
        g = Graph()
        g.placeholder("x", [1, 5, 6, 2])
        g.const("w", w)
        padding = "SAME" if same else "VALID"
        g.op("y", "Conv2D", ["x", "w"], strides=a_ints([1, stride, stride, 1]),
             padding=a_text(padding), data_format=a_text("NHWC"),
             dilations=a_ints([1, 1, 1, 1]), use_cudnn_on_gpu=a_bool(True))
        case("conv2d_%s%d" % (padding.lower(), stride), g, {"x:0": x}, ["y:0"],
             [conv2d(x, w, stride, same)])
    for op, reduce in (("MaxPool", np.max), ("AvgPool", np.mean)):
        for same, k, stride in ((True, 3, 2), (False, 2, 2)):
            g = Graph()
            g.placeholder("x", [1, 5, 6, 2])
            padding = "SAME" if same else "VALID"
            g.op("y", op, ["x"], ksize=a_ints([1, k, k, 1]), strides=a_ints([1, stride, stride, 1]),
                 padding=a_text(padding))
            case("%s_%s" % (op.lower(), padding.lower()), g, {"x:0": x}, ["y:0"],
                 [pool(x, k, stride, same, reduce)])


def array_cases():
    x = rand(2, 1, 3, 1)
    g = Graph()
    g.placeholder("x", None)
    g.const("shape", np.array([3, -1], np.int64))
    g.op("y", "Reshape", ["x", "shape"], Tshape=a_type(I64))
    case("reshape", g, {"x:0": x}, ["y:0"], [x.reshape(3, -1)])
    for name, dims, expected in (("squeeze_all", [], x.reshape(2, 3)),
                                 ("squeeze_dims", [-1], x.reshape(2, 1, 3))):
        g = Graph()
        g.placeholder("x", None)
        g.op("y", "Squeeze", ["x"], squeeze_dims=a_ints(dims))
        case(name, g, {"x:0": x}, ["y:0"], [expected])
    a, b = rand(2, 3), rand(2, 1)
    for axis in (1, -1):
        g = Graph()
        g.placeholder("a", None)
        g.placeholder("b", None)
        g.const("axis", np.int32(axis))
        g.op("c", "ConcatV2", ["a", "b", "axis"], N=a_int(2), Tidx=a_type(I32))
        case("concat_%d" % axis if axis > 0 else "concat_last", g, {"a:0": a, "b:0": b},
             ["c:0"], [np.concatenate([a, b], axis=axis)])
    v = rand(2, 6)
    g = Graph()
    g.placeholder("v", None)
    g.const("axis", np.int32(1))
    g.op("s", "Split", ["axis", "v"], num_split=a_int(3))
    case("split", g, {"v:0": v}, ["s:0", "s:1", "s:2"], np.split(v, 3, axis=1))
    m = rand(2, 3, 4, 2)
    g = Graph()
    g.placeholder("m", None)
    g.const("axes", np.array([1, 2], np.int32))
    g.op("y", "Mean", ["m", "axes"], Tidx=a_type(I32), keep_dims=a_bool(False))
    case("mean", g, {"m:0": m}, ["y:0"], [m.mean(axis=(1, 2), dtype=np.float64).astype(np.float32)])
    g = Graph()
    g.placeholder("m", None)
    g.const("axes", np.array([-1], np.int64))
    g.op("y", "Mean", ["m", "axes"], Tidx=a_type(I64), keep_dims=a_bool(True))
    case("mean_keep", g, {"m:0": m}, ["y:0"],
         [m.mean(axis=-1, keepdims=True, dtype=np.float64).astype(np.float32)])
    s = rand(3, 4)
    for out_type in (I32, I64):
        g = Graph()
        g.placeholder("s", None)
        g.const("dim", np.int32(1))
        g.op("i", "ArgMax", ["s", "dim"], Tidx=a_type(I32), output_type=a_type(out_type))
        g.node("f", "Cast", ["i"], SrcT=a_type(out_type), DstT=a_type(F), Truncate=a_bool(False))
        case("argmax_%d" % out_type, g, {"s:0": s}, ["i:0", "f:0"],
             [s.argmax(axis=1).astype(NP_TYPES[out_type]), s.argmax(axis=1).astype(np.float32)])
    c = np.array([-2.7, -0.5, 0.0, 1.9, 3.5], np.float32)
    g = Graph()
    g.placeholder("c", None)
    g.node("i", "Cast", ["c"], SrcT=a_type(F), DstT=a_type(I32))
    g.node("j", "Cast", ["c"], SrcT=a_type(F), DstT=a_type(I64))
    case("cast", g, {"c:0": c}, ["i:0", "j:0"], [np.trunc(c).astype(np.int32),
                                                 np.trunc(c).astype(np.int64)])


def wiring_cases():
    x = rand(2, 3)
    # Pass-through operations, a control input and a constant fetched directly.
    g = Graph()
    g.placeholder("x", [2, 3])
    g.node("noop", "NoOp")
    g.op("i", "Identity", ["x", "^noop"])
    g.op("sg", "StopGradient", ["i"])
    g.const("k", np.array([1.0, 2.0, 3.0], np.float32), content=False)
    g.node("n", "IdentityN", ["k", "sg"], T=a_types([F, F]))
    g.op("y", "Add", ["n:1", "n:0"])
    case("passthrough", g, {"x:0": x}, ["y:0", "n:0", "k:0"],
         [x + np.array([1, 2, 3], np.float32), np.array([1, 2, 3], np.float32),
          np.array([1, 2, 3], np.float32)])
    # One value fills a constant's shape.
    t = pb.TensorProto(dtype=F)
    for d in (2, 2):
        t.tensor_shape.dim.add().size = d
    t.float_val.append(0.25)
    g = Graph()
    g.node("k", "Const", dtype=a_type(F), value=pb.AttrValue(tensor=t))
    g.op("y", "Relu", ["k"])
    case("const_fill", g, {}, ["y:0"], [np.full((2, 2), 0.25, np.float32)])
    # A feed in place of a computed output: the relu is skipped, so negatives come through,
    # and the placeholder behind it need not be fed.
    g = Graph()
    g.placeholder("x", [2, 3])
    g.op("r", "Relu", ["x"])
    g.const("two", np.float32(2.0))
    g.op("m", "Mul", ["r", "two"])
    case("feed_replaces", g, {"r:0": x}, ["m:0"], [x * 2])
    # A fetch that is itself fed comes back as fed.
    case("fetch_fed", g, {"x:0": x, "r:0": x}, ["r:0", "m:0"], [x, x * 2])


def bytes_graph():
    """Placeholder x [2] + Const c [2] -> Relu, encoded without the schema."""
    def varint(n):
        out = b""
        while True:
            b = n & 0x7F
            n >>= 7
            if n:
                out += bytes([b | 0x80])
            else:
                return out + bytes([b])

    def field(num, wire, payload):
        key = varint(num << 3 | wire)
        if wire == 0:
            return key + varint(payload)
        if wire == 5:
            return key + payload
        return key + varint(len(payload)) + payload

    def attr(key, value):  # one NodeDef.attr map entry: key 1, value 2
        return field(5, 2, field(1, 2, key.encode()) + field(2, 2, value))

    def shape(dims):  # TensorShapeProto.dim 2 {size 1}
        return b"".join(field(2, 2, field(1, 0, d)) for d in dims)

    def node(name, op, inputs, attrs):
        body = field(1, 2, name.encode()) + field(2, 2, op.encode())
        body += b"".join(field(3, 2, i.encode()) for i in inputs)
        body += field(4, 2, b"/device:CPU:0") + b"".join(attrs)
        return field(1, 2, body)

    float_type = field(6, 0, F)
    c = np.array([1.0, -4.0], np.float32)
    tensor = field(1, 0, F) + field(2, 2, shape([2])) + field(4, 2, c.tobytes())
    data = node("x", "Placeholder", [], [attr("dtype", float_type), attr("shape", field(7, 2, shape([2])))])
    data += node("c", "Const", [], [attr("dtype", float_type), attr("value", field(8, 2, tensor))])
    data += node("s", "Add", ["x", "c:0"], [attr("T", float_type)])
    data += node("r", "Relu", ["s"], [attr("T", float_type), attr("_class", field(1, 2, b""))])
    with open(os.path.join(OUT, "bytes_graph.pb"), "wb") as f:
        f.write(data)
    x = np.array([-3.0, 4.5], np.float32)
    write_tensors(os.path.join(OUT, "bytes_graph.feeds"), [x])
    write_tensors(os.path.join(OUT, "bytes_graph.expect"), [np.maximum(x + c, 0)])
    OPS.append("bytes_graph\tx:0\tr:0")


# ---- refused graphs -----------------------------------------------------------------------

REFUSALS = []


def refusal(name, graph, code, text):
    if isinstance(graph, Graph):
        graph.save(name)
    else:
        with open(os.path.join(OUT, name + ".pb"), "wb") as f:
            f.write(graph)
    REFUSALS.append("%s\t%d\t%s" % (name, code, text))


def refusal_cases():
    g = Graph()
    g.placeholder("x", [2])
    g.op("y", "FancyOp", ["x"])
    refusal("unknown_op", g, 5, "Op type not registered 'FancyOp'")

    g = Graph()
    g.placeholder("x", [1, 4, 4, 2])
    g.const("w", rand(1, 1, 2, 2))
    g.op("y", "Conv2D", ["x", "w"], strides=a_ints([1, 1, 1, 1]), padding=a_text("SAME"),
         data_format=a_text("NCHW"))
    refusal("nchw", g, 12, "data_format")

    g = Graph()
    g.placeholder("x", [2], DOUBLE)
    refusal("double_placeholder", g, 12, "double")

    g = Graph()
    g.placeholder("x", [2])
    g.op("y", "Add", ["x", "x"], T=a_type(DOUBLE))
    refusal("double_add", g, 12, "double")

    g = Graph()
    g.placeholder("x", [2])
    g.op("y", "Relu", ["x"], alpha=pb.AttrValue(f=0.2))
    refusal("unknown_attr", g, 12, "'alpha'")

    g = Graph()
    g.placeholder("x", [2])
    g.const("w", rand(1, 1, 2, 2))
    g.op("y", "Conv2D", ["x", "w"], strides=a_ints([1, 1, 1, 1]), padding=a_text("SAME"),
         dilations=a_ints([1, 2, 2, 1]))
    refusal("dilated", g, 12, "dilations")

    g = Graph()
    g.placeholder("x", [2])
    g.op("y", "MaxPool", ["x"], ksize=a_ints([1, 2, 2, 1]), strides=a_ints([1, 1, 1, 1]),
         padding=a_text("EXPLICIT"))
    refusal("explicit_padding", g, 12, "EXPLICIT")

    g = Graph()
    g.placeholder("x", [2])
    g.placeholder("x", [3])
    refusal("duplicate", g, 3, "'x'")

    g = Graph()
    g.op("y", "Relu", ["nowhere"])
    refusal("missing_input", g, 3, "nowhere")

    g = Graph()
    g.op("a", "Relu", ["b"])
    g.op("b", "Relu", ["a"])
    refusal("cycle", g, 3, "cycle")

    g = Graph()
    g.placeholder("x", [2])
    g.node("noop", "NoOp", ["^noop"])
    refusal("control_cycle", g, 3, "cycle")

    g = Graph()
    g.const("k", rand(2, 2), content=False)
    del g.g.node[0].attr["value"].tensor.float_val[3]
    refusal("const_count", g, 3, "3 values")

    g = Graph()
    g.const("k", rand(2, 2))
    g.g.node[0].attr["value"].tensor.tensor_content = b"\0" * 7
    refusal("const_bytes", g, 3, "7 bytes")

    g = Graph()
    g.const("k", np.array([1, 2], np.int32))
    g.g.node[0].attr["dtype"].type = F
    refusal("const_type", g, 3, "int32")

    g = Graph()
    g.const("k", np.float32(1.0), content=False)
    g.g.node[0].attr["value"].tensor.tensor_shape.dim.add().size = -3
    refusal("negative_dim", g, 3, "negative")

    g = Graph()
    g.const("k", np.float32(1.0), content=False)
    for _ in range(2):
        g.g.node[0].attr["value"].tensor.tensor_shape.dim.add().size = 1 << 40
    refusal("overflow_dim", g, 3, "too large")

    g = Graph()
    g.placeholder("x", [2])
    g.op("y", "Relu", ["x:3"])
    refusal("output_index", g, 3, "x:3")

    g = Graph()
    g.placeholder("x", [2])
    g.op("y", "Add", ["x"])
    refusal("arity", g, 3, "1 inputs")

    g = Graph()
    g.const("k", np.ones((2, 2), np.int32))
    g.placeholder("x", [2, 2])
    g.op("y", "MatMul", ["x", "k"])
    refusal("input_type", g, 3, "incompatible with expected float")

    g = Graph()
    g.placeholder("x", [2])
    g.op("y", "MaxPool", ["x"], ksize=a_ints([1, 1 << 40, 2, 1]), strides=a_ints([1, 1, 1, 1]),
         padding=a_text("SAME"))
    refusal("huge_window", g, 3, "ksize")

    refusal("garbage", bytes(RNG.integers(0, 256, 300, dtype=np.uint8)), 3, "Invalid GraphDef")


# ---- models for the library tests ---------------------------------------------------------

MODEL = []


def record(key, values):
    """A model.txt line: the key and the values as reals."""
    MODEL.append(key + " " + " ".join(repr(float(v)) for v in np.ravel(values)))


def dense_classifier():
    g = Graph()
    g.placeholder("input", [-1, 2, 3, 2])
    g.const("flat_shape", np.array([-1, 12], np.int32))
    g.op("flat", "Reshape", ["input", "flat_shape"], Tshape=a_type(I32))
    w1, b1, w2, b2 = rand(12, 8), rand(8), rand(8, 5) * 3, rand(5)
    g.const("w1", w1)
    g.const("b1", b1)
    g.const("w2", w2)
    g.const("b2", b2)
    g.op("h", "MatMul", ["flat", "w1"])
    g.op("hb", "BiasAdd", ["h", "b1"])
    g.op("hr", "Relu", ["hb"])
    g.op("logits", "MatMul", ["hr", "w2"])
    g.op("lb", "BiasAdd", ["logits", "b2"])
    g.op("output", "Softmax", ["lb"])
    g.save("dense")
    x = rand(1, 2, 3, 2)
    p = softmax((np.maximum(x.reshape(1, 12) @ w1 + b1, 0) @ w2 + b2))[0]
    record("dense_input", x)
    record("dense_output", p)


def conv_classifier():
    g = Graph()
    g.placeholder("image", [1, 8, 8, 3])
    w1, b1, w2, w3 = rand(3, 3, 3, 4), rand(4), rand(3, 3, 4, 6), rand(6, 3)
    g.const("w1", w1)
    g.const("b1", b1)
    g.const("w2", w2)
    g.const("w3", w3)
    g.const("axes", np.array([1, 2], np.int32))
    one = a_ints([1, 1, 1, 1])
    g.op("c1", "Conv2D", ["image", "w1"], strides=one, padding=a_text("SAME"))
    g.op("c1b", "BiasAdd", ["c1", "b1"])
    g.op("c1r", "Relu", ["c1b"])
    g.op("p1", "MaxPool", ["c1r"], ksize=a_ints([1, 2, 2, 1]), strides=a_ints([1, 2, 2, 1]),
         padding=a_text("VALID"))
    g.op("c2", "Conv2D", ["p1", "w2"], strides=one, padding=a_text("VALID"))
    g.op("c2e", "Elu", ["c2"])
    g.op("p2", "AvgPool", ["c2e"], ksize=a_ints([1, 2, 2, 1]), strides=a_ints([1, 1, 1, 1]),
         padding=a_text("SAME"))
    g.op("m", "Mean", ["p2", "axes"], Tidx=a_type(I32))
    g.op("logits", "MatMul", ["m", "w3"])
    g.op("probs", "Softmax", ["logits"])
    g.save("conv")
    x = rand(1, 8, 8, 3)
    y = np.maximum(conv2d(x, w1, 1, True) + b1, 0)
    y = pool(y, 2, 2, False, np.max)
    y = elu(conv2d(y, w2, 1, False))
    y = pool(y, 2, 1, True, np.mean)
    p = softmax(y.mean(axis=(1, 2)) @ w3)[0]
    record("conv_input", x)
    record("conv_output", p)


def image_models():
    pixels = RNG.integers(0, 256, (32, 64, 3), dtype=np.uint8)
    pixels[0, :4, :] = 200  # ties, kept in their order
    pixels.tofile(os.path.join(OUT, "pixels.u8"))
    g = Graph()
    g.placeholder("image", [1, 32, 64, 3])
    g.const("shape", np.array([-1], np.int32))
    g.op("flat", "Reshape", ["image", "shape"], Tshape=a_type(I32))
    g.save("image_flat")
    v = np.power(pixels.astype(np.float32) / np.float32(255.0), np.float32(2.2)).ravel()
    order = np.argsort(-v, kind="stable")
    MODEL.append("image_top " + " ".join("%d:%r" % (i, float(v[i])) for i in order[:20]))


def lstm_step(W, b, Wa, ba, x, h, c):
    units = h.shape[1]
    z = np.concatenate([x.reshape(1, -1), h], axis=1) @ W + b
    i, f, gg, o = (z[:, k * units:(k + 1) * units] for k in range(4))
    c2 = sigmoid(f) * c + sigmoid(i) * np.tanh(gg)
    h2 = sigmoid(o) * np.tanh(c2)
    action = np.float32(softmax(h2 @ Wa + ba).argmax(axis=1)[0])
    return action, h2.astype(np.float32), c2.astype(np.float32)


def lstm_model():
    H, W_, C, U, A = 2, 2, 3, 5, 4
    D = H * W_ * C
    W, b, Wa, ba = rand(D + U, 4 * U), rand(4 * U), rand(U, A) * 4, rand(A)
    g = Graph()
    g.placeholder("x", [1, H, W_, C])
    g.placeholder("h", [1, U])
    g.placeholder("c", [1, U])
    g.node("in", "IdentityN", ["x", "h", "c"], T=a_types([F, F, F]))
    g.const("row", np.array([1, -1], np.int64))
    g.op("xf", "Reshape", ["in:0", "row"], Tshape=a_type(I64))
    g.const("one", np.int32(1))
    g.op("xc", "ConcatV2", ["xf", "in:1", "one"], N=a_int(2), Tidx=a_type(I32))
    g.const("W", W)
    g.const("b", b)
    g.op("z", "MatMul", ["xc", "W"])
    g.op("zb", "BiasAdd", ["z", "b"])
    g.op("gates", "Split", ["one", "zb"], num_split=a_int(4))
    g.op("si", "Sigmoid", ["gates:0"])
    g.op("sf", "Sigmoid", ["gates:1"])
    g.op("tg", "Tanh", ["gates:2"])
    g.op("so", "Sigmoid", ["gates:3"])
    g.op("keep", "Mul", ["sf", "in:2"])
    g.op("write", "Mul", ["si", "tg"])
    g.op("c_new", "AddV2", ["keep", "write"])
    g.op("tc", "Tanh", ["c_new"])
    g.op("h_new", "Mul", ["so", "tc"])
    g.const("Wa", Wa)
    g.const("ba", ba)
    g.op("la", "MatMul", ["h_new", "Wa"])
    g.op("lab", "BiasAdd", ["la", "ba"])
    g.op("policy", "Softmax", ["lab"])
    g.node("act", "ArgMax", ["policy", "one"], T=a_type(F), Tidx=a_type(I32))
    g.node("actf", "Cast", ["act"], SrcT=a_type(I64), DstT=a_type(F))
    g.node("out", "IdentityN", ["actf", "h_new", "c_new"], T=a_types([F, F, F]))
    g.save("lstm")
    x1, x2 = rand(1, H, W_, C), rand(1, H, W_, C)
    h, c = rand(1, U), rand(1, U)
    a1, h1, c1 = lstm_step(W, b, Wa, ba, x1, h, c)
    a2, h2, c2 = lstm_step(W, b, Wa, ba, x2, h1, c1)
    zero = np.zeros((1, U), np.float32)
    a0, h0, c0 = lstm_step(W, b, Wa, ba, x1, zero, zero)
    for key, value in (("lstm_x1", x1), ("lstm_x2", x2), ("lstm_h", h), ("lstm_c", c),
                       ("lstm_step1", np.concatenate([[a1], h1[0], c1[0]])),
                       ("lstm_step2", np.concatenate([[a2], h2[0], c2[0]])),
                       ("lstm_zero", np.concatenate([[a0], h0[0], c0[0]]))):
        record(key, value)


def echo_model():
    """The step's input comes back as the action, half of state 1 and all of state 2."""
    g = Graph()
    g.placeholder("x", False)
    g.placeholder("h", False)
    g.placeholder("c", False)
    g.node("in", "IdentityN", ["x", "h", "c"], T=a_types([F, F, F]))
    g.const("one", np.int32(1))
    g.op("half", "Split", ["one", "in:1"], num_split=a_int(2))
    g.node("out", "IdentityN", ["in:0", "half:0", "in:2"], T=a_types([F, F, F]))
    g.save("echo")


def main():
    os.makedirs(OUT, exist_ok=True)
    binary_cases()
    matmul_cases()
    activation_cases()
    window_cases()
    array_cases()
    wiring_cases()
    bytes_graph()
    refusal_cases()
    dense_classifier()
    conv_classifier()
    image_models()
    lstm_model()
    echo_model()
    for name, lines in (("ops.txt", OPS), ("refusals.txt", REFUSALS), ("model.txt", MODEL)):
        with open(os.path.join(OUT, name), "w") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
