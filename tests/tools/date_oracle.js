// Writes node's answers for the runtime's Date operations on seeded random
// inputs, one case a line, fields separated by one space, doubles as their
// 16-digit bit pattern, texts as UTF-8 bytes in lowercase hexadecimal:
//   utc   <7 argument bits> <Date.UTC bits>
//   iso   <t bits> <toISOString hex, or "-" for the RangeError>
//   parse <text hex> <Date.parse bits>
//   parts <t bits> <year> <month> <date> <day> <hours> <minutes> <seconds> <ms>   (UTC getters)
//   local <zone hex> <t bits> <the same eight local getters> <getTimezoneOffset>
// Parsed texts stay inside the ISO subset and the printed certificate form
// that the runtime reads (a date-time always carries a zone), where node and
// the runtime must agree. Local cases run in each zone through TZ, for
// instants from 1975 to 2035, where the zone rules node carries and the
// system's time-zone database do not differ. The committed file comes from:
//
//   node tests/tools/date_oracle.js 16 400 > tests/runtime/host/data/date_node.txt
'use strict';

const { execFileSync } = require('child_process');

const seed = BigInt(process.argv[2] ?? '1');
const count = Number(process.argv[3] ?? '400');
const zones = ['UTC', 'America/New_York', 'Europe/Berlin', 'Asia/Kolkata', 'Asia/Kathmandu',
               'Australia/Lord_Howe', 'Pacific/Chatham', 'America/St_Johns'];

if (process.argv[4] === '--local') {
  // Child mode: local getters for the given instants in this process's TZ.
  const lines = [];
  const zoneHex = Buffer.from(process.env.TZ, 'utf8').toString('hex');
  for (const bits of process.argv.slice(5)) {
    const t = fromBits(bits);
    const d = new Date(t);
    lines.push(['local', zoneHex, bits, d.getFullYear(), d.getMonth(), d.getDate(), d.getDay(), d.getHours(),
                d.getMinutes(), d.getSeconds(), d.getMilliseconds(), d.getTimezoneOffset()].join(' '));
  }
  process.stdout.write(lines.join('\n') + '\n');
  process.exit(0);
}

const { next64, below } = require('./splitmix64').splitmix64(seed);
function between(lo, hi) { return lo + below(hi - lo + 1); }
function pick(list) { return list[below(list.length)]; }

function bits(x) {
  const b = Buffer.alloc(8);
  b.writeDoubleBE(x);
  return b.toString('hex');
}
function fromBits(h) { return Buffer.from(h, 'hex').readDoubleBE(); }
function hex(s) { return s.length === 0 ? '-' : Buffer.from(s, 'utf8').toString('hex'); }
function pad(n, w) { return String(n).padStart(w, '0'); }

const out = [];

// Date.UTC over ordinary, carried, two-digit, fractional and extreme fields.
for (let i = 0; i < count; i++) {
  const kind = below(6);
  let args;
  if (kind === 0) {
    args = [between(-300000, 300000), between(-30, 30), between(-40, 70), between(-30, 50), between(-100, 100),
            between(-100, 100), between(-2000, 2000)];
  } else if (kind === 1) {
    args = [between(0, 120), between(0, 11), between(1, 31), between(0, 23), between(0, 59), between(0, 59), between(0, 999)];
  } else if (kind === 2) {
    args = [between(1600, 2400) + below(1000) / 1000, between(-5, 16) + 0.5, between(1, 31) - 0.25, 0.9, -0.9, 59.99, 1.5];
  } else if (kind === 3) {
    args = [pick([275760, -271821, 1000000, -1000000, 1000001, 999999]), pick([0, 8, 9, 11, 3, -10000001, 10000000]),
            pick([1, 13, 14, 20]), 0, 0, 0, pick([0, 1, -1])];
  } else if (kind === 4) {
    args = [between(1900, 2100), pick([1e9, -1e9, 12e6]), between(-1e8, 1e8), between(-1e9, 1e9), 0, 0, 0];
  } else {
    args = [pick([NaN, Infinity, 2024]), 0, pick([1, -Infinity]), 0, 0, 0, pick([0, NaN])];
  }
  out.push(['utc', ...args.map(bits), bits(Date.UTC(...args))].join(' '));
}

// The ISO writer over the whole valid range and just beyond it.
const limit = 8.64e15;
for (let i = 0; i < count; i++) {
  const kind = below(5);
  let t;
  if (kind === 0) t = (below(2 ** 31) * 2 ** 22 + below(2 ** 22)) % (2 * limit + 1) - limit;
  else if (kind === 1) t = between(-62198755200000 - 86400000 * 800, -62198755200000 + 86400000 * 800);
  else if (kind === 2) t = between(253402300800000 - 86400000 * 800, 253402300800000 + 86400000 * 800);
  else if (kind === 3) t = pick([limit, -limit, limit + 1, -limit - 1, 0, -1, NaN, -62167219200000, -62167219200001]);
  else t = between(-2208988800000, 4102444800000);
  let iso = '-';
  try { iso = hex(new Date(t).toISOString()); } catch (e) { iso = '-'; }
  out.push(['iso', bits(t), iso].join(' '));
  const d = new Date(t);
  if (!Number.isNaN(d.getTime())) {
    out.push(['parts', bits(t), d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate(), d.getUTCDay(), d.getUTCHours(),
              d.getUTCMinutes(), d.getUTCSeconds(), d.getUTCMilliseconds()].join(' '));
  }
}

// Parsing inside the subset: date-only forms, date-times with zones, signed
// six-digit years, and the printed certificate form.
const months = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
for (let i = 0; i < count; i++) {
  const kind = below(4);
  const y = between(0, 9999);
  const year = below(5) === 0 ? (below(2) ? '+' : '-') + pad(between(1, 275000), 6) : pad(y, 4);
  const mo = pad(between(1, 12), 2), d = pad(between(1, 31), 2);
  let text;
  if (kind === 0) {
    text = pick([year, year + '-' + mo, year + '-' + mo + '-' + d]);
  } else if (kind === 1 || kind === 2) {
    const h = pad(between(0, 23), 2), mi = pad(between(0, 59), 2), s = pad(between(0, 59), 2), ms = pad(between(0, 999), 3);
    const time = pick([h + ':' + mi, h + ':' + mi + ':' + s, h + ':' + mi + ':' + s + '.' + ms, '24:00', '24:00:00']);
    const zone = pick(['Z', (below(2) ? '+' : '-') + pad(between(0, 23), 2) + ':' + pad(between(0, 59), 2)]);
    text = pick([year + '-' + mo + '-' + d, year + '-' + mo, year]) + 'T' + time + zone;
  } else {
    const m = months[below(12)];
    const mm = pick([m, m.toUpperCase(), m.toLowerCase()]);
    const day = between(1, 31);
    const dd = day < 10 ? pick([' ' + day, '  ' + day]) : ' ' + day;
    text = mm + dd + ' ' + pad(between(0, 23), 2) + ':' + pad(between(0, 59), 2) + ':' + pad(between(0, 59), 2) + ' ' +
           pad(between(1950, 2200), 4) + ' GMT';
  }
  out.push(['parse', hex(text), bits(Date.parse(text))].join(' '));
}

// Local getters in several zones, each zone in a child process of its own.
const instants = [];
for (let i = 0; i < count / 4; i++) instants.push(bits(between(157766400000, 2051222400000)));
// Around daylight-saving changes of 2024 in New York, Berlin and Lord Howe.
for (const edge of [1710054000000, 1730613600000, 1711846800000, 1727571600000, 1712419200000, 1727539200000]) {
  for (const delta of [-3600001, -1800000, -1, 0, 1, 1800000, 3600000]) instants.push(bits(edge + delta));
}
for (const zone of zones) {
  const text = execFileSync(process.execPath, [__filename, '0', '0', '--local', ...instants],
                            { env: { ...process.env, TZ: zone }, encoding: 'utf8' });
  out.push(text.trimEnd());
}

process.stdout.write(out.join('\n') + '\n');
