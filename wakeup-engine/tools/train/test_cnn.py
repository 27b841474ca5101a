"""The convolutional form's entries and layer text, read back and run frame
by frame as the float convolutional evaluator runs them (a window of 6
frames, a run every 4, each layer keeping the frames its successor needs),
against the torch network over the whole stream:
    cd wakeup-engine/tools/train && python3 -m unittest test_cnn
"""
import os
import re
import tempfile
import unittest

import numpy as np
import torch

import wake_cnn as C
import wake_net as N


def read_back(folder):
    """The manifest's entries as arrays (rows x cols) and the layer records."""
    ent, config = {}, None
    with open(os.path.join(folder, "manifest")) as f:
        lines = f.read().splitlines()
    for line in lines:
        w = line.split()
        if w[0] == "entry":
            v = np.fromfile(os.path.join(folder, w[7]), dtype="<f4")
            ent[w[1]] = v.reshape(int(w[3]), int(w[4]))
        elif w[0] == "config":
            with open(os.path.join(folder, w[1])) as f:
                config = f.read()
    layers = []
    for rec in re.findall(r"layer \{(.*?)\}", config, re.S):
        layers.append({k: (v.strip('"') if k == "name" else int(v)) for k, v in re.findall(r"(\w+): (\S+)", rec)})
    return ent, layers


def conv(x, w, b, kh, kw, sh, sw):
    """A valid convolution of a (C, H, W) map, weights rows = outputs over
    (channel, row, column)."""
    C_, H, W = x.shape
    Ho, Wo = (H - kh) // sh + 1, (W - kw) // sw + 1
    wk = w.reshape(len(b), C_, kh, kw)
    out = np.zeros((len(b), Ho, Wo))
    for i in range(Ho):
        for j in range(Wo):
            out[:, i, j] = np.tensordot(wk, x[:, i * sh:i * sh + kh, j * sw:j * sw + kw], 3) + b
    return out


def leaky(x):
    return np.where(x < 0, C.LEAK * x, x)


def stream(ent, layers, frames):
    """Rows as the evaluator gives them for frames written one at a time."""
    L = {l["name"]: l for l in layers}
    for l in layers:
        assert l["dilation_w_right"] == 0 and l["pad_w"] == 0 and l["pad_h"] == 0
    mean, var = ent["mean"][:, 0], ent["var"][:, 0]
    ring = [np.zeros(len(mean))] * 6
    held = {}  # per layer, the frames kept for its successor
    rows, t = [], 0
    for n, x in enumerate(frames):
        ring = ring[1:] + [(x / 16384.0 - mean) * var]
        t += 1
        if t < 5 or (t - 1) % 4:
            continue
        m = np.stack(ring, axis=1)[None]  # (1, 792, 6)
        for name in ("conv0", "conv1", "conv2"):
            l = L[name]
            m = leaky(conv(m, ent[name + "_weight"], ent[name + "_bias"][:, 0], l["kernel_h"], l["kernel_w"],
                           l["stride_h"], l["stride_w"]))
            nxt = layers[[x["name"] for x in layers].index(name) + 1]
            keep = nxt["kernel_w"] - 1
            if keep > 0 and m.shape[1] * m.shape[2] > 1:
                h = held.get(name, np.zeros(m.shape[:2] + (keep,)))
                m = np.concatenate([h, m], axis=2)
                held[name] = m[:, :, -keep:]
        s = m[:, 0, 0]
        l3 = L["conv3"]
        e = s @ ent["conv3_weight"]
        e = e.reshape(l3["num_output"], l3["kernel_w"]) + ent["conv3_bias"][:, :1]
        for p in range(4):
            rows.append(ent["conv4_weight"] @ e[:, p] + ent["conv4_bias"][:, 0])
    return np.array(rows)


class CnnExport(unittest.TestCase):
    def test_entries_run_frame_by_frame_as_torch_over_the_stream(self):
        torch.manual_seed(3)
        net = C.Net()
        with torch.no_grad():  # the output layer's spread above the rest, so every layer shows in it
            for p in net.parameters():
                p.mul_(2.0)
        rng = np.random.default_rng(5)
        mean = rng.integers(-20000, 20000, N.K)
        var = rng.integers(2000, 9000, N.K)
        raw = rng.integers(-30000, 30000, (29, N.IN)).astype(np.int32)
        pri = np.zeros(N.OUT, dtype=np.int64)
        pri[N.U:] = 4000
        with tempfile.TemporaryDirectory() as d:
            C.write_manifest(d, net, mean, var, pri)
            ent, layers = read_back(d)
        self.assertEqual([l["name"] for l in layers], ["conv0", "conv1", "conv2", "conv3", "conv4"])
        self.assertEqual((ent["mean"].shape, ent["pri"].shape), ((N.IN, 1), (N.OUT, 1)))
        self.assertAlmostEqual(float(ent["pri"][N.U, 0]), 1000 / 256.0, places=5)
        got = stream(ent, layers, raw)
        want = net(torch.from_numpy(C.net_input(raw, mean, var))[None])[0].detach().numpy()
        # runs after frames 5, 9, ..., 29: 28 rows, the held frames' rows to come
        self.assertEqual(got.shape, (28, N.OUT))
        np.testing.assert_allclose(got, want[:28], rtol=1e-4, atol=1e-3 * np.abs(want).max())


if __name__ == "__main__":
    unittest.main()
