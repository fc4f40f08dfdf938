#!/usr/bin/env python3
"""Writes an ONNX graph of a BERT sentence encoder from a model folder's weights.

Usage: write_graph.py <model dir> <out.onnx> (f32|int8)

f32 reads model.safetensors and uses plain MatMul products; int8 reads model.q8.safetensors
and runs every matrix as the runtime's dynamically quantised product (DynamicQuantizeMatMul:
activations quantised at run time, the file's signed 8-bit codes (q - 128) with their scale
per output). Inputs: input_ids and attention_mask, int64 [batch, seq]. Output: "embedding",
the mean over the real tokens scaled to unit length, [batch, hidden]. Only for the
benchmark's side-by-side mode.
"""

import json
import struct
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

DTYPES = {"F32": np.float32, "F16": np.float16, "U8": np.uint8, "I64": np.int64}


def read_safetensors(path):
    with open(path, "rb") as f:
        data = f.read()
    (n,) = struct.unpack("<Q", data[:8])
    header = json.loads(data[8 : 8 + n])
    tensors = {}
    for name, info in header.items():
        if name == "__metadata__":
            continue
        begin, end = info["data_offsets"]
        raw = data[8 + n + begin : 8 + n + end]
        tensors[name] = np.frombuffer(raw, dtype=DTYPES[info["dtype"]]).reshape(info["shape"])
    return tensors


class Weights:
    def __init__(self, tensors, prefix):
        self.t = tensors
        self.prefix = prefix

    def has_codes(self, name):
        return self.prefix + name + ".q8" in self.t

    def codes(self, name):  # int8 codes and the scale per row
        q = self.t[self.prefix + name + ".q8"].astype(np.int16) - 128
        return q.astype(np.int8), self.t[self.prefix + name + ".scale"].astype(np.float32)

    def f32(self, name):
        if self.has_codes(name):
            q, s = self.codes(name)
            s = s.reshape(-1, *([1] * (q.ndim - 1))) if q.ndim > 1 else s
            return (q.astype(np.float32) * s).astype(np.float32)
        return self.t[self.prefix + name].astype(np.float32)


def main():
    model_dir, out_path, form = sys.argv[1], sys.argv[2], sys.argv[3]
    config = json.load(open(model_dir + "/config.json"))
    file = "model.q8.safetensors" if form == "int8" else "model.safetensors"
    tensors = read_safetensors(model_dir + "/" + file)
    prefix = ""
    if not any(k.startswith("embeddings.") for k in tensors) and config.get("model_type"):
        prefix = config["model_type"] + "."
    w = Weights(tensors, prefix)
    hidden = config["hidden_size"]
    heads = config["num_attention_heads"]
    eps = config["layer_norm_eps"]
    nodes, inits = [], []
    counter = [0]

    def name(base):
        counter[0] += 1
        return f"{base}_{counter[0]}"

    def const(array, base="c"):
        n = name(base)
        inits.append(numpy_helper.from_array(np.asarray(array), n))
        return n

    def node(op, inputs, domain="", **attrs):
        out = name(op.lower())
        nodes.append(helper.make_node(op, inputs, [out], domain=domain, **attrs))
        return out

    def linear(x, base):
        bias = const(w.f32(base + ".bias"), "bias")
        if form == "int8" and w.has_codes(base + ".weight"):
            q, s = w.codes(base + ".weight")
            return node(
                "DynamicQuantizeMatMul",
                [x, const(q.T.copy(), "w8"), const(s, "scale"), const(np.zeros(len(s), np.int8), "zp"), bias],
                domain="com.microsoft",
            )
        return node("Add", [node("MatMul", [x, const(w.f32(base + ".weight").T.copy(), "w")]), bias])

    def layer_norm(x, base):
        return node(
            "LayerNormalization",
            [x, const(w.f32(base + ".weight"), "g"), const(w.f32(base + ".bias"), "b")],
            axis=-1,
            epsilon=eps,
        )

    seq_len = node("Gather", [node("Shape", ["input_ids"]), const(np.int64(1))], axis=0)
    positions = node("Range", [const(np.int64(0)), seq_len, const(np.int64(1))])
    x = node("Gather", [const(w.f32("embeddings.word_embeddings.weight")), "input_ids"], axis=0)
    x = node("Add", [x, node("Gather", [const(w.f32("embeddings.position_embeddings.weight")), positions], axis=0)])
    x = node("Add", [x, const(w.f32("embeddings.token_type_embeddings.weight")[0])])
    x = layer_norm(x, "embeddings.LayerNorm")

    mask = node("Cast", ["attention_mask"], to=TensorProto.FLOAT)
    mask_bias = node("Mul", [node("Sub", [const(np.float32(1)), mask]), const(np.float32(-10000.0))])
    mask_bias = node("Unsqueeze", [mask_bias, const(np.array([1, 2], np.int64))])
    split = const(np.array([0, 0, heads, hidden // heads], np.int64))
    merge = const(np.array([0, 0, hidden], np.int64))
    scale = const(np.float32(1.0 / np.sqrt(hidden // heads)))
    for i in range(config["num_hidden_layers"]):
        base = f"encoder.layer.{i}."
        q = node("Transpose", [node("Reshape", [linear(x, base + "attention.self.query"), split])], perm=[0, 2, 1, 3])
        k = node("Transpose", [node("Reshape", [linear(x, base + "attention.self.key"), split])], perm=[0, 2, 3, 1])
        v = node("Transpose", [node("Reshape", [linear(x, base + "attention.self.value"), split])], perm=[0, 2, 1, 3])
        scores = node("Add", [node("Mul", [node("MatMul", [q, k]), scale]), mask_bias])
        context = node("MatMul", [node("Softmax", [scores], axis=-1), v])
        context = node("Reshape", [node("Transpose", [context], perm=[0, 2, 1, 3]), merge])
        h = layer_norm(node("Add", [linear(context, base + "attention.output.dense"), x]), base + "attention.output.LayerNorm")
        inner = linear(h, base + "intermediate.dense")
        erf = node("Erf", [node("Div", [inner, const(np.float32(np.sqrt(2.0)))])])
        gelu = node("Mul", [node("Mul", [inner, node("Add", [erf, const(np.float32(1))])]), const(np.float32(0.5))])
        x = layer_norm(node("Add", [linear(gelu, base + "output.dense"), h]), base + "output.LayerNorm")

    weights = node("Unsqueeze", [mask, const(np.array([2], np.int64))])
    summed = node("ReduceSum", [node("Mul", [x, weights]), const(np.array([1], np.int64))], keepdims=0)
    count = node("Max", [node("ReduceSum", [mask, const(np.array([1], np.int64))], keepdims=1), const(np.float32(1e-9))])
    pooled = node("Div", [summed, count])
    norm = node("Max", [node("Sqrt", [node("ReduceSumSquare", [pooled], axes=[1], keepdims=1)]), const(np.float32(1e-12))])
    nodes.append(helper.make_node("Div", [pooled, norm], ["embedding"]))

    graph = helper.make_graph(
        nodes,
        "sentence_encoder",
        [
            helper.make_tensor_value_info("input_ids", TensorProto.INT64, ["batch", "seq"]),
            helper.make_tensor_value_info("attention_mask", TensorProto.INT64, ["batch", "seq"]),
        ],
        [helper.make_tensor_value_info("embedding", TensorProto.FLOAT, ["batch", hidden])],
        inits,
    )
    model = helper.make_model(
        graph, opset_imports=[helper.make_opsetid("", 17), helper.make_opsetid("com.microsoft", 1)]
    )
    model.ir_version = 8
    onnx.save(model, out_path)


if __name__ == "__main__":
    main()
