// splitmix64: a fixed, well-known 64-bit generator, so every oracle script
// writes the same file for the same seed.
'use strict';

const mask = (1n << 64n) - 1n;

function splitmix64(seed) {
  let state = BigInt(seed) & mask;
  function next64() {
    state = (state + 0x9e3779b97f4a7c15n) & mask;
    let z = state;
    z = ((z ^ (z >> 30n)) * 0xbf58476d1ce4e5b9n) & mask;
    z = ((z ^ (z >> 27n)) * 0x94d049bb133111ebn) & mask;
    return z ^ (z >> 31n);
  }
  // An integer from 0 to n - 1.
  function below(n) { return Number(next64() % BigInt(n)); }
  // A double in [0, 1) from the top 53 bits.
  function unit() { return Number(next64() >> 11n) / 2 ** 53; }
  return { next64, below, unit };
}

module.exports = { splitmix64 };
