"""Reference model of the fixed-point front end, integers only.

Written from the behaviour description, independently of the C++ code: plain
Python integers, with C's 32-bit wrap, arithmetic shifts and truncating
division spelled out where the C code relies on them.
"""
import gentables

_T = {name: vals for name, (_, vals) in gentables.tables().items()}
T_LN, T_SQRT, T_EXP, T_INT = _T["T_ln"], _T["T_sqrt"], _T["T_exp"], _T["T_int"]
T_LSA1, T_LSA2, WIN, HSM = _T["T_lsa1"], _T["T_lsa2"], _T["T_nrWindow"], _T["T_nrSmooth"]
COS, BITREV = _T["T_fftCos"], _T["T_bitRev7"]


def w32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


def w16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def u32(v):
    return v & 0xFFFFFFFF


def sat(v, lo, hi):
    return lo if v < lo else (hi if v > hi else v)


def sat16(v):
    return sat(v, -32768, 32767)


def sat32(v):
    return sat(v, -(1 << 31), (1 << 31) - 1)


def cdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def div1(a, b):
    return cdiv(a, b if b > 0 else 1)


def shl32(v, n):
    return w32(v << n)


# ---- arithmetic -------------------------------------------------------------

def mul_q15(v, c):
    return w32((((v & 0xFFFF) * c) >> 15) + 2 * (v >> 16) * c)


def norm(x):
    if x == 0:
        return 0
    if x == -1:
        return 31
    y = u32(x ^ (x >> 31))
    n = 0
    while y <= 0x3FFFFFFF:
        y <<= 1
        n += 1
    return n


def fix_ln(x, q):
    y = u32(u32(x) + 1)
    if y == 0:
        return w32((32 - q) * 2907270)
    s = 31 - (y.bit_length() - 1)
    i = ((y << s) >> 21) & 0x3FF
    return w32((31 - q - s) * 2907270 + 128 * T_LN[i])


def fix_sqrt(x):
    y = u32(x + 1)
    k = 0
    while y < 0x40000000 and k < 15:
        y = u32(y << 2)
        k += 1
    i = u32(y - 0x3FE00001) >> 22
    return (T_SQRT[i] << 15) >> k


def fix_exp(q, x):
    s = -x
    d = s >> q
    if d > 5:
        return 0
    if d < -5:
        return 1 << (30 - q)
    f = u32(s << (16 - q)) & 0xFFFF
    idx = f >> 8
    fv = T_EXP[idx]
    if q > 8:
        fv -= ((fv - T_EXP[idx + 1]) * (f & 0xFF)) >> 8
    ti = T_INT[5 - d]
    if d > 0:
        r = (fv * ti + 32767) >> 16
    else:
        r = fv * (ti >> 16) + ((fv * (ti & 0xFFFF)) >> 16)
    return r >> (16 - q)


def lsa_factor(v):
    if v > 5119:
        return 32787
    if v < 1024:
        return T_LSA1[max(v, 0)]
    return T_LSA2[(v - 1024) >> 3]


# ---- FFT --------------------------------------------------------------------

def _sin(i):
    return COS[(i - 64) & 255]


def _cfft128(re, im, first_shift, sign):
    for i in range(0, 128, 2):
        ar, ai, br, bi = re[i], im[i], re[i + 1], im[i + 1]
        vals = [ar + br, ai + bi, ar - br, ai - bi]
        if first_shift >= 0:
            vals = [v >> first_shift for v in vals]
        else:
            vals = [v << -first_shift for v in vals]
        re[i], im[i], re[i + 1], im[i + 1] = [w32(v) for v in vals]
    half = 2
    for stage in range(2, 8):
        halve = stage != 4
        step = 128 // half
        for base in range(0, 128, 2 * half):
            for j in range(half):
                c, s = COS[j * step], _sin(j * step)
                a, b = base + j, base + j + half
                br, bi = re[b], im[b]
                if sign < 0:
                    tr, ti = (br * c + bi * s) >> 15, (bi * c - br * s) >> 15
                else:
                    tr, ti = (br * c - bi * s) >> 15, (bi * c + br * s) >> 15
                xr, xi, yr, yi = re[a] + tr, im[a] + ti, re[a] - tr, im[a] - ti
                if halve:
                    xr, xi, yr, yi = (xr + 1) >> 1, (xi + 1) >> 1, (yr + 1) >> 1, (yi + 1) >> 1
                re[a], im[a], re[b], im[b] = w32(xr), w32(xi), w32(yr), w32(yi)
        half <<= 1


def rfft256(x):
    m = 0x8000
    for v in x:
        m |= u32(abs(v))
    nm = norm(w32(m))
    shift = 17 if nm < 2 else 18 - nm
    zr = [x[2 * BITREV[n]] for n in range(128)]
    zi = [x[2 * BITREV[n] + 1] for n in range(128)]
    _cfft128(zr, zi, shift, -1)
    re, im = [0] * 129, [0] * 129
    for k in range(129):
        ka, kb = k & 127, (128 - k) & 127
        ar, ai = zr[ka] + zr[kb], zi[ka] - zi[kb]
        br, bi = zr[ka] - zr[kb], zi[ka] + zi[kb]
        c, s = COS[k], _sin(k)
        re[k] = sat16((ar + ((c * bi - s * br) >> 15) + 1) >> 1)
        im[k] = sat16((ai + ((-c * br - s * bi) >> 15) + 1) >> 1)
    return 18 - (shift + 5), re, im


def irfft256(re, im):
    zr, zi = [0] * 128, [0] * 128
    m = 0
    for k in range(128):
        ar, ai = re[k] + re[128 - k], im[k] - im[128 - k]
        br, bi = re[k] - re[128 - k], im[k] + im[128 - k]
        c, s = COS[k], _sin(k)
        r = (ar - ((br * s + bi * c) >> 15) + 1) >> 1
        i = (ai + ((br * c - bi * s) >> 15) + 1) >> 1
        zr[BITREV[k]], zi[BITREV[k]] = r, i
        m |= u32(abs(r)) | u32(abs(i))
    sh = 0 if m == 0 else 17 - norm(w32(m))
    _cfft128(zr, zi, sh, 1)
    out = [0] * 256
    for n in range(128):
        out[2 * n], out[2 * n + 1] = sat16(zr[n]), sat16(zi[n])
    return sh - 2, out


# ---- noise reduction ----------------------------------------------------------

N = 129


def _gamma(p, lam):
    s = min(norm(p), 10)
    return sat(div1(shl32(p, s), lam >> (10 - s)), 0, 65535)


def _exp_neg(nu):
    return 0 if nu >= 32768 else fix_exp(10, w16(-nu))


def _presence(q, xi, nu):
    num = 32768 - q
    t = (q * (xi + 1024)) >> 10
    t = (t * _exp_neg(nu)) >> 10
    return div1(num << 15, num + t)


def _log10q15(v):
    return mul_q15(fix_ln(v, 10), 14231) >> 7


def _map_log(L):
    if L < -32767:
        return 33
    if L > -16385:
        return 32768
    return ((L * 32735 + 1072660480) >> 15) * 2 + 33


def _smooth3(x):
    out = [0] * N
    out[0] = cdiv(x[0], 2) + cdiv(x[1], 4)
    for k in range(1, N - 1):
        out[k] = cdiv(x[k - 1], 4) + cdiv(x[k], 2) + cdiv(x[k + 1], 4)
    out[N - 1] = cdiv(x[N - 1], 2) + cdiv(x[N - 2], 4)
    return out


class NoiseReducer:
    def __init__(self):
        self.reset()

    def reset(self):
        z = lambda: [0] * N
        self.frame = 0
        self.subwin = 0
        self.prev_mean = 0
        self.band = (4, 80)
        self.lam, self.lam_avg, self.powx = z(), z(), z()
        self.S, self.St, self.Smin, self.Smin_sw, self.Stmin, self.Stmin_sw = z(), z(), z(), z(), z(), z()
        self.hist_s = [[0] * 5 for _ in range(N)]
        self.hist_st = [[0] * 5 for _ in range(N)]
        self.gain = z()
        self.g2g = [1024] * N
        self.xi = z()
        self.xis = z()
        self.out = [0] * 256

    def _gains(self, re, im, e):
        sh = 40 - 2 * e
        P = []
        for k in range(N):
            pw = re[k] * re[k] + im[k] * im[k]
            P.append(sat32(pw >> min(sh, 62) if sh >= 0 else pw << min(-sh, 30)))
        first = self.frame == 0
        if first:
            self.lam = P[:]
        xi3, nu3 = [0] * N, [0] * N
        for k in range(N):
            g = _gamma(P[k], self.lam[k])
            xi = ((max(g - 1024, 0) * 3277) >> 15) + ((self.g2g[k] * 29491) >> 15)
            xi = max(xi, 16)
            xi3[k] = xi
            nu3[k] = (g * ((xi * 32768) // (xi + 1024))) >> 15
        Sf = _smooth3(P)
        for k in range(N):
            if first:
                self.S[k] = self.St[k] = Sf[k]
            else:
                self.S[k] = w32(mul_q15(self.S[k], 29491) + mul_q15(Sf[k], 3277))
        if self.frame <= 13:
            for k in range(N):
                v = self.S[k]
                self.Smin[k] = self.Smin_sw[k] = self.Stmin[k] = self.Stmin_sw[k] = self.St[k] = v
        else:
            for k in range(N):
                self.Smin[k] = min(self.Smin[k], self.S[k])
                self.Smin_sw[k] = min(self.Smin_sw[k], self.S[k])
                if mul_q15(P[k], 4291) < self.Smin[k] and mul_q15(self.S[k], 11820) < self.Smin[k]:
                    self.St[k] = w32(mul_q15(self.St[k], 29491) + mul_q15(P[k], 3277))
                self.Stmin[k] = min(self.Stmin[k], self.St[k])
                self.Stmin_sw[k] = min(self.Stmin_sw[k], self.St[k])
        for k in range(N):
            gmin = sat((div1(P[k] << 10, self.Stmin[k]) * 19740) >> 15, 0, 65535)
            zeta = sat((div1(self.S[k] << 10, self.Stmin[k]) * 19740) >> 15, 0, 65535)
            if zeta > 1709 or gmin > 3071:
                continue
            if gmin <= 1024:
                alpha = 27853
            else:
                alpha = 27853 + ((_presence((3072 - gmin) * 16, xi3[k], nu3[k]) * 4915) >> 15)
            self.lam_avg[k] = w32(mul_q15(self.lam_avg[k], alpha) + mul_q15(P[k], 32768 - alpha))
        if self.subwin >= 9:
            self.subwin = 0
            for k in range(N):
                if self.frame < 10:
                    self.hist_s[k] = [self.S[k]] * 5
                    self.hist_st[k] = [self.St[k]] * 5
                else:
                    self.hist_s[k] = self.hist_s[k][1:] + [self.Smin_sw[k]]
                    self.hist_st[k] = self.hist_st[k][1:] + [self.Stmin_sw[k]]
                    self.Smin[k] = min(self.hist_s[k])
                    self.Stmin[k] = min(self.hist_st[k])
                    self.Smin_sw[k] = self.S[k]
                    self.Stmin_sw[k] = self.St[k]
        else:
            self.subwin += 1
        for k in range(N):
            self.lam[k] = shl32(mul_q15(self.lam_avg[k], 50000), 2)
            self.xis[k] = ((xi3[k] * 9830) >> 15) + ((self.xis[k] * 22938) >> 15)
        xs = self.xis[:]
        loc = _smooth3(xs)
        Pl, Pg = [0] * N, [0] * N
        for k in range(N):
            g = 0
            for j in range(31):
                idx = k + j - 15
                if 0 <= idx < N:
                    g += (HSM[j] * xs[idx]) >> 15
            Pl[k] = _map_log(_log10q15(loc[k]))
            Pg[k] = _map_log(_log10q15(g))
        if (sum(Pl[2:127]) * 262) // 32768 <= 8191:
            for k in range(16, 114):
                Pl[k] = 33
        M = sum(xs) >> 7
        LM = _log10q15(M)
        if LM < -32767:
            Pf = 33
        elif M < self.prev_mean and LM < -16384:
            Pf = (((LM * 32735 + 1072660480) >> 14) & ~1) + 33
        else:
            Pf = 32768
        self.prev_mean = M
        snr = 0
        for k in range(self.band[0], self.band[1] + 1):
            q = 32768 - ((((Pl[k] * Pg[k]) >> 15) * Pf) >> 15)
            g = _gamma(P[k], self.lam[k])
            snr += g
            xi = ((self.g2g[k] * 29491) >> 15) + (6451 if g == 65535 else ((max(g - 1024, 0) * 3277) >> 15))
            xi = max(xi, 16)
            self.xi[k] = min(xi, 65535)
            nu = (g * xi) // (xi + 1024)
            ratio = (xi << 15) // (xi + 1024)
            if nu == 0:
                gh1 = 32768
            elif nu <= 5120:
                gh1 = (ratio * lsa_factor(nu)) >> 15
            else:
                gh1 = ratio
            p = sat(_presence(q, xi, nu), 1, 65535) if q < 29491 else 1
            self.powx[k] = w32(mul_q15(self.powx[k], 26214) + mul_q15(P[k], 6554))
            lmin = min(self.lam[max(k - 3, 0)], self.lam[k], self.lam[min(k + 3, N - 1)])
            r = sat(div1(max(lmin, 0) << 15, self.powx[k]), 0, 0xFFFFFFFF)
            gfloor = mul_q15(fix_sqrt(r), 46)
            ln_h1 = fix_ln(min(gh1, 0xFFFFFFFF), 15)
            ln_min = fix_ln(max(gfloor, 0), 15)
            total = ((p * ln_h1 + (32768 - p) * ln_min) >> 15) >> 12
            gv = fix_exp(10, sat16(total))
            self.gain[k] = 65535 if gv >= 65536 else gv
            g10 = gh1 >> 5
            g2 = min((g10 * g10) >> 10, 65535)
            self.g2g[k] = min((g2 * g) >> 10, 65535)
        return cdiv(snr, 77)

    def process(self, samples):
        """One window of 256 samples -> (status, plain, scaled, mean SNR)."""
        if samples is None:
            return 3, 0, 0, 0
        if len(samples) != 256:
            return 3, 0, 0, 0
        x = [samples[n] * WIN[n if n < 128 else 255 - n] for n in range(256)]
        a, re, im = rfft256(x)
        snr = self._gains(re, im, 18 - a)
        lo, hi = self.band
        gre = [0] * 129
        gim = [0] * 129
        for k in range(lo, hi + 1):
            gre[k] = sat16((re[k] * self.gain[k]) >> 10)
            gim[k] = sat16((im[k] * self.gain[k]) >> 10)
        i, y = irfft256(gre, gim)
        sh = a - i + 12
        out = []
        for n in range(256):
            p = y[n] * WIN[n if n < 128 else 255 - n]
            v = p >> min(sh, 62) if sh >= 0 else p * (1 << min(-sh, 30))
            out.append(sat(v, -32760, 32760))
        self.out = out
        plain = scaled = 0
        for n in range(16, 160):
            yv = out[n]
            plain = sat32(plain + yv * yv)
            h = yv >> 2
            scaled = sat32(scaled + ((h * h + 8) >> 4))
        self.frame += 1
        return 0, plain, scaled, snr


# ---- energy VAD -------------------------------------------------------------

class Tracker:
    def __init__(self):
        self.early = 0
        self.loud = 0
        self.reset()

    def reset(self):
        self.pending = 0
        self.saved_begin = self.saved_end = 0
        self.begin = self.end = 0
        self.phase = 0
        self.rise = self.begin_mark = self.fall = self.ret = 0
        self.ready = 0
        self.T = [0, 0, 0, 0]
        self.code = 0
        self.state = self.prev_state = 1
        self.strong = 0
        self.state_frames = 0
        self.backoff = 20 if self.early else 30
        self.scale = 4
        self.stats = (0, 0, 0, 0, 0)


def _ring_entry(L):
    return ((((L + 16384) >> 15) * 142310) + 1024) >> 11


class EnergyVAD:
    CAP = 500

    def __init__(self):
        self.ring = [0] * self.CAP
        self.nr = NoiseReducer()
        self.tA, self.tB = Tracker(), Tracker()
        self.variant = 0
        self.start_timeout, self.end_silence, self.measure, self.max_speech, self.stored = 20000, 1200, 2, 20000, 30
        self.reset()

    def tracker(self):
        return self.tB if self.variant == 1 else self.tA

    def reset(self):
        self.s = self.n = self.p = 0
        self.anchor, self.restart = 0, 1
        self.floor = self.selector = self.overflow = self.sum_e = self.sum_q = 0
        self.rbegin = self.rend = self.begin_pending = self.end_pending = 0
        self.silence = self.end_state = self.end_count = 0
        self.begin_mode = 1
        self.begin_count = cdiv(self.start_timeout, 10)
        if self.variant != 1:
            self.variant = 0
        self.processed = self.before = self.speech = self.in_speech = self.status = 0
        self.w1 = self.w2 = self.z = 0
        self.first_e = [0] * 50
        self.first_q = [0] * 50
        self.nr.reset()
        self.tracker().reset()

    # energies
    def _level(self, E, Q):
        if self.selector == -8:
            return _ring_entry(fix_ln(w32(Q + self.floor), -8))
        return _ring_entry(fix_ln(w32(E + self.floor), 0))

    def _energies(self, x):
        if self.measure == 0:
            e = q = 0
            for s in x[:160]:
                e = sat32(e + s * s)
                h = s >> 2
                q = sat32(q + ((h * h + 8) >> 4))
            return e, q, 0
        if self.measure == 1:
            e = q = 0
            w1, w2, z = self.w1, self.w2, self.z
            for s in x[:160]:
                w = w32(w32(mul_q15(s, 16866) - shl32(mul_q15(w1, -31200), 1)) - mul_q15(w2, 30097))
                y1 = w32(w32(w + shl32(mul_q15(w1, -32743), 1)) + w2)
                y2 = w32(shl32(mul_q15(y1, 14116), 2) - mul_q15(z, -14015))
                d = w32(y2 - z)
                h = d >> 2
                e = sat32(e + d * d)
                q = sat32(q + ((h * h + 8) >> 4))
                w2, w1, z = w1, w, y2
            self.w1, self.w2, self.z = w1, w2, z
            return e, q, 0
        _, e, q, snr = self.nr.process(x)
        return e, q, snr

    def _learn_floor(self):
        if self.overflow:
            self.selector = -8
            S = self.sum_q
            self.floor = 2400 if S >= 7203000 else (cdiv(S, 3000) if S > 2999 else 1)
        else:
            self.selector = 0
            S = self.sum_e
            if S >= 7203000:
                self.floor = 614400
            elif S > 2999:
                self.floor = cdiv(S, 3000) * 256
            else:
                f = cdiv(cdiv(S, 50) * 256, 60)
                self.floor = f if f > 59 else 1
        for i in range(50):
            self.ring[i % self.CAP] = self._level(self.first_e[i], self.first_q[i])

    def E(self, i):
        return self.ring[i % self.CAP]

    # thresholds
    def _thresholds(self, t, start, length, variant):
        xs = [self.E(start + i) for i in range(length)]
        m = cdiv(sum(xs), length)
        mad = sum(abs(x - m) for x in xs)
        v = cdiv(sum(((x - m) >> 3) ** 2 >> 4 for x in xs), length)
        c = fix_sqrt(min(v, 0xFFFFFFFF))
        lo, hi, dist = m - 205, m + 205, 0
        for _ in range(11):
            low = [x for x in xs if abs(x - lo) < abs(x - hi)]
            high = [x for x in xs if not abs(x - lo) < abs(x - hi)]
            dist = sum(abs(x - lo) for x in low) + sum(abs(x - hi) for x in high)
            nlo = cdiv(sum(low), len(low)) if low else m
            nhi = cdiv(sum(high), len(high)) if high else m
            same = nlo == lo and nhi == hi
            lo, hi = nlo, nhi
            if same:
                break
        g = (1 << 30) // (length * (c >> 5))
        nmad, ndist = (g * mad) >> 15, (g * dist) >> 15
        diff = hi - lo
        d = t.scale
        o = lambda x: cdiv(x, 4) >> 11
        if ndist + 818 >= nmad and diff <= 14335:
            T = [m + d * 1024, m + d * 2560, m + d * 1536, m + d * 4096] if variant == 0 else \
                [m, m + d * 1024, m + d * 2560, 0]
        elif nmad > ndist + 819 and diff > 24576:
            T = [lo + o(diff * d * 205), lo + o(diff * d * 614), lo + o(diff * d * 410), lo + o(diff * d * 1229)] \
                if variant == 0 else [lo, lo + o(diff * d * 205), lo + o(diff * d * 614), 0]
        else:
            base = lo if m > lo + ((diff * 410) >> 11) else m
            T = [base + d * 512, base + d * 2048, base + d * 1024, base + d * 4096] if variant == 0 else \
                [base, base + d * 512, base + d * 2048, 0]
        t.T = [sat32(x) for x in T]
        t.stats = (m, lo, hi, sat32(nmad), sat32(ndist))
        t.ready = 1

    # confirmations and watches
    def _confirm_begin(self, t, a):
        b = max(a - t.backoff, self.s)
        self.rbegin = 1 if b == 0 else b
        self.begin_pending = 1
        if self.begin_mode == 1:
            self.begin_mode = 0
        self.silence = self.end_state = self.end_count = 0
        self.rend = min(self.s + 30, self.n)
        t.phase = 1

    def _confirm_end(self, t, p, variant):
        s, n = self.s, self.n
        lim = min(n, s + 30)
        self.rend = max(self.rend, lim)
        self.silence = 1 if n - s == -1 else n - s + 1
        self.end_pending = 1
        t.phase = 2
        t.code, t.state, t.prev_state, t.strong = 0, 1, 1, 0
        if variant == 0:
            self.p = self.s = lim
        else:
            self.s = self.restart = p + 1

    def _silence_watch(self, t, p, variant):
        if t.phase == 1:
            if p - self.s >= 10 and self.end_state == 0:
                self.end_state, self.end_count = 1, self.s - p + 40
            if p - self.s >= 40:
                t.pending = 0
                self._confirm_end(t, p, variant)
                return True
            return False
        if p - t.saved_end >= 40:
            t.pending = 0
        if t.pending:
            self.s = max(t.saved_begin - t.backoff, self.s)
        else:
            self.s = max(p - t.backoff, self.s)
        return False

    def _speech_watch(self, t, p):
        if t.phase == 1:
            self.s = self.rend = p
            if self.end_state in (1, 2):
                self.end_state = self.end_count = 0
            return
        c = t.saved_begin if t.pending else t.begin
        if p - c >= 20 and t.strong:
            t.pending = 0
            self._confirm_begin(t, c)
            self.s = self.rend = p
        elif t.pending and (t.saved_begin < self.s or p - t.saved_end >= 40):
            t.pending = 0

    def _fall_waiting(self, t, p):
        b, a = t.begin, t.end
        if a - b <= 9:
            self.s = max(p - t.backoff, self.s)
            if t.pending:
                t.begin = t.saved_begin
        elif a - b >= 20 and t.strong:
            t.pending = 0
            self._confirm_begin(t, b)
            self.s = self.rend = p
        else:
            t.pending, t.saved_begin, t.saved_end = 1, b, a
        if t.pending and (t.begin < self.s or p - t.saved_end >= 40):
            t.pending = 0

    def _tracker_a(self):
        t = self.tA
        while self.p < self.n:
            p = self.p
            E = self.E(p)
            if not t.ready:
                if self.n - self.s < 50:
                    return
                self._thresholds(t, self.s, 50, 0)
            else:
                t.loud = t.loud + 1 if E >= t.T[3] else 0
                if t.loud >= 150:
                    self._thresholds(t, p - 149, 150, 0)
                    t.loud = 0
            T1, T2, T3, T4 = t.T
            if E >= T4:
                t.strong = 1
            st = t.state
            if st == 2:
                code, nxt = (23, 3) if E >= T2 else ((21, 1) if E < T1 else (22, 2))
            elif st == 3:
                code, nxt = (34, 4) if E < T2 else (33, 3)
                if code == 33:
                    t.state_frames = 0
            elif st == 4:
                code, nxt = (43, 3) if E >= T2 else ((41, 1) if E < T3 else (44, 4))
                if code == 43:
                    t.state_frames = 0
            else:
                code, nxt = (11, 1) if E < T1 else (12, 2)
            if nxt in (1, 2):
                t.state_frames += 1
            t.prev_state, t.state, t.code = t.state, nxt, code
            ended = False
            if code == 12:
                t.rise = p
                ended = self._silence_watch(t, p, 0)
            elif code in (11, 21, 22):
                ended = self._silence_watch(t, p, 0)
            elif code == 23:
                t.begin_mark = p
                t.begin = t.rise if p - t.rise < 3 else p
            elif code == 33:
                self._speech_watch(t, p)
            elif code == 34:
                t.fall = p
            elif code == 41:
                t.ret = p
                t.end = p if p - t.fall < 11 else t.fall
                if t.phase == 1:
                    self.s = self.rend = t.ret + 1 if t.ret - t.fall < 3 else t.fall + 1
                else:
                    self._fall_waiting(t, p)
            if not ended:
                self.p = p + 1

    def _run(self, start, end, thr, need):
        run = 0
        for i in range(max(start, 0), end + 1):
            run = run + 1 if self.E(i) >= thr else 0
            if run == need:
                return i - need + 1
        return -1

    def _tracker_b(self):
        t = self.tB
        while self.p < self.n:
            p = self.p
            if not t.ready:
                if self.n < 50:
                    return
                self._thresholds(t, 0, 50, 1)
            E = self.E(p)
            Tlow, Thigh = t.T[1], t.T[2]
            if E >= Thigh:
                t.strong = 1
            st = t.state
            grow = False
            if st == 2:
                grow = True
                if p - self.anchor <= 19:
                    code, nxt = 22, 2
                else:
                    r = self._run(self.anchor, self.anchor + 19, Thigh, 4)
                    if r >= 0:
                        self.anchor, code, nxt = r - 1, 23, 3
                    else:
                        code, nxt = 21, 1
            elif st == 3:
                if E < Tlow:
                    code, nxt = 34, 4
                    self.anchor = p + 1
                else:
                    code, nxt = 33, 3
                t.state_frames = 0
            elif st == 4:
                grow = True
                anchor0 = self.anchor
                if p - self.anchor + 1 > 40:
                    self.anchor = p - 39
                r = self._run(self.anchor, p, Thigh, 3)
                if r >= 0:
                    self.anchor, code, nxt = r - 1, 43, 3
                elif p - anchor0 + 1 > 41:
                    code, nxt = 41, 1
                else:
                    code, nxt = 44, 4
            else:
                if p - self.restart < 20:
                    code, nxt = 11, 1
                else:
                    grow = True
                    r = self._run(p - 20, p - 1, Tlow, 5)
                    if r >= 0:
                        self.anchor, code, nxt = r - 1, 12, 2
                    else:
                        code, nxt = 11, 1
            if grow:
                t.state_frames += 1
            t.prev_state, t.state, t.code = t.state, nxt, code
            if code == 12:
                t.rise = t.begin = self.anchor
            elif code == 23:
                t.begin_mark = self.anchor
            elif code == 33:
                self._speech_watch(t, p)
            elif code == 34:
                t.fall = t.end = p
                if t.phase == 1:
                    self.s = self.rend = p + 1
                else:
                    self._fall_waiting(t, p)
            elif code == 44:
                self._silence_watch(t, p, 1)
            self.p = p + 1

    def process(self, frame_bytes):
        """One window (bytes) -> (status, begin, end, snr)."""
        if len(frame_bytes) < 512:
            return 1, None, None, None
        if self.before > cdiv(self.start_timeout, 10):
            self.status = 10
        x = [w16(frame_bytes[2 * i] | (frame_bytes[2 * i + 1] << 8)) for i in range(256)]
        mean = cdiv(sum(x) + 128, 256)
        x = [w16(v - mean) for v in x]
        E, Q, snr = self._energies(x)
        n = self.n
        if n >= 50:
            self.ring[n % self.CAP] = self._level(E, Q)
        else:
            self.first_e[n], self.first_q[n] = E, Q
            self.sum_e = w32(self.sum_e + E)
            self.sum_q = w32(self.sum_q + Q)
            if self.sum_e < 0:
                self.overflow = 1
            if n == 49:
                self._learn_floor()
        self.n = n + 1
        if self.silence != 0:
            self.silence += 1
        if self.begin_mode == 1:
            self.begin_count -= 1
            if self.begin_count == 0:
                self.begin_mode = 2
        if self.end_state == 1:
            self.end_count -= 1
            if self.end_count == 0:
                self.end_state, self.end_count = 2, cdiv(self.end_silence, 10) - 40
        elif self.end_state == 2:
            self.end_count -= 1
            if self.end_count == 0:
                self.end_state = 3
        if self.status != 0:
            return self.status, None, None, snr
        if self.variant == 1:
            self._tracker_b()
        else:
            self._tracker_a()
        self.processed += 1
        res = lambda st: (st, self.rbegin, self.rend, snr)
        h = self.silence
        if h > cdiv(self.end_silence, 10):
            self.end_state, self.end_count, self.status = 3, 0, 8
            if self.begin_pending:
                self.begin_pending = self.end_pending = 0
                self.in_speech = 1
                return res(9)
            return res(8)
        if h > 40:
            if self.begin_pending:
                self.begin_pending = self.end_pending = 0
                self.speech, self.in_speech = 0, 1
                return res(7)
            if self.end_pending:
                self.end_pending = 0
                self.end_state, self.end_count = 2, cdiv(self.end_silence, 10) - h
                self.speech = 0
                return res(6)
        elif self.begin_pending:
            self.begin_pending = 0
            self.speech, self.in_speech = 0, 1
            return res(5)
        if self.in_speech:
            self.speech += 1
        else:
            self.before += 1
        if self.speech > cdiv(self.max_speech, 10):
            self.status = 12
            return res(12)
        return res(self.status)

    def flush(self):
        t = self.tracker()
        if t.phase == 1:
            self._confirm_end(t, self.p, self.variant)
        if self.silence < 2:
            return 0, self.rbegin, self.rend
        if self.begin_pending:
            self.begin_pending = 0
            self.status = 8
            return 9, self.rbegin, self.rend
        return 8, self.rbegin, self.rend


# ---- front end ----------------------------------------------------------------

RING = 32000


class FrontEnd:
    def __init__(self, rate):
        if rate not in (16000, 8000):
            raise ValueError("rate")
        self.rate, self.hop = rate, 160 if rate == 16000 else 80
        self.vad = EnergyVAD()
        self.ring = [0] * RING
        self.vad.tracker().early = -1
        self.sws = -1
        self.reset()

    def reset(self):
        self.write = self.fread = self.oread = 0
        self.frames = 0
        self.out_frame = self.begin = self.end = -1
        self.end_reached = 0
        self.pending = None
        self.status = 0
        self.vad.reset()

    def _used(self):
        u = self.write - self.fread
        return u + RING if u < 0 else u

    def append(self, data):
        if not data:
            return 1
        if self.status in (5, 6):
            self.status = 0
        if self.status == 9:
            self.status = 8
            return 8
        if self.status:
            return self.status
        if self.pending is not None:
            self.ring[self.write] = w16(self.pending | (data[0] << 8))
            self.pending = None
            self.write = (self.write + 1) % RING
            if self.write == self.fread:
                self.status = 4
                return 4
            data = data[1:]
        if len(data) & 1:
            self.pending = data[-1]
        d = len(data) // 2
        if self._used() + d > RING - 1:
            self.status = 4
            return 4
        for i in range(d):
            self.ring[self.write] = w16(data[2 * i] | (data[2 * i + 1] << 8))
            self.write = (self.write + 1) % RING
        return self.status

    def set_param(self, pid, value):
        v = self.vad
        if pid == 0:
            v.start_timeout = value
        elif pid == 1:
            v.end_silence = value
        elif pid == 2:
            v.measure = value
        elif pid == 3:
            v.max_speech = value
        elif pid == 4:
            v.tracker().early = -1 if value else 0
        elif pid == 5:
            v.tracker().scale = sat(value, 1, 10)
        elif pid == 6:
            v.variant = value
        elif pid == 7:
            v.stored = value
        elif pid == 8:
            self.sws = value
        else:
            return 14
        return 0

    def _next_frame(self):
        if self._used() < 256:
            return None
        r = self.fread
        out = bytearray()
        for i in range(256):
            s = self.ring[(r + i) % RING] & 0xFFFF
            out += bytes((s & 0xFF, s >> 8))
        self.fread = (self.fread + self.hop) % RING
        return bytes(out)

    def _raise(self, e):
        if self.end < e:
            self.end = e

    def get_speech(self, trace=None):
        """-> (status, output samples or None, info dict)."""
        info = {"short": 0, "end_state": 0, "tail": 0, "begin_mode": 0, "wait": 0}
        if self.status == 9:
            self.status = 8
            return 8, None, info
        if self.status in (5, 6):
            self.status = 0
        if self.status:
            return self.status, None, info
        vad = self.vad
        trk = vad.tracker()
        tail = 1
        while True:
            fr = self._next_frame()
            if fr is None:
                break
            r, b, e, snr = vad.process(fr)
            b = 0 if b is None else b
            e = 0 if e is None else e
            if trace is not None:
                trace.append((self.frames, r, vad.ring[(vad.n - 1) % vad.CAP] if vad.n > 50 else 0,
                              vad.rbegin, vad.rend, trk.T[:], snr))
            info["begin_mode"] = vad.begin_mode
            info["wait"] = cdiv(vad.start_timeout, 10) if vad.begin_mode == 0 else (
                vad.begin_count if vad.begin_mode == 1 else 0)
            info["end_state"] = vad.end_state
            if vad.end_state == 0:
                info["tail"] = cdiv(vad.end_silence, 10)
            elif vad.end_state == 1:
                info["tail"] = cdiv(vad.end_silence, 10) + vad.end_count - 40
                if vad.end_count <= 9:
                    tail = 0
            elif vad.end_state == 2:
                info["tail"] = vad.end_count
                tail = 0
            else:
                info["tail"] = 0
                tail = 0
            f = self.frames
            follow = tail or self.sws
            if trk.early and f > 0:
                if self.begin < 0:
                    self.begin, self.status, b = 0, 5, 0
                if follow:
                    e = f
                self._raise(e)
                if r == 10:
                    r = 8
            stop = False
            if r in (6, 7):
                self.status = 6
                if e > 0 and follow:
                    e = f
                self._raise(e)
            elif r in (8, 9):
                if self.begin < 0:
                    self.begin, self.status = b, 9
                else:
                    self.status = 8
                self._raise(e)
                self.end_reached, stop = 1, True
            elif r == 5:
                if self.begin < 0:
                    self.begin = b
                if e > 0 and follow:
                    e = f
                self._raise(e)
                self.status = 5
            elif r == 10:
                self.status = 10
            elif r == 12:
                self.status = 8
                if self.begin < 0:
                    self.begin = b
                self._raise(e)
                self.end_reached, stop = 1, True
            else:
                if e > 0 and follow:
                    e = f
                self._raise(e)
            self.frames = f + 1
            if stop:
                break
        if self.begin >= 0:
            info["short"] = 1 if trk.state_frames <= 9 else 0
        if self.end_reached:
            fr, b, e = vad.flush()
            if fr in (8, 9):
                if self.begin < 0:
                    self.begin, self.status = b, 9
                else:
                    self.status = 8
                self._raise(e)
        E = self.end
        if self.begin < 0 or self.out_frame >= E:
            return (self.status or 11), None, info
        if self.out_frame < 0:
            self.out_frame = self.begin
            self.oread = (self.begin * self.hop) % RING
            if self.out_frame >= E:
                return (self.status or 11), None, info
        span = self.hop * (E - self.out_frame)
        if span * 2 > 64000:
            return 12, None, info
        out = [self.ring[(self.oread + i) % RING] for i in range(span)]
        self.oread = (self.oread + span) % RING
        self.out_frame = E
        return self.status, out, info
