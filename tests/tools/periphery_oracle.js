// Writes node's results for the runtime's text-to-number conversions, its
// number methods and its string methods, for seeded random inputs. One case
// a line, fields separated by one space, texts as UTF-8 bytes in lowercase
// hexadecimal ("-" for the empty text), doubles as their 16-digit bit
// pattern:
//   num  <op> <input hex> <result bits>     op: N, PF, PI<radix>
//   fmt  <op> <x bits> <digits> <result hex> op: FIX, EXP, ENUS
//   str  <op> <args ...> <result>           see strCases below
// parseInt in radices that are not 10 or a power of two is compared with the
// chunked fused rule computed exactly here (BigInt), not with node's own
// parseInt. Lone surrogates never appear in string inputs. The committed
// files come from (arguments: which, seed, count):
//
//   node tests/tools/periphery_oracle.js num 14 800 > tests/runtime/core/data/periphery_num.txt
//   node tests/tools/periphery_oracle.js fmt 14 3000 > tests/runtime/core/data/periphery_fmt.txt
//   node tests/tools/periphery_oracle.js str 14 600 > tests/runtime/core/data/periphery_str.txt
'use strict';

const which = process.argv[2] ?? 'num';
const seed = BigInt(process.argv[3] ?? '1');
const count = Number(process.argv[4] ?? '2000');

const { next64, below } = require('./splitmix64').splitmix64(seed);
function pickOf(arr) { return arr[below(arr.length)]; }

const view = new DataView(new ArrayBuffer(8));
function fromBits(b) { view.setBigUint64(0, b); return view.getFloat64(0); }
function bits(x) { view.setFloat64(0, x); return view.getBigUint64(0).toString(16).padStart(16, '0'); }
function hex(s) { return s.length === 0 ? '-' : Buffer.from(s, 'utf8').toString('hex'); }

const spaces = [' ', '\t', '\n', '\v', '\f', '\r', '\u00a0', '\u1680', '\u2000', '\u200a', '\u2028',
  '\u2029', '\u202f', '\u205f', '\u3000', '\ufeff'];
const notSpaces = ['\u0085', '\u180e', '\u200b', 'x', '_'];
const digitChars = '0123456789abcdefghijklmnopqrstuvwxyz';

function digitString(radix, n) {
  let s = '';
  for (let i = 0; i < n; i++) {
    const d = digitChars[below(radix)];
    s += below(3) === 0 ? d.toUpperCase() : d;
  }
  return s;
}

function randomDouble() {
  switch (below(5)) {
    case 0: return fromBits(next64());
    case 1: return (below(2) ? -1 : 1) * below(1000000) / 10 ** below(8);
    case 2: return (below(2) ? -1 : 1) * Math.pow(10, below(60) - 30) * (below(1000) + 1);
    case 3: return (below(2) ? -1 : 1) * (Number(next64() >> 11n) / 2 ** 53) * 2 ** (below(200) - 100);
    default: return (below(2) ? -1 : 1) * below(2 ** 31) * 2 ** (below(80) - 40);
  }
}

function wrap(core) {
  let s = core;
  if (below(3) === 0) s = pickOf(spaces) + s;
  if (below(3) === 0) s = pickOf(spaces) + pickOf(spaces) + s;
  if (below(3) === 0) s += pickOf(spaces);
  if (below(8) === 0) s += pickOf(notSpaces);
  if (below(10) === 0) s = pickOf(notSpaces) + s;
  return s;
}

function numberText() {
  const sign = pickOf(['', '', '-', '+']);
  switch (below(10)) {
    case 0: return String(randomDouble());
    case 1: return sign + digitString(10, 1 + below(30));
    case 2: return sign + digitString(10, below(4)) + '.' + digitString(10, below(6)) +
      (below(2) ? pickOf(['e', 'E']) + pickOf(['', '+', '-']) + digitString(10, below(4)) : '');
    case 3: return pickOf(['0x', '0X', '0b', '0B', '0o', '0O']) + digitString(16, below(20));
    case 4: return sign + pickOf(['Infinity', 'infinity', 'Infinityx', 'Inf', 'NaN', '.', '', 'e5', '1e', '1 2']);
    case 5: return sign + digitString(10, 300 + below(700));
    case 6: return sign + randomDouble().toFixed(below(20));
    case 7: return sign + digitString(36, 1 + below(16));
    case 8: return sign + '0x' + digitString(16, 1 + below(300));
    default: return randomDouble().toExponential(below(20));
  }
}

// Digit values as parseInt reads them: up to the first byte without a value
// below the radix.
function digitRun(s, radix) {
  let out = '';
  for (const c of s) {
    const v = digitChars.indexOf(c.toLowerCase());
    if (v < 0 || v >= radix || c.length !== 1 || c.charCodeAt(0) > 127) break;
    out += c;
  }
  return out;
}

// fma(x, m, c) with one rounding: the exact integer, rounded to nearest by
// Number(BigInt).
function fusedDigits(digits, radix) {
  const R = BigInt(radix);
  let x = 0;
  let chunk = 0n;
  let mult = 1n;
  const fold = () => {
    if (x === Infinity) return;
    x = Number(BigInt(x) * mult + chunk);
  };
  for (const c of digits) {
    const d = BigInt(digitChars.indexOf(c.toLowerCase()));
    if (mult * R > 119304647n) {
      fold();
      chunk = d;
      mult = R;
    } else {
      chunk = chunk * R + d;
      mult *= R;
    }
  }
  fold();
  return x;
}

function isSpace(c) { return spaces.includes(c); }

// parseInt through the fused rule, for radices node would round differently.
function parseIntFused(s, radix) {
  let i = 0;
  const chars = [...s];
  while (i < chars.length && isSpace(chars[i])) i++;
  let sign = 1;
  if (chars[i] === '-' || chars[i] === '+') { if (chars[i] === '-') sign = -1; i++; }
  const run = digitRun(chars.slice(i).join(''), radix);
  if (run.length === 0) return NaN;
  const t = run.replace(/^0+/, '');
  if (t.length === 0) return sign * 0;
  return sign * fusedDigits(t, radix);
}

function emitNum() {
  const exactRadices = [2, 4, 8, 10, 16, 32];
  const fusedRadices = [3, 5, 6, 7, 9, 11, 12, 13, 15, 17, 20, 25, 31, 33, 35, 36];
  for (let n = 0; n < count; n++) {
    const t = wrap(numberText());
    console.log(`num N ${hex(t)} ${bits(Number(t))}`);
    console.log(`num PF ${hex(t)} ${bits(parseFloat(t))}`);
    const r = pickOf(exactRadices);
    console.log(`num PI${r} ${hex(t)} ${bits(parseInt(t, r))}`);
    const long = pickOf(['', '', '-']) + digitString(r, 1 + below(below(4) === 0 ? 1200 : 30));
    console.log(`num PI${r} ${hex(long)} ${bits(parseInt(long, r))}`);
    const fr = pickOf(fusedRadices);
    const ft = wrap(pickOf(['', '-', '+']) + digitString(fr, 1 + below(below(4) === 0 ? 400 : 40)));
    console.log(`num PI${fr} ${hex(ft)} ${bits(parseIntFused(ft, fr))}`);
  }
}

function emitFmt() {
  for (let n = 0; n < count; n++) {
    const x = randomDouble();
    const f = below(4) === 0 ? below(101) : below(21);
    console.log(`fmt FIX ${bits(x)} ${f} ${hex(x.toFixed(f))}`);
    console.log(`fmt EXP ${bits(x)} 0 ${hex(x.toExponential())}`);
    const y = below(2) ? x : (below(2) ? -1 : 1) * (below(100000) + 0.5) / 10 ** below(7);
    console.log(`fmt ENUS ${bits(y)} 0 ${hex(new Intl.NumberFormat('en-US').format(y))}`);
  }
}

const pieces = ['a', 'b', 'ab', ',', ' ', 'é', '€', '😀', 'x😀', '\u00a0', '\u3000', '%', '#', '/', '?', 'ab,',
  '\ufeff', 'Z', '0', 'ß', '中文', ':', '~', '*', "'", '(', '+'];
function randomText(maxPieces) {
  let s = '';
  const n = below(maxPieces + 1);
  for (let i = 0; i < n; i++) s += pickOf(pieces);
  return s;
}
function randomPos(s) {
  const L = s.length;
  return pickOf([below(L + 3), -below(L + 3), below(L + 1) + 0.5, NaN, Infinity, -Infinity, 0]);
}
function numArg(x) { return bits(x); }

function strCases() {
  const s = randomText(8);
  const sub = below(4) === 0 ? '' : randomText(2);
  const p = randomPos(s), q = randomPos(s);
  const out = [];
  out.push(`str charCodeAt ${hex(s)} ${numArg(p)} ${bits(s.charCodeAt(p))}`);
  // A lone surrogate half is stored as U+FFFD.
  out.push(`str charAt ${hex(s)} ${numArg(p)} ${hex(s.charAt(p).toWellFormed())}`);
  out.push(`str indexOf ${hex(s)} ${hex(sub)} ${numArg(p)} ${bits(s.indexOf(sub, p))}`);
  out.push(`str lastIndexOf ${hex(s)} ${hex(sub)} ${bits(s.lastIndexOf(sub))}`);
  out.push(`str slice ${hex(s)} ${numArg(p)} ${numArg(q)} ${hex(s.slice(p, q).toWellFormed())}`);
  out.push(`str substring ${hex(s)} ${numArg(p)} ${numArg(q)} ${hex(s.substring(p, q).toWellFormed())}`);
  out.push(`str trim ${hex(s)} ${hex(s.trim())}`);
  out.push(`str trimStart ${hex(s)} ${hex(s.trimStart())}`);
  out.push(`str trimEnd ${hex(s)} ${hex(s.trimEnd())}`);
  const fill = randomText(3);
  const target = below(s.length + 8);
  out.push(`str padStart ${hex(s)} ${hex(fill)} ${numArg(target)} ${hex(s.padStart(target, fill).toWellFormed())}`);
  out.push(`str padEnd ${hex(s)} ${hex(fill)} ${numArg(target)} ${hex(s.padEnd(target, fill).toWellFormed())}`);
  const sep = pickOf([',', ' ', 'a', '', '😀', 'ab']);
  const limit = pickOf([4294967295, 0, 1, 2, 3, below(10)]);
  const parts = s.split(sep, limit).map(x => hex(x.toWellFormed()));
  out.push(`str split ${hex(s)} ${hex(sep)} ${numArg(limit)} ${parts.length} ${parts.join(' ')}`.trimEnd());
  const rc = below(5);
  out.push(`str repeat ${hex(s)} ${numArg(rc)} ${hex(s.repeat(rc))}`);
  out.push(`str encodeURIComponent ${hex(s)} ${hex(encodeURIComponent(s))}`);
  out.push(`str encodeURI ${hex(s)} ${hex(encodeURI(s))}`);
  const enc = encodeURIComponent(s);
  let dec = enc;
  if (below(3) === 0 && enc.length > 0) {
    const k = below(enc.length);
    dec = enc.slice(0, k) + pickOf(['%', '%E0%80%80', '%ED%A0%80', '%C3%A9', '%zz', '%2', '%F4%90%80%80', '%C0%80',
      '%F0%9F%98%80', '%E2%82']) + enc.slice(k);
  }
  let res;
  try { res = hex(decodeURIComponent(dec)); } catch { res = 'null'; }
  out.push(`str decodeURIComponent ${hex(dec)} ${res}`);
  const units = [];
  for (let i = 0; i < below(6); i++)
    units.push(pickOf([0x41, 0xe9, 0x20ac, 0xd83d, 0xde00, 0x10041, 0xffff, 0, 0x7f, 0x80, 0x7ff, 0x800, 0xdbff, 0xdc00,
      -1, 65.7]));
  const fc = String.fromCharCode(...units).toWellFormed();
  out.push(`str fromCharCode ${units.length} ${units.map(numArg).join(' ')} ${hex(fc)}`.replace(/  +/g, ' '));
  return out;
}

function emitStr() {
  for (let n = 0; n < count; n++) for (const line of strCases()) console.log(line);
}

if (which === 'num') emitNum();
else if (which === 'fmt') emitFmt();
else emitStr();
