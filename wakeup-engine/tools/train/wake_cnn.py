"""A convolutional form of the acoustic network (network type 4, the float
convolutional evaluator) in torch, computing what the engine computes, and
its model entries and layer text for wkx-mkres.

The engine keeps a window of the 6 latest network-input frames (the spliced
frames, 792 values: 11 blocks of 72 bands) as a map (values down, frames
across) and runs it once every 4 new frames:
  conv0  72 x 3, stride 72 down: each block of the splice over 3 frames,
         C0 channels, 11 rows; keeps 2 frames for conv1
  conv1  11 x 3: the 11 rows over 3 frames, C1 channels; keeps 3 frames
  conv2  1 x 4, stride 4: the 4 frames of the block, C2 channels, 1 x 1
  conv3  the expansion: C2 -> C3 x (1 x 4), one column per row of the block
  conv4  1 x 1, C3 -> OUT: the block's 4 output rows
leaky (0.1) after conv0 to conv2, none after the expansion and the last.
A stream's first frame is held (the runs come after frames 5, 9, ...), the
window starts on one zero frame, and every layer's kept frames start at 0.
Row r (0-based) of the run after frame 4k + 1 (r = 4k - 4 + p) therefore
reads network-input frames r - p - 6 .. r - p + 1, and is labelled as its
own frame r. The engine evaluates every second spliced frame
(wmlp_param_nframe_stride 2) and gives each row twice, so the network's
frames are the spliced frames 0, 2, 4, ...: row r reads the bands of frames
2r - 2p - 17 .. 2r - 2p + 7, the dense forms' 2r - 5 .. 2r + 5.
"""
import os

import numpy as np
import torch

import wake_export as E
import wake_net as N

BLOCK = 4       # frames per run
C0, C1, C2, C3 = 16, 128, 128, 32
LEAK = 0.1
# The evaluator keeps 256 (log softmax + prior) in 16 bits, wrapping below
# -32768: an output under -128 would read as a certain state. Nothing bounds
# a leaky network's outputs, so the training keeps them above this.
FLOOR = -100.0


class Net(torch.nn.Module):
    def __init__(self):
        super().__init__()
        self.c0 = torch.nn.Conv2d(1, C0, (N.K, 3), stride=(N.K, 1))
        self.c1 = torch.nn.Conv2d(C0, C1, (N.NWIN, 3))
        self.c2 = torch.nn.Conv2d(C1, C2, (1, BLOCK), stride=(1, BLOCK))
        # the expansion: output n = channel * 4 + position
        self.c3 = torch.nn.Linear(C2, C3 * BLOCK, bias=False)
        self.b3 = torch.nn.Parameter(torch.zeros(C3))
        self.c4 = torch.nn.Linear(C3, N.OUT)

    def forward(self, x):
        """x: (batch, frames, 792) normalised network inputs; the rows the
        engine gives for them (before its softmax), (batch, frames, OUT),
        frames after the end read as zero frames."""
        B, T, _ = x.shape
        K = (T + BLOCK - 1) // BLOCK
        M = max(T, BLOCK * K - 2)
        # column tau = frame tau (1-based); column 0 the window's zero frame
        xp = torch.nn.functional.pad(x.transpose(1, 2), (1, M - T)).unsqueeze(1)
        z = lambda h, n: torch.nn.functional.pad(h, (n, 0))
        h0 = z(torch.nn.functional.leaky_relu(self.c0(xp), LEAK), 2)          # tau 0 .. M
        h1 = z(torch.nn.functional.leaky_relu(self.c1(h0), LEAK), 3)          # tau -1 .. M
        s = torch.nn.functional.leaky_relu(self.c2(h1[..., :BLOCK * K]), LEAK)  # (B, C2, 1, K)
        s = s[:, :, 0, :].transpose(1, 2)                                      # (B, K, C2)
        e = self.c3(s).view(B, K, C3, BLOCK) + self.b3[None, None, :, None]
        rows = self.c4(e.transpose(2, 3))                                      # (B, K, 4, OUT)
        return rows.reshape(B, K * BLOCK, N.OUT)[:, :T]

    def weights(self):
        return sum(p.numel() for p in self.parameters())


def macs_per_frame():
    """Multiply-adds per network-input frame, the engine's way (conv0 on all
    11 rows of each new frame)."""
    return (N.NWIN * N.K * 3 * C0 + N.NWIN * C0 * 3 * C1 + C1 * BLOCK * C2 // BLOCK
            + C2 * C3 + C3 * N.OUT)


def float_input(mean, var):
    """The float evaluator's per-value mean and var over the spliced frame."""
    mf, vf = E.float_input(mean, var)
    return np.tile(mf, N.NWIN), np.tile(vf, N.NWIN)


net_input = E.float_net_input  # the float evaluators convert their input alike


def log_posteriors(net, x):
    with torch.no_grad():
        return torch.log_softmax(net(torch.from_numpy(x)[None])[0], dim=1).numpy().astype(np.float64)


def engine_rows(net, x, pri):
    """The score rows the evaluator writes: 256 (log softmax + prior),
    truncated toward zero."""
    with torch.no_grad():
        z = torch.log_softmax(net(torch.from_numpy(x)[None])[0].double(), dim=1).numpy()
    return np.trunc((z + pri[None, :]) * 256.0).astype(np.int64)


def batches(lengths, size, rng):
    """Utterances of like length together, the batches in an order from rng."""
    order = np.argsort(lengths, kind="stable")
    groups = [order[i:i + size] for i in range(0, len(order), size)]
    return [groups[i] for i in rng.permutation(len(groups))]


def train(net, xs, ys, ws, epochs, seed, lr=2e-3, size=4, log=print):
    """Adam over batches of whole utterances (the rows need their frames in
    order); each frame's loss weighed by w, the batch's weighted mean, and
    every log posterior under FLOOR costs its distance to it."""
    rng = np.random.default_rng(seed)
    opt = torch.optim.Adam(net.parameters(), lr=lr)
    loss_fn = torch.nn.CrossEntropyLoss(reduction="none")
    lengths = np.array([len(x) for x in xs])
    for ep in range(epochs):
        total, frames = 0.0, 0
        for idx in batches(lengths, size, rng):
            T = int(lengths[idx].max())
            xb = np.zeros((len(idx), T, N.IN), dtype=np.float32)
            yb = np.zeros((len(idx), T), dtype=np.int64)
            wb = np.zeros((len(idx), T), dtype=np.float32)  # 0 past each end
            for i, j in enumerate(idx):
                n = lengths[j]
                xb[i, :n], yb[i, :n], wb[i, :n] = xs[j], ys[j], ws[j]
            opt.zero_grad()
            out = net(torch.from_numpy(xb))
            w = torch.from_numpy(wb)
            out = out.reshape(-1, N.OUT)
            under = torch.relu(FLOOR - torch.log_softmax(out, dim=1)).sum(dim=1)
            loss = ((loss_fn(out, torch.from_numpy(yb).reshape(-1)) + under) * w.reshape(-1)).sum() \
                / w.sum().clamp(min=1e-6)
            loss.backward()
            opt.step()
            total += float(loss) * int(lengths[idx].sum())
            frames += int(lengths[idx].sum())
        log("  epoch %d loss %.4f" % (ep + 1, total / frames))


def layer_text():
    """The float evaluator's layer records. dilation_w_right 0: with the
    default 1 a stream's first run puts one kept frame fewer before the map
    and gives a narrower block."""
    recs = [("conv0", C0, N.K, 3, N.K, 1), ("conv1", C1, N.NWIN, 3, 1, 1), ("conv2", C2, 1, BLOCK, 1, BLOCK),
            ("conv3", C3, 1, BLOCK, 1, 1), ("conv4", N.OUT, 1, 1, 1, 1)]
    return "".join("layer {\n  name: \"%s\"\n  num_output: %d\n  kernel_h: %d\n  kernel_w: %d\n  stride_h: %d\n"
                   "  stride_w: %d\n  pad_h: 0\n  pad_w: 0\n  dilation_w_right: 0\n}\n" % r for r in recs)


def entries(net):
    """(name, rows, cols, values) of each layer's weights and bias: rows of
    the products are outputs over (channel, row, column) of the kernel; the
    expansion's are its inputs over (channel, position)."""
    sd = {k: v.detach().numpy().astype(np.float32) for k, v in net.state_dict().items()}
    out = []
    for name, key in (("conv0", "c0"), ("conv1", "c1"), ("conv2", "c2")):
        w = sd[key + ".weight"]
        out += [(name + "_weight", w.shape[0], int(np.prod(w.shape[1:])), w.reshape(w.shape[0], -1)),
                (name + "_bias", w.shape[0], 1, sd[key + ".bias"])]
    out += [("conv3_weight", C2, C3 * BLOCK, sd["c3.weight"].T), ("conv3_bias", C3, 1, sd["b3"]),
            ("conv4_weight", N.OUT, C3, sd["c4.weight"]), ("conv4_bias", N.OUT, 1, sd["c4.bias"])]
    return out


def write_manifest(folder, net, mean, var, pri):
    """Entries of an "MLP_RES_CNN_FLOAT" body, its layer text and the
    manifest naming them; pri: the keyword offsets as the integer forms
    take them."""
    os.makedirs(folder, exist_ok=True)
    mf, vf = float_input(mean, var)
    lines = ["table MLP_RES_CNN_FLOAT", "config layers.txt"]
    with open(os.path.join(folder, "layers.txt"), "w") as f:
        f.write(layer_text())
    vectors = [("mean", len(mf), 1, mf), ("var", len(vf), 1, vf), ("pri", N.OUT, 1, E.float_prior(pri))]
    for name, rows, cols, v in vectors + entries(net):
        E._raw(os.path.join(folder, name), np.asarray(v, dtype=np.float32), "<f4")
        lines.append("entry %s float %d %d 0 0 %s" % (name, rows, cols, name))
    with open(os.path.join(folder, "manifest"), "w") as f:
        f.write("\n".join(lines) + "\n")
    return os.path.join(folder, "manifest")

