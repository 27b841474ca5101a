"""Checks of the frame labels (numpy and torch, as the training):
    cd wakeup-engine/tools/train && python3 -m unittest test_labels
"""
import unittest

import numpy as np
import torch

import make_wake_res as M
import wake_data as D
import wake_net as N


def utterance(n, pieces, noise=None, parts=(), kind="neg", form="mandarin"):
    """n frames of speech (one filler centroid) with keyword pieces."""
    return dict(item=dict(kind=kind, form=form, noise=noise, parts=list(parts)), fea=np.zeros((n, N.K), dtype=np.int32),
                mask=np.ones(n, dtype=bool), pieces=pieces)


class Labels(unittest.TestCase):
    cent = np.zeros((N.SPEECH_FILLERS, N.K))

    def test_pieces(self):
        # (pieces, frames labelled with keyword states, first and last state)
        xiao = N.U + 2 * N.STATES_PER_SYLLABLE
        cases = [
            ("the phrase: every frame its states", [((0, 47), 0, 4, False)], 48, N.U, N.U + N.KW - 1),
            ("小 of another name: its half, the rest filler", [((0, 39), 2, 1, True)], 20, xiao,
             xiao + N.STATES_PER_SYLLABLE - 1),
        ]
        for name, pieces, kw, first, last in cases:
            with self.subTest(name):
                lab, _ = M.align([utterance(40 if pieces[0][3] else 48, pieces)], self.cent)
                states = np.nonzero(lab[0] >= N.U)[0]
                self.assertEqual(len(states), kw)
                self.assertEqual((lab[0][states[0]], lab[0][states[-1]]), (first, last))
                self.assertTrue(np.all(np.diff(lab[0][states]) >= 0), "left to right")
                self.assertTrue(np.all(lab[0][kw:] == 2), "filler after the states")

    def test_a_bound_end_ends_where_the_scores_say(self):
        # 30 frames: the six states of 小 fit the first ten, filler the rest
        logp = np.full((30, N.OUT), np.log(1.0 / N.OUT))
        s0 = N.U + 2 * N.STATES_PER_SYLLABLE
        for t in range(10):
            logp[t, s0 + t * N.STATES_PER_SYLLABLE // 10] = 0.0
        tail = np.where(np.arange(30) < 10, -5.0, -0.1)
        path = N.forced(logp, s0, s0 + N.STATES_PER_SYLLABLE, tail)
        self.assertEqual(list(path[:10]), [s0 + t * N.STATES_PER_SYLLABLE // 10 for t in range(10)])
        self.assertTrue(np.all(path[10:] == -1))
        # a fixed end has to stretch the states over every frame
        self.assertEqual(N.forced(logp, s0, s0 + N.STATES_PER_SYLLABLE)[-1], s0 + N.STATES_PER_SYLLABLE - 1)
        # and cannot when the frames are too many for its states
        self.assertIsNone(N.forced(np.zeros((200, N.OUT)), s0, s0 + N.STATES_PER_SYLLABLE))

    def test_only_a_near_miss_name_and_a_paused_hao_weigh_more(self):
        near = [("kw", "你好", 0), ("near", "小安", 2)]
        pieces = [((0, 9), 0, 2, False), ((10, 39), 2, 1, True)]
        quiet = utterance(40, pieces, parts=near)
        quiet["mask"][30:] = False  # the name's end silent: sil, not speech
        paused = [((0, 11), 0, 2, False), ((24, 35), 2, 2, False)]
        # (utterance, frames weighed more, their weight): 小 takes the name's
        # first half (uniform alignment), its filler rest weighs more; in a
        # paused phrase 好's six states (one frame each) do
        cases = [
            ("你好 before another name", utterance(40, pieces, parts=near), range(25, 40), M.NEAR_WEIGHT),
            ("its silent frames stay 1", quiet, range(25, 30), M.NEAR_WEIGHT),
            ("the phrase's syllables alone", utterance(40, [((0, 39), 2, 2, False)], parts=[("kw", "小岚", 2)]), [],
             1),
            ("a positive in one breath", utterance(40, [((0, 39), 0, 4, True)], parts=[("breath", "锁屏", 0)],
                                                   kind="pos", form="breath"), [], 1),
            ("好 of a paused phrase", utterance(40, paused, kind="pos", form="pause"), range(6, 12), M.PAUSE_WEIGHT),
            ("not of the phrase said at once", utterance(40, [((0, 39), 0, 4, False)], kind="pos", form="plain"), [],
             1),
        ]
        for name, u, heavy, weight in cases:
            with self.subTest(name):
                lab, _ = M.align([u], self.cent)
                w = M.frame_weights([u], lab)[0]
                self.assertEqual(list(np.nonzero(w != 1)[0]), list(heavy))
                self.assertTrue(np.all(w[list(heavy)] == weight))

    def test_a_quarter_of_the_training_silence_is_digital_zero(self):
        rng = np.random.default_rng(5)
        train = D.plan("train", 40, 40, rng)
        held = D.plan("test", 20, 20, rng)
        floors = [it["floor"] for it in train]
        self.assertTrue(0 < floors.count(False) < len(floors) / 2, floors.count(False))
        self.assertFalse(any("floor" in it for it in held), "held-out audio stays as it was")
        # a silent negative: digital zero without the floor, never with it
        quiet = dict(kind="neg", parts=[("gap", None, 0)], echo=None, level=-20.0, noise=None, snr=None, seed=3,
                     variant="m1", speed=160, pitch=50)
        for floor in (False, True):
            with self.subTest(floor=floor):
                _, noisy, _ = D.render(dict(quiet, floor=floor), {}, None)
                self.assertEqual(bool(np.any(noisy != 0)), floor)

    def test_a_masked_band_is_held_at_the_mean_in_every_block(self):
        rng = np.random.default_rng(7)
        fea = rng.integers(-5000, 5000, (30, N.K)).astype(np.int32)
        kept = fea.copy()
        mean = np.arange(N.K, dtype=np.int64) * 10
        draws = np.random.default_rng(3)
        outs = [M.masked(fea, mean, draws) for _ in range(200)]
        self.assertTrue(60 < sum(o is not fea for o in outs) < 140, "about half the utterances")
        self.assertTrue(np.array_equal(fea, kept), "the utterance itself is left as it was")
        for out in (o for o in outs if o is not fea):
            held = np.all(out == mean[None, :], axis=0) & np.any(fea != mean[None, :], axis=0)
            cols = np.nonzero(held[:N.STATIC])[0]
            self.assertTrue(1 <= len(cols) <= M.MASK_WIDEST and np.all(np.diff(cols) == 1), cols)
            # the same band in the static, delta and acceleration values, nothing else
            self.assertEqual(list(np.nonzero(held)[0]), [c + b * N.STATIC for b in range(3) for c in cols])
            self.assertTrue(np.array_equal(out[:, ~held], fea[:, ~held]))

    def test_keyword_lines(self):
        lines = M.keyword_lines(1500).splitlines()
        self.assertEqual(len(lines), 4)
        lan = N.U + (N.SYLLABLES - 1) * N.STATES_PER_SYLLABLE
        for line, unit, short in zip(lines, (None, "0", "1", None), (0, 0, 0, 2)):
            states = line.split(",")[0].split()
            self.assertEqual(states.count("-1"), N.SYLLABLES)
            # 岚's onset weighed thrice, the rest of the phrase's states once, in order;
            # the breath line without 岚's last two
            self.assertEqual([states.count(str(lan + k)) for k in range(N.STATES_PER_SYLLABLE)],
                             [3, 3, 1, 1] + [1 if k < N.STATES_PER_SYLLABLE - short else 0 for k in (4, 5)])
            kw = [int(v) for v in states if int(v) >= N.U]
            self.assertEqual((len(kw), sorted(kw)), (M.LINE_KW - short, kw))
            self.assertIn('"CM":2000,', line)
            self.assertIn('"subCM":3 1500,', line)
            if unit:
                # sil holds a long pause in quiet, nse a shorter one in noise
                self.assertEqual(states.count(unit), {"0": 8, "1": 3}[unit])
        self.assertNotIn("subCM", M.keyword_lines())

    def test_a_false_alarm_only_lowers_the_offset(self):
        for score, need in ((2000, 1), (2100, 101), (1999, 1)):
            with self.subTest(score=score):
                self.assertEqual(M.lowering(score), need)

    def test_the_dev_point_passes_all_but_the_allowed_negatives(self):
        for highest, allowed, want in (([1500, 1900, 1700], 0, 1901), ([1500, 1900, 1700], 1, 1701),
                                       ([1500], 1, 2000), ([], 0, 2000)):
            with self.subTest(highest=highest, allowed=allowed):
                self.assertEqual(M.point_above(highest, allowed), want)

    def test_the_pause_states_take_the_keyword_offset(self):
        # every state a line holds scores alike, so one gate fits every line
        pri = M.keyword_offset(9000)
        held = {int(v) for line in M.keyword_lines().splitlines() for v in line.split(",")[0].split() if v != "-1"}
        self.assertEqual({pri[v] for v in held}, {9000})
        self.assertTrue(np.all(pri[2:N.U] == 0), "the speech filler units stay as they are")


class Lines(unittest.TestCase):
    cols = N.line_columns(M.ONSET_STATES, M.ONSET_REPEAT)

    def test_the_stage_holds_the_decoders_plain_line(self):
        plain = M.keyword_lines().splitlines()[0].split(",")[0].split()
        self.assertEqual(list(self.cols), [int(v) for v in plain if v != "-1"])

    def test_every_state_weighs_alike_however_few_frames_it_holds(self):
        # two states: one frame at log 0, nine at log -1; the frames' mean
        # would be -0.9, the decoder's -0.5
        cols = np.array([N.U, N.U + 1])
        logp = torch.full((10, N.OUT), -1.0)
        logp[0, N.U] = 0.0
        pos = np.array([0] + [1] * 9)
        cm = N.line_confidence(logp, cols, pos, np.zeros(10, dtype=np.int64), 1)
        self.assertAlmostEqual(float(cm[0]), -0.5)

    def test_samples_and_their_paths(self):
        st = [s * N.STATES_PER_SYLLABLE for s in range(N.SYLLABLES)] + [M.LINE_KW]
        near = utterance(60, [((0, 19), 0, 2, False), ((25, 59), 2, 1, True)], parts=[("kw", "你好", 0),
                                                                                    ("near", "小安", 2)])
        near["item"]["form"] = "near"
        paused = utterance(60, [((0, 19), 0, 2, False), ((30, 59), 2, 2, False)], kind="pos")
        alone = utterance(30, [((0, 29), 2, 2, False)], parts=[("kw", "小岚", 2)])
        alone["item"]["form"] = "alone"
        got = M.line_samples([near, paused, alone])
        # the name held by 小岚's states as a whole, not free; the pause left out
        self.assertEqual(got, [(0, (False, [(0, 19, st[0], st[2], False), (25, 59, st[2], st[4], False)])),
                               (1, (True, [(0, 19, st[0], st[2], False), (30, 59, st[2], st[4], False)]))])
        frames, pos = N.line_path(np.zeros((60, N.OUT)), got[0][1][1], self.cols)
        self.assertEqual(list(frames), list(range(20)) + list(range(25, 60)))
        self.assertEqual((pos[0], pos[-1]), (0, M.LINE_KW - 1))
        self.assertTrue(np.all(np.diff(pos) >= 0))
        # a piece too short for its states: no path
        self.assertIsNone(N.line_path(np.zeros((60, N.OUT)), [(0, 5, 0, M.LINE_KW, False)], self.cols))

    def test_the_stage_parts_a_near_miss_and_keeps_the_pruned_weights(self):
        torch.manual_seed(1)
        rng = np.random.default_rng(1)
        net = N.Net()
        net.prune_half()
        # positives and near misses apart by their inputs only
        feats = [rng.normal(k % 2, 1.0, (40, N.IN)).astype(np.float32) for k in range(16)]
        ranges = [(0, 14, 0, 12, False), (15, 39, 12, M.LINE_KW, False)]
        samples = [(k % 2 == 1, ranges) for k in range(16)]
        frames = (np.concatenate(feats), np.zeros(640, dtype=np.int64), np.ones(640, dtype=np.float32))
        gaps = []
        N.train_lines(net, samples, lambda k, rows: feats[k][rows], frames, self.cols, 3, 30, seed=1, batch=4,
                      lr=1e-2, log=lambda s: gaps.append(float(s.split()[-2])))
        self.assertGreater(gaps[-1], gaps[0])
        for layer, m in zip(net.layers(), net.masks):
            self.assertTrue(torch.all(layer.weight[m == 0] == 0))


class Teacher(unittest.TestCase):
    rng = np.random.default_rng(2)
    x = rng.normal(0, 1, (600, N.IN)).astype(np.float32)
    y = rng.integers(0, N.OUT, 600)
    w = rng.uniform(1, 12, 600).astype(np.float32)

    def trained(self, hidden, threads, kd=None):
        torch.manual_seed(3)
        net = N.Net(hidden)
        before = torch.get_num_threads()
        torch.set_num_threads(threads)
        try:
            if kd is None:
                N.train(net, self.x, self.y, self.w, epochs=2, seed=4, batch=64, log=lambda s: None)
            else:
                N.train_kd(net, self.x, self.y, self.w, kd, epochs=2, seed=4, alpha=1.0, temp=1.0, batch=64,
                           log=lambda s: None)
        finally:
            torch.set_num_threads(before)
        return [p.detach().clone() for p in net.parameters()]

    def test_the_label_share_alone_is_the_frames_training(self):
        soft = np.full((600, N.OUT), 1.0 / N.OUT, dtype=np.float32)
        for a, b in zip(self.trained(N.HIDDEN, 1), self.trained(N.HIDDEN, 1, soft)):
            self.assertTrue(torch.equal(a, b))

    def test_the_teacher_on_its_threads_gives_the_same_weights_twice(self):
        first, second = (self.trained(M.TEACHER_HIDDEN, M.TEACHER_THREADS) for _ in range(2))
        for a, b in zip(first, second):
            self.assertTrue(torch.equal(a, b))

    def test_soft_targets_are_the_teachers_posteriors(self):
        torch.manual_seed(5)
        teacher = N.Net(M.TEACHER_HIDDEN)
        soft = N.soft_targets(teacher, self.x, 2.0, batch=256)
        with torch.no_grad():
            want = torch.softmax(teacher(torch.from_numpy(self.x)) / 2.0, dim=1).numpy()
        np.testing.assert_allclose(soft, want, rtol=1e-5, atol=1e-7)


if __name__ == "__main__":
    unittest.main()
