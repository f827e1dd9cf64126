#!/usr/bin/env python3
"""Reference model of the instrument kernel, for its golden outputs.

Written from the kernel's algorithms alone and never linked into the product.
Every step is double arithmetic in the written order; f32() narrows to single
precision through the struct module. Only the elementary functions are shared
with the product: pow, exp, sin, cos and round come from the runtime's own math
(tnr_math_*) through ctypes on a shared library holding the runtime core (the
test build's velmora_kernel_refmath target, or the module itself), because the
output depends on them to the last bit.

Usage: velmora_model.py MATHLIB SCENARIOS [--write GOLDENS | --check GOLDENS]
With neither option it prints "name sha256" lines.
"""
import ctypes
import hashlib
import math
import struct
import sys

_F = struct.Struct('<f')


def f32(x):
    try:
        return _F.unpack(_F.pack(x))[0]
    except OverflowError:
        return math.inf if x > 0 else -math.inf


class Math:
    def __init__(self, path):
        lib = ctypes.CDLL(path)
        for name in ('pow', 'exp', 'sin', 'cos', 'round', 'min', 'max'):
            fn = getattr(lib, 'tnr_math_' + name)
            fn.restype = ctypes.c_double
            fn.argtypes = [ctypes.c_double] * (2 if name in ('pow', 'min', 'max') else 1)
            setattr(self, name, fn)


M = None  # the runtime's math, set by main()

TWO_PI = 6.283185307179586
PI = math.pi

MODE_COUNTS = [6, 6, 5, 5, 5, 5, 5, 5, 5, 4, 3]
SHAPE_FAMILY = [0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0]
REFERENCE = [330, 165, 440, 1760, 523, 1046, 165, 220, 65, 130, 440]
DAMPING = [1, 0.9, 1, 1, 1, 1, 0.8, 0.8, 0.7, 1, 1]
OMBAK = [3, 2.4, 5, 8, 7, 8.4, 0, 0, 0, 0, 0]
MODE_FREQ = [
    [330, 759, 1188, 1732.5, 2343, 3085.5], [165, 379.5, 594, 866.25, 1171.5, 1542.75],
    [440, 1284.8, 2534.4, 4052.4, 6111.6, 0], [1760, 5139.2, 10137.6, 16209.6, 24446.4, 0],
    [523, 1312.73, 2625.46, 4816.83, 7264.47, 0], [1046, 2625.46, 5250.92, 9633.66, 14528.94, 0],
    [165, 414.15, 828.3, 1519.65, 2291.85, 0], [220, 334.4, 512.6, 638, 875.6, 0],
    [65, 98.8, 151.45, 188.5, 258.7, 0], [130, 359, 702, 1164, 0, 0], [440, 1760, 3960, 0, 0, 0]]
MODE_DECAY = [
    [0.4, 0.3, 0.2, 0.15, 0.1, 0.08], [0.3, 0.25, 0.18, 0.12, 0.08, 0.06], [0.6, 0.4, 0.25, 0.15, 0.1, 0],
    [0.8, 0.6, 0.4, 0.25, 0.2, 0], [0.5, 0.35, 0.25, 0.15, 0.1, 0], [0.6, 0.4, 0.3, 0.2, 0.15, 0],
    [0.3, 0.2, 0.15, 0.1, 0.08, 0], [0.2, 0.15, 0.12, 0.09, 0.07, 0], [0.1, 0.08, 0.06, 0.05, 0.04, 0],
    [0.3, 0.2, 0.15, 0.1, 0, 0], [0.4, 0.2, 0.1, 0, 0, 0]]
MODE_AMP = [
    [0.8, 1, 0.6, 0.4, 0.3, 0.2], [0.9, 1, 0.5, 0.3, 0.2, 0.1], [1, 0.7, 0.5, 0.3, 0.2, 0],
    [1, 0.6, 0.4, 0.25, 0.15, 0], [1, 0.7, 0.5, 0.3, 0.2, 0], [1, 0.6, 0.4, 0.25, 0.15, 0],
    [1, 0.8, 0.6, 0.4, 0.3, 0], [1, 0.6, 0.4, 0.3, 0.2, 0], [1, 0.8, 0.6, 0.5, 0.3, 0],
    [1, 0.8, 0.6, 0.4, 0, 0], [1, 0.5, 0.2, 0, 0, 0]]
SLENDRO_STEPS = [0, 2.4, 4.8, 7.2, 9.6]
PELOG_STEPS = [0, 1.2, 2.67, 5.63, 6.86, 8.4, 9.69]
JUST = [1, 16 / 15, 9 / 8, 6 / 5, 5 / 4, 4 / 3, 45 / 32, 3 / 2, 8 / 5, 5 / 3, 9 / 5, 15 / 8]
SLENDRO_MAP = [0, -1, 1, -1, 2, -1, -1, 3, -1, 4, -1, -1]
PELOG_MAP = [0, 1, 2, -1, 3, 4, -1, 5, -1, 6, -1, -1]
DEFAULTS = [0, 1, 1, 0.5, 1, 3, 0.5, 0.1, 4, 0.25, 2, 440, 0.8, 0.5, 0.5, 1, 0, 0.8, 0, 0]
NAMES = ['instrument', 'decayScale', 'damping', 'stereoWidth', 'ombakAmount', 'ombakRate', 'hardness',
         'noise', 'ampDecay', 'ampRelease', 'tuningMode', 'baseFreq', 'masterLevel', 'strikePosition',
         'velTone', 'size']
LIMITS = [None, (0.1, 3), (0.05, 4), (0, 1), (0, 2), (0, 20), (0, 1), (0, 1), (0.05, 4), (0.02, 4), None,
          (220, 880), (0, 1), (0, 1), (0, 1), (0.5, 2)]


def clamp(v, lo, hi):
    return lo if v < lo else (hi if v > hi else v)


class Voice:
    def __init__(self):
        self.note = -1
        self.gate = self.releasing = self.velocity = self.level = self.age = self.endFrame = 0
        self.startStamp = self.modeCount = 0
        self.normGain = 1
        self.releaseFrames = self.releaseStep = self.exciterRemaining = self.exciterLength = 0
        self.noiseCoef = self.noiseState = 0
        self.rngState = 1
        self.voiceHardness = 0.5
        # per partner: [mode][partner]
        self.gain = [[0.0, 0.0] for _ in range(6)]
        self.cre = [[0.0, 0.0] for _ in range(6)]
        self.cim = [[0.0, 0.0] for _ in range(6)]
        self.sre = [[0.0, 0.0] for _ in range(6)]
        self.sim = [[0.0, 0.0] for _ in range(6)]


class Instance:
    def __init__(self, rate):
        self.sampleRate = f32(rate)
        self.fixedVelocity = 0
        self.performanceVelocity = 0.8
        self.fresh_bank()
        self.queue = []
        self.out = [0.0] * 256
        for i, d in enumerate(DEFAULTS):
            self.set_parameter(i, d)

    def fresh_bank(self):
        self.p = dict(ampDecay=4, ampRelease=0.25, baseFreq=440, damping=1, decayScale=1, hardness=0.5,
                      instrument=0, masterLevel=0.8, noise=0.1, noteMode=0, ombakAmount=1, ombakRate=3,
                      size=1, stereoWidth=0.5, strikePosition=0.5, tuningMode=2, tuningRoot=0, velTone=0.5)
        self.startCounter = 0
        self.voices = [Voice() for _ in range(8)]

    # Parameters
    def set_parameter(self, index, value):
        if not math.isfinite(value):
            return False
        v = f32(value)
        if index == 16:
            self.fixedVelocity = 1 if v >= 0.5 else 0
        elif index == 17:
            self.performanceVelocity = clamp(v, 0, 1)
        elif index == 18:
            self.p['noteMode'] = 1 if v >= 0.5 else 0
        elif index == 19:
            self.p['tuningRoot'] = M.round(v)
        elif index == 0:
            self.p['instrument'] = clamp(M.round(v), 0, 10)
        elif index == 10:
            self.p['tuningMode'] = clamp(M.round(v), 0, 4)
        else:
            lo, hi = LIMITS[index]
            self.p[NAMES[index]] = clamp(v, lo, hi)
        return True

    # Notes
    def frequency(self, n):
        p = self.p
        mode = 0 if p['noteMode'] >= 0.5 else p['tuningMode']
        pc = math.fmod(math.fmod(n, 12) + 12, 12)
        if mode in (2, 3):
            root = math.fmod(math.fmod(M.round(p['tuningRoot']), 12) + 12, 12)
            d = int(math.fmod(pc - root + 12, 12))
            step = (SLENDRO_MAP if mode == 2 else PELOG_MAP)[d]
            if step < 0:
                return 0
            s = (SLENDRO_STEPS if mode == 2 else PELOG_STEPS)[step]
            return M.pow(2, math.floor((n - (root + 60)) / 12)) * (M.pow(2, s / 12) * (p['baseFreq'] / M.pow(2, 0.75)))
        if mode == 1:
            j = int(math.fmod(math.fmod(n - 69, 12) + 12, 12))
            return (p['baseFreq'] * JUST[j]) * M.pow(2, math.floor((n - 69) / 12))
        return M.pow(2, (n - 69) / 12) * 440

    def release(self, vc, seconds):
        if vc.note < 0:
            return
        vc.releasing = 1
        vc.gate = 0
        n = math.floor(M.max(0.005, seconds) * self.sampleRate)
        if n < 1:
            n = 1
        vc.releaseFrames = n
        vc.releaseStep = f32(vc.level / n)
        if vc.age + n < vc.endFrame:
            vc.endFrame = vc.age + n

    def free(self, vc):
        vc.note = -1
        vc.gate = vc.releasing = vc.level = vc.releaseFrames = vc.exciterRemaining = vc.normGain = 0
        for q in range(6):
            for k in range(2):
                vc.sre[q][k] = vc.sim[q][k] = vc.gain[q][k] = 0.0

    def note_off(self, n):
        for vc in self.voices:
            if vc.note == n and vc.gate == 1:
                self.release(vc, self.p['ampRelease'])

    def note_on(self, n, value):
        p = self.p
        vel = f32(value) if self.fixedVelocity == 0 else self.performanceVelocity
        freq = self.frequency(n)
        if freq <= 0:
            return
        self.note_off(n)
        v = next((i for i, vc in enumerate(self.voices) if vc.note < 0), -1)
        if v < 0:
            v = 0
            for i in range(1, 8):
                if self.voices[i].startStamp < self.voices[v].startStamp:
                    v = i
            self.free(self.voices[v])
        vc = self.voices[v]
        velc = clamp(vel, 0, 1)
        r = int(p['instrument'])
        m = MODE_COUNTS[r]
        ref = REFERENCE[r]
        refRatio = M.pow(ref / freq, 0.2)
        beat = (p['ombakRate'] * p['ombakAmount']) / p['size'] if (p['ombakAmount'] > 0 and OMBAK[r] > 0) else 0
        decayFactor = (1 / p['size']) * (p['damping'] * (DAMPING[r] * (1 / p['decayScale'])))
        stretch = (1 - p['size']) * 0.06 + 1
        half = beat * 0.5
        rate0 = self.sampleRate if self.sampleRate > 0 else 48000
        total = 0
        for q in range(6):
            if q >= m:
                for k in range(2):
                    vc.gain[q][k] = vc.sre[q][k] = vc.sim[q][k] = 0.0
                continue
            kq = q + 1
            ratio = M.pow(MODE_FREQ[r][q] / ref, stretch)
            fm = freq * ratio
            sp = p['strikePosition']
            if SHAPE_FAMILY[r] == 0:
                x = (kq + 1) * PI * (sp - 0.5)
                shape = M.cos(x) if kq % 2 == 1 else M.sin(x)
            else:
                shape = M.cos(((kq + 1) * 0.5 - 0.5) * PI * sp) if kq % 2 == 1 else M.sin(kq * 0.5 * PI * sp)
            if q == 0 or p['velTone'] <= 0:
                tilt = 1
            else:
                tilt = M.pow(M.max(velc, 0.001), ((q / (m - 1)) if m > 1 else 0) * (p['velTone'] + p['velTone']))
            f0, f1 = (fm - half, half + fm) if beat > 0 else (fm, fm)
            rate = decayFactor * (refRatio * MODE_DECAY[r][q])
            radius = f32(M.exp((-0.0 if rate < 0 else -rate) / rate0))
            if radius > 0.99999994:
                radius = 0.99999994
            for k, fk in ((0, f0), (1, f1)):
                w = f32(fk * TWO_PI / rate0)
                vc.cre[q][k] = f32(radius * M.cos(w))
                vc.cim[q][k] = f32(radius * M.sin(w))
            a = f32(M.min(1000 / M.max(fm, 5e-324), 1) * MODE_AMP[r][q])
            g = f32(((1 - 0.02) * abs(shape) + 0.02) * a * tilt)
            if beat > 0 or p['stereoWidth'] <= 0:
                g0 = g1 = g
            else:
                pan = p['stereoWidth'] * 0.5 if q % 2 == 0 else -(p['stereoWidth'] * 0.5)
                g0 = f32((pan + 1) * g)
                g1 = f32((1 - pan) * g)
            vc.gain[q][0], vc.gain[q][1] = g0, g1
            for k in range(2):
                vc.sre[q][k] = vc.sim[q][k] = 0.0
            total = total + a
        vc.normGain = f32(0.95 / total) if total > 0.0001 else 0
        vc.modeCount = m
        vc.note = n
        vc.gate = 1
        vc.releasing = 0
        vc.velocity = velc
        vc.level = f32(0.22 * f32(velc * velc))
        vc.releaseFrames = vc.releaseStep = vc.age = 0
        self.startCounter += 1
        vc.startStamp = self.startCounter
        h = clamp(p['hardness'] + ((velc - 0.7) * p['velTone']) * 0.6, 0, 1)
        vc.voiceHardness = h
        length = math.floor((h * -0.01 + 0.012) * self.sampleRate)
        length = 8 if length < 8 else (1152 if length > 1152 else length)
        vc.exciterRemaining = vc.exciterLength = length
        vc.noiseState = 0
        vc.noiseCoef = f32(M.exp(((h * 11200 + 800) * -TWO_PI) / rate0))
        x = (n * 40503 + v * 2654435761) + self.startCounter * 2246822519
        seed = int(x) % 4294967296  # x is an exact integer below 2^53 here
        vc.rngState = seed if seed != 0 else 2463534242
        tail = 7 if p['ampDecay'] >= 2.5 else M.min(7, p['ampDecay'] + 0.05)
        vc.endFrame = math.floor(tail * self.sampleRate)

    # Rendering
    def render(self, start, count):
        p = self.p
        for i in range(start, start + count):
            mix0 = mix1 = 0.0
            for vc in self.voices:
                if vc.note < 0:
                    continue
                e = 0.0
                if vc.exciterRemaining > 0:
                    L = vc.exciterLength
                    k = L - vc.exciterRemaining
                    s = vc.rngState & 0xFFFFFFFF
                    s = (s ^ (s << 13)) & 0xFFFFFFFF
                    s = s ^ (s >> 17)
                    s = (s ^ (s << 5)) & 0xFFFFFFFF
                    vc.rngState = s
                    white = f32(s * 2.0 ** -31 - 1)
                    c = vc.noiseCoef
                    vc.noiseState = f32(f32(vc.noiseState * c) + f32((1 - c) * white))
                    ns = vc.noiseState
                    if L <= 0:
                        w = 0
                    else:
                        w = f32(0.5 - 0.5 * M.cos((k / L) * TWO_PI if k / L < 1 else TWO_PI))
                    e = f32((p['noise'] * 0.65 + 0.35) * f32(w * ns))
                    if k == 0:
                        e = f32((vc.voiceHardness * 0.65 + 0.35) + e)
                    vc.exciterRemaining -= 1
                left = right = 0.0
                for q in range(vc.modeCount):
                    for k in range(2):
                        re, im, cr, ci = vc.sre[q][k], vc.sim[q][k], vc.cre[q][k], vc.cim[q][k]
                        u = f32(e + re)
                        nre = f32(f32(cr * u) - f32(im * ci))
                        nim = f32(f32(im * cr) + f32(ci * u))
                        vc.sre[q][k], vc.sim[q][k] = nre, nim
                        if k == 0:
                            left = f32(left + f32(nim * vc.gain[q][k]))
                        else:
                            right = f32(right + f32(nim * vc.gain[q][k]))
                if vc.releaseFrames > 0:
                    level = f32(vc.level - vc.releaseStep)
                    if level <= 0:
                        level = 0
                    vc.level = level
                    vc.releaseFrames -= 1
                elif p['ampDecay'] < 2.5:
                    x = vc.age / (p['ampDecay'] * self.sampleRate)
                    if x >= 1:
                        level = 0
                    else:
                        env = M.exp(x * -6.9078) if x < 0.8 else M.exp(-5.5262400000000005)
                        lv = 0.22 * f32(vc.velocity * vc.velocity) * env
                        if x > 0.8:
                            lv = lv * ((x - 0.8) / -0.19999999999999996 + 1)
                        level = f32(lv)
                    vc.level = level
                else:
                    level = vc.level
                g = f32(level * vc.normGain)
                mix0 = f32(mix0 + f32(left * g))
                mix1 = f32(mix1 + f32(right * g))
                vc.age += 1
                if vc.age >= vc.endFrame or (vc.releaseFrames == 0 and vc.releasing == 1 and level <= 0):
                    self.free(vc)
            self.out[i] = f32(mix0 * p['masterLevel'])
            self.out[128 + i] = f32(mix1 * p['masterLevel'])

    def process(self, frames):
        cursor = 0
        q = self.queue
        for i, (f, kind, a, value) in enumerate(q):
            if f >= frames:
                break
            if cursor < f:
                self.render(cursor, f - cursor)
                cursor = f
            if i > 0 and q[i - 1][0] == f:
                continue
            j = i
            while j < len(q) and q[j][0] == f:
                j += 1
            group = q[i:j]
            for ev in group:
                if ev[1] == 1:
                    self.set_parameter(ev[2], ev[3])
            for ev in group:
                if ev[1] == 2:
                    self.note_on(ev[2], ev[3])
                elif ev[1] == 3:
                    self.note_off(ev[2])
        if cursor < frames:
            self.render(cursor, frames - cursor)
        self.queue = []

    def push(self, frame, kind, a, value):
        self.queue.append((frame, kind, a, f32(value)))


def scenarios(path):
    """Yields (name, rate, commands) with the @recipes-by-tuning block expanded."""
    current = None
    for raw in open(path):
        line = raw.split('#', 1)[0].strip()
        if not line:
            continue
        words = line.split()
        if words[0] == '@recipes-by-tuning':
            if current:
                yield current
                current = None
            for r in range(11):
                for t in range(5):
                    yield ('recipe-%d-tuning-%d' % (r, t), 48000.0,
                           [('param', 0, r, 0), ('param', 10, t, 0), ('on', 64, 0.8, 0), ('run', 8, 128)])
            continue
        if words[0] == 'scenario':
            if current:
                yield current
            current = (words[1], float(words[2]), [])
            continue
        if words[0] == 'param':
            current[2].append(('param', int(words[1]), float(words[2]), int(words[3])))
        elif words[0] == 'on':
            current[2].append(('on', int(words[1]), float(words[2]), int(words[3])))
        elif words[0] == 'off':
            current[2].append(('off', int(words[1]), int(words[2])))
        elif words[0] == 'run':
            current[2].append(('run', int(words[1]), int(words[2])))
        else:
            raise SystemExit('unknown line: ' + line)
    if current:
        yield current


def render_scenario(rate, commands):
    inst = Instance(rate)
    stream = bytearray()
    for c in commands:
        if c[0] == 'param':
            inst.push(c[3], 1, c[1], c[2])
        elif c[0] == 'on':
            inst.push(c[3], 2, c[1], c[2])
        elif c[0] == 'off':
            inst.push(c[2], 3, c[1], 0.0)
        else:
            for _ in range(c[1]):
                inst.process(c[2])
                frames = c[2]
                stream += struct.pack('<%df' % frames, *inst.out[:frames])
                stream += struct.pack('<%df' % frames, *inst.out[128:128 + frames])
    return hashlib.sha256(bytes(stream)).hexdigest()


def main(argv):
    global M
    if len(argv) < 3:
        raise SystemExit(__doc__)
    M = Math(argv[1])
    lines = ['%s %s' % (name, render_scenario(rate, cmds)) for name, rate, cmds in scenarios(argv[2])]
    text = '\n'.join(lines) + '\n'
    if len(argv) == 5 and argv[3] == '--write':
        open(argv[4], 'w').write(text)
    elif len(argv) == 5 and argv[3] == '--check':
        want = open(argv[4]).read()
        if want != text:
            have = dict(l.split() for l in lines)
            for l in want.split('\n'):
                if l and have.get(l.split()[0]) != l.split()[1]:
                    print('differs:', l.split()[0])
            return 1
        print('%d scenarios match' % len(lines))
    else:
        sys.stdout.write(text)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
