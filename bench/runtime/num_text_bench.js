// Times node's String(x) over the same doubles as num_text_bench.cpp (same
// generator, same seed) and prints the elapsed nanoseconds of the timed loop.
//
//   node bench/runtime/num_text_bench.js <bits|integers> <count>
'use strict';

const kind = process.argv[2] ?? 'bits';
const count = Number(process.argv[3] ?? '1000000');
const mask = (1n << 64n) - 1n;
let state = 0x5eedn;
function next64() {  // splitmix64
  state = (state + 0x9e3779b97f4a7c15n) & mask;
  let z = state;
  z = ((z ^ (z >> 30n)) * 0xbf58476d1ce4e5b9n) & mask;
  z = ((z ^ (z >> 27n)) * 0x94d049bb133111ebn) & mask;
  return z ^ (z >> 31n);
}

const xs = new Float64Array(count);
const view = new DataView(new ArrayBuffer(8));
for (let i = 0; i < count;) {
  const b = next64();
  let x;
  if (kind === 'integers') {
    x = Number(b >> 34n);  // 30-bit integers
  } else {
    view.setBigUint64(0, b);
    x = view.getFloat64(0);
    if (!Number.isFinite(x)) continue;
  }
  xs[i++] = x;
}

let sink = 0;
for (let i = 0; i < count; i++) sink += String(xs[i]).length;  // warm up the JIT
const t0 = process.hrtime.bigint();
for (let i = 0; i < count; i++) sink += String(xs[i]).length;
const t1 = process.hrtime.bigint();
process.stdout.write(`${t1 - t0} ${sink}\n`);
