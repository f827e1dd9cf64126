// Writes the script language's own answers for typed-array conversions,
// DataView reads and writes, array slice and splice ranges, number joins and
// the range-error texts, for seeded random inputs. One case per line, numbers
// as the 16 hexadecimal digits of their bits:
//   conv <kind> <value> <read back>
//   dvset <code> <le> <value> <bytes written, hex>
//   dvget <code> <le> <bytes, hex> <value read>
//   slice <length> <start> <end> <first index> <count>
//   splice <length> <start> <deleteCount> <first index> <count>
//   join <separator, hex of UTF-8> <n> <value>... <text, hex of UTF-8>
//   lenerr <argument> <message>         (new Uint8Array(argument))
//   dverr <buffer bytes> <has length> <offset> <length> <message or "ok">
//   errtext <name> <code or -> <message> <String(error)>   (texts as hex of UTF-8)
// The same seed and count always give the same file.
//
//   node tests/tools/core_values_oracle.js <seed> <count> > tests/runtime/core/data/core_values.txt
'use strict';

const seed = BigInt(process.argv[2] ?? '1');
const count = Number(process.argv[3] ?? '400');

const { next64, below: nextBelow, unit } = require('./splitmix64').splitmix64(seed);

const scratch = new DataView(new ArrayBuffer(8));
function fromBits(b) { scratch.setBigUint64(0, b); return scratch.getFloat64(0); }
function hex(x) { scratch.setFloat64(0, x); return scratch.getBigUint64(0).toString(16).padStart(16, '0'); }
function bytesHex(u8) { return Buffer.from(u8).toString('hex'); }
function textHex(s) { return Buffer.from(s, 'utf8').toString('hex') || '-'; }

const specials = [0, -0, NaN, Infinity, -Infinity, 0.5, -0.5, 1.5, -1.9, 255.5, 256, -1, 2 ** 31, -(2 ** 31) - 1,
  2 ** 32, 2 ** 32 + 5, -(2 ** 32) - 5, 2 ** 53, 2 ** 64, -(2 ** 64), 1e300, -1e300, 3.4028235677973366e38,
  3.402823669209385e38, 1.401298464324817e-45, 7e-46, 0.1, 4294967295.7];

// Numbers of the kinds where the conversions differ.
function pickValue() {
  const sign = nextBelow(2) ? -1 : 1;
  switch (nextBelow(7)) {
    case 0: return specials[nextBelow(specials.length)];
    case 1: return fromBits(next64());
    case 2: return sign * Number(next64() >> BigInt(nextBelow(64)));
    case 3: return sign * unit() * 2 ** nextBelow(70);
    case 4: return sign * nextBelow(1000) / 4;
    case 5: return sign * unit() * 2 ** (nextBelow(300) - 150);
    default: return sign * (2 ** nextBelow(65) + nextBelow(5) - 2);
  }
}

// Range arguments: in and around the length, negatives, fractions, NaN and
// infinities.
function pickBound(length) {
  switch (nextBelow(6)) {
    case 0: return nextBelow(length + 3);
    case 1: return -nextBelow(length + 3);
    case 2: return (nextBelow(4 * length + 8) - 2 * length - 4) / 2 + 0.25;
    case 3: return [NaN, Infinity, -Infinity, -0, 2 ** 60, -(2 ** 60)][nextBelow(6)];
    case 4: return length;
    default: return nextBelow(length + 1) - 0.5;
  }
}

const lines = [];
const kinds = [Uint8Array, Uint32Array, Float32Array, Int32Array, Float64Array];
for (let i = 0; i < count; i++) {
  const k = nextBelow(kinds.length);
  const a = new kinds[k](1);
  const v = pickValue();
  a[0] = v;
  lines.push(`conv ${k} ${hex(v)} ${hex(a[0])}`);
}

const setters = ['setUint8', 'setInt8', 'setUint16', 'setInt16', 'setUint32', 'setInt32', 'setFloat32', 'setFloat64'];
const getters = ['getUint8', 'getInt8', 'getUint16', 'getInt16', 'getUint32', 'getInt32', 'getFloat32', 'getFloat64',
  'getBigUint64', 'getBigInt64'];
for (let i = 0; i < count; i++) {
  const code = nextBelow(setters.length);
  const le = nextBelow(2);
  const v = pickValue();
  const view = new DataView(new ArrayBuffer(8));
  view[setters[code]](0, v, le === 1);
  const width = [1, 1, 2, 2, 4, 4, 4, 8][code];
  lines.push(`dvset ${code} ${le} ${hex(v)} ${bytesHex(new Uint8Array(view.buffer, 0, width))}`);
}
for (let i = 0; i < count; i++) {
  const code = nextBelow(getters.length);
  const le = nextBelow(2);
  const bytes = new Uint8Array(8);
  for (let j = 0; j < 8; j++) bytes[j] = nextBelow(4) === 0 ? [0, 0xff, 0x80, 0x7f][nextBelow(4)] : nextBelow(256);
  const view = new DataView(bytes.buffer);
  const got = Number(view[getters[code]](0, le === 1));
  lines.push(`dvget ${code} ${le} ${bytesHex(bytes)} ${hex(got)}`);
}

for (let i = 0; i < count; i++) {
  const length = nextBelow(12);
  const items = Array.from({ length }, (_, j) => j);
  const start = pickBound(length);
  const end = pickBound(length);
  const got = items.slice(start, end);
  lines.push(`slice ${length} ${hex(start)} ${hex(end)} ${got.length ? got[0] : 0} ${got.length}`);
  const spliced = items.slice();
  const dc = pickBound(length);
  const removed = spliced.splice(start, dc);
  lines.push(`splice ${length} ${hex(start)} ${hex(dc)} ${removed.length ? removed[0] : 0} ${removed.length}`);
}

const separators = [',', '', ' - ', '\u00e9', '\u{1F600}', ', '];
for (let i = 0; i < count / 4; i++) {
  const sep = separators[nextBelow(separators.length)];
  const n = nextBelow(6);
  const values = Array.from({ length: n }, () => pickValue());
  lines.push(`join ${textHex(sep)} ${n} ${values.map(hex).join(' ')}${n ? ' ' : ''}${textHex(values.join(sep))}`);
}

const lengths = [-1, -1.5, -0.5, 2 ** 53, 2 ** 53 + 2, -Infinity, Infinity, -1e21, 1e300, -5e-324];
for (const x of lengths) {
  try {
    new Uint8Array(x);
    lines.push(`lenerr ${hex(x)} ok`);
  } catch (e) {
    lines.push(`lenerr ${hex(x)} ${e.message}`);
  }
}
const dvCases = [[16, 0, 17, 0], [16, 0, 17.5, 0], [16, 0, -1.5, 0], [16, 0, 16, 0], [16, 1, 2, 15.5], [16, 1, 2, -1.5],
  [16, 1, 2, 14], [16, 1, NaN, NaN], [16, 0, Infinity, 0], [16, 1, 0, Infinity], [16, 0, -Infinity, 0], [16, 1, 16, 0],
  [16, 1, 16, 1], [8, 0, 2 ** 53, 0], [8, 1, 0, 2 ** 53]];
for (const [size, hasLength, offset, length] of dvCases) {
  let text = 'ok';
  try {
    if (hasLength) new DataView(new ArrayBuffer(size), offset, length);
    else new DataView(new ArrayBuffer(size), offset);
  } catch (e) {
    text = e.message;
  }
  lines.push(`dverr ${size} ${hasLength} ${hex(offset)} ${hex(length)} ${text}`);
}

// Error texts: errors the language and its library raise themselves, with
// their name, code and message, and the text String(error) gives.
const raisers = [
  () => Buffer.alloc(-1),
  () => Buffer.alloc(1).toString('nope'),
  () => Buffer.alloc(2).readUInt32LE(0),
  () => Buffer.from(Symbol('s')),
  () => require('fs').readFileSync('/nonexistent/velmora-oracle'),
  () => undefinedGlobalForTheOracle,  // eslint-disable-line no-undef
  () => JSON.parse('{'),
  () => new Uint8Array(-1),
  () => null.x,
  () => { throw new DOMException('stopped', 'AbortError'); },
  () => { const e = new TypeError('bad'); e.code = 'ERR_X'; throw e; },  // a plain error keeps its code out
  () => { const e = new Error(''); e.name = ''; throw e; },
  () => { throw new RangeError(''); },
];
for (const raise of raisers) {
  try {
    raise();
  } catch (e) {
    // Node's own errors put "[code]" into the text; a plain error with a code
    // set afterwards does not, and is written here without its code.
    const own = typeof e.code === 'string' && String(e).includes(`[${e.code}]`);
    const code = typeof e.code === 'string' && (own || !e.code.startsWith('ERR_')) ? e.code : '';
    lines.push(`errtext ${textHex(e.name)} ${textHex(code)} ${textHex(e.message)} ${textHex(String(e))}`);
  }
}

process.stdout.write(lines.join('\n') + '\n');
