// Writes node's results for the host library's text codecs, string decoder,
// Buffer operations and file-system error messages, for seeded random inputs.
// One case a line, fields separated by one space, byte strings and texts in
// lowercase hexadecimal ("-" when empty), numbers as decimal text. A result
// is either "=<value>" or "!<code>!<message hex>" for an error.
//
//   dec  <bytes> <text>                                TextDecoder().decode
//   to   <enc> <bytes> <text>                          Buffer#toString(enc)
//   from <enc> <text> <bytes>                          Buffer.from(text, enc)
//   sd   <enc> <chunk,chunk,...> <out,out,...,end>     StringDecoder write* then end
//   rd   <type> <le> <bytes> <offset> <result>         read{U}Int{8,16,32}{LE,BE}, read{Float,Double}
//   wr   <type> <le> <len> <value> <offset> <result>   write...; result "=<bytes>/<return>"
//   rv   <signed> <le> <bytes> <offset> <width> <result>   read{U}Int{LE,BE}(offset, width)
//   wv   <signed> <le> <len> <value> <offset> <width> <result>
//   cmp  <source> <target> <count> <ts> <te> <ss> <se> <result>
//   idx  <haystack> <needle> <forward> <offset> <result>
//   fill <len> <kind> <value> <enc> <count> <offset> <end> <result>   kind: num, buf, str
//   copy <source> <tlen> <count> <ts> <ss> <se> <result "=<target>/<count>">
//   fs   <case> <result>                               see fsCases below
// Numbers in the fixed-width cases are random integers and doubles inside and
// outside each type's range. The committed file comes from (seed, count):
//
//   node tests/tools/host_lib_oracle.js 15 300 > tests/runtime/host/data/host_lib.txt
'use strict';

const { StringDecoder } = require('string_decoder');
const fs = require('fs');
const os = require('os');
const path = require('path');

const seed = BigInt(process.argv[2] ?? '1');
const count = Number(process.argv[3] ?? '300');

const { next64, below } = require('./splitmix64').splitmix64(seed);
function pickOf(arr) { return arr[below(arr.length)]; }

const hex = (b) => (b.length === 0 ? '-' : Buffer.from(b).toString('hex'));
const textHex = (s) => hex(Buffer.from(s, 'utf8'));
const out = [];
function result(fn) {
  try {
    return '=' + fn();
  } catch (e) {
    return '!' + (e.code ?? 'none') + '!' + textHex(e.message);
  }
}

const encodings = ['utf8', 'hex', 'base64', 'base64url', 'latin1', 'ascii', 'utf16le'];

function randomBytes(n) {
  const b = Buffer.alloc(n);
  for (let i = 0; i < n; i++) b[i] = below(256);
  return b;
}
// Bytes that are mostly UTF-8 text with some damage.
function textishBytes() {
  const pieces = ['a', 'Z', ' ', 'é', '€', '😀', '中', '\u0000', '\u007f', '\u0080'];
  let s = '';
  const n = below(8);
  for (let i = 0; i < n; i++) s += pickOf(pieces);
  const b = Buffer.from(s, 'utf8');
  if (b.length > 0 && below(3) === 0) b[below(b.length)] = below(256);
  return below(4) === 0 ? Buffer.concat([b, randomBytes(below(4))]) : b;
}
function randomText() {
  const pieces = ['a', 'Q', '0', '9', 'f', 'F', 'z', '=', '+', '/', '-', '_', ' ', 'é', '€', '😀', '中', '\n', 'ÿ', 'Ā'];
  let s = '';
  const n = below(12);
  for (let i = 0; i < n; i++) s += pickOf(pieces);
  return s;
}

// ---- Codecs --------------------------------------------------------------------

for (let i = 0; i < count; i++) {
  const b = below(2) ? textishBytes() : randomBytes(below(10));
  if (below(6) === 0) b.set([0xef, 0xbb, 0xbf].slice(0, Math.min(3, b.length)));
  out.push(`dec ${hex(b)} ${textHex(new TextDecoder().decode(b))}`);
}
for (let i = 0; i < count; i++) {
  const enc = encodings[i % encodings.length];
  const b = below(2) ? textishBytes() : randomBytes(below(10));
  out.push(`to ${enc} ${hex(b)} ${textHex(b.toString(enc))}`);
}
// node stops base64 decoding at "=" and treats characters outside the
// alphabets in ways of its own; the runtime skips them all, so only the
// alphabets and white space are compared here.
function base64Text() {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/-_ \n';
  let s = '';
  const n = below(14);
  for (let i = 0; i < n; i++) s += alphabet[below(alphabet.length)];
  return s;
}
for (let i = 0; i < count; i++) {
  const enc = encodings[i % encodings.length];
  const s = enc.startsWith('base64') ? base64Text() : randomText();
  out.push(`from ${enc} ${textHex(s)} ${hex(Buffer.from(s, enc))}`);
}
// The string decoder over valid text (and arbitrary bytes for the byte-wise
// encodings), split at random places. UTF-16 text is split at even places:
// node gives up a high surrogate that an odd split leaves in front of a
// held-back byte, where the runtime keeps both.
for (let i = 0; i < count; i++) {
  const enc = encodings[i % encodings.length];
  let bytes;
  if (enc === 'utf8') bytes = Buffer.from(randomText(), 'utf8');
  else if (enc === 'utf16le') bytes = Buffer.from(randomText(), 'utf16le');
  else bytes = randomBytes(below(12));
  const chunks = [];
  let at = 0;
  while (at < bytes.length) {
    const n = enc === 'utf16le' ? 2 * (1 + below(2)) : 1 + below(4);
    chunks.push(bytes.subarray(at, at + n));
    at += n;
  }
  if (below(3) === 0 && enc === 'utf16le' && bytes.length > 0) chunks.push(Buffer.from([0x3d]));  // a dangling odd byte
  const d = new StringDecoder(enc);
  const outs = chunks.map((c) => textHex(d.write(c)));
  outs.push(textHex(d.end()));
  out.push(`sd ${enc} ${chunks.length ? chunks.map(hex).join(',') : '-'} ${outs.join(',')}`);
}

// ---- Buffer numbers ------------------------------------------------------------

const readNames = ['readUInt8', 'readInt8', 'readUInt16', 'readInt16', 'readUInt32', 'readInt32', 'readFloat', 'readDouble'];
const writeNames = ['writeUInt8', 'writeInt8', 'writeUInt16', 'writeInt16', 'writeUInt32', 'writeInt32', 'writeFloat', 'writeDouble'];
const sizes = [1, 1, 2, 2, 4, 4, 4, 8];
const method = (base, t, le) => (sizes[t] === 1 ? base : base + (le ? 'LE' : 'BE'));
function randomOffset(len) {
  len = Math.max(len, 0);
  switch (below(6)) {
    case 0: return -1;
    case 1: return len + below(3);
    case 2: return below(len + 1) + 0.5;
    default: return below(len + 1);
  }
}
function randomValue(t) {
  const bits = sizes[t] * 8;
  switch (below(6)) {
    case 0: return -(2 ** (bits - 1)) - below(2);
    case 1: return 2 ** bits - below(2);
    case 2: return 2 ** (bits - 1) - below(2);
    case 3: return (below(2) ? -1 : 1) * below(1000) / 8;
    case 4: return NaN;
    default: return below(2 ** Math.min(bits, 30));
  }
}
const num = (x) => (Object.is(x, -0) ? '-0' : String(x));
for (let i = 0; i < count; i++) {
  const t = i % 8, le = below(2);
  const b = randomBytes(below(10));
  const off = randomOffset(b.length - sizes[t] + 1);
  out.push(`rd ${t} ${le} ${hex(b)} ${num(off)} ${result(() => num(b[method(readNames[t], t, le)](off)))}`);
}
for (let i = 0; i < count; i++) {
  const t = i % 8, le = below(2);
  const len = below(10);
  const b = Buffer.alloc(len);
  const v = randomValue(t);
  const off = randomOffset(len - sizes[t] + 1);
  out.push(`wr ${t} ${le} ${len} ${num(v)} ${num(off)} ${result(() => { const r = b[method(writeNames[t], t, le)](v, off); return hex(b) + '/' + r; })}`);
}
for (let i = 0; i < count; i++) {
  const signed = below(2), le = below(2);
  const width = below(10) === 0 ? pickOf([0, 7, 2.5]) : 1 + below(6);
  const b = randomBytes(below(9));
  const off = randomOffset(Math.max(0, b.length - Math.floor(width) + 1));
  const name = (signed ? 'readInt' : 'readUInt') + (le ? 'LE' : 'BE');
  out.push(`rv ${signed} ${le} ${hex(b)} ${num(off)} ${num(width)} ${result(() => num(b[name](off, width)))}`);
}
for (let i = 0; i < count; i++) {
  const signed = below(2), le = below(2);
  const width = below(10) === 0 ? pickOf([0, 7]) : 1 + below(6);
  const len = below(9);
  const b = Buffer.alloc(len);
  const bits = Math.max(1, Math.min(width, 6)) * 8;
  const v = pickOf([2 ** bits, 2 ** bits - 1, -(2 ** (bits - 1)), -(2 ** (bits - 1)) - 1, 2 ** (bits - 1), below(1000), -below(1000), NaN]);
  const off = randomOffset(Math.max(0, len - width + 1));
  const name = (signed ? 'writeInt' : 'writeUInt') + (le ? 'LE' : 'BE');
  out.push(`wv ${signed} ${le} ${len} ${num(v)} ${num(off)} ${num(width)} ${result(() => { const r = b[name](v, off, width); return hex(b) + '/' + r; })}`);
}

// ---- Compare, search, fill, copy -------------------------------------------------

const smallBytes = (n) => { const b = Buffer.alloc(n); for (let i = 0; i < n; i++) b[i] = below(3); return b; };
for (let i = 0; i < count; i++) {
  const s = smallBytes(below(6)), t = smallBytes(below(6));
  const c = below(5);
  const args = [0, 0, 0, 0].map((_, k) => below(8) - (k % 2 === 0 ? 1 : 0));
  out.push(`cmp ${hex(s)} ${hex(t)} ${c} ${args.join(' ')} ${result(() => s.compare(t, ...args.slice(0, c)))}`);
}
for (let i = 0; i < count; i++) {
  const h = smallBytes(below(12));
  const n = smallBytes(below(4));
  const fwd = below(2);
  const off = pickOf([0, 1, 2, -1, -3, -100, 100, h.length, below(12)]);
  out.push(`idx ${hex(h)} ${hex(n)} ${fwd} ${off} ${result(() => (fwd ? h.indexOf(n, off) : h.lastIndexOf(n, off)))}`);
}
for (let i = 0; i < count; i++) {
  const len = below(9);
  const kind = pickOf(['num', 'buf', 'str']);
  const enc = pickOf(encodings);
  let value, shown;
  if (kind === 'num') { value = pickOf([0, 255, 256, -1, 3.7, 65, NaN]); shown = num(value); }
  else if (kind === 'buf') { value = randomBytes(below(4)); shown = hex(value); }
  else { value = pickOf(['', 'ab', 'zz', 'é', '😀', 'QUJD', '0a1', 'x']); shown = textHex(value); }
  const c = below(3);
  const off = pickOf([0, 1, 2, -1, len, len + 2, 1.5]);
  const end = pickOf([len, len - 1, 0, 1, len + 1, -1]);
  const b = Buffer.alloc(len, 7);
  const args = [off, end].slice(0, c);
  out.push(`fill ${len} ${kind} ${shown} ${enc} ${c} ${off} ${end} ${result(() => {
    if (kind === 'str') {
      if (c === 0) b.fill(value, enc); else if (c === 1) b.fill(value, off, enc); else b.fill(value, off, end, enc);
    } else {
      b.fill(value, ...args);
    }
    return hex(b);
  })}`);
}
for (let i = 0; i < count; i++) {
  const s = randomBytes(below(8));
  const tlen = below(8);
  const c = below(4);
  const args = [pickOf([0, 1, 3, -1, tlen, 9]), pickOf([0, 1, 2, -1, s.length, s.length + 1]), pickOf([0, 2, 5, -1, s.length, 20])];
  const t = Buffer.alloc(tlen);
  out.push(`copy ${hex(s)} ${tlen} ${c} ${args.join(' ')} ${result(() => { const r = s.copy(t, ...args.slice(0, c)); return hex(t) + '/' + r; })}`);
}

// ---- File-system error messages ---------------------------------------------------
// Each case runs in a fresh empty directory (the test makes its own and runs
// the same steps there); paths are relative to it.
const fsCases = {
  read_missing: () => fs.readFileSync('missing.txt'),
  open_missing: () => fs.openSync('missing.txt', 'r'),
  open_bad_flags: () => fs.openSync('x.txt', 'rw'),
  open_wx_exists: () => { fs.writeFileSync('x.txt', 'a'); fs.openSync('x.txt', 'wx'); },
  mkdir_exists: () => { fs.mkdirSync('d'); fs.mkdirSync('d'); },
  mkdir_missing_parent: () => fs.mkdirSync('no/such'),
  rmdir_not_empty: () => { fs.mkdirSync('d'); fs.writeFileSync('d/f', ''); fs.rmdirSync('d'); },
  rmdir_missing: () => fs.rmdirSync('gone'),
  unlink_missing: () => fs.unlinkSync('gone'),
  rename_missing: () => fs.renameSync('gone', 'there'),
  copy_missing: () => fs.copyFileSync('gone', 'there'),
  stat_missing: () => fs.statSync('gone'),
  lstat_missing: () => fs.lstatSync('gone'),
  readdir_missing: () => fs.readdirSync('gone'),
  readdir_file: () => { fs.writeFileSync('f', ''); fs.readdirSync('f'); },
  access_missing: () => fs.accessSync('gone'),
  chmod_missing: () => fs.chmodSync('gone', 0o644),
  rm_missing: () => fs.rmSync('gone'),
  path_nul: () => fs.readFileSync('a\u0000b'),
  rename_nul: () => fs.renameSync('a', 'b\u0000'),
};
const home = process.cwd();
for (const [name, fn] of Object.entries(fsCases)) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-oracle-'));
  process.chdir(dir);
  const r = result(() => { fn(); return 'ok'; });
  process.chdir(home);
  fs.rmSync(dir, { recursive: true, force: true });
  out.push(`fs ${name} ${r}`);
}

process.stdout.write(out.join('\n') + '\n');
