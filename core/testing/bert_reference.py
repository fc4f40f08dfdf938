#!/usr/bin/env python3
"""An independent reference for the sentence encoder, written from the model files alone.

Usage: bert_reference.py <model dir> <text>...

Tokenises each text with its own BERT WordPiece tokenizer (Python's unicodedata for the
character classes and NFD), runs the BERT encoder in float64 NumPy on the weights of
model.q8.safetensors when present (dequantised as (q - 128) * scale), else
model.safetensors, mean-pools over the tokens and normalises. Prints JSON:
{"ids": [[...], ...], "vectors": [[...], ...]}.
"""

import json
import math
import os
import struct
import sys
import unicodedata

import numpy as np

MAX_TOKENS = 256

# The Unicode White_Space property.
WHITE_SPACE = set(
    [0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000]
    + list(range(0x2000, 0x200B))
)


def is_space(c):
    return ord(c) in WHITE_SPACE


def is_control(c):
    if c in "\t\n\r":
        return False
    return unicodedata.category(c) in ("Cc", "Cf", "Cs", "Co", "Cn")


def is_punct(c):
    o = ord(c)
    if 33 <= o <= 47 or 58 <= o <= 64 or 91 <= o <= 96 or 123 <= o <= 126:
        return True
    return unicodedata.category(c).startswith("P")


def is_cjk(c):
    o = ord(c)
    return (
        0x4E00 <= o <= 0x9FFF
        or 0x3400 <= o <= 0x4DBF
        or 0x20000 <= o <= 0x2A6DF
        or 0x2A700 <= o <= 0x2B73F
        or 0x2B740 <= o <= 0x2B81F
        or 0x2B820 <= o <= 0x2CEAF
        or 0xF900 <= o <= 0xFAFF
        or 0x2F800 <= o <= 0x2FA1F
    )


class Tokenizer:
    def __init__(self, path):
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        model = data["model"]
        assert model["type"] == "WordPiece"
        self.vocab = model["vocab"]
        self.unk = model.get("unk_token", "[UNK]")
        self.prefix = model.get("continuing_subword_prefix", "##")
        self.max_chars = model.get("max_input_chars_per_word", 100)
        norm = data.get("normalizer") or {}
        self.lowercase = norm.get("lowercase", True)
        strip = norm.get("strip_accents")
        self.strip_accents = self.lowercase if strip is None else strip
        self.cls = self.vocab["[CLS]"]
        self.sep = self.vocab["[SEP]"]
        self.specials = [t["content"] for t in data.get("added_tokens", [])]

    def normalise(self, text):
        out = []
        for c in text:
            if ord(c) == 0 or ord(c) == 0xFFFD or is_control(c):
                continue
            if c in "\t\n\r" or is_space(c):
                c = " "
            out.append(" " + c + " " if is_cjk(c) else c)
        text = "".join(out)
        if self.strip_accents:
            text = "".join(
                c for c in unicodedata.normalize("NFD", text) if unicodedata.category(c) != "Mn"
            )
        if self.lowercase:
            text = "".join(c.lower() for c in text)
        return text

    def words(self, text):
        words, current = [], ""
        for c in text:
            if is_space(c):
                if current:
                    words.append(current)
                current = ""
            elif is_punct(c):
                if current:
                    words.append(current)
                words.append(c)
                current = ""
            else:
                current += c
        if current:
            words.append(current)
        return words

    def wordpiece(self, word):
        if len(word) > self.max_chars:
            return [self.vocab[self.unk]]
        ids, start = [], 0
        while start < len(word):
            end = len(word)
            found = None
            while start < end:
                piece = word[start:end]
                if start > 0:
                    piece = self.prefix + piece
                if piece in self.vocab:
                    found = self.vocab[piece]
                    break
                end -= 1
            if found is None:
                return [self.vocab[self.unk]]
            ids.append(found)
            start = end
        return ids

    def encode(self, text):
        # Special tokens written in the text are tokens, not words.
        pieces = [text]
        for special in self.specials:
            split = []
            for p in pieces:
                if isinstance(p, int):
                    split.append(p)
                    continue
                parts = p.split(special)
                for i, part in enumerate(parts):
                    if i:
                        split.append(self.vocab[special])
                    split.append(part)
            pieces = split
        ids = []
        for p in pieces:
            if isinstance(p, int):
                ids.append(p)
            else:
                for w in self.words(self.normalise(p)):
                    ids.extend(self.wordpiece(w))
        ids = ids[: MAX_TOKENS - 2]
        return [self.cls] + ids + [self.sep]


DTYPES = {
    "F64": "<f8", "F32": "<f4", "F16": "<f2", "U8": "u1", "I8": "i1", "I16": "<i2",
    "U16": "<u2", "I32": "<i4", "U32": "<u4", "I64": "<i8", "U64": "<u8", "BOOL": "u1",
}


def read_safetensors(path):
    with open(path, "rb") as f:
        data = f.read()
    (n,) = struct.unpack("<Q", data[:8])
    header = json.loads(data[8 : 8 + n])
    body = data[8 + n :]
    tensors = {}
    for name, entry in header.items():
        if name == "__metadata__":
            continue
        begin, end = entry["data_offsets"]
        raw = body[begin:end]
        if entry["dtype"] == "BF16":
            values = (np.frombuffer(raw, "<u2").astype(np.uint32) << 16).view(np.float32)
        else:
            values = np.frombuffer(raw, DTYPES[entry["dtype"]])
        tensors[name] = values.astype(np.float64).reshape(entry["shape"])
    return tensors


def load_weights(model_dir):
    q8_path = os.path.join(model_dir, "model.q8.safetensors")
    if not os.path.exists(q8_path):
        return read_safetensors(os.path.join(model_dir, "model.safetensors"))
    raw = read_safetensors(q8_path)
    weights = {}
    for name, value in raw.items():
        if name.endswith(".scale"):
            continue
        if name.endswith(".q8"):
            base = name[: -len(".q8")]
            scale = raw[base + ".scale"]
            if value.ndim >= 2:
                scale = scale.reshape([value.shape[0]] + [1] * (value.ndim - 1))
            else:
                scale = scale.reshape(-1)
            weights[base] = (value - 128.0) * scale
        else:
            weights[name] = value
    return weights


def layer_norm(x, gamma, beta, eps):
    mean = x.mean(axis=-1, keepdims=True)
    var = ((x - mean) ** 2).mean(axis=-1, keepdims=True)
    return (x - mean) / np.sqrt(var + eps) * gamma + beta


erf = np.vectorize(math.erf)


def encode_text(ids, w, config, p):
    hidden = config["hidden_size"]
    heads = config["num_attention_heads"]
    dh = hidden // heads
    eps = config["layer_norm_eps"]
    n = len(ids)
    x = (
        w[p + "embeddings.word_embeddings.weight"][ids]
        + w[p + "embeddings.position_embeddings.weight"][:n]
        + w[p + "embeddings.token_type_embeddings.weight"][0]
    )
    x = layer_norm(x, w[p + "embeddings.LayerNorm.weight"], w[p + "embeddings.LayerNorm.bias"], eps)

    def dense(v, name):
        return v @ w[name + ".weight"].T + w[name + ".bias"]

    for i in range(config["num_hidden_layers"]):
        b = p + "encoder.layer.%d." % i
        q = dense(x, b + "attention.self.query").reshape(n, heads, dh).transpose(1, 0, 2)
        k = dense(x, b + "attention.self.key").reshape(n, heads, dh).transpose(1, 0, 2)
        v = dense(x, b + "attention.self.value").reshape(n, heads, dh).transpose(1, 0, 2)
        scores = q @ k.transpose(0, 2, 1) / math.sqrt(dh)
        scores = np.exp(scores - scores.max(axis=-1, keepdims=True))
        probs = scores / scores.sum(axis=-1, keepdims=True)
        context = (probs @ v).transpose(1, 0, 2).reshape(n, hidden)
        a = layer_norm(
            dense(context, b + "attention.output.dense") + x,
            w[b + "attention.output.LayerNorm.weight"],
            w[b + "attention.output.LayerNorm.bias"],
            eps,
        )
        h = dense(a, b + "intermediate.dense")
        h = 0.5 * h * (1.0 + erf(h / math.sqrt(2.0)))
        x = layer_norm(
            dense(h, b + "output.dense") + a,
            w[b + "output.LayerNorm.weight"],
            w[b + "output.LayerNorm.bias"],
            eps,
        )
    pooled = x.mean(axis=0)
    norm = np.linalg.norm(pooled)
    return pooled / max(norm, 1e-12)


def main():
    model_dir, texts = sys.argv[1], sys.argv[2:]
    with open(os.path.join(model_dir, "config.json"), encoding="utf-8") as f:
        config = json.load(f)
    tokenizer = Tokenizer(os.path.join(model_dir, "tokenizer.json"))
    weights = load_weights(model_dir)
    prefix = "" if "embeddings.word_embeddings.weight" in weights else config["model_type"] + "."
    out = {"ids": [], "vectors": []}
    for text in texts:
        ids = tokenizer.encode(text)
        out["ids"].append(ids)
        out["vectors"].append([float(v) for v in encode_text(ids, weights, config, prefix)])
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
