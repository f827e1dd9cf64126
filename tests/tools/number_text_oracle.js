// Writes node's String(x) for seeded random doubles, one line per number:
//   <bits as 16 lowercase hexadecimal digits> <String(x)>
// The same seed and count always give the same file.
//
//   node tests/tools/number_text_oracle.js <seed> <count> > file
'use strict';

const seed = BigInt(process.argv[2] ?? '1');
const count = Number(process.argv[3] ?? '10000');

const { next64, below: nextBelow, unit } = require('./splitmix64').splitmix64(seed);

const view = new DataView(new ArrayBuffer(8));
function fromBits(b) { view.setBigUint64(0, b); return view.getFloat64(0); }
function toHex(x) { view.setFloat64(0, x); return view.getBigUint64(0).toString(16).padStart(16, '0'); }

// Kinds of numbers where the layout rules and the digit generator differ.
function pick() {
  const sign = nextBelow(2) ? -1 : 1;
  switch (nextBelow(8)) {
    case 0: return fromBits(next64());                                    // any bits
    case 1: return sign * Number(next64() >> BigInt(nextBelow(64)));      // integers, 2^53 and above too
    case 2: return sign * nextBelow(1e6) / 10 ** nextBelow(12);           // short decimals
    case 3: return sign * unit() * 10 ** (nextBelow(50) - 25);            // around the plain/exponent edges
    case 4: return sign * 10 ** (nextBelow(60) - 30);                     // powers of ten
    case 5: {                                                             // neighbours of powers of ten
      const p = 10 ** (nextBelow(60) - 30);
      view.setFloat64(0, p);
      view.setBigUint64(0, view.getBigUint64(0) + BigInt(nextBelow(3)) - 1n);
      return sign * view.getFloat64(0);
    }
    case 6: return sign * fromBits(next64() & 0x000fffffffffffffn);       // subnormals
    default: return sign * unit() * 2 ** (nextBelow(2046) - 1022);        // whole exponent range
  }
}

const lines = [];
for (let i = 0; i < count; i++) {
  const x = pick();
  lines.push(toHex(x) + ' ' + String(x));
}
process.stdout.write(lines.join('\n') + '\n');
